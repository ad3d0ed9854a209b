// The real binary on terminals of every kind: one it cannot draw on, keyboard input that ends,
// a terminal that goes away without a signal, one too small, one wider than the screen, one
// without an alternate screen, and output that goes through a pipe before it reaches the terminal.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

#include <filesystem>

#include "reports/catalog_fixture.h"
#include "support/processes.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

// Started with standard input and output not a terminal and no controlling terminal: whatever
// TERM says, there is nothing to draw on, so one line and exit code 1, before anything is sent or
// created (no escape codes in the output, no printer file, no catalog).
TEST(Terminals, WithoutAnyTerminalTheProgramEndsAtOnceCreatingNothing) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  for (const char* env : {"TERM=dumb", "TERM=no-such-terminal", "TERM=xterm"}) {
    const BinaryResult r = run_binary({"--drive", "C=" + cats}, dir.path(), env);
    EXPECT_EQ(r.exit_code, 1) << env;
    EXPECT_EQ(r.err,
              "tallivo: no terminal to draw on: standard output is not a terminal and there is no "
              "controlling terminal\n")
        << env;
    EXPECT_EQ(r.out, "") << env;
    EXPECT_TRUE(std::filesystem::is_empty(cats)) << env;
  }
}

// Output through a pipe (`tallivo | tee log`): the screen is drawn on the controlling terminal and
// the keys read from it in raw mode, one at a time, so a catalog can be made with single keys.
TEST(RealTerminal, WithOutputPipedTheKeysStillComeOneAtATime) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  TmuxSession t(program_command("--drive C=" + shell_quote(cats) + " 2>&1 | tee " + shell_quote(dir.file("log"))),
                dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));
  EXPECT_TRUE(std::filesystem::exists(cats + "/CATALOG.DAT"));
  t.send_keys("8");
  EXPECT_TRUE(t.shows("EXIT=0"));
}

// Too small a window: the notice says how to leave; Ctrl-C ends the program as SIGINT does; keys
// typed while the notice shows are kept and reach the program once the window fits.
TEST(RealTerminal, ATooSmallWindowCanBeLeftAndKeepsTheKeysTyped) {
  TempDir dir;
  const std::string c = dir.folder("c");
  {
    TmuxSession t(program_command("--drive C=" + shell_quote(c)), dir.path(), {80, 24, true});
    ASSERT_TRUE(t.shows("Ctrl-C ends TALLIVO."));
    t.send_keys("C-c");
    EXPECT_TRUE(t.shows("EXIT=130"));
  }
  TmuxSession t(program_command("--drive C=" + shell_quote(c)), dir.path(), {80, 24, true});
  ASSERT_TRUE(t.shows("Please make it larger."));
  t.send_keys("Space");
  t.send_keys("8");
  t.resize(80, 26);
  EXPECT_TRUE(t.shows("EXIT=0"));
}

TEST(RealTerminal, TermDumbIsRefusedAndTheTerminalLeftAsItWas) {
  TempDir dir;
  TmuxSession t("TERM=dumb " + program_command("--drive C=" + shell_quote(dir.folder("c"))), dir.path());
  ASSERT_TRUE(t.ended_with(1));
  EXPECT_TRUE(t.shows("tallivo: cannot use this terminal: it cannot place the cursor (check TERM)"));
  EXPECT_TRUE(t.shell_answers());
}

