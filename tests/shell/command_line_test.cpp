// The command line: every accepted form, every refused one with its one-line reason, and the
// drives, printer and start directory it sets up.
#include <gtest/gtest.h>

#include "platform/dos/dos_names.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "shell/command_line.h"
#include "support/temp_dir.h"

namespace tallivo::shell {
namespace {

using testing::TempDir;

// One command line mixes both spellings, --name value and --name=value, so each option's parsing
// is checked beside the others.
TEST(CommandLine, AcceptedForms) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse_command_line({"--drive", "a=/x", "--drive=A=/y", "--drive", "C=/c=d", "--start=A:\\CATS",
                                  "--printer", "|lp -d x", "--dos-version", "2.11"},
                                 line, error))
      << error;
  // The two A: drives are both kept, in the order given: parsing neither merges a repeated letter
  // nor refuses it. The lower-case a of the first comes out as A.
  ASSERT_EQ(line.drives.size(), 3u);
  EXPECT_EQ(line.drives[0].letter, 'A');
  EXPECT_EQ(line.drives[0].host_path, "/x");
  EXPECT_EQ(line.drives[1].host_path, "/y");
  // Only the first = separates letter from path, so C=/c=d gives the path /c=d.
  EXPECT_EQ(line.drives[2].host_path, "/c=d");
  EXPECT_EQ(line.start, "A:\\CATS");
  EXPECT_EQ(line.printer, "|lp -d x");
  EXPECT_EQ(line.dos_major, 2);
  EXPECT_EQ(line.dos_minor, 11);

  CommandLine defaults;
  ASSERT_TRUE(parse_command_line({}, defaults, error));
  EXPECT_EQ(defaults.start, "C:\\");
  // Major and minor are folded into one number: 3 * 100 + 30 = 330 stands for version 3.30.
  EXPECT_EQ(defaults.dos_major * 100 + defaults.dos_minor, 330);
  CommandLine help;
  ASSERT_TRUE(parse_command_line({"--help"}, help, error));
  EXPECT_TRUE(help.help);

  // Syncing is the default; --sync still says so, --no-sync turns it off.
  const std::pair<std::vector<std::string>, bool> syncs[] = {
      {{}, true}, {{"--sync"}, true}, {{"--no-sync"}, false}, {{"--sync", "--no-sync"}, false}};
  // With both switches given, --no-sync after --sync wins. The failure label is just the number of
  // arguments, so the two single-switch cases share the label 1.
  for (const auto& [args, sync] : syncs) {
    CommandLine synced;
    ASSERT_TRUE(parse_command_line(args, synced, error)) << error;
    EXPECT_EQ(synced.sync, sync) << args.size();
  }
}

TEST(CommandLine, RefusedFormsNameTheProblem) {
  // Each list breaks one rule: a value missing or empty, a drive that is not one ASCII letter
  // followed by = and a path, an option repeated, a version of the wrong shape or range, an
  // unknown option or stray word, or a value given to a plain switch. The \xc3\xa4 case is one
  // letter on screen but two bytes.
  const std::vector<std::vector<std::string>> bad = {
      {"--drive"},
      {"--drive", "1=/x"},
      {"--drive", "AB=/x"},
      {"--drive", "A="},
      {"--drive", "A/x"},
      {"--drive", "\xc3\xa4=/x"},
      {"--start"},
      {"--start="},
      {"--start", "C:\\", "--start", "A:\\"},
      {"--printer"},
      {"--dos-version", "3"},
      {"--dos-version", "3.3"},
      {"--dos-version", "1.25"},
      {"--dos-version", "x.yz"},
      {"--dos-version", "10.00"},
      {"--colour"},
      {"-d"},
      {"stray"},
      {"--help=yes"},
      {"--no-sync=yes"},
  };
  for (const auto& args : bad) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse_command_line(args, line, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
    // The reason has to fit on one line, so a line break anywhere in it fails the test.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A catalog's name at both ends of its length is taken, upper-cased.
TEST(CommandLine, CatalogNamesOfTheShortestAndLongestLengthAreTaken) {
  // Two and eight characters are the limits; the refusals below try one and nine.
  for (const char* name : {"ab", "abcdefgh"}) {
    CommandLine line;
    std::string error;
    EXPECT_TRUE(parse_command_line({"--catalog", name}, line, error)) << name << ": " << error;
    EXPECT_EQ(line.catalog, platform::dos_upper(name));
  }
}

// The refusals whose words matter: what the option wants is said.
TEST(CommandLine, RefusalsSayWhatTheOptionWants) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Blanks and tabs after the | count as no command. The version bounds are tried from just
  // outside: 1.99 is under 2.00, and 99.99 has a digit too many before the point.
  const Case cases[] = {
      {{"--printer", "|"}, "--printer |COMMAND needs a command after the |"},
      {{"--printer=|  "}, "--printer |COMMAND needs a command after the |"},
      {{"--printer", "| \t "}, "--printer |COMMAND needs a command after the |"},
      {{"--catalog", "A"}, "--catalog wants 2 to 8 letters, digits or $%'-_@~`!(){}^#&: A"},
      {{"--catalog", "ABCDEFGHI"}, "--catalog wants 2 to 8 letters, digits or $%'-_@~`!(){}^#&: ABCDEFGHI"},
      {{"--dos-version", "99.99"}, "--dos-version wants X.YY (one digit, a point, two digits), 2.00 to 9.99: 99.99"},
      {{"--dos-version", "1.99"}, "--dos-version wants X.YY (one digit, a point, two digits), 2.00 to 9.99: 1.99"},
  };
  for (const Case& k : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse_command_line(k.args, line, error)) << k.args[0];
    EXPECT_EQ(error, k.says);
  }
}

