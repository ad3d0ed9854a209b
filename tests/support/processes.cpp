#include "support/processes.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <thread>

#include "support/temp_dir.h"

namespace tallivo::testing {

namespace {

// Turns a wait status into the number a shell would show: a normal exit gives its own code, death
// by signal 9 gives 128 + 9 = 137. A raw -1 means system() itself failed.
int exit_status(int raw) {
  if (raw == -1) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Runs a command through sh; its status when only success matters.
int sh(const std::string& command) { return std::system(command.c_str()); }

// The random part keeps test binaries running at the same time apart, which the counter cannot do
// because each process starts it at zero.
std::string unique_name() {
  static std::atomic<int> counter{0};  // several sessions in one test binary
  std::random_device rd;
  return "tallivo-" + std::to_string(rd()) + "-" + std::to_string(++counter);
}

}  // namespace

// The parts are joined by semicolons so that EXIT= is printed after a failing run too; ended_with
// waits for that line.
std::string program_command(const std::string& sh_words) {
  return "LANG=C.UTF-8 " + shell_quote(TALLIVO_BINARY) + " " + sh_words + "; echo \"EXIT=$?\"; exec sh";
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

BinaryResult run_binary(const std::vector<std::string>& args, const std::string& cwd, const std::string& env) {
  TempDir out_dir;
  // In a session of its own, so the run has no controlling terminal even when the tests are
  // started from one (the menus would draw on it).
  std::string command =
      "cd " + shell_quote(cwd) + " && setsid -w env " + env + " timeout 60 " + shell_quote(TALLIVO_BINARY);
  for (const std::string& a : args) command += " " + shell_quote(a);
  command += " </dev/null >" + shell_quote(out_dir.file("out")) + " 2>" + shell_quote(out_dir.file("err"));
  BinaryResult r;
  r.exit_code = exit_status(sh(command));
  r.out = read_file(out_dir.file("out"));
  r.err = read_file(out_dir.file("err"));
  return r;
}

TmuxSession::TmuxSession(const std::string& command, const std::string& cwd, const TmuxWindow& window)
    : socket_(unique_name()) {
  // The option is set on the new server before the window exists, so the program never runs
  // without it.
  const std::string options =
      window.alternate_screen ? "" : "start-server \\; set-option -g -w alternate-screen off \\; ";
  // A sanitizer build's leak check stops the whole process at its exit, and that stop can hang
  // spinning when the program ends on a terminal that went away: the program would outlive the
  // test and hold a core. Leaks are checked by the tests that run the program in-process or
  // through a pipe; in a pane the check is off.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string sanitizer =
      std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan ? ":" : "") + "detect_leaks=0";
  const std::string start = options + "new-session -d -e " + shell_quote("ASAN_OPTIONS=" + sanitizer) + " -x " +
                            std::to_string(window.columns) + " -y " + std::to_string(window.rows) + " -c " +
                            shell_quote(cwd) + " " + shell_quote(command);
  started_ = sh(tmux(start) + " >/dev/null 2>&1") == 0;
}

// The program still running in the pane is killed first: ended by the server's hangup instead,
// a sanitizer build's leak check at exit can hang on a terminal that is gone, and the program
// would outlive the test.
TmuxSession::~TmuxSession() {
  // The pane's shell leads the pane's process group, the program in it included.
  sh("pid=$(" + tmux("display-message -p -t 0 '#{pane_pid}'") +
     " 2>/dev/null) && [ -n \"$pid\" ] && kill -9 -- -\"$pid\" >/dev/null 2>&1");
  sh(tmux("kill-server") + " >/dev/null 2>&1");
}

std::string TmuxSession::tmux(const std::string& args) const {
  // The empty configuration file keeps a user's own tmux settings from changing what the tests
  // see.
  return "tmux -f /dev/null -L " + shell_quote(socket_) + " " + args;
}

void TmuxSession::resize(int columns, int rows) {
  sh(tmux("resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows)) + " >/dev/null 2>&1");
}

void TmuxSession::send_keys(const std::string& tmux_keys) {
  // Left unquoted so that several key names in one string are sent as several keys. send_text
  // quotes and adds -l, so there the word Enter is typed as five letters.
  sh(tmux("send-keys -t 0 " + tmux_keys) + " >/dev/null 2>&1");
}

void TmuxSession::send_text(const std::string& text) {
  sh(tmux("send-keys -t 0 -l " + shell_quote(text)) + " >/dev/null 2>&1");
}

std::string TmuxSession::capture() const {
  TempDir d;
  sh(tmux("capture-pane -p -t 0") + " >" + shell_quote(d.file("pane")) + " 2>/dev/null");
  return read_file(d.file("pane"));
}

bool TmuxSession::wait_for(const std::string& text, std::chrono::milliseconds deadline) const {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    // The text must fit on one row, since rows are separated by line breaks, and text that was
    // already on the pane counts at once.
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

::testing::AssertionResult TmuxSession::shows(const std::string& text) const {
  if (wait_for(text)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no \"" << text << "\" in\n" << capture();
}

::testing::AssertionResult TmuxSession::vanishes(const std::string& text) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (capture().find(text) == std::string::npos) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ::testing::AssertionFailure() << "\"" << text << "\" still in\n" << capture();
}

::testing::AssertionResult TmuxSession::press(const std::string& tmux_keys, const std::string& then_shown) {
  send_keys(tmux_keys);
  return shows(then_shown);
}

::testing::AssertionResult TmuxSession::answer(const std::string& text, const std::string& then_shown) {
  // What is typed is echoed on the pane, so then_shown should differ from it: shell_answers types
  // $((40+2)) and waits for the 42 that only a working shell prints.
  send_text(text);
  return press("Enter", then_shown);
}

::testing::AssertionResult TmuxSession::ended_with(int code) const { return shows("EXIT=" + std::to_string(code)); }

::testing::AssertionResult TmuxSession::shell_answers() { return answer("echo usable-$((40+2))", "usable-42"); }

::testing::AssertionResult open_main_menu(TmuxSession& t) {
  // Checked first, so a missing tmux is reported as such and not as a title that never appeared.
  if (!t.started()) return ::testing::AssertionFailure() << "tmux did not start";
  if (auto title = t.shows("Press any key to begin!"); !title) return title;
  return t.press("Space", "8. End Program");
}

::testing::AssertionResult start_with_new_catalog(TmuxSession& t) {
  if (auto menu = open_main_menu(t); !menu) return menu;
  if (auto question = t.press("1", "Do you want to reinitialize"); !question) return question;
  return t.press("Y", "8. End Program");
}

::testing::AssertionResult catalog_diskette(TmuxSession& t, const std::string& then_shown) {
  // Needs the main menu on the pane; waiting for the request keeps Enter from being sent too
  // early.
  if (auto request = t.press("2", "PLACE DISK TO CATALOG IN DRIVE A"); !request) return request;
  return t.press("Enter", then_shown);
}

}  // namespace tallivo::testing
