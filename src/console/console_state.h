// The console layer's state for one run: the window stack of pop-up windows with the screen
// cells saved under them, and the scan code an extended key left for the next key read. Data
// only; the operations are in windows.h and keyboard.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/machine.h"
#include "settings.h"

namespace tallivo::console {

inline constexpr int max_windows = 10;

struct WindowRecord {
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;  // the frame, screen coordinates
  std::unique_ptr<std::uint8_t[]> saved_cells;            // the cells under frame and interior, row by row
  std::int16_t cursor_x = 0, cursor_y = 0;                // cursor before the window opened
  std::uint8_t text_attr = 0;                             // attribute before the window opened
};

struct WindowStack {
  // Record 0 is a frame just outside the screen, so that its interior is the whole screen.
  std::array<WindowRecord, max_windows + 1> records;
  std::uint8_t depth = 0;
  std::uint8_t screen_cols = 80, screen_rows = 25;
  std::uint16_t video_segment = 0xB800;
  // What the heap can still give for saved cells. Only tests lower it, to see a refusal.
  std::size_t heap_free = static_cast<std::size_t>(-1);
};

struct ConsoleState {
  WindowStack windows;
  int pending_scan = -1;  // scan code of the last extended key, for the next read; -1 none
};

// What the console layer's operations receive: the run's common values and the console's own
// state, nothing of the layers above.
struct Context : virtual Common {
  explicit Context(platform::Machine& m) : Common(m) {}
  ConsoleState console;
};

}  // namespace tallivo::console
