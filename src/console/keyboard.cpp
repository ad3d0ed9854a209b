#include "console/keyboard.h"

#include "console/windows.h"

#include "console/console_state.h"
#include "platform/dos/dos_names.h"

namespace tallivo::console {

namespace {

// The pending scan code, if any, as the next key.
bool take_pending(Context& p, std::uint8_t& key) {
  if (p.console.pending_scan < 0) return false;
  key = static_cast<std::uint8_t>(p.console.pending_scan);
  p.console.pending_scan = -1;
  return true;
}

std::uint8_t read_marked(Context& p, std::uint8_t extended_mark) {
  std::uint8_t key = 0;
  if (take_pending(p, key)) return key;
  const platform::PcKey k = p.machine.read_key();
  if (k.ch != 0) return k.ch;
  p.console.pending_scan = k.scan;
  return extended_mark;
}

// Moves the cursor back one cell, to the end of the row above at a window's left edge.
void step_back(platform::TextConsole& con) {
  if (con.where_x() > 1)
    con.goto_xy(con.where_x() - 1, con.where_y());
  else if (con.where_y() > 1)
    con.goto_xy(con.window_right() - con.window_left() + 1, con.where_y() - 1);
}

void erase_last(platform::TextConsole& con, std::string& line) {
  line.pop_back();
  step_back(con);
  const int x = con.where_x(), y = con.where_y();
  con.write_char(' ');
  con.goto_xy(x, y);
}

}  // namespace

std::uint8_t read_key(Context& p) { return read_marked(p, key_escape); }
std::uint8_t read_raw_key(Context& p) { return read_marked(p, 0); }

// The BIOS read takes the next key from the keyboard itself: a scan code that read_key or
// read_raw_key left pending belongs to a key they already took, so it stays for them and is
// never delivered here as a character of its own.
std::uint16_t read_bios_key(Context& p) {
  const platform::PcKey k = p.machine.read_key();
  return k.ch != 0 ? k.ch : static_cast<std::uint16_t>(k.scan << 8);
}

bool key_pressed(Context& p) { return p.console.pending_scan >= 0 || p.machine.key_pressed(); }

std::string read_line(Context& p, std::size_t capacity, const LineHelp& help) {
  platform::TextConsole& con = p.machine.console();
  p.console.pending_scan = -1;  // the rest of an extended key: line input ignores those
  std::string line;
  for (;;) {
    const platform::PcKey k = p.machine.read_key();
    if (k.ch == 0 && k.scan == scan_f1 && help.lines) show_list_window(p, help.title, help.lines());
    if (k.ch == 0) continue;
    if (k.ch == key_enter) break;
    if (k.ch == key_backspace) {
      if (!line.empty()) erase_last(con, line);
    } else if (k.ch == key_escape) {
      while (!line.empty()) erase_last(con, line);
    } else if (k.ch >= 32 && k.ch != 127 && line.size() < static_cast<std::size_t>(line_limit)) {
      line += static_cast<char>(k.ch);
      con.write_char(k.ch);
    }
  }
  con.write_line();
  if (line.size() > capacity) line.resize(capacity);
  return line;
}

std::uint8_t read_answer(Context& p) {
  const std::string line = read_line(p, line_limit);
  return line.empty() ? key_enter : static_cast<std::uint8_t>(line[0]);
}

char read_upper_answer(Context& p) { return upper_char(static_cast<char>(read_answer(p))); }

std::uint8_t read_key_when_pressed(Context& p) {
  while (!key_pressed(p)) {}
  return read_key(p);
}

std::uint8_t read_whole_key(Context& p) {
  const std::uint8_t key = read_key(p);
  p.console.pending_scan = -1;
  return key;
}

std::uint8_t read_whole_raw_key(Context& p) {
  const std::uint8_t key = read_raw_key(p);
  p.console.pending_scan = -1;
  return key;
}

std::uint8_t read_whole_key_when_pressed(Context& p) {
  const std::uint8_t key = read_key_when_pressed(p);
  p.console.pending_scan = -1;
  return key;
}

char upper_char(char c) { return platform::dos_upper_char(c); }

std::string upper_case(std::string text) { return platform::dos_upper(text); }

}  // namespace tallivo::console
