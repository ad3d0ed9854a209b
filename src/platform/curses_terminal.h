// The terminal users see: renders the TextConsole with ncurses (wide-character build), reads the
// keyboard in keypad mode and delivers keys as the PC does. It starts ncurses at its first
// render, so nothing touches the screen before the command line has been checked.
#pragma once

#include <bitset>
#include <deque>
#include <string>
#include <vector>

#include "platform/key_decoding.h"
#include "platform/terminal.h"

namespace platform {

// The notice a terminal of columns x rows smaller than the screen shows, in lines no wider
// than the terminal.
std::vector<std::string> too_small_notice(int columns, int rows);

// Why the terminal that TERM names cannot show the screen, as the one line to end with: unknown,
// or unable to place the cursor (TERM=dumb); "" when it can.
std::string terminal_refusal(int output_fd);

class CursesTerminal : public Terminal {
 public:
  CursesTerminal() = default;
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void render(const TextConsole& console, const std::string& status) override;
  bool wait_key(PcKey& key) override;
  bool key_waiting() override;
  void bell() override;
  void pause(int ms) override;
  void restore() override;

 private:
  enum class Colours { none, eight, sixteen };
  void start();
  void draw();
  void draw_too_small();
  bool too_small() const;
  void take_terminal_size();  // where ncurses cannot see the size itself
  // The next key from what the terminal reported, reading once with the given timeout when
  // nothing is pending; true when it gave a key for the program.
  bool read_one(int timeout_ms, PcKey& key);
  bool read_input(int timeout_ms);  // one get_wch into pending_; false when nothing came
  int pair_for(int fg, int bg);
  void style(std::uint8_t attr, unsigned& attrs, int& pair);

  bool started_ = false;
  void* screen_ = nullptr;  // the ncurses SCREEN
  Colours colours_ = Colours::none;
  std::bitset<128> pairs_made_;
  const TextConsole* console_ = nullptr;  // last rendered, for redraws after a resize
  std::string status_;
  int size_fd_ = -1;      // the terminal the size is read from, when stdout is not one
  int own_tty_fd_ = -1;   // /dev/tty, when opened for that
  bool has_key_ = false;  // read by key_waiting, not yet delivered
  PcKey key_;
  std::deque<TerminalInput> pending_;  // reported by the terminal, not yet decoded
};

}  // namespace platform
