// The real binary in a real terminal (tmux): two folder diskettes catalogued with options 1 and
// 2, all three listings printed into a printer file, a search, the end; and a printer that cannot
// be written, which ends the program with the I/O error report after the terminal is restored.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "reports/catalog_fixture.h"
#include "scan/scan_fixture.h"
#include "support/processes.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

std::string start_command(const std::string& cats, const std::string& printer, const std::string& more = "") {
  return program_command("--drive C=" + shell_quote(cats) + more + " --printer " + shell_quote(printer));
}

// From the print menu: a choice, the identifier it asks for, ENTER at the printer question, and
// the menu drawn again once the listing has printed.
::testing::AssertionResult print_listing(TmuxSession& t, const std::string& choice, const std::string& typed) {
  ::testing::AssertionResult ready =
      t.press(choice, typed.empty() ? "Be Sure Printer Is Ready!" : "Enter Disk Identifier to Print:");
  if (ready && !typed.empty()) ready = t.answer(typed, "Be Sure Printer Is Ready!");
  return ready ? t.press("Enter", "Catalog Print Routine") : ready;
}

TEST(RealTerminal, CatalogTwoDiskettesPrintAllThreeListingsSearchAndQuit) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), printer = dir.file("listings.prn");
  const std::string disk1 = dir.folder("disk1"), disk2 = dir.folder("disk2");
  put_file(disk1, "DSKIDA01");
  put_file(disk1, "README.TXT", 1200);
  put_file(disk1, "GAMES/GAME.EXE", 64000);
  put_file(disk2, "DSKIDB01");
  put_file(disk2, "README.TXT", 800);
  put_file(disk2, "WORK/NOTES.DOC", 4096);
  TmuxSession t(start_command(cats, printer, " --drive A=" + shell_quote(disk1) + " --drive A=" + shell_quote(disk2)),
                dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));
  ASSERT_TRUE(catalog_diskette(t, "Files:    4"));
  ASSERT_TRUE(t.press("F12", "disk2"));  // the status line names the diskette in A:
  ASSERT_TRUE(catalog_diskette(t, "Files:    8"));

  ASSERT_TRUE(t.press("4", "Catalog Print Routine"));
  ASSERT_TRUE(print_listing(t, "1", ""));
  ASSERT_TRUE(print_listing(t, "2", "dskidb01"));
  ASSERT_TRUE(print_listing(t, "3", ""));
  ASSERT_TRUE(t.press("4", "8. End Program"));
  ASSERT_TRUE(t.press("5", "Enter Filename to Search for:"));
  ASSERT_TRUE(t.answer("notes", "File NOTES.DOC    found on disk DSKIDB01"));
  EXPECT_TRUE(t.shows("in directory WORK"));
  ASSERT_TRUE(t.answer("n", "Enter QUIT as filename to Exit"));
  ASSERT_TRUE(t.answer("quit", "8. End Program"));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));

  // Eight entries in name order, four lines of two; the free space is the host's, so only the
  // identifiers of the last two listings are looked at.
  const std::string printed = read_file(printer);
  EXPECT_NE(printed.find("      GAME      EXE   64000 DSKIDA01     :  README    TXT    800 DSKIDB01    \r\n"
                         "      GAMES     <D>       0 DSKIDA01     :  WORK      <D>      0 DSKIDB01    \r\n\x0c\r\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("\r\n\x0f\r\n   DSKIDB01          0   NOTES    DOC   4096   README   TXT    800"
                         "   WORK     <D>      0\r\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("Directory - Volume:DSKIDB01 (Free: "), std::string::npos);
  EXPECT_NE(printed.find("\r\n     DSKIDA01    "), std::string::npos) << printed;
  EXPECT_NE(printed.find("      DSKIDB01    "), std::string::npos) << printed;
  EXPECT_EQ(printed.substr(printed.size() - 3), "\x0c\r\n");
}

// A catalog of the entries (by default two diskettes), filed in a headless run and copied into
// folder.
void make_catalog(const std::string& folder, std::vector<reports::testing::Filed> entries = {}) {
  ProgramRunner r;
  if (entries.empty())
    entries = {{"README.TXT", 1200, "DISK1", "A:\\", "", 360000}, {"NOTES.DOC", 4096, "DISK2", "A:\\WORK", "", 12000}};
  ASSERT_TRUE(r.run_started([&](Program& p) { reports::testing::file_entries(p, entries); }).returned);
  for (const char* name : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"})
    std::filesystem::copy_file(r.c_folder() + "/" + name, folder + "/" + name);
}

// A full disk is a write fault (29). (A printer file in a folder that does not exist is refused
// at start, before any listing.)
TEST(RealTerminal, APrinterThatCannotBeWrittenEndsWithTheIoErrorReport) {
  struct Case {
    const char* printer;
    int error;
  };
  for (const Case k : {Case{"/dev/full", 29}}) {
    TempDir dir;
    const std::string cats = dir.folder("cats");
    make_catalog(cats);
    const std::string before = read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN");
    TmuxSession t(start_command(cats, k.printer), dir.path());
    ASSERT_TRUE(open_main_menu(t));
    ASSERT_TRUE(t.press("4", "Catalog Print Routine"));
    ASSERT_TRUE(t.press("3", "Be Sure Printer Is Ready!"));
    t.send_keys("Enter");
    ASSERT_TRUE(t.ended_with(k.error));
    EXPECT_TRUE(t.shows("Runtime error " + std::to_string(k.error) + " at free space listing: printer."));
    EXPECT_EQ(read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN"), before);
    EXPECT_TRUE(t.shell_answers());
  }
}

// A printer command that is not installed, or a printer file that is a symlink (to a file
// elsewhere, or to nothing): the listing stops, the work area shows the command's own first error
// line or the refusal, a key brings the print menu back, and the program ends as usual; the
// link's target is never written or created.
TEST(RealTerminal, APrinterThatRefusesTheListingShowsWhyAndTheMenuComesBack) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  make_catalog(cats);
  const std::string secret = dir.write("secret.txt", "private\n");
  std::filesystem::create_symlink(secret, cats + "/LINKED.TXT");
  std::filesystem::create_symlink(dir.path() + "/nowhere.txt", cats + "/DANGLING.TXT");
  struct Case {
    std::string printer;
    std::string shown;
  };
  const Case cases[] = {
      {"|no-such-printer-cmd-4711", "no-such-printer-cmd-4711: not found"},
      {cats + "/LINKED.TXT", "LINKED.TXT is a symbolic link: refused (only a plain file is used)"},
      {cats + "/DANGLING.TXT", "DANGLING.TXT is a symbolic link: refused (only a plain file is used)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    TmuxSession t(start_command(cats, c.printer), dir.path());
    ASSERT_TRUE(open_main_menu(t));
    ASSERT_TRUE(t.press("4", "Catalog Print Routine"));
    ASSERT_TRUE(t.press("3", "Be Sure Printer Is Ready!"));
    ASSERT_TRUE(t.press("Enter", "The printer did not take the listing!"));
    EXPECT_TRUE(t.shows(c.shown)) << t.capture();
    EXPECT_TRUE(t.shows("The listing has stopped.  Press any key to continue......"));
    ASSERT_TRUE(t.press("Space", "Catalog Print Routine"));
    ASSERT_TRUE(t.press("4", "8. End Program"));
    t.send_keys("8");
    ASSERT_TRUE(t.ended_with(0));
  }
  EXPECT_EQ(read_file(secret), "private\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nowhere.txt"));
}

// Whether the process pid sleeps in the kernel throughout a fifth of a second (a printing program
// does so only when its printer takes no more bytes); waits up to 20 seconds for that.
bool waits_in_the_kernel(const std::string& pid) {
  int asleep = 0;
  for (int i = 0; i < 1000 && asleep < 10; ++i) {
    const std::string stat = read_file("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    asleep = (name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0) ? asleep + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return asleep >= 10;
}

// The listing by file name of 2500 entries (more than a pipe holds) goes to a command that starts
// reading only when the test lets it, so the program's write waits on a full pipe when a signal
// comes. A signal the program does not end on (a window resize) leaves the listing whole; SIGTERM
// ends the program with 143 at the next key poll, the catalog files as they were.
TEST(RealTerminal, ASignalWhileAPrintCommandIsSlowNeitherBreaksTheListingNorTheEnding) {
  std::vector<reports::testing::Filed> entries;
  for (int i = 0; i < 2500; ++i) entries.push_back({"F" + std::to_string(10000 + i) + ".TXT", 100 + i, "DISK0001"});
  struct Case {
    const char* signal;
    int exit_code;  // -1: back at the print menu
  };
  std::string whole;  // the whole listing, as the first case printed it
  for (const Case k : {Case{"WINCH", -1}, Case{"TERM", 143}}) {
    SCOPED_TRACE(k.signal);
    TempDir dir;
    const std::string cats = dir.folder("cats"), go = dir.file("go"), out = dir.file("out");
    make_catalog(cats, entries);
    const std::string before = read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN");
    const std::string printer =
        "|while [ ! -e " + shell_quote(go) + " ]; do sleep 0.05; done; cat > " + shell_quote(out);
    const std::string run = "echo $$ > " + shell_quote(dir.file("pid")) + "; LANG=C.UTF-8 exec " +
                            shell_quote(TALLIVO_BINARY) + " --drive C=" + shell_quote(cats) + " --printer " +
                            shell_quote(printer);
    TmuxSession t("sh -c " + shell_quote(run) + "; echo \"EXIT=$?\"; exec sh", dir.path());
    ASSERT_TRUE(open_main_menu(t));
    ASSERT_TRUE(t.press("4", "Catalog Print Routine"));
    ASSERT_TRUE(t.press("1", "Be Sure Printer Is Ready!"));
    ASSERT_TRUE(t.press("Enter", "P R I N T I N G"));
    const std::string pid = read_file(dir.file("pid"));
    ASSERT_TRUE(waits_in_the_kernel(pid)) << "the listing did not fill the pipe";
    ASSERT_EQ(std::system(("kill -" + std::string(k.signal) + " " + pid).c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dir.write("go", "");
    if (k.exit_code < 0) {
      ASSERT_TRUE(t.shows("Catalog Print Routine"));
      const std::string printed = read_file(out);
      std::size_t listed = 0;
      for (std::size_t at = printed.find("DISK0001"); at != std::string::npos; at = printed.find("DISK0001", at + 1))
        ++listed;
      EXPECT_EQ(listed, entries.size());
      EXPECT_NE(printed.find("F12499    TXT"), std::string::npos);
      EXPECT_EQ(printed.substr(printed.size() - 3), "\x0c\r\n");
      whole = printed;
      ASSERT_TRUE(t.press("4", "8. End Program"));
      t.send_keys("8");
      EXPECT_TRUE(t.ended_with(0));
    } else {
      EXPECT_TRUE(t.ended_with(k.exit_code));
      // What the command was given, the pipe's worth the program had written when it waited, is
      // the listing's beginning byte for byte (its cat may still be writing it out when the
      // program has ended).
      for (int i = 0; i < 100 && read_file(out).size() < 32768; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string printed = read_file(out);
      EXPECT_GE(printed.size(), 32768u);
      EXPECT_EQ(whole.substr(0, printed.size()), printed);
    }
    EXPECT_EQ(read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN"), before);
  }
}

}  // namespace
}  // namespace tallivo::testing
