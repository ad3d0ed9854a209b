#include "console/windows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace tallivo::console {

namespace {

constexpr std::uint8_t k_frame_attr = 0x74;  // red on light grey
constexpr std::uint8_t k_top_left = 0xC9, k_top_right = 0xBB, k_bottom_left = 0xC8, k_bottom_right = 0xBC,
                       k_horizontal = 0xCD, k_vertical = 0xBA;

std::size_t row_bytes(int left, int right) { return static_cast<std::size_t>(right - left + 1) * 2; }

// Video memory rows are always a full screen wide, whatever window the sizes were taken from.
std::uint8_t* video_at(Context& p, int column, int row) {
  return p.machine.console().video_memory() +
         static_cast<std::size_t>((row - 1) * platform::screen_cols + (column - 1)) * 2;
}

// One block copy per row between video memory and the saved block.
void save_cells(Context& p, std::uint8_t* block, int left, int top, int right, int bottom) {
  for (int row = top; row <= bottom; ++row, block += row_bytes(left, right))
    std::memcpy(block, video_at(p, left, row), row_bytes(left, right));
}

void restore_cells(Context& p, const std::uint8_t* block, int left, int top, int right, int bottom) {
  for (int row = top; row <= bottom; ++row, block += row_bytes(left, right))
    std::memcpy(video_at(p, left, row), block, row_bytes(left, right));
}

bool fits_screen(const WindowStack& w, int left, int top, int right, int bottom) {
  return left >= 1 && left <= w.screen_cols - 2 && right >= 3 && right <= w.screen_cols && right - left >= 2 &&
         top >= 1 && top <= w.screen_rows - 2 && bottom >= 3 && bottom <= w.screen_rows && bottom - top >= 2;
}

// The saved-cell block for a window, or null when the heap cannot supply it. A rectangle turned
// inside out has no size the heap could supply.
std::unique_ptr<std::uint8_t[]> allocate_block(WindowStack& w, long bytes) {
  if (bytes <= 0 || static_cast<std::size_t>(bytes) > w.heap_free) return nullptr;
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]);
}

}  // namespace

void init_window_stack(Context& p) {
  WindowStack& w = p.console.windows;
  while (w.depth > 0) w.records[w.depth--].saved_cells.reset();
  w.video_segment = p.machine.console().video_mode() == platform::video_mode_mono ? 0xB000 : 0xB800;
}

bool open_window(Context& p, int left, int top, int right, int bottom, int fg, int bg) {
  WindowStack& w = p.console.windows;
  platform::TextConsole& con = p.machine.console();
  if (w.depth == 0) {
    w.screen_cols = static_cast<std::uint8_t>(con.window_right() - con.window_left() + 1);
    w.screen_rows = static_cast<std::uint8_t>(con.window_bottom() - con.window_top() + 1);
    w.records[0].left = w.records[0].top = 0;
    w.records[0].right = static_cast<std::int16_t>(w.screen_cols + 1);
    w.records[0].bottom = static_cast<std::int16_t>(w.screen_rows + 1);
  }
  // The tests in their order: depth, memory, then the position and size.
  std::unique_ptr<std::uint8_t[]> block;
  const long bytes = static_cast<long>(right - left + 1) * (bottom - top + 1) * 2;
  if (w.depth >= max_windows || !(block = allocate_block(w, bytes)) || !fits_screen(w, left, top, right, bottom)) {
    error_beep(p);
    return true;
  }
  save_cells(p, block.get(), left, top, right, bottom);
  WindowRecord& r = w.records[++w.depth];
  r = WindowRecord{static_cast<std::int16_t>(left),
                   static_cast<std::int16_t>(top),
                   static_cast<std::int16_t>(right),
                   static_cast<std::int16_t>(bottom),
                   std::move(block),
                   static_cast<std::int16_t>(con.where_x()),
                   static_cast<std::int16_t>(con.where_y()),
                   con.text_attr()};
  w.heap_free -= static_cast<std::size_t>(bytes);
  con.set_window(1, 1, w.screen_cols, w.screen_rows);
  draw_frame(p, left, top, right, bottom);
  con.set_window(left + 1, top + 1, right - 1, bottom - 1);
  con.set_text_color(fg);
  con.set_text_background(bg);
  con.clear_window();
  return false;
}

