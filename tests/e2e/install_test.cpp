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

// The options a help text names ("--drive", "--format", ...), in order, each once.
std::vector<std::string> options_in(const std::string& help) {
  std::vector<std::string> options;
  const std::regex option("--[a-z][a-z-]+");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
    if (std::find(options.begin(), options.end(), it->str()) == options.end()) options.push_back(it->str());
  return options;
}

std::set<std::string> words_of(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    const ShellResult r =
        run_sh("DESTDIR=" + shell_quote(dest_.path()) + " " + shell_quote(TALLIVO_CMAKE) + " --install " +
                   shell_quote(TALLIVO_BUILD_DIR) + " --prefix /usr --component tallivo",
               dest_.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  std::string installed(const std::string& relative) const { return dest_.path() + "/usr/" + relative; }
  // The installed program's output for args (its help texts).
  std::string run(const std::string& args) const {
    const ShellResult r = run_sh(shell_quote(installed("bin/tallivo")) + " " + args, dest_.path());
    EXPECT_EQ(r.exit_code, 0) << args << ": " << r.err;
    return r.out;
  }
  // The help of the menu program alone, and its list of subcommands.
  std::string menu_help() const {
    const std::string help = run("--help");
    return help.substr(0, help.find("\nSubcommands"));
  }
  std::vector<std::string> subcommands() const {
    const std::string help = run("--help");
    std::vector<std::string> names;
    const std::regex line("\n  tallivo ([a-z]+)(?=[ \n])");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), line); it != std::sregex_iterator(); ++it)
      names.push_back((*it)[1].str());
    return names;
  }
  // Completes with the installed completion in folder cwd, the installed program first on PATH:
  // each case is the command line as typed and the words readline splits it into (at "=" too);
  // each answer is the completions, one blank between them.
  std::vector<std::string> complete(const std::string& cwd,
                                    const std::vector<std::pair<std::string, std::vector<std::string>>>& cases) const {
    std::string program =
        "PATH=" + shell_quote(installed("bin")) +
        ":$PATH\n"
        "source /usr/share/bash-completion/bash_completion\n"
        "source " +
        shell_quote(installed("share/bash-completion/completions/tallivo")) +
        "\n"
        "complete -p tallivo >/dev/null || exit 9\n"
        "compopt() { :; }  # only a completion run by readline may change its options\n"
        "ask() { COMP_LINE=$1; COMP_POINT=${#1}; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=();\n"
        "  _tallivo tallivo \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"; echo \"${COMPREPLY[*]}\"; "
        "}\n";
    for (const auto& [typed, words] : cases) {
      program += "ask " + shell_quote(typed);
      for (const std::string& w : words) program += " " + shell_quote(w);
      program += "\n";
    }
    const ShellResult r = run_sh("bash -c " + shell_quote(program), cwd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return lines_of(r.out);
  }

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
    ASSERT_TRUE(std::regex_search(version.out, commit, std::regex(R"(\(git ([0-9a-f]{12})(-dirty)?\)\n$)")))
        << version.out;
    EXPECT_EQ(run_sh("git cat-file -e " + commit[1].str() + "^{commit}", TALLIVO_SOURCE_DIR).exit_code, 0) << commit[1];
  }

  const ShellResult help = run_sh(shell_quote(installed("bin/tallivo")) + " --help", dest_.path());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: tallivo"), std::string::npos) << help.out;
}

