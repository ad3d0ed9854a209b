// Running the real binary from tests: once with its output captured, or inside a detached tmux
// server (80 x 26) that the test drives with keys and reads with capture-pane. Every tmux server
// has its own socket name and is killed when the object goes.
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
// Runs the tallivo binary with args (in folder cwd), standard input empty.
BinaryResult run_binary(const std::vector<std::string>& args, const std::string& cwd);

class TmuxSession {
 public:
  // Starts command (run by sh) in a new detached session of its own tmux server.
  TmuxSession(const std::string& command, const std::string& cwd);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  void send_keys(const std::string& tmux_keys);  // tmux key names, e.g. "x", "Enter", "Right"
  void send_text(const std::string& text);       // typed literally
  std::string capture() const;                   // the pane's text, rows separated by "\n"
  // Polls the pane until text appears; false after the deadline.
  bool wait_for(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  bool started() const { return started_; }

 private:
  std::string tmux(const std::string& args) const;  // "tmux -L socket args"
  std::string socket_;
  bool started_ = false;
};

// From the title screen to the main menu with the default catalog made by option 1 (Y to its
// question); on failure the message names the text that did not appear and shows the pane.
::testing::AssertionResult start_with_new_catalog(TmuxSession& t);

}  // namespace tallivo::testing