// The window closes while the program waits at the main menu, and no SIGHUP reaches it (it runs
// in a session of its own): the end of the keyboard's input ends it as the hangup would, at
// once, with 129 and the catalog files closed, instead of spinning on the closed terminal.
TEST(RealTerminal, AClosedTerminalEndsTheProgramAsAHangupEvenWithoutTheSignal) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), exit_file = dir.file("exit"), pid_file = dir.file("pid");
  {
    ProgramRunner filed;
    ASSERT_TRUE(filed
                    .run_started([](Program& p) {
                      reports::testing::file_entries(p, {{"README.TXT", 1200, "DISK1"}, {"NOTES.DOC", 4096, "DISK2"}});
                    })
                    .returned);
    for (const char* name : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"})
      std::filesystem::copy_file(filed.c_folder() + "/" + name, cats + "/" + name);
  }
  const std::string before = read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN");
  const std::string run = "echo $$ > " + shell_quote(pid_file) + "; LANG=C.UTF-8 " + shell_quote(TALLIVO_BINARY) +
                          " --drive C=" + shell_quote(cats) + "; echo $? > " + shell_quote(exit_file);
  {
    TmuxSession t("setsid -w sh -c " + shell_quote(run), dir.path());
    ASSERT_TRUE(open_main_menu(t));
    ASSERT_TRUE(t.press("5", "Enter Filename to Search for:"));  // the catalog is open here
  }                                                              // the window goes, and its terminal with it
  for (int i = 0; i < 100 && read_file(exit_file).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string ended = read_file(exit_file);
  if (ended.empty() && !read_file(pid_file).empty()) ::kill(-std::stoi(read_file(pid_file)), SIGKILL);  // its group
  EXPECT_EQ(ended, "129\n");
  EXPECT_EQ(read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN"), before);
}

// The title screen on windows of other sizes, and with the output going through a pipe to the
// terminal: the notice for a small one whole and wrapped, the status line across a wide one, the
// size of the terminal behind the pipe.
TEST(RealTerminal, TheScreenFitsTheTerminalItIsDrawnOn) {
  TempDir dir;
  const std::string c = dir.folder("c");
  const std::string a1 = dir.folder("a-diskette-with-a-long-name-1"), a2 = dir.folder("a-diskette-with-a-long-name-2");
  const std::string drives = " --drive C=" + shell_quote(c) + " --drive A=" + shell_quote(a1) +
                             " --drive A=" + shell_quote(a2) + " --drive B=" + shell_quote(a1) +
                             " --drive B=" + shell_quote(a2);
  struct Case {
    const char* what;
    TmuxWindow window;
    std::string command;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"narrow",
       {50, 30, true},
       program_command(drives),
       {"TALLIVO needs a terminal of at least 80 x 25\ncharacters; this one is 50 x 30.\nPlease make it larger."}},
      {"wide",
       {150, 26, true},
       program_command(drives),
       {"Press any key to begin!", "Ctrl-F4/F12: next diskette in A: (Shift-F12: other drive)"}},
      {"piped", {80, 26, true}, program_command(drives + " 2>/dev/null | cat"), {"Press any key to begin!", "A: "}},
  };
  for (const Case& k : cases) {
    TmuxSession t(k.command, dir.path(), k.window);
    for (const std::string& text : k.shown) EXPECT_TRUE(t.shows(text)) << k.what;
  }
}

// At 80 x 25 there is no status row: F12 shows what the drive now holds for a moment in the
// bottom row, and the screen comes back as it was.
TEST(RealTerminal, ASwapAt80x25ShowsTheDisketteNowInTheDrive) {
  TempDir dir;
  const std::string drives = " --drive C=" + shell_quote(dir.folder("c")) +
                             " --drive A=" + shell_quote(dir.folder("first-diskette")) +
                             " --drive A=" + shell_quote(dir.folder("second-diskette"));
  TmuxSession t(program_command(drives), dir.path(), {80, 25, true});
  ASSERT_TRUE(open_main_menu(t));
  ASSERT_TRUE(t.press("F12", "A: second-diskette/ (2/2)"));
  EXPECT_TRUE(t.vanishes("A: second-diskette/ (2/2)"));
  EXPECT_TRUE(t.shows("8. End Program"));
}

// Option 8 clears the screen also where the terminal has no alternate screen to go back from.
TEST(RealTerminal, Option8LeavesAClearedScreenWithoutAnAlternateScreen) {
  TempDir dir;
  TmuxSession t(program_command("--drive C=" + shell_quote(dir.folder("c"))), dir.path(), {80, 26, false});
  ASSERT_TRUE(open_main_menu(t));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));
  EXPECT_EQ(t.capture().find("End Program"), std::string::npos) << t.capture();
  EXPECT_EQ(t.capture().find("A: empty"), std::string::npos) << t.capture();  // the status line
  EXPECT_TRUE(t.shell_answers());
}

}  // namespace
}  // namespace tallivo::testing
