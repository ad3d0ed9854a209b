// The binary's command line: help and version, and every wrong form refused with one line on
// standard error, exit code 2 and nothing started (no printer file, no screen).
#include <filesystem>
#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

TEST(Binary, HelpAndVersion) {
  TempDir dir;
  const BinaryResult help = run_binary({"--help"}, dir.path());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--drive L=PATH"), std::string::npos);
  EXPECT_NE(help.out.find("--dos-version X.YY"), std::string::npos);
  const BinaryResult version = run_binary({"--version"}, dir.path());
  EXPECT_EQ(version.exit_code, 0);
  // rfind with position 0 can match only at the very start, so this pins the prefix and leaves
  // whatever follows the version free.
  EXPECT_EQ(version.out.rfind("TALLIVO 3.1", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(Binary, EveryWrongFormGivesOneLineAndExit2) {
  TempDir dir;
  // An existing file that is no folder: it stands in below as a drive's path and as the parent of
  // PRN.TXT.
  const std::string file = dir.write("plain.txt", "hello");
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"extra"},
      {"--catalog", "list", "extra"},
      {"--drive"},
      {"--drive", "5=/tmp"},
      {"--drive", "A=" + dir.path() + "/missing"},
      {"--drive", "A=" + file},
      {"--start", "C:\\NOWHERE"},
      {"--start", "M:\\"},
      {"--start", "C:\\", "--start", "C:\\"},
      {"--printer"},
      {"--printer", "|"},
      {"--printer", dir.path() + "/no/such/folder/PRN.TXT"},
      {"--printer", file + "/PRN.TXT"},
      {"--printer", dir.path()},
      {"--dos-version", "99.99"},
      {"--dos-version", "three"},
      {"--dos-version", "1.00"},
  };
  // All forms run in the same folder, so a PRN.TXT left by one would also fail the forms after it;
  // the first failure names the culprit.
  for (const auto& args : bad) {
    const BinaryResult r = run_binary(args, dir.path());
    EXPECT_EQ(r.exit_code, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_EQ(r.out, "") << args[0];
    // Must stop here on empty output: find would give npos and size() - 1 would wrap round to the
    // same value, so the next check would pass with no message at all.
    ASSERT_FALSE(r.err.empty()) << args[0];
    // The first newline is also the last character: one line, and it is terminated.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/PRN.TXT")) << args[0];
  }
  // Compared whole, newline included: a missing folder and a file in a folder's place get
  // different reasons, and both name the parent, not PRN.TXT.
  const std::string missing = dir.path() + "/no/such/folder/PRN.TXT";
  EXPECT_EQ(run_binary({"--printer", missing}, dir.path()).err,
            "tallivo: --printer " + missing + ": the folder " + dir.path() + "/no/such/folder does not exist\n");
  EXPECT_EQ(run_binary({"--printer", file + "/PRN.TXT"}, dir.path()).err,
            "tallivo: --printer " + file + "/PRN.TXT: the folder " + file + " is no folder\n");
}

// The shell's conventions: -h as --help, the subcommands' common options before the
// subcommand's name (as git takes them), TALLIVO_DIR as the default folder, and a mistyped
// subcommand answered with the nearest one.
TEST(Binary, CommandLineConventions) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  const BinaryResult help = run_binary({"-h"}, dir.path());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--drive L=PATH"), std::string::npos);
  // env is a NAME=value assignment in shell syntax, hence the quoted path, or empty for none; err
  // is only the beginning of the expected message.
  struct Case {
    std::vector<std::string> args;
    std::string env;
    int exit_code;
    std::string err;
  };
  // The folder stays empty, so a well-formed subcommand ends in this error, and the name and
  // folder in it show which options took effect: games is looked up as GAMES, and --dir wins over
  // TALLIVO_DIR.
  const std::string none = "no catalog CATALOG in " + cats;
  const Case cases[] = {
      {{"--dir", cats, "list"}, "", 2, "tallivo list: " + none},
      {{"--sync", "--dir", cats, "--catalog", "games", "disks"}, "", 2, "tallivo disks: no catalog GAMES in " + cats},
      {{"list"}, "TALLIVO_DIR=" + shell_quote(cats), 2, "tallivo list: " + none},
      {{"list", "--dir", dir.path()},
       "TALLIVO_DIR=" + shell_quote(cats),
       2,
       "tallivo list: no catalog CATALOG in " + dir.path()},
      {{"serach", "foo"}, "", 2, "tallivo: unknown subcommand serach; did you mean search? (tallivo --help)"},
      {{"dsks"}, "", 2, "tallivo: unknown subcommand dsks; did you mean disks? (tallivo --help)"},
      {{"frobnicate"}, "", 2, "tallivo: unknown subcommand frobnicate (tallivo --help)"},
  };
  for (const Case& k : cases) {
    const BinaryResult r = run_binary(k.args, dir.path(), k.env);
    EXPECT_EQ(r.exit_code, k.exit_code) << k.args[0];
    // Text after the expected part is allowed; output shorter than it is compared whole and fails.
    EXPECT_EQ(r.err.substr(0, k.err.size()), k.err) << r.err;
  }
}

}  // namespace
}  // namespace tallivo::testing