// What a start-up attempt left behind. When parsing already fails, drive stays -1 and path stays
// empty, because no machine was built.
struct Installed {
  bool ok = false;
  std::string error;
  int drive = -1;  // the DOS's current drive and directory afterwards
  std::string path;
};

// Runs the start-up steps in order: parse, open the drives, install them in a new machine. The
// folder cwd serves as C: when no --drive names one, which is how the tests below supply their C:.
Installed install(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& more_drives = {}) {
  CommandLine line;
  Installed r;
  std::vector<std::string> all = args;
  for (const std::string& d : more_drives) all.insert(all.end(), {"--drive", d});
  if (!parse_command_line(all, line, r.error)) return r;
  OpenedDrives drives;
  platform::HeadlessTerminal terminal;
  platform::Machine machine(terminal, nullptr);
  // The && stops at the first failure, so drives that could not be opened are never installed and
  // r.error keeps the reason from the step that failed.
  r.ok = open_drives(line, cwd, drives, r.error) && install_drives(machine.dos(), drives, line, r.error);
  r.drive = machine.dos().current_drive().value;
  // The directory comes back without drive letter or leading backslash: CATS for C:\CATS, and an
  // empty string for the root.
  machine.dos().get_current_dir(platform::default_drive, r.path);
  return r;
}

// A start directory without a drive letter is on C:, whatever other drives hold.
TEST(CommandLine, AStartDirectoryWithoutADriveLetterIsOnC) {
  TempDir dir;
  const std::string c = dir.folder("c"), a = dir.folder("a");
  // CATS exists on both drives, so a start resolved on the wrong one would still succeed; only the
  // drive number (0 for A:, 2 for C:) gives it away.
  dir.folder("c/CATS");
  dir.folder("a/CATS");
  struct Case {
    const char* start;
    int drive;
    const char* path;
  };
  const Case cases[] = {
      {"CATS", 2, "CATS"}, {"\\CATS", 2, "CATS"}, {"\\", 2, ""}, {"C:\\CATS", 2, "CATS"}, {"A:\\CATS", 0, "CATS"}};
  for (const Case& k : cases) {
    const Installed r = install({"--start", k.start}, c, {"A=" + a});
    EXPECT_TRUE(r.ok) << k.start << ": " << r.error;
    EXPECT_EQ(r.drive, k.drive) << k.start;
    EXPECT_EQ(r.path, k.path) << k.start;
  }
  EXPECT_FALSE(install({"--start", "NOPE"}, c, {"A=" + a}).ok);
}

TEST(CommandLine, DrivesAndStartDirectoryThatCannotBeUsed) {
  TempDir dir;
  const std::string c = dir.folder("c");
  dir.folder("c/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/H/II");
  dir.folder("c/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/HI");
  const std::string text_file = dir.write("notes.txt", "not a disk image");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The text in says need only occur somewhere in the error, which ties the refusal to the right
  // drive, option or limit without fixing its wording.
  const Case cases[] = {
      {{"--drive", "B=" + dir.path() + "/missing"}, "B"},
      {{"--drive", "B=" + text_file}, "B"},
      {{"--start", "C:\\NOPE"}, "--start"},
      {{"--start", "Q:\\"}, "--start"},
      {{"--start", "A:\\"}, "--start"},  // A: holds no diskette
      {{"--start", "C:\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\H\\II"}, "40"},
      {{"--start", "C:\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HI"}, "40"},  // 41, one too many
  };
  for (const Case& k : cases) {
    const Installed r = install(k.args, c);
    EXPECT_FALSE(r.ok) << k.args[1];
    EXPECT_NE(r.error.find(k.says), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
  EXPECT_TRUE(install({"--start", "C:\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\H"}, c).ok);  // 40 exactly
  EXPECT_TRUE(install({}, c).ok);
}

TEST(CommandLine, PrinterDefaultsToPrnTxtInDriveCsFolder) {
  TempDir dir;
  const std::string c = dir.folder("cats");
  CommandLine line;
  std::string error;
  OpenedDrives none;
  // With no drive opened and no printer named, the file goes in the directory passed as the third
  // argument.
  EXPECT_EQ(printer_target(line, none, "/home/u"), "/home/u/PRN.TXT");
  ASSERT_TRUE(parse_command_line({"--drive", "C=" + c}, line, error));
  OpenedDrives drives;
  ASSERT_TRUE(open_drives(line, "/elsewhere", drives, error)) << error;
  // Once C: is opened from a folder, that folder takes precedence over the current directory.
  EXPECT_EQ(printer_target(line, drives, "/elsewhere"), c + "/PRN.TXT");
  line.printer = "|lp";
  // A printer set explicitly is returned unchanged, even with C: open.
  EXPECT_EQ(printer_target(line, drives, "/elsewhere"), "|lp");
}

}  // namespace
}  // namespace tallivo::shell
