// Installing: this build installed with its own install rules (as `make install` runs them) into
// a temporary DESTDIR under the prefix /usr; there the installed program answers --version and
// --help, man renders the manual page at 80 columns without a warning, bash loads the completion
// and completes with it, and the uninstall script takes every file away again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

namespace fs = std::filesystem;

struct ShellResult {
  int exit_code = -1;
  std::string out, err;
};

// Runs command through sh in folder cwd, standard input empty.
ShellResult run_sh(const std::string& command, const std::string& cwd) {
  TempDir out_dir;
  const std::string full = "cd " + shell_quote(cwd) + " && (" + command + ") </dev/null >" +
                           shell_quote(out_dir.file("out")) + " 2>" + shell_quote(out_dir.file("err"));
  const int raw = std::system(full.c_str());
  ShellResult r;
  r.exit_code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out_dir.file("out"));
  r.err = read_file(out_dir.file("err"));
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file below root, as paths relative to it.
std::set<std::string> files_below(const std::string& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.insert(fs::relative(e.path(), root).string());
  return files;
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    const ShellResult r = run_sh("DESTDIR=" + shell_quote(dest_.path()) + " " + shell_quote(TALLIVO_CMAKE) +
                                     " --install " + shell_quote(TALLIVO_BUILD_DIR) + " --prefix /usr --component tallivo",
                                 dest_.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  std::string installed(const std::string& relative) const { return dest_.path() + "/usr/" + relative; }

  TempDir dest_;
};

TEST_F(Installed, LaysOutTheProgramManualCompletionAndDocuments) {
  const std::set<std::string> expected = {
      "usr/bin/tallivo",
      "usr/share/bash-completion/completions/tallivo",
      "usr/share/doc/tallivo/README.md",
      "usr/share/doc/tallivo/changelog.gz",
      "usr/share/doc/tallivo/copyright",
      "usr/share/man/man1/tallivo.1.gz",
  };
  EXPECT_EQ(files_below(dest_.path()), expected);
  EXPECT_NE(fs::status(installed("bin/tallivo")).permissions() & fs::perms::others_exec, fs::perms::none);
}

TEST_F(Installed, ProgramAnswersVersionWithItsCommitAndHelp) {
  const ShellResult version = run_sh(shell_quote(installed("bin/tallivo")) + " --version", dest_.path());
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out.rfind(std::string("TALLIVO ") + TALLIVO_PROJECT_VERSION, 0), 0u) << version.out;
  // Built from a git checkout: a commit of it follows the version (the one built from, which
  // need not be the newest).
  if (run_sh("git rev-parse --git-dir", TALLIVO_SOURCE_DIR).exit_code == 0) {
    std::smatch commit;
    ASSERT_TRUE(std::regex_search(version.out, commit, std::regex(R"(\(git ([0-9a-f]{12})(-dirty)?\)\n$)"))) << version.out;
    EXPECT_EQ(run_sh("git cat-file -e " + commit[1].str() + "^{commit}", TALLIVO_SOURCE_DIR).exit_code, 0) << commit[1];
  }

  const ShellResult help = run_sh(shell_quote(installed("bin/tallivo")) + " --help", dest_.path());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: tallivo"), std::string::npos) << help.out;
}

TEST_F(Installed, ManualPageReadsAt80ColumnsWithoutWarnings) {
  const std::string page = installed("share/man/man1/tallivo.1.gz");
  const ShellResult man = run_sh("LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l " + shell_quote(page), dest_.path());
  ASSERT_EQ(man.exit_code, 0) << man.err;
  EXPECT_EQ(man.err, "");
  const std::vector<std::string> lines = lines_of(man.out);
  for (const std::string& line : lines) {
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_LE(columns, 80) << line;
  }
  EXPECT_EQ(lines.at(0).rfind("tallivo(1)", 0), 0u) << lines.at(0);
  EXPECT_NE(lines.back().find(std::string("TALLIVO ") + TALLIVO_PROJECT_VERSION), std::string::npos) << lines.back();
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "MENUS AND KEYS", "CATALOG FILES",
                              "DISKETTES, DISK IMAGES AND FOLDERS", "PRINTING", "EXIT STATUS", "SIGNALS", "ENVIRONMENT",
                              "FILES", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), heading), lines.end()) << heading;

  // Every option the program's --help names is described.
  const ShellResult help = run_sh(shell_quote(installed("bin/tallivo")) + " --help", dest_.path());
  const std::regex option("--[a-z][a-z-]+");
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator(); ++it)
    EXPECT_NE(man.out.find("       " + it->str()), std::string::npos) << it->str() << " is not in the manual page";

  const ShellResult whatis = run_sh("lexgrog " + shell_quote(page), dest_.path());
  EXPECT_EQ(whatis.exit_code, 0) << whatis.err;
  EXPECT_NE(whatis.out.find("\"tallivo - catalogue the files on diskettes"), std::string::npos) << whatis.out;
}

