// Key decoding: what the terminal reports (a typed character, already decoded from UTF-8, or a
// function key that keypad mode recognised in an escape sequence) turned into the key the PC
// delivers. Knows nothing of ncurses: the curses terminal names each function key here and
// hands over what it read, so the decoding can be tested and fuzzed on its own.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/terminal/terminal.h"

namespace tallivo::platform {

// The function keys the program can see, and the terminal's other reports.
enum class TerminalKey : std::uint8_t {
  left,
  right,
  up,
  down,
  home,
  end,
  page_up,
  page_down,
  insert,
  del,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  shift_f12,
  ctrl_f4,
  backspace,
  enter,
  resize,  // the terminal changed its size: no key
  other,   // a key the program never sees
};

// One report of the terminal: a character (Unicode), or a function key.
struct TerminalInput {
  bool is_key = false;
  char32_t ch = 0;
  TerminalKey key = TerminalKey::other;
};

// The scan code of a function key (F1-F10 3Bh-44h, the arrows, Home, End, PgUp, PgDn, Ins, Del,
// F11, F12 and the platform's Shift-F12 and Ctrl-F4); 0 for the rest.
std::uint8_t scan_of(TerminalKey key);

// Takes the next key from pending (the terminal's reports in order, at least one) into key. An
// ESC followed at once by a letter is Alt and that letter (both are taken); ENTER and a newline
// give 13, Backspace and DEL give 8, a control character is itself, any other character its code
// page 437 byte. False when the report is nothing the program sees (a character code page 437
// cannot hold, a function key without a scan code); it is taken all the same.
bool decode_key(std::deque<TerminalInput>& pending, PcKey& key);

}  // namespace tallivo::platform
