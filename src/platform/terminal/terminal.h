// A Terminal is where the text console is shown and keys come from: the ncurses front end for
// users, the headless one for tests. It knows nothing of DOS or of the program; Machine
// (machine.h) drives it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal/text_console.h"

namespace tallivo::platform {

// A key as the PC BIOS delivers it: the character code, and the scan code (0 for keys that have
// none of interest). An extended key has ch 0 and its scan code.
struct PcKey {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
};

// Scan codes of the platform's own keys, which never reach the program.
// Ctrl-F4 and F12 insert the next diskette of the chosen stacked drive; Shift-F12 chooses the
// next stacked drive for them.
inline constexpr std::uint8_t scan_ctrl_f4 = 0x61;
inline constexpr std::uint8_t scan_f12 = 0x86;
inline constexpr std::uint8_t scan_shift_f12 = 0x88;

// The scan code of Alt and a letter (either case), 0 for anything else.
constexpr std::uint8_t alt_letter_scan(char letter) {
  constexpr std::uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return (letter >= 'A' && letter <= 'Z') ? scans[letter - 'A'] : 0;
}

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Brings the terminal up to date with the console and the status line (row 26).
  virtual void render(const TextConsole& console, const std::string& status) = 0;
  // Waits for the next key. Returns false when the wait was cut short (a signal is pending). The
  // end of the keyboard's input (a terminal that went away) is noted as SIGHUP.
  virtual bool wait_key(PcKey& key) = 0;
  virtual bool key_waiting() = 0;
  virtual void bell() = 0;
  // Waits ms milliseconds (the headless terminal only records them). May end early when a signal
  // is pending.
  virtual void pause(int ms) = 0;
  // Puts the user's terminal back as it was. Called once, at the end.
  virtual void restore() = 0;
  // Whether the status line has a row of its own below the screen (a terminal of 26 rows or
  // more); where it has none, the machine shows a swap of diskettes for a moment on the screen.
  virtual bool shows_status_row() const { return true; }
};

}  // namespace tallivo::platform
