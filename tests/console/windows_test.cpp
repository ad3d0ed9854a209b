// The window stack: block copies of the cells under each window, every refusal in its order, and
// exact restoration of screen, cursor, text window and attribute.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/windows.h"
#include "support/program_runner.h"

namespace tallivo::console {
namespace {

using testing::ProgramRunner;

// A screen with something in every cell, in the scheme's colours.
void fill_screen(Program& p) {
  platform::TextConsole& con = p.machine.console();
  // Neighbouring cells differ in letter and each row has its own attribute, from 9 in row 1 to 225
  // in row 25, so a block put back one cell off does not compare equal.
  for (int row = 1; row <= 25; ++row) {
    con.set_text_attr(static_cast<std::uint8_t>(row * 9));
    for (int col = 1; col <= 80; ++col) con.put_char(col, row, static_cast<std::uint8_t>('A' + (col + row) % 26));
  }
  // Set last, after the loop has changed the attribute. The tests expect this attribute and the
  // cursor at 7, 9 again after a close or a refusal.
  con.set_text_attr(p.settings.monitor == 'C' ? 0x1F : 0x07);
  con.goto_xy(7, 9);
}

std::string video_copy(Program& p) {
  // Copied into a string, so that later drawing cannot alter what was kept for the comparison.
  const auto* v = p.machine.console().video_memory();
  return std::string(reinterpret_cast<const char*>(v), platform::TextConsole::video_bytes);
}

TEST(WindowStack, OpenDrawsTheFrameAndMakesTheClearedInteriorTheTextWindow) {
  ProgramRunner r;
  r.run([](Program& p) {
    fill_screen(p);
    // open_window returns true when it refuses, so false means the window is open.
    EXPECT_FALSE(open_window(p, 10, 5, 30, 12, 14, 1));
  });
  // The frame is code page 437's double line: C9h, BBh, C8h and BCh are the corners, CDh the
  // horizontal and BAh the vertical.
  EXPECT_EQ(r.text(10, 5, 3), "\xC9\xCD\xCD");
  EXPECT_EQ(r.text(29, 5, 2), "\xCD\xBB");
  EXPECT_EQ(r.text(10, 12, 2), "\xC8\xCD");
  EXPECT_EQ(r.text(30, 12, 1), "\xBC");
  EXPECT_EQ(r.text(10, 8, 1), "\xBA");
  EXPECT_EQ(r.text(30, 8, 1), "\xBA");
  // The frame is 30 - 10 + 1 = 21 cells wide and has an attribute of its own. The interior takes
  // the colours passed in: background 1 * 16 + foreground 14 = 1Eh.
  EXPECT_TRUE(r.attrs(10, 5, 21, 0x74));
  EXPECT_TRUE(r.attrs(11, 6, 19, 0x1E));
  EXPECT_EQ(r.text(11, 6, 19), std::string(19, ' '));
  const auto& con = r.screen();
  // The text window is the frame drawn in by one cell on each side. The cursor counts from its
  // corner, so 1 here is screen column 11.
  EXPECT_EQ(con.window_left(), 11);
  EXPECT_EQ(con.window_top(), 6);
  EXPECT_EQ(con.window_right(), 29);
  EXPECT_EQ(con.window_bottom(), 11);
  EXPECT_EQ(con.where_x(), 1);
  EXPECT_EQ(r.program().console.windows.depth, 1);
}

TEST(WindowStack, OpenThenCloseRestoresEverythingInBothSchemes) {
  for (char monitor : {'M', 'C'}) {
    ProgramRunner r;
    r.run([monitor](Program& p) {
      p.settings.monitor = monitor;
      fill_screen(p);
      const std::string before = video_copy(p);
      const std::uint8_t attr = p.machine.console().text_attr();
      ASSERT_FALSE(open_window(p, 1, 1, 80, 24, 15, 4));
      // Moves the cursor and overwrites cells, so that the close has something to put back.
      p.machine.console().write_text("inside the window");
      close_window(p);
      EXPECT_EQ(video_copy(p), before) << monitor;
      EXPECT_EQ(p.machine.console().text_attr(), attr);
      EXPECT_EQ(p.machine.console().where_x(), 7);
      EXPECT_EQ(p.machine.console().where_y(), 9);
      EXPECT_EQ(p.machine.console().window_right(), 80);
      EXPECT_EQ(p.machine.console().window_bottom(), 25);
      EXPECT_EQ(p.console.windows.depth, 0);
    });
  }
}

TEST(WindowStack, ClosingTheTopOfTwoReturnsToTheFirstInteriorAndItsCursor) {
  ProgramRunner r;
  r.run([](Program& p) {
    platform::TextConsole& con = p.machine.console();
    fill_screen(p);
    ASSERT_FALSE(open_window(p, 5, 3, 60, 20, 15, 1));
    // Relative to the first window's interior, not to the screen.
    con.goto_xy(4, 6);
    // Changes the attribute after the first window was opened. Closing the second must bring back
    // this one, not the one the first window started with.
    con.set_text_color(12);
    const std::uint8_t inner_attr = con.text_attr();
    ASSERT_FALSE(open_window(p, 20, 8, 40, 14, 0, 7));
    con.write_text("top");
    close_window(p);
    EXPECT_EQ(con.window_left(), 6);
    EXPECT_EQ(con.window_top(), 4);
    EXPECT_EQ(con.window_right(), 59);
    EXPECT_EQ(con.window_bottom(), 19);
    EXPECT_EQ(con.where_x(), 4);
    EXPECT_EQ(con.where_y(), 6);
    EXPECT_EQ(con.text_attr(), inner_attr);
    // The second window's corner stood on this cell. Its attribute is the first window's 1 * 16 +
    // 15 = 1Fh.
    EXPECT_EQ(con.char_at(20, 8), ' ');  // the first window's cleared interior is back
    EXPECT_EQ(con.attr_at(20, 8), 0x1F);
    close_window(p);
    close_window(p);  // nothing open: nothing happens
    EXPECT_EQ(p.console.windows.depth, 0);
  });
}

TEST(WindowStack, EveryRefusalBeepsAndChangesNothing) {
  struct Case {
    const char* why;
    int left, top, right, bottom;
  };
  // The limits are inclusive and a window needs at least 3 by 3 cells, so 78 is the last usable
  // left column and 23 the last usable top row. Some cases break two rules, as 79 to 80 is also
  // too narrow.
  const Case cases[] = {
      {"left 0", 0, 5, 10, 10},
      {"left past cols - 2", 79, 5, 80, 10},
      {"right 2", 1, 5, 2, 10},
      {"right past the screen", 5, 5, 81, 10},
      {"narrower than 3", 10, 5, 11, 10},
      {"top 0", 5, 0, 10, 10},
      {"top past rows - 2", 5, 24, 10, 25},
      {"bottom past the screen", 5, 5, 10, 26},
      {"lower than 3", 5, 5, 10, 6},
      {"inside out", 10, 10, 5, 5},
  };
  for (const Case& c : cases) {
    // A new runner for each case, so that the bell count and the pause start from zero.
    ProgramRunner r;
    r.run([&](Program& p) {
      fill_screen(p);
      const std::string before = video_copy(p);
      EXPECT_TRUE(open_window(p, c.left, c.top, c.right, c.bottom, 15, 1)) << c.why;
      EXPECT_EQ(video_copy(p), before) << c.why;
      EXPECT_EQ(p.console.windows.depth, 0) << c.why;
      EXPECT_EQ(p.machine.console().where_x(), 7) << c.why;
      EXPECT_EQ(p.machine.console().window_right(), 80) << c.why;
    });
    EXPECT_EQ(r.terminal().bells(), 1) << c.why;
    EXPECT_EQ(r.terminal().paused_ms(), 300) << c.why;  // three tones of 100 ms
  }
}

TEST(WindowStack, TheEleventhWindowAndAnExhaustedHeapAreRefused) {
  ProgramRunner r;
  r.run([](Program& p) {
    fill_screen(p);
    // Each window lies one cell further right and down. The last bottom row is 11 + max_windows,
    // so a limit above 14 would run off the 25 rows and be refused for its position.
    for (int i = 0; i < max_windows; ++i) ASSERT_FALSE(open_window(p, 1 + i, 1 + i, 40 + i, 12 + i, 15, 1)) << i;
    const std::string before = video_copy(p);
    const platform::TextConsole& con = p.machine.console();
    const int x = con.where_x(), left = con.window_left();
    // The position is a valid one, so only the full stack can refuse it.
    EXPECT_TRUE(open_window(p, 50, 5, 70, 10, 15, 1));
    EXPECT_EQ(video_copy(p), before);
    EXPECT_EQ(p.console.windows.depth, max_windows);
    EXPECT_EQ(con.where_x(), x);
    EXPECT_EQ(con.window_left(), left);
    while (p.console.windows.depth > 0) close_window(p);
    // The heap test comes before the position tests: a bad window is refused for want of memory
    // just the same, and nothing is kept.
    p.console.windows.heap_free = 3 * 3 * 2 - 1;
    // A window needs two bytes for each cell it covers: 3 * 3 * 2 = 18, and 17 are free.
    EXPECT_TRUE(open_window(p, 1, 1, 3, 3, 15, 1));
    p.console.windows.heap_free = 3 * 3 * 2;
    // Exactly enough is accepted, and the close below must give all 18 bytes back.
    EXPECT_FALSE(open_window(p, 1, 1, 3, 3, 15, 1));
    close_window(p);
    EXPECT_EQ(p.console.windows.heap_free, 3u * 3 * 2);
  });
  // One for the full stack and one for the heap.
  EXPECT_EQ(r.terminal().bells(), 2);
}

TEST(WindowStack, AFrameOnTheLastRowAndColumnDoesNotScrollTheScreen) {
  ProgramRunner r;
  r.run([](Program& p) {
    fill_screen(p);
    const std::string before = video_copy(p);
    ASSERT_FALSE(open_window(p, 1, 1, 80, 25, 15, 1));
    // Ordinary text output to the last cell would move the cursor on and scroll the screen, and
    // the top left corner would no longer be at 1, 1.
    EXPECT_EQ(p.machine.console().char_at(80, 25), 0xBC);
    EXPECT_EQ(p.machine.console().char_at(1, 1), 0xC9);
    close_window(p);
    EXPECT_EQ(video_copy(p), before);
  });
}

}  // namespace
}  // namespace tallivo::console
