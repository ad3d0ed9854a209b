// The terminal the tests drive: keys come from a script, the bell, renders and pauses are
// counted, nothing is drawn anywhere (the screen is the TextConsole itself). A script that runs
// out ends the run at once with a distinctive ProgramEnded instead of waiting for ever.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/terminal/terminal.h"

namespace tallivo::platform {

// The exit code of a run that wanted a key after the script was used up.
inline constexpr int script_ran_out_exit = -1;
inline constexpr std::string_view script_ran_out_report = "the key script ran out: the program waited for another key";

// Parses a key script into keys. Plain characters are typed as themselves; a name in braces is
// a key: {ENTER} {ESC} {BS} {TAB} {SPACE} {LEFT} {RIGHT} {UP} {DOWN} {HOME} {END} {PGUP} {PGDN}
// {INS} {DEL} {F1}..{F12} {CTRL_F4} {SHIFT_F12} {ALT_A}..{ALT_Z} {CTRL_A}..{CTRL_Z}; {{ is a
// brace. {SIGINT} {SIGTERM} {SIGHUP} deliver that signal at the key wait. {POLLS n} sets how many
// key_pressed polls pass before the keys after it count as typed (default 1000). Returns false
// and names the problem in error on a bad script.
struct ScriptItem {
  enum Kind { key, signal, polls } kind = key;
  PcKey pc;
  int value = 0;  // the signal number, or the poll count
};
bool parse_key_script(std::string_view script, std::deque<ScriptItem>& items, std::string& error);

class HeadlessTerminal : public Terminal {
 public:
  // Appends a script; a bad script throws std::invalid_argument naming the problem.
  void type(std::string_view script);
  void type_key(PcKey key);

  void render(const TextConsole& console, const std::string& status) override;
  bool wait_key(PcKey& key) override;
  bool key_waiting() override;
  void bell() override { ++bells_; }
  void pause(int ms) override { paused_ms_ += ms; }
  void restore() override { restored_ = true; }

  int bells() const { return bells_; }
  int renders() const { return renders_; }
  long paused_ms() const { return paused_ms_; }
  bool restored() const { return restored_; }
  bool ran_out() const { return ran_out_; }
  std::size_t keys_left() const;
  const std::string& status() const { return status_; }
  // Keeps the text of one screen row each time a render shows it changed, so tests see screens
  // the program draws and replaces without waiting for a key (progress lines).
  void watch_row(int row) { watched_row_ = row; }
  const std::vector<std::string>& watched() const { return watched_; }

 private:
  [[noreturn]] void run_out();
  void take_settings();  // applies {POLLS n} items at the front of the script

  std::deque<ScriptItem> script_;
  int polls_per_key_ = 1000;
  int polls_ = 0;  // key_pressed polls since the last key was taken
  int bells_ = 0, renders_ = 0;
  long paused_ms_ = 0;
  bool restored_ = false, ran_out_ = false;
  std::string status_;
  int watched_row_ = 0;
  std::vector<std::string> watched_;
};

}  // namespace tallivo::platform