// Completes in folder cwd: each case is the command line as typed and the words readline splits it
// into (at "=" too); the answer is the completions, one blank between them.
std::vector<std::string> complete(const std::string& script, const std::string& cwd,
                                  const std::vector<std::pair<std::string, std::vector<std::string>>>& cases) {
  std::string program =
      "source /usr/share/bash-completion/bash_completion\n"
      "source " + shell_quote(script) + "\n"
      "complete -p tallivo >/dev/null || exit 9\n"
      "compopt() { :; }  # only a completion run by readline may change its options\n"
      "ask() { COMP_LINE=$1; COMP_POINT=${#1}; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=();\n"
      "  _tallivo tallivo \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"; echo \"${COMPREPLY[*]}\"; }\n";
  for (const auto& [line, words] : cases) {
    program += "ask " + shell_quote(line);
    for (const std::string& w : words) program += " " + shell_quote(w);
    program += "\n";
  }
  const ShellResult r = run_sh("bash -c " + shell_quote(program), cwd);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return lines_of(r.out);
}

TEST_F(Installed, BashLoadsTheCompletionAndCompletesCommandsOptionsDrivesAndCatalogs) {
  TempDir here;
  here.write("CATALOG.DAT", "");
  here.write("work.dat", "");
  here.write("X.DAT", "");            // too short for a catalog name
  here.write("TOOLONGNAME.DAT", "");  // too long
  here.write("notes.txt", "");
  here.write("disk1.img", "");
  here.write("cats/OTHER.DAT", "");
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"tallivo se", {"tallivo", "se"}},
      {"tallivo d", {"tallivo", "d"}},
      {"tallivo --dr", {"tallivo", "--dr"}},
      {"tallivo --catalog ", {"tallivo", "--catalog", ""}},
      {"tallivo --catalog=C", {"tallivo", "--catalog", "=", "C"}},
      {"tallivo --dir cats list --catalog ", {"tallivo", "--dir", "cats", "list", "--catalog", ""}},
      {"tallivo --drive a", {"tallivo", "--drive", "a"}},
      {"tallivo --drive A=dis", {"tallivo", "--drive", "A", "=", "dis"}},
      {"tallivo search --format ", {"tallivo", "search", "--format", ""}},
      {"tallivo catalog --k", {"tallivo", "catalog", "--k"}},
      {"tallivo catalog --known r", {"tallivo", "catalog", "--known", "r"}},
      {"tallivo catalog dis", {"tallivo", "catalog", "dis"}},
      {"tallivo disks --", {"tallivo", "disks", "--"}},
  };
  const std::vector<std::string> expected = {
      "search",
      "disks duplicates",
      "--drive",
      "CATALOG work",
      "CATALOG",
      "OTHER",
      "A=",
      "disk1.img",
      "text csv json",
      "--known",
      "recatalog",
      "disk1.img",
      "--dir --catalog --sync --help --format",
  };
  EXPECT_EQ(complete(installed("share/bash-completion/completions/tallivo"), here.path(), cases), expected);
}

TEST_F(Installed, UninstallTakesEveryFileAwayAndLeavesSharedFolders) {
  const std::string other = dest_.write("usr/bin/other-program", "");
  const ShellResult r = run_sh("DESTDIR=" + shell_quote(dest_.path()) + " " + shell_quote(TALLIVO_CMAKE) +
                                   " -DPREFIX=/usr -P " + shell_quote(std::string(TALLIVO_BUILD_DIR) + "/uninstall.cmake"),
                               dest_.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(files_below(dest_.path()), std::set<std::string>{"usr/bin/other-program"});
  EXPECT_FALSE(fs::exists(installed("share/doc/tallivo")));
  EXPECT_TRUE(fs::is_directory(installed("share/man/man1")));
}

}  // namespace
}  // namespace tallivo::testing
