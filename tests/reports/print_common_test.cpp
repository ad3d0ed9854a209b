// What the listings share: the text helpers, the printer question and progress screens, and the
// printer output with its failure ending.
#include <gtest/gtest.h>

#include "console/text.h"
#include "reports/print_common.h"
#include "support/program_runner.h"

namespace tallivo::reports {
namespace {

using testing::Outcome;
using testing::ProgramRunner;

TEST(PrintHelpers, SplitFileNameAndPadText) {
  struct Case {
    const char* stored;
    const char* name;
    const char* extension;
  };
  // Stored names are filled to 12 with blanks. Both parts come back at full width, 8 and 3,
  // without the dot, so a listing can join them without padding; even an empty name gives blanks
  // of full width.
  const Case cases[] = {
      {"README.     ", "README  ", "   "},
      {"SUB.<D>     ", "SUB     ", "<D>"},
      {"ABCDEFGH.C  ", "ABCDEFGH", "C  "},
      {"TEST.TXT    ", "TEST    ", "TXT"},
      {"A.B.C       ", "A       ", "B.C"},  // the first dot cuts
      {"NODOT       ", "NODOT   ", "   "},  // never filed, but printed soundly
      {"", "        ", "   "},
  };
  for (const Case& c : cases) {
    const SplitName split = split_file_name(c.stored);
    EXPECT_EQ(split.name, c.name) << c.stored;
    EXPECT_EQ(split.extension, c.extension) << c.stored;
  }
  // pad_text both fills and cuts, so the result has exactly the asked width: 15 letters in 12 lose
  // the last three. right_aligned never cuts, because a shortened number would be a wrong one.
  EXPECT_EQ(console::pad_text("DISK1", 12), "DISK1       ");
  EXPECT_EQ(console::pad_text("ABCDEFGHIJKLMNO", 12), "ABCDEFGHIJKL");
  EXPECT_EQ(console::pad_text("", 3), "   ");
  EXPECT_EQ(console::right_aligned(12345, 8), "   12345");
  EXPECT_EQ(console::right_aligned(12345678, 7), "12345678");  // a larger number takes the room it needs
  EXPECT_EQ(console::right_aligned(-5, 4), "  -5");
}

TEST(PrinterQuestion, EnterGoesOnXOrLowerXAborts) {
  struct Case {
    const char* keys;
    bool wide_gap;
    bool answer;
  };
  // The q case shows that a key other than ENTER also goes on. The flag changes only the prompt's
  // spacing, not the answer.
  for (const Case& c :
       {Case{"{ENTER}", false, true}, Case{"x", false, false}, Case{"X", true, false}, Case{"q", true, true}}) {
    ProgramRunner r;
    r.keys(c.keys);
    // Starts as the opposite of the expected answer, so the check fails if the call never sets it.
    bool answer = !c.answer;
    ASSERT_TRUE(r.run([&](Program& p) { answer = confirm_printer(p, c.wide_gap); }).returned) << c.keys;
    EXPECT_EQ(answer, c.answer) << c.keys;
    EXPECT_TRUE(r.shows(25, 10, "Be Sure Printer Is Ready!"));
    // Both texts are compared over 43 cells; the narrow prompt is one shorter and leaves a blank
    // in the last.
    EXPECT_EQ(r.text(19, 14, 43), c.wide_gap ? "Press <ENTER> to Continue  -  <X>  to Abort"
                                             : "Press <ENTER> to Continue  -  <X> to Abort ");
  }
}

TEST(PrintFrame, SingleLineBoxAndPrintingScreenInColour) {
  ProgramRunner r;
  r.program().settings.monitor = 'C';
  ASSERT_TRUE(r.run([](Program& p) { show_printing(p); }).returned);
  // The box characters are code page 437 bytes. The frame covers columns 9 to 71 and rows 7 to 17,
  // so 61 line characters lie between two corners.
  EXPECT_EQ(r.text(9, 7, 1), "\xDA");
  EXPECT_EQ(r.text(10, 7, 61), std::string(61, '\xC4'));
  EXPECT_EQ(r.text(71, 7, 1), "\xBF");
  for (int row = 8; row <= 16; ++row) {
    EXPECT_EQ(r.text(9, row, 1), "\xB3") << row;
    EXPECT_EQ(r.text(71, row, 1), "\xB3") << row;
  }
  EXPECT_EQ(r.text(9, 17, 1) + r.text(71, 17, 1), "\xC0\xD9");
  EXPECT_EQ(r.text(10, 17, 61), std::string(61, '\xC4'));
  EXPECT_TRUE(r.shows(25, 12, "     P R I N T I N G . . . . "));
  EXPECT_TRUE(r.shows(24, 14, "Press Any Key To Abort Printing"));
  // Attribute 4Fh is bright white on red and 1Fh bright white on blue.
  EXPECT_TRUE(r.attrs(9, 7, 63, 0x4F));    // the frame on red
  EXPECT_TRUE(r.attrs(24, 14, 31, 0x4F));  // and the messages inside it
  EXPECT_TRUE(r.attrs(10, 10, 10, 0x1F));  // the inside itself stays blue
}

TEST(Printout, BytesPassUnchangedAndTheTitleLineCarriesCatalogAndDate) {
  ProgramRunner r;
  ASSERT_TRUE(r.run_started([](Program& p) {
                 Printout out(p, "test listing");
                 out.text(std::string{printer_si});
                 // title_line puts the catalog name before the separator and the date after it,
                 // but does not end the line; line_end must follow.
                 title_line(out, "  Head  ", " | ");
                 out.line_end();
                 // The braces matter: in parentheses the two characters would be read as a count
                 // and a fill character, giving a run of form feeds.
                 out.line(std::string{printer_dc2, printer_ff});
                 out.finish();
               }).returned);
  EXPECT_EQ(r.printer().bytes(), "\x0f  Head  CATALOG.DAT | Wednesday Jan 4, 1995\r\n\x12\x0c\r\n");
  EXPECT_EQ(r.printer().listings(), 1);
}

TEST(Printout, AFailingWriteEndsWithTheIoErrorReport) {
  ProgramRunner r;
  r.printer().fail_writes_with(platform::dos_write_fault);
  // Stays false only if the failing write never returns to its caller, so code after a write need
  // not test for errors.
  bool went_on = false;
  const Outcome out = r.run([&](Program& p) {
    Printout printout(p, "free space listing");
    printout.text("x");
    went_on = true;
  });
  ASSERT_TRUE(out.ended && !out.returned) << out;
  EXPECT_FALSE(went_on);
  // The DOS error number becomes the exit code, and the report names the place given to the
  // Printout constructor.
  EXPECT_EQ(out.exit_code, 29);
  EXPECT_EQ(out.report, "Runtime error 29 at free space listing.");
}

}  // namespace
}  // namespace tallivo::reports