TEST_F(Installed, ManualPageReadsAt80ColumnsWithoutWarnings) {
  const std::string page = installed("share/man/man1/tallivo.1.gz");
  const ShellResult man =
      run_sh("LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l " + shell_quote(page), dest_.path());
  ASSERT_EQ(man.exit_code, 0) << man.err;
  EXPECT_EQ(man.err, "");
  const std::vector<std::string> lines = lines_of(man.out);
  for (const std::string& line : lines) {
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_LE(columns, 80) << line;
  }
  EXPECT_EQ(lines.at(0).rfind("tallivo(1)", 0), 0u) << lines.at(0);
  EXPECT_NE(lines.back().find(std::string("TALLIVO ") + TALLIVO_PROJECT_VERSION), std::string::npos) << lines.back();
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "MENUS AND KEYS",
                              "CATALOG FILES", "DISKETTES, DISK IMAGES AND FOLDERS", "PRINTING", "EXIT STATUS",
                              "SIGNALS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), heading), lines.end()) << heading;

  // Every option that the program's and each command's --help name is described in an item of
  // its own, and every command in a section of its own.
  for (const std::string& option : options_in(run("--help")))
    EXPECT_NE(man.out.find("\n       " + option), std::string::npos) << option << " is not in the manual page";
  for (const std::string& command : subcommands()) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), "   " + command), lines.end()) << command;
    for (const std::string& option : options_in(run(command + " --help")))
      EXPECT_NE(man.out.find("\n       " + option), std::string::npos) << command << " " << option;
  }

  const ShellResult whatis = run_sh("lexgrog " + shell_quote(page), dest_.path());
  EXPECT_EQ(whatis.exit_code, 0) << whatis.err;
  EXPECT_NE(whatis.out.find("\"tallivo - catalogue the files on diskettes"), std::string::npos) << whatis.out;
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
      "disks duplicates du",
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
      "--dir --catalog --sync --no-sync --wait --help --all --format",
  };
  EXPECT_EQ(complete(here.path(), cases), expected);
}

// The completion offers exactly the commands and options the help texts name, so neither can
// drift from the program.
TEST_F(Installed, CompletionOffersWhatTheHelpTextsName) {
  TempDir here;
  std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"tallivo ", {"tallivo", ""}},
      {"tallivo --", {"tallivo", "--"}},
  };
  const std::vector<std::string> commands = subcommands();
  ASSERT_FALSE(commands.empty());
  for (const std::string& command : commands)
    cases.push_back({"tallivo " + command + " --", {"tallivo", command, "--"}});
  const std::vector<std::string> answers = complete(here.path(), cases);
  ASSERT_EQ(answers.size(), cases.size());
  EXPECT_EQ(words_of(answers[0]), std::set<std::string>(commands.begin(), commands.end()));
  const std::vector<std::string> menu = options_in(menu_help());
  EXPECT_EQ(words_of(answers[1]), std::set<std::string>(menu.begin(), menu.end()));
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::vector<std::string> options = options_in(run(commands[i] + " --help"));
    EXPECT_EQ(words_of(answers[i + 2]), std::set<std::string>(options.begin(), options.end())) << commands[i];
  }
}

// --disk completes the identifiers of the diskettes in the catalog named on the line, as the
// installed program lists them, a volume label with a blank quoted for the shell.
TEST_F(Installed, DiskIdentifiersCompleteFromTheCatalog) {
  TempDir here;
  here.write("folder/DSKIDA01", "");
  here.write("folder/README.TXT", "read me");
  here.folder("cats");
  const ShellResult made = run_sh(
      "mkfs.fat -C -n 'MY DISK' label.img 1440 >/dev/null && "
      "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null mcopy -i label.img folder/README.TXT :: && " +
          shell_quote(installed("bin/tallivo")) +
          " catalog --create --dir cats --catalog WORK label.img folder >/dev/null",
      here.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"tallivo search --dir cats --catalog WORK --disk ",
       {"tallivo", "search", "--dir", "cats", "--catalog", "WORK", "--disk", ""}},
      {"tallivo list --dir=cats --catalog=WORK --disk m",
       {"tallivo", "list", "--dir", "=", "cats", "--catalog", "=", "WORK", "--disk", "m"}},
      {"tallivo list --dir cats --disk ",
       {"tallivo", "list", "--dir", "cats", "--disk", ""}},  // no catalog CATALOG there
  };
  EXPECT_EQ(complete(here.path(), cases), (std::vector<std::string>{"DSKIDA01 MY\\ DISK", "MY\\ DISK", ""}));
}

TEST_F(Installed, UninstallTakesEveryFileAwayAndLeavesSharedFolders) {
  const std::string other = dest_.write("usr/bin/other-program", "");
  const ShellResult r =
      run_sh("DESTDIR=" + shell_quote(dest_.path()) + " " + shell_quote(TALLIVO_CMAKE) + " -DPREFIX=/usr -P " +
                 shell_quote(std::string(TALLIVO_BUILD_DIR) + "/uninstall.cmake"),
             dest_.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(files_below(dest_.path()), std::set<std::string>{"usr/bin/other-program"});
  EXPECT_FALSE(fs::exists(installed("share/doc/tallivo")));
  EXPECT_TRUE(fs::is_directory(installed("share/man/man1")));
}

}  // namespace
}  // namespace tallivo::testing
