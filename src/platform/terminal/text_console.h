// The PC text console: an 80 x 25 array of cells laid out as text video memory (character, then
// attribute, row by row), with a cursor, a current text window and a current attribute. This
// array is the single source of truth for what is shown; the terminal front ends only render it.
// Coordinates given to the operations are relative to the current text window, from (1, 1).
// Writing behaves as the PC console does: the cursor wraps at the window's right edge, the window
// scrolls up at its last row, and BEL, BS, LF and CR act instead of being shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallivo::platform {

inline constexpr int screen_cols = 80;
inline constexpr int screen_rows = 25;
inline constexpr int video_mode_mono = 7;
inline constexpr int video_mode_colour = 3;

class TextConsole {
 public:
  TextConsole();

  // Video memory: screen_cols * screen_rows cells of two bytes. Cell (c, r) of the screen is at
  // offset ((r - 1) * screen_cols + (c - 1)) * 2.
  std::uint8_t* video_memory() { return cells_.data(); }
  const std::uint8_t* video_memory() const { return cells_.data(); }
  static constexpr std::size_t video_bytes = screen_cols * screen_rows * 2;

  int video_mode() const { return video_mode_; }  // BIOS INT 10h AH = 0Fh
  std::uint8_t normal_attr() const { return normal_attr_; }

  void goto_xy(int x, int y);  // outside the window: ignored
  int where_x() const;
  int where_y() const;
  void write_text(std::string_view cp437);  // at the cursor in text_attr; the cursor advances
  void write_char(std::uint8_t c);          // 07h rings, 08h steps back, 0Ah line feed, 0Dh column 1
  void write_line();                        // to column 1 of the next row; scrolls at the last row
  void clear_eol();
  void clear_window();
  void set_window(int left, int top, int right, int bottom);  // screen coordinates; cursor to (1,1)
  void set_text_color(int colour);                            // 0-15; 16-31 the same with blinking
  void set_text_background(int colour);                       // 0-7
  std::uint8_t text_attr() const { return text_attr_; }
  void set_text_attr(std::uint8_t attr) { text_attr_ = attr; }
  void reset_text_mode(int mode);  // whole-screen window, normal_attr, cleared

  // Puts one character in text_attr at screen (column, row) without moving the cursor or
  // scrolling (frames reach the bottom right cell). Outside the screen: ignored.
  void put_char(int column, int row, std::uint8_t c);
  // BELs written since the last call; the machine rings them when it renders.
  int take_bells() {
    int n = bells_;
    bells_ = 0;
    return n;
  }

  int window_left() const { return win_left_; }
  int window_top() const { return win_top_; }
  int window_right() const { return win_right_; }
  int window_bottom() const { return win_bottom_; }
  // Screen position of the cursor, for the front ends.
  int cursor_column() const { return cur_col_; }
  int cursor_row() const { return cur_row_; }

  // For tests and front ends: the cell at screen (column, row), and a row's characters.
  std::uint8_t char_at(int column, int row) const;
  std::uint8_t attr_at(int column, int row) const;
  std::string text_at(int column, int row, int length) const;  // raw CP437 bytes
  std::string row_text(int row) const;                         // all 80 characters

 private:
  std::array<std::uint8_t, video_bytes> cells_{};
  int video_mode_ = video_mode_colour;
  std::uint8_t normal_attr_ = 0x07;
  std::uint8_t text_attr_ = 0x07;
  int win_left_ = 1, win_top_ = 1, win_right_ = screen_cols, win_bottom_ = screen_rows;
  int cur_col_ = 1, cur_row_ = 1;  // screen coordinates
  int bells_ = 0;

  std::size_t offset(int column, int row) const;  // screen coordinates
  void blank(int column, int row, int count);     // in text_attr, screen coordinates
  void line_feed();
};

}  // namespace tallivo::platform
