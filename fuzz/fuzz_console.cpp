// Drives the text console and the window stack with arbitrary operations and positions: nothing
// may write outside video memory, the cursor stays inside the text window, the stack stays within
// its depth, and closing every window brings back the screen as it was before the first opened
// when nothing else wrote in between.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/windows.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "program.h"

namespace tallivo {

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  int next() { return at < size ? data[at++] : 0; }
  int coordinate() { return next() % 90 - 4; }  // a little outside the screen on both sides
};

void check(const platform::TextConsole& con, const tallivo::Program& p) {
  const bool inside = con.cursor_column() >= con.window_left() && con.cursor_column() <= con.window_right() &&
                      con.cursor_row() >= con.window_top() && con.cursor_row() <= con.window_bottom();
  const bool window_ok = con.window_left() >= 1 && con.window_right() <= platform::screen_cols &&
                         con.window_top() >= 1 && con.window_bottom() <= platform::screen_rows;
  if (!inside || !window_ok || p.console.windows.depth < 0 || p.console.windows.depth > tallivo::console::max_windows)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::HeadlessTerminal terminal;
  platform::Machine machine(terminal, std::make_unique<platform::MemoryPrinter>());
  tallivo::Program p(machine);
  platform::TextConsole& con = machine.console();
  Bytes in{data, size};
  std::string before;  // the screen before the first window, while only windows changed it
  bool untouched = true;
  while (in.at < in.size) {
    switch (in.next() % 10) {
      case 0: {
        const int x = in.coordinate();
        con.goto_xy(x, in.coordinate());
        break;
      }
      case 1:
        con.write_char(static_cast<std::uint8_t>(in.next()));
        untouched = false;
        break;
      case 2:
        con.write_line();
        untouched = false;
        break;
      case 3:
        con.clear_eol();
        untouched = false;
        break;
      case 4:
        con.clear_window();
        untouched = false;
        break;
      case 5: {
        const int l = in.coordinate(), t = in.coordinate(), r = in.coordinate();
        con.set_window(l, t, r, in.coordinate());
        break;
      }
      case 6: {
        if (p.console.windows.depth == 0) {
          before.assign(reinterpret_cast<const char*>(con.video_memory()), platform::TextConsole::video_bytes);
          untouched = true;
        }
        const int l = in.coordinate(), t = in.coordinate(), r = in.coordinate(), b = in.coordinate();
        tallivo::console::open_window(p, l, t, r, b, in.next() % 32, in.next() % 8);
        break;
      }
      case 7:
        tallivo::console::close_window(p);
        if (p.console.windows.depth == 0 && untouched && !before.empty() &&
            std::memcmp(before.data(), con.video_memory(), before.size()) != 0)
          std::abort();
        break;
      case 8: con.set_text_color(in.next()); break;
      default: con.set_text_background(in.next()); break;
    }
    check(con, p);
  }
  return 0;
}

}  // namespace tallivo
