// Key decoding: the terminal's reports (characters, keypad function keys) as the PC delivers
// them, the Alt-letter pairs, and what is left out.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/terminal/key_decoding.h"

namespace tallivo::platform {
namespace {

// The first field tells the two kinds of report apart, and the field that does not apply gets a
// filler: TerminalKey::other for a character, 0 for a function key.
TerminalInput ch(char32_t c) { return TerminalInput{false, c, TerminalKey::other}; }
TerminalInput key(TerminalKey k) { return TerminalInput{true, 0, k}; }

// Every key decoded from the reports, as "ch/scan" in hex, "-" for a report left out.
std::string decoded(std::deque<TerminalInput> pending) {
  // The queue came in by value, so decoding empties a copy. The loop ends only because decode_key
  // takes at least one report per call, also when it returns false.
  std::string out;
  while (!pending.empty()) {
    PcKey k;
    char text[16];
    // The whole queue is passed because ESC depends on what follows it: ESC and 'x' come out of
    // one call as 00/2D, while ESC and '1' take two calls, 1B/00 and then 31/00. The key is read
    // only after a true result.
    if (decode_key(pending, k)) {
      std::snprintf(text, sizeof text, "%02X/%02X ", k.ch, k.scan);
      out += text;
    } else {
      out += "- ";
    }
  }
  return out;
}

TEST(KeyDecoding, ReportsBecomeTheKeysThePcDelivers) {
  struct Case {
    const char* what;
    std::deque<TerminalInput> reports;
    // Every key or "-" ends in a space, the last one too, so the expected text must as well.
    const char* keys;
  };
  const std::vector<Case> cases = {
      {"a letter", {ch('a')}, "61/00 "},
      {"newline and return are ENTER", {ch('\n'), ch('\r')}, "0D/00 0D/00 "},
      {"DEL is Backspace", {ch(127)}, "08/00 "},
      {"Ctrl-C is the key 3", {ch(3)}, "03/00 "},
      {"a character of code page 437", {ch(U'\u00e9'), ch(U'\u2591')}, "82/00 B0/00 "},
      {"a character code page 437 lacks", {ch(U'\u20ac'), ch('b')}, "- 62/00 "},
      {"ESC and a letter at once are Alt-letter", {ch(27), ch('x'), ch(27), ch('Q')}, "00/2D 00/10 "},
      {"ESC and anything else are ESC, then that", {ch(27), ch('1'), ch(27), ch(27)}, "1B/00 31/00 1B/00 1B/00 "},
      {"ESC before a function key leaves the key whole", {ch(27), key(TerminalKey::left)}, "1B/00 00/4B "},
      {"ESC before a character beyond ASCII", {ch(27), ch(U'\u00e9')}, "1B/00 82/00 "},
      {"the cursor keys",
       {key(TerminalKey::left), key(TerminalKey::right), key(TerminalKey::up), key(TerminalKey::down),
        key(TerminalKey::home), key(TerminalKey::end), key(TerminalKey::page_up), key(TerminalKey::page_down),
        key(TerminalKey::insert), key(TerminalKey::del)},
       "00/4B 00/4D 00/48 00/50 00/47 00/4F 00/49 00/51 00/52 00/53 "},
      {"F1, F10, F11, F12",
       {key(TerminalKey::f1), key(TerminalKey::f10), key(TerminalKey::f11), key(TerminalKey::f12)},
       "00/3B 00/44 00/85 00/86 "},
      {"the platform's swap keys", {key(TerminalKey::shift_f12), key(TerminalKey::ctrl_f4)}, "00/88 00/61 "},
      {"keypad Backspace and ENTER", {key(TerminalKey::backspace), key(TerminalKey::enter)}, "08/00 0D/00 "},
      {"keys the program never sees", {key(TerminalKey::other), key(TerminalKey::resize)}, "- - "},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the row's description names the
  // one that failed.
  for (const Case& c : cases) EXPECT_EQ(decoded(c.reports), c.keys) << c.what;
}

}  // namespace
}  // namespace tallivo::platform