void close_window(Context& p) {
  WindowStack& w = p.console.windows;
  if (w.depth == 0) return;
  platform::TextConsole& con = p.machine.console();
  WindowRecord& r = w.records[w.depth];
  restore_cells(p, r.saved_cells.get(), r.left, r.top, r.right, r.bottom);
  w.heap_free += row_bytes(r.left, r.right) * static_cast<std::size_t>(r.bottom - r.top + 1);
  r.saved_cells.reset();
  con.set_text_attr(r.text_attr);
  const int x = r.cursor_x, y = r.cursor_y;
  --w.depth;
  const WindowRecord& under = w.records[w.depth];
  con.set_window(under.left + 1, under.top + 1, under.right - 1, under.bottom - 1);
  con.goto_xy(x, y);
}

// The cells are put in place directly: a frame on the screen's last row and column must not
// scroll the screen as writing its bottom right corner through the cursor would.
void draw_frame(Context& p, int left, int top, int right, int bottom) {
  platform::TextConsole& con = p.machine.console();
  const std::uint8_t remembered = con.text_attr();
  con.set_text_attr(k_frame_attr);
  con.put_char(left, top, k_top_left);
  con.put_char(right, top, k_top_right);
  con.put_char(left, bottom, k_bottom_left);
  con.put_char(right, bottom, k_bottom_right);
  for (int col = left + 1; col < right; ++col) {
    con.put_char(col, top, k_horizontal);
    con.put_char(col, bottom, k_horizontal);
  }
  for (int row = top + 1; row < bottom; ++row) {
    con.put_char(left, row, k_vertical);
    con.put_char(right, row, k_vertical);
  }
  con.set_text_attr(remembered);
}

}  // namespace tallivo::console

namespace tallivo::console {

namespace {

// The list window's place: centred, 17 rows of 38 columns inside its frame: the title, a blank
// row, 14 lines of the list and the key that goes back, each one column in from the frame.
constexpr int k_list_left = 21, k_list_right = 60, k_list_top = 4, k_list_bottom = 22;
constexpr int k_list_rows = k_list_bottom - k_list_top - 1 - 3;
constexpr int k_list_width = k_list_right - k_list_left - 1 - 2;
constexpr std::uint8_t k_up = 0x48, k_down = 0x50, k_page_up = 0x49, k_page_down = 0x51, k_home = 0x47, k_end = 0x4F;

void draw_list(Context& p, const std::string& title, const std::vector<std::string>& lines, std::size_t first) {
  platform::TextConsole& con = p.machine.console();
  con.clear_window();
  con.goto_xy(2, 1);
  con.write_text(title.substr(0, k_list_width));
  if (lines.empty()) {
    con.goto_xy(2, 3);
    con.write_text("(none)");
  }
  for (int row = 0; row < k_list_rows && first + static_cast<std::size_t>(row) < lines.size(); ++row) {
    con.goto_xy(2, 3 + row);
    con.write_text(lines[first + static_cast<std::size_t>(row)].substr(0, k_list_width));
  }
  con.goto_xy(2, k_list_rows + 3);
  con.write_text("ESC: back");
}

}  // namespace

void show_list_window(Context& p, const std::string& title, const std::vector<std::string>& lines) {
  if (open_window(p, k_list_left, k_list_top, k_list_right, k_list_bottom, 15, 1)) return;
  const std::size_t rows = static_cast<std::size_t>(k_list_rows);
  const std::size_t last_first = lines.size() > rows ? lines.size() - rows : 0;
  std::size_t first = 0;
  for (;;) {
    draw_list(p, title, lines, first);
    const platform::PcKey k = p.machine.read_key();
    if (k.ch == key_escape || k.ch == key_enter) break;
    if (k.ch != 0) continue;
    if (k.scan == k_up && first > 0) --first;
    if (k.scan == k_down && first < last_first) ++first;
    if (k.scan == k_page_up) first = first > rows ? first - rows : 0;
    if (k.scan == k_page_down) first = std::min(first + rows, last_first);
    if (k.scan == k_home) first = 0;
    if (k.scan == k_end) first = last_first;
  }
  close_window(p);
}

}  // namespace tallivo::console
