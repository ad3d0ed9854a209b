#include "reports/edit_field.h"

#include <algorithm>

#include "console/keyboard.h"
#include "reports/reports_context.h"

namespace tallivo::reports {

namespace {

struct Field {
  platform::TextConsole& con;
  int x, y;  // screen cell of the field's first character, window-relative
  int max_length;
  std::string copy;
  int cursor;  // 1 to copy.size() + 1
  bool insert = true;

  int length() const { return static_cast<int>(copy.size()); }
  void place_cursor() { con.goto_xy(x + cursor - 1, y); }
  // The copy from x, and blanks over as many cells as the copy just lost.
  void rewrite(int trailing_blanks) {
    con.goto_xy(x, y);
    con.write_text(copy);
    con.write_text(std::string(static_cast<std::size_t>(trailing_blanks), ' '));
  }

  // A full field that ends in a blank still takes an inserted character: the last blank goes,
  // so a comment stored blank-filled to its width can be edited in insert mode.
  bool room_at_the_end() const { return length() > 0 && copy.back() == ' ' && cursor <= length(); }
  void type(char c) {
    if (length() < max_length && (insert || cursor > length())) {
      copy.insert(static_cast<std::size_t>(cursor - 1), 1, c);
      ++cursor;
      rewrite(0);
    } else if (insert && room_at_the_end()) {
      copy.pop_back();
      copy.insert(static_cast<std::size_t>(cursor - 1), 1, c);
      ++cursor;
      rewrite(0);
    } else if (!insert && cursor <= max_length) {
      copy[static_cast<std::size_t>(cursor - 1)] = c;
      con.goto_xy(x + cursor - 1, y);
      con.write_char(static_cast<std::uint8_t>(c));
      ++cursor;
    }
  }
  void erase_at_cursor() {
    copy.erase(static_cast<std::size_t>(cursor - 1), 1);
    rewrite(1);
  }
  // Applies one key other than ENTER and ESC.
  void apply(std::uint16_t key) {
    // Printable ASCII and the code page's characters 80h-FFh (an extended key is 256 and up).
    if (key >= 32 && key <= 255 && key != 127) {
      type(static_cast<char>(key));
    } else if (key == bios_insert) {
      insert = !insert;
    } else if (key == bios_left) {
      cursor = std::max(1, cursor - 1);
    } else if (key == bios_right) {
      cursor = std::min(length() + 1, cursor + 1);
    } else if (key == console::key_backspace) {
      if (cursor > 1) {
        --cursor;
        erase_at_cursor();
      }
    } else if (key == bios_delete) {
      if (cursor <= length()) erase_at_cursor();
    } else if (key == bios_home) {
      cursor = 1;
    } else if (key == bios_end) {
      cursor = length() + 1;
    }
  }
};

}  // namespace

bool edit_field(Context& p, std::string& text, int max_length, int& cursor) {
  platform::TextConsole& con = p.machine.console();
  Field f{con, con.where_x(), con.where_y(), 0, text, cursor};
  // The room on the row: the field stops before the window's last column.
  const int window_width = con.window_right() - con.window_left() + 1;
  f.max_length = std::clamp(std::min(max_length, window_width - f.x), 0, field_text_limit);
  if (f.length() > f.max_length) f.copy.resize(static_cast<std::size_t>(f.max_length));
  f.cursor = std::clamp(f.cursor, 1, f.length() + 1);
  f.rewrite(0);
  f.place_cursor();
  if (f.length() >= 5 && f.copy.compare(0, 5, "     ") == 0) f.insert = false;
  bool stored = false;
  for (;;) {
    const std::uint16_t key = console::read_bios_key(p);
    if (key == console::key_enter) {
      text = f.copy;
      stored = true;
      break;
    }
    if (key == console::key_escape) break;
    f.apply(key);
    f.place_cursor();
  }
  f.place_cursor();
  cursor = f.cursor;
  return stored;
}

}  // namespace tallivo::reports
