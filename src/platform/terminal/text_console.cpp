/*
 * Keeps an 80 x 25 text screen in memory as pairs of character and attribute bytes, with a cursor
 * and a window that confines it. Written text goes through write_char, which stores a cell,
 * advances the cursor and lets line_feed scroll the window when its last row is passed. Cursor
 * calls count from the window's corner, while put_char and the reading methods use screen
 * positions. Colour changes affect only cells written or blanked afterwards.
 */
#include "platform/terminal/text_console.h"

#include <cstring>

namespace tallivo::platform {

namespace {
constexpr std::uint8_t k_blank = ' ';
constexpr std::uint8_t k_bel = 0x07, k_bs = 0x08, k_lf = 0x0A, k_cr = 0x0D;
}  // namespace

TextConsole::TextConsole() {
  // A freshly started PC text screen: blanks in light grey on black, which is also the
  // attribute under the cursor and so normal_attr.
  for (std::size_t i = 0; i < video_bytes; i += 2) {
    cells_[i] = k_blank;
    cells_[i + 1] = 0x07;
  }
}

// Positions count from 1 and are not checked here: column 80, row 25 gives (24 * 80 + 79) * 2 =
// 3998, the last cell.
std::size_t TextConsole::offset(int column, int row) const {
  return static_cast<std::size_t>((row - 1) * screen_cols + (column - 1)) * 2;
}

void TextConsole::blank(int column, int row, int count) {
  for (int c = column; c < column + count; ++c) {
    cells_[offset(c, row)] = k_blank;
    cells_[offset(c, row) + 1] = text_attr_;
  }
}

void TextConsole::goto_xy(int x, int y) {
  int col = win_left_ + x - 1, row = win_top_ + y - 1;
  // A target outside the window leaves the cursor where it was.
  if (x < 1 || y < 1 || col > win_right_ || row > win_bottom_) return;
  cur_col_ = col;
  cur_row_ = row;
}

int TextConsole::where_x() const { return cur_col_ - win_left_ + 1; }
int TextConsole::where_y() const { return cur_row_ - win_top_ + 1; }

void TextConsole::write_text(std::string_view cp437) {
  for (char c : cp437) write_char(static_cast<std::uint8_t>(c));
}

void TextConsole::write_char(std::uint8_t c) {
  switch (c) {
    case k_bel: ++bells_; return;
    case k_bs:
      // Backspace stops at the window's left edge and erases nothing.
      if (cur_col_ > win_left_) --cur_col_;
      return;
    // A line feed alone keeps the column; write_line also returns to the left edge.
    case k_lf: line_feed(); return;
    case k_cr: cur_col_ = win_left_; return;
    default: break;
  }
  cells_[offset(cur_col_, cur_row_)] = c;
  cells_[offset(cur_col_, cur_row_) + 1] = text_attr_;
  // Wrapping happens as soon as the last column is filled, so a character in the window's bottom
  // right cell scrolls at once.
  if (++cur_col_ > win_right_) {
    cur_col_ = win_left_;
    line_feed();
  }
}

void TextConsole::write_line() {
  cur_col_ = win_left_;
  line_feed();
}

// Next row; at the window's last row the window's contents move up one row and the last row is
// blanked in text_attr.
void TextConsole::line_feed() {
  if (cur_row_ < win_bottom_) {
    ++cur_row_;
    return;
  }
  const std::size_t width = static_cast<std::size_t>(win_right_ - win_left_ + 1) * 2;
  // Rows are copied from the top down, each before it is overwritten. A window one row high copies
  // nothing and is only blanked.
  for (int row = win_top_; row < win_bottom_; ++row)
    std::memmove(&cells_[offset(win_left_, row)], &cells_[offset(win_left_, row + 1)], width);
  blank(win_left_, win_bottom_, win_right_ - win_left_ + 1);
}

void TextConsole::clear_eol() { blank(cur_col_, cur_row_, win_right_ - cur_col_ + 1); }

void TextConsole::clear_window() {
  for (int row = win_top_; row <= win_bottom_; ++row) blank(win_left_, row, win_right_ - win_left_ + 1);
  cur_col_ = win_left_;
  cur_row_ = win_top_;
}

void TextConsole::set_window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > screen_cols || bottom > screen_rows || left > right || top > bottom)
    return;  // an impossible window is ignored, as the PC console does
  win_left_ = left;
  win_top_ = top;
  win_right_ = right;
  win_bottom_ = bottom;
  // The cursor must move into the new window, because writing relies on it being inside; the cells
  // are left as they are.
  cur_col_ = left;
  cur_row_ = top;
}

void TextConsole::set_text_color(int colour) {
  // Colour bit 4 becomes the blink bit 7, and the background stays: colour 14h on attribute 17h
  // gives 94h.
  const std::uint8_t blink = (colour & 0x10) ? 0x80 : 0x00;
  text_attr_ = static_cast<std::uint8_t>((text_attr_ & 0x70) | (colour & 0x0F) | blink);
}

void TextConsole::set_text_background(int colour) {
  // Keeps the blink bit and the foreground; only three bits of colour count, so 12 acts as 4.
  text_attr_ = static_cast<std::uint8_t>((text_attr_ & 0x8F) | ((colour & 0x07) << 4));
}

void TextConsole::reset_text_mode(int mode) {
  // The window layer knows only the mono mode 7 and the colour modes 0-3; anything else falls
  // back to 80-column colour.
  video_mode_ = (mode == video_mode_mono || (mode >= 0 && mode <= 3)) ? mode : video_mode_colour;
  win_left_ = 1;
  win_top_ = 1;
  win_right_ = screen_cols;
  win_bottom_ = screen_rows;
  // Set before clear_window, which blanks the screen in the current attribute.
  text_attr_ = normal_attr_;
  clear_window();
}

// Ignores the window and leaves the cursor alone; control codes are stored as glyphs, not acted
// on.
void TextConsole::put_char(int column, int row, std::uint8_t c) {
  if (column < 1 || row < 1 || column > screen_cols || row > screen_rows) return;
  cells_[offset(column, row)] = c;
  cells_[offset(column, row) + 1] = text_attr_;
}

std::uint8_t TextConsole::char_at(int column, int row) const {
  if (column < 1 || row < 1 || column > screen_cols || row > screen_rows) return 0;
  return cells_[offset(column, row)];
}

std::uint8_t TextConsole::attr_at(int column, int row) const {
  if (column < 1 || row < 1 || column > screen_cols || row > screen_rows) return 0;
  return cells_[offset(column, row) + 1];
}

std::string TextConsole::text_at(int column, int row, int length) const {
  std::string s;
  // Stops at the right edge, so the result can be shorter than length; positions off the screen to
  // the left, above or below give zero bytes.
  for (int c = column; c < column + length && c <= screen_cols; ++c) s += static_cast<char>(char_at(c, row));
  return s;
}

std::string TextConsole::row_text(int row) const { return text_at(1, row, screen_cols); }

}  // namespace tallivo::platform
