/*
 * Parses a key script into a queue of items and plays that queue back as the user's input.
 * parse_key_script appends to the queue; wait_key takes from its front, and key_waiting only looks
 * at it. Both first let take_settings apply leading poll settings, and both end in run_out, which
 * throws, when nothing is left. They share polls_: key_waiting raises it and wait_key resets it.
 */
#include "platform/testing/headless_terminal.h"

#include <csignal>
#include <map>
#include <stdexcept>

namespace tallivo::platform {

namespace {

// Built once, on the first call. The transparent std::less<> lets find take a string_view without
// building a std::string.
const std::map<std::string, PcKey, std::less<>>& named_keys() {
  static const std::map<std::string, PcKey, std::less<>> keys = [] {
    std::map<std::string, PcKey, std::less<>> k{{"ENTER", {13, 0x1C}},
                                                {"ESC", {27, 0x01}},
                                                {"BS", {8, 0x0E}},
                                                {"TAB", {9, 0x0F}},
                                                {"SPACE", {' ', 0x39}},
                                                {"LEFT", {0, 0x4B}},
                                                {"RIGHT", {0, 0x4D}},
                                                {"UP", {0, 0x48}},
                                                {"DOWN", {0, 0x50}},
                                                {"HOME", {0, 0x47}},
                                                {"END", {0, 0x4F}},
                                                {"PGUP", {0, 0x49}},
                                                {"PGDN", {0, 0x51}},
                                                {"INS", {0, 0x52}},
                                                {"DEL", {0, 0x53}},
                                                {"F11", {0, 0x85}},
                                                {"F12", {0, scan_f12}},
                                                {"CTRL_F4", {0, scan_ctrl_f4}},
                                                {"SHIFT_F12", {0, scan_shift_f12}}};
    // F1 gets 0x3B and F10 gets 0x44. F11 and F12 do not continue this run, so they stand in the
    // table above.
    for (int f = 1; f <= 10; ++f) k["F" + std::to_string(f)] = PcKey{0, static_cast<std::uint8_t>(0x3A + f)};
    for (int i = 0; i < 26; ++i) {
      const std::string letter(1, static_cast<char>('A' + i));
      k["ALT_" + letter] = PcKey{0, alt_letter_scan(letter[0])};
      // CTRL_A is character 1 and CTRL_Z is 26. CTRL_M thus has ENTER's character 13, but scan
      // code 0 instead of 0x1C.
      k["CTRL_" + letter] = PcKey{static_cast<std::uint8_t>(i + 1), 0};
    }
    return k;
  }();
  return keys;
}

bool parse_named(std::string_view name, ScriptItem& item, std::string& error) {
  static const std::map<std::string_view, int> signals{{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  if (auto s = signals.find(name); s != signals.end()) {
    item = ScriptItem{ScriptItem::signal, {}, s->second};
    return true;
  }
  if (name.substr(0, 6) == "POLLS ") {
    const std::string digits(name.substr(6));
    // Only digits get through, and at most nine, so the value is at most 999999999: std::stoi
    // neither throws nor overflows a 32-bit int.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) {
      error = "bad poll count in {" + std::string(name) + "}";
      return false;
    }
    item = ScriptItem{ScriptItem::polls, {}, std::stoi(digits)};
    return true;
  }
  auto k = named_keys().find(name);
  if (k == named_keys().end()) {
    error = "unknown key {" + std::string(name) + "}";
    return false;
  }
  item = ScriptItem{ScriptItem::key, k->second, 0};
  return true;
}

}  // namespace

bool parse_key_script(std::string_view script, std::deque<ScriptItem>& items, std::string& error) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    // A doubled brace types one brace, so "a{{b" gives three keys. A single { as the last
    // character falls through to the name branch and fails there as unclosed.
    if (script[i] != '{' || (i + 1 < script.size() && script[i + 1] == '{')) {
      if (script[i] == '{') ++i;
      items.push_back(ScriptItem{ScriptItem::key, PcKey{static_cast<std::uint8_t>(script[i]), 0}, 0});
      continue;
    }
    const std::size_t close = script.find('}', i);
    if (close == std::string_view::npos) {
      error = "unclosed { in key script";
      return false;
    }
    ScriptItem item;
    // Items parsed before a bad name stay in the deque.
    if (!parse_named(script.substr(i + 1, close - i - 1), item, error)) return false;
    items.push_back(item);
    // The loop's ++i then steps past the brace: in "{UP}x" close is 3, and parsing goes on at 4
    // with x.
    i = close;
  }
  return true;
}

void HeadlessTerminal::type(std::string_view script) {
  std::string error;
  if (!parse_key_script(script, script_, error)) throw std::invalid_argument(error);
}

void HeadlessTerminal::type_key(PcKey key) { script_.push_back(ScriptItem{ScriptItem::key, key, 0}); }

void HeadlessTerminal::render(const TextConsole& console, const std::string& status) {
  ++renders_;
  status_ = status;
  if (watched_row_ < 1 || watched_row_ > screen_rows) return;
  std::string row = console.row_text(watched_row_);
  // Only the last kept text is compared, so a row that goes A, A, B, A is kept as A, B, A.
  if (watched_.empty() || watched_.back() != row) watched_.push_back(std::move(row));
}

void HeadlessTerminal::take_settings() {
  // Of several settings in a row the last one wins. One behind a key waits until that key is
  // taken.
  while (!script_.empty() && script_.front().kind == ScriptItem::polls) {
    polls_per_key_ = script_.front().value;
    script_.pop_front();
  }
}

bool HeadlessTerminal::wait_key(PcKey& key) {
  take_settings();
  // run_out throws, so front() below is reached only with an item in the queue.
  if (script_.empty()) run_out();
  const ScriptItem item = script_.front();
  script_.pop_front();
  polls_ = 0;
  // A signal uses up its item and leaves key unchanged; false tells the caller that no key came.
  if (item.kind == ScriptItem::signal) {
    note_signal(item.value);
    return false;
  }
  key = item.pc;
  return true;
}

// A key counts as typed once the program has polled for it polls_per_key_ times, so work that
// polls for an abort key is not cut short by keys meant for later prompts. With no key left
// the poll limit ends the run as a wait would.
bool HeadlessTerminal::key_waiting() {
  take_settings();
  // With 1000 the first 1000 polls return false and the 1001st true. Further polls stay true until
  // wait_key resets the count.
  if (++polls_ <= polls_per_key_) return false;
  if (script_.empty()) run_out();
  return true;
}

std::size_t HeadlessTerminal::keys_left() const {
  std::size_t n = 0;
  // The comparison adds 0 or 1, so signals count as keys here.
  for (const auto& item : script_) n += item.kind != ScriptItem::polls;
  return n;
}

void HeadlessTerminal::run_out() {
  // Set before the throw, so the flag can still be read once the exception is caught.
  ran_out_ = true;
  throw ProgramEnded{script_ran_out_exit, std::string(script_ran_out_report)};
}

}  // namespace tallivo::platform
