// The terminal users see: renders the TextConsole with ncurses (wide-character build), reads the
// keyboard in keypad mode and delivers keys as the PC does. It starts ncurses at its first
// render, so nothing touches the screen before the command line has been checked.
#pragma once

#include <bitset>
#include <deque>
#include <string>
#include <vector>

#include "platform/terminal/key_decoding.h"
#include "platform/terminal/terminal.h"

namespace tallivo::platform {

// The notice a terminal of columns x rows smaller than the screen shows, in lines no wider
// than the terminal.
std::vector<std::string> too_small_notice(int columns, int rows);

// Why the terminal that TERM names cannot show the screen, as the one line to end with: unknown,
// or unable to place the cursor (TERM=dumb); "" when it can.
std::string terminal_refusal(int output_fd);

// The line a run ends with when there is no terminal at all to draw on.
inline constexpr const char* k_no_terminal =
    "tallivo: no terminal to draw on: standard output is not a terminal and there is no controlling terminal";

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
  // Why the menus cannot be shown (no terminal at all, or one TERM cannot draw on), as the line
  // to end with; "" when they can. Asked before anything is set up, so a refusal leaves nothing.
  static std::string refusal();
  bool shows_status_row() const override;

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
  bool wait_until_fits(int timeout_ms);
  void close_tty();
  int pair_for(int fg, int bg);
  void style(std::uint8_t attr, unsigned& attrs, int& pair);

  bool started_ = false;
  void* screen_ = nullptr;  // the ncurses SCREEN
  Colours colours_ = Colours::none;
  std::bitset<128> pairs_made_;
  const TextConsole* console_ = nullptr;  // last rendered, for redraws after a resize
  std::string status_;
  void* tty_ = nullptr;  // the controlling terminal's FILE, when standard output is no terminal
  int output_fd_ = 1;    // what the screen is drawn on
  int input_fd_ = 0;     // where keys come from
  bool asked_to_grow_ = false;
  bool has_key_ = false;  // read by key_waiting, not yet delivered
  PcKey key_;
  std::deque<TerminalInput> pending_;  // reported by the terminal, not yet decoded
};

}  // namespace tallivo::platform
