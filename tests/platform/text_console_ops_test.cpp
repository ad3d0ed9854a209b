// The text console as video memory: cell layout, windows, the cursor, wrapping and scrolling,
// colours, and the control characters the PC console acts on.
#include <gtest/gtest.h>

#include "platform/dos/cp437.h"
#include "platform/terminal/text_console.h"

namespace tallivo::platform {
namespace {

TEST(TextConsole, StartsBlankInLightGreyWithCellsLaidOutAsVideoMemory) {
  TextConsole con;
  EXPECT_EQ(con.normal_attr(), 0x07);
  EXPECT_EQ(con.text_attr(), 0x07);
  con.goto_xy(3, 2);
  con.write_text("AB");
  const std::uint8_t* v = con.video_memory();
  const std::size_t at = ((2 - 1) * 80 + (3 - 1)) * 2;
  EXPECT_EQ(v[at], 'A');
  EXPECT_EQ(v[at + 1], 0x07);
  EXPECT_EQ(v[at + 2], 'B');
  EXPECT_EQ(v[0], ' ');
  EXPECT_EQ(con.where_x(), 5);
  EXPECT_EQ(con.where_y(), 2);
}

TEST(TextConsole, WindowRelativeCoordinatesAndIgnoredPositions) {
  TextConsole con;
  con.set_window(11, 6, 30, 10);
  EXPECT_EQ(con.where_x(), 1);
  EXPECT_EQ(con.where_y(), 1);
  con.goto_xy(2, 3);
  con.write_char('Q');
  EXPECT_EQ(con.char_at(12, 8), 'Q');
  // Outside the window: the cursor stays where it was.
  con.goto_xy(21, 1);
  con.goto_xy(0, 2);
  con.goto_xy(1, 6);
  EXPECT_EQ(con.where_x(), 3);
  EXPECT_EQ(con.where_y(), 3);
  // An impossible window is ignored.
  con.set_window(50, 5, 40, 9);
  EXPECT_EQ(con.window_left(), 11);
}

TEST(TextConsole, WritingWrapsAtTheRightEdgeAndScrollsAtTheLastRow) {
  TextConsole con;
  con.set_window(1, 1, 5, 3);
  con.write_text("12345abcdeXYZ");  // fills rows 1 and 2, wraps into row 3
  EXPECT_EQ(con.text_at(1, 1, 5), "12345");
  EXPECT_EQ(con.text_at(1, 3, 3), "XYZ");
  con.write_line();  // at the window's last row: everything moves up one row
  EXPECT_EQ(con.text_at(1, 1, 5), "abcde");
  EXPECT_EQ(con.text_at(1, 2, 3), "XYZ");
  EXPECT_EQ(con.text_at(1, 3, 5), "     ");
  EXPECT_EQ(con.where_y(), 3);
  EXPECT_EQ(con.char_at(6, 1), ' ');  // outside the window nothing moved
}

TEST(TextConsole, ControlCharactersActInsteadOfShowing) {
  TextConsole con;
  con.goto_xy(10, 4);
  con.write_text("ab\bX");
  EXPECT_EQ(con.text_at(10, 4, 3), "aX ");
  con.write_text("\r>");
  EXPECT_EQ(con.char_at(1, 4), '>');
  con.write_text("\n");
  EXPECT_EQ(con.where_y(), 5);
  EXPECT_EQ(con.where_x(), 2);  // line feed keeps the column
  con.write_text("\a\a");
  EXPECT_EQ(con.take_bells(), 2);
  EXPECT_EQ(con.take_bells(), 0);
}

TEST(TextConsole, ClearingUsesTheCurrentAttributeAndKeepsOrHomesTheCursor) {
  TextConsole con;
  con.write_text("0123456789");
  con.set_text_background(1);
  con.set_text_color(15);
  EXPECT_EQ(con.text_attr(), 0x1F);
  con.goto_xy(4, 1);
  con.clear_eol();
  EXPECT_EQ(con.text_at(1, 1, 4), "012 ");
  EXPECT_EQ(con.attr_at(3, 1), 0x07);
  EXPECT_EQ(con.attr_at(80, 1), 0x1F);
  EXPECT_EQ(con.where_x(), 4);
  con.set_window(5, 5, 10, 6);
  con.clear_window();
  EXPECT_EQ(con.attr_at(5, 5), 0x1F);
  EXPECT_EQ(con.attr_at(11, 5), 0x07);
  EXPECT_EQ(con.cursor_column(), 5);
}

TEST(TextConsole, ColoursReplaceOnlyTheirBitsAndBlinkComesWithForeground16To31) {
  TextConsole con;
  con.set_text_attr(0x47);
  con.set_text_color(16 + 14);
  EXPECT_EQ(con.text_attr(), 0xCE);
  con.set_text_color(1);
  EXPECT_EQ(con.text_attr(), 0x41);
  con.set_text_background(9);  // only 0-7: the bits above are dropped
  EXPECT_EQ(con.text_attr(), 0x11);
}

TEST(TextConsole, ResetTextModeClearsInNormalAttrOverTheWholeScreen) {
  TextConsole con;
  con.set_window(2, 2, 10, 10);
  con.set_text_attr(0x4F);
  con.write_text("x");
  con.reset_text_mode(7);
  EXPECT_EQ(con.video_mode(), 7);
  EXPECT_EQ(con.text_attr(), 0x07);
  EXPECT_EQ(con.window_right(), 80);
  EXPECT_EQ(con.char_at(2, 2), ' ');
  EXPECT_EQ(con.attr_at(2, 2), 0x07);
  con.reset_text_mode(19);  // no text mode: 80-column colour
  EXPECT_EQ(con.video_mode(), 3);
}

TEST(TextConsole, PutCharReachesTheBottomRightCellWithoutScrolling) {
  TextConsole con;
  con.write_text("top");
  con.put_char(80, 25, 0xBC);
  EXPECT_EQ(con.char_at(80, 25), 0xBC);
  EXPECT_EQ(con.text_at(1, 1, 3), "top");
  con.put_char(81, 25, 'x');  // outside: ignored
  EXPECT_EQ(con.char_at(1, 1), 't');
}

TEST(Cp437, GlyphsBothWaysAndCharactersItCannotHold) {
  EXPECT_EQ(cp437_to_unicode('A'), U'A');
  EXPECT_EQ(cp437_to_unicode(0xC9), U'\u2554');  // double top left corner
  EXPECT_EQ(cp437_to_unicode(0x00), U' ');
  EXPECT_EQ(cp437_to_unicode(0x01), U'\u263A');
  EXPECT_EQ(cp437_to_unicode(0xFF), U'\u00A0');
  for (int b = 0x80; b <= 0xFF; ++b) {
    auto back = unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_EQ(unicode_to_cp437(U'\u00E9'), 0x82);  // e acute
  EXPECT_FALSE(unicode_to_cp437(U'\u20AC'));     // the euro sign
  EXPECT_FALSE(unicode_to_cp437(U'\u263A'));     // a control glyph is not typed text
  EXPECT_FALSE(unicode_to_cp437(9));
}

}  // namespace
}  // namespace tallivo::platform
