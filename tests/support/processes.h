// Running the real binary from tests: once with its output captured, or inside a detached tmux
// server (80 x 26 unless told) that the test drives with keys and reads with capture-pane. Every tmux server
// has its own socket name and is killed when the object goes. Each step that waits for the pane
// answers an AssertionResult whose failure names the text that did not appear and shows the pane.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tallivo::testing {

// Quotes s for sh.
std::string shell_quote(const std::string& s);

struct BinaryResult {
  int exit_code = -1;
  std::string out, err;
};
// Runs the tallivo binary with args (in folder cwd), standard input empty, with the variables of
// env (sh words such as "TERM=dumb") added to its environment, and no controlling terminal. A run that has not ended
// after a minute is stopped (exit code 124).
BinaryResult run_binary(const std::vector<std::string>& args, const std::string& cwd, const std::string& env = "");

// The shell command a real-terminal run starts: the tallivo binary with sh_words (already quoted
// for sh where needed) in a UTF-8 locale, then "EXIT=<code>" printed and a shell left running,
// so the pane can be read and typed into after the program has ended.
std::string program_command(const std::string& sh_words);

// The window a TmuxSession opens: its size, and whether the terminal has an alternate screen
// (without one, like the Linux console, what a program drew stays after it ends).
struct TmuxWindow {
  int columns = 80, rows = 26;
  bool alternate_screen = true;
};

class TmuxSession {
 public:
  // Starts command (run by sh) in a new detached session of its own tmux server.
  TmuxSession(const std::string& command, const std::string& cwd, const TmuxWindow& window = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  void send_keys(const std::string& tmux_keys);  // tmux key names, e.g. "x", "Enter", "Right"
  void resize(int columns, int rows);            // the window, as a user drags it
  void send_text(const std::string& text);       // typed literally
  std::string capture() const;                   // the pane's text, rows separated by "\n"
  // Polls the pane until text appears; false after the deadline.
  bool wait_for(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  bool started() const { return started_; }

  // wait_for as an assertion.
  ::testing::AssertionResult shows(const std::string& text) const;
  // Waits until the pane no longer holds text.
  ::testing::AssertionResult vanishes(const std::string& text) const;
  // The keys sent, then the text waited for.
  ::testing::AssertionResult press(const std::string& tmux_keys, const std::string& then_shown);
  // text typed and ENTER, then the text waited for.
  ::testing::AssertionResult answer(const std::string& text, const std::string& then_shown);
  // The program ended with exit code (program_command's "EXIT=<code>" line).
  ::testing::AssertionResult ended_with(int code) const;
  // After the end: the terminal is back in its normal mode, so what is typed is echoed and the
  // shell answers.
  ::testing::AssertionResult shell_answers();

 private:
  std::string tmux(const std::string& args) const;  // "tmux -L socket args"
  std::string socket_;
  bool started_ = false;
};

// Past the title screen to the main menu.
::testing::AssertionResult open_main_menu(TmuxSession& t);
// From the title screen to the main menu with the default catalog made by option 1 (Y to its
// question).
::testing::AssertionResult start_with_new_catalog(TmuxSession& t);
// Option 2 on the diskette in drive A: (the drive to catalog): its request, ENTER, then the text
// waited for (the options bar's new entry count, or the question the diskette raises).
::testing::AssertionResult catalog_diskette(TmuxSession& t, const std::string& then_shown);

}  // namespace tallivo::testing
