// The terminal users see: renders the TextConsole with ncurses (wide-character build), reads the
// keyboard in keypad mode and delivers keys as the PC does. It starts ncurses at its first
// render, so nothing touches the screen before the command line has been checked.
#pragma once

#include <bitset>
#include <string>

#include "platform/terminal.h"

namespace platform {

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
  // One read with the given timeout; true when it gave a key for the program.
  bool read_one(int timeout_ms, PcKey& key);
  bool alt_letter(PcKey& key);  // after ESC: a letter following at once is Alt-letter
  int pair_for(int fg, int bg);
  void style(std::uint8_t attr, unsigned& attrs, int& pair);

  bool started_ = false;
  void* screen_ = nullptr;  // the ncurses SCREEN
  Colours colours_ = Colours::none;
  std::bitset<128> pairs_made_;
  const TextConsole* console_ = nullptr;  // last rendered, for redraws after a resize
  std::string status_;
  bool has_key_ = false;  // read by key_waiting, not yet delivered
  PcKey key_;
};

}  // namespace platform
