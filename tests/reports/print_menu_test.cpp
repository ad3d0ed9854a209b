// The print menu: its screen, the listing options toggled in place, refused keys, the menu drawn
// again after each listing with the same options, a key that stops a listing, the main menu's
// options 4 and 5, and a printer that fails.
#include <gtest/gtest.h>

#include <cstdio>

#include "catalog_fixture.h"
#include "reports/print_menu.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace tallivo::reports {
namespace {

using namespace testing;
using tallivo::testing::Outcome;
using tallivo::testing::ProgramRunner;

std::vector<Filed> numbered(int n) {
  std::vector<Filed> entries;
  for (int i = 1; i <= n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%03d.TXT", i);
    entries.push_back({name, i, i % 2 ? "ODD" : "EVEN"});
  }
  return entries;
}

Outcome run_menu(ProgramRunner& r, const std::string& keys, int entries = 3) {
  r.keys(keys);
  return r.run_started([entries](Program& p) {
    file_entries(p, numbered(entries));
    print_menu(p);
  });
}

TEST(PrintMenu, ScreenAndOptionsToggledInPlace) {
  ProgramRunner r;
  ASSERT_TRUE(run_menu(r, "cdC5").waiting());
  EXPECT_EQ(r.row(10), "                         Catalog Print Routine");
  EXPECT_EQ(r.row(12), "                        1. Print by Filename");
  EXPECT_EQ(r.row(13), "                        2. Print Specific Disk ID # (Disk Label)");
  EXPECT_EQ(r.row(14), "                        3. Print Free Space Summary (All Disks)");
  EXPECT_EQ(r.row(15), "                        4. End Print Routine");
  EXPECT_EQ(r.row(17), "                           Your Choice:");
  EXPECT_EQ(r.row(19), "         Only 1,2,3,4,C and D are acceptable inputs ... Try Again!");
  EXPECT_EQ(r.row(22), "    " + std::string(71, '='));
  EXPECT_EQ(r.row(23), "           [C]omments in listings: OFF   [D]irectory Details:  ON");
  EXPECT_EQ(r.row(25), "         Enter [F]irst Letter to Change Defaults or Option Number to Run");
  EXPECT_EQ(r.program().settings.listing_comments(), "OFF");  // c then C
  EXPECT_FALSE(r.program().settings.comments_in_listings);
  EXPECT_EQ(r.program().settings.listing_details(), "ON ");
  EXPECT_TRUE(r.program().settings.directory_details);
  EXPECT_EQ(r.screen().where_x(), 42);
  EXPECT_EQ(r.screen().where_y(), 17);
}

TEST(PrintMenu, ColourSchemeShowsTheOptionsOnRed) {
  ProgramRunner r;
  r.keys("D");
  ASSERT_TRUE(r.run_started([](Program& p) {
                 file_entries(p, numbered(1));
                 p.settings.monitor = 'C';
                 print_menu(p);
               }).waiting());
  for (int row = 23; row <= 25; ++row) EXPECT_TRUE(r.attrs(1, row, 80, 0x4F)) << row;
  EXPECT_TRUE(r.shows(64, 23, "ON "));
  EXPECT_TRUE(r.attrs(1, 17, 80, 0x1F));
  EXPECT_EQ(r.screen().text_attr(), 0x1F);  // back to the work area's colours
}

TEST(PrintMenu, XAtThePrinterQuestionDrawsTheMenuAgainWithTheSameOptions) {
  for (const char* listing : {"1", "2ODD{ENTER}", "3"}) {
    ProgramRunner r;
    ASSERT_TRUE(run_menu(r, std::string("dx") + listing + "x").waiting()) << listing;
    EXPECT_EQ(r.row(10), "                         Catalog Print Routine") << listing;
    EXPECT_EQ(r.row(19), "") << listing;  // the refusal of x at the menu is gone with the redraw
    EXPECT_TRUE(r.shows(64, 23, "ON ")) << listing;
    EXPECT_EQ(r.printer().listings(), 0) << listing;
    EXPECT_FALSE(r.program().catalog.data_file.is_open) << listing;
  }
}

TEST(PrintMenu, AKeyDuringPrintingStopsTheListingAndDoesNotReachTheMenu) {
  ProgramRunner r;
  // The 4 counts as typed after ten polls: while the two-column listing prints its lines.
  const Outcome out = run_menu(r, "1{ENTER}{POLLS 10}4", 150);
  ASSERT_TRUE(out.waiting()) << out;  // the menu waits: the 4 did not end it
  EXPECT_EQ(r.program().shell.last_key, '4');
  EXPECT_EQ(r.row(10), "                         Catalog Print Routine");
  const std::string& bytes = r.printer().bytes();
  EXPECT_NE(bytes.find("N001"), std::string::npos);
  EXPECT_EQ(bytes.find("N052"), std::string::npos);  // stopped before the last line of page 1
  EXPECT_EQ(bytes.substr(bytes.size() - 3), FF + CRLF);
  EXPECT_FALSE(r.program().catalog.data_file.is_open);
}

TEST(PrintMenu, AnExtendedKeyAtThePrinterQuestionOrStoppingAListingIsTakenWhole) {
  {  // Right (4Dh) starts the listing, and its scan code does not stop it at once.
    ProgramRunner r;
    ASSERT_TRUE(run_menu(r, "1{RIGHT}", 150).waiting());
    EXPECT_NE(r.printer().bytes().find("N150"), std::string::npos) << "the whole listing";
    EXPECT_EQ(r.row(10), "                         Catalog Print Routine");
  }
  {  // Alt-N (31h, "1") stops the listing; its scan code does not start choice 1 again.
    ProgramRunner r;
    ASSERT_TRUE(run_menu(r, "1{ENTER}{POLLS 10}{ALT_N}", 150).waiting());
    EXPECT_EQ(r.printer().bytes().find("N052"), std::string::npos);
    EXPECT_EQ(r.row(10), "                         Catalog Print Routine");
    EXPECT_EQ(r.printer().listings(), 1);
  }
}

TEST(MainMenu, Options4And5RunThePrintMenuAndTheSearch) {
  ProgramRunner r;
  ASSERT_TRUE(r.run_started([](Program& p) { file_entries(p, numbered(2)); }).returned);
  r.keys(" 4");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(r.row(10), "                         Catalog Print Routine");
  r.keys("45");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(20, 10, "Enter Filename to Search for: "));
  r.keys("quit{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(r.row(9), "                          1. Initialize New Catalog Files");
}

// The printer fails in each listing: the program ends with the I/O error report, its exit code
// the DOS error, and with the catalog files closed and as they were.
TEST(PrintMenu, AFailingPrinterEndsWithTheIoErrorReportAndTheCatalogIntact) {
  struct Case {
    const char* keys;
    const char* place;
  };
  for (const Case& c : {Case{"c1{ENTER}", "listing by file name: printer"},
                        Case{"2ODD{ENTER}{ENTER}", "disk directory listing: printer"},
                        Case{"3{ENTER}", "free space listing: printer"}}) {
    ProgramRunner r;
    ASSERT_TRUE(r.run_started([](Program& p) { file_entries(p, numbered(5)); }).returned);
    const std::string before = tallivo::testing::read_file(r.c_folder() + "/CATALOG.DAT") +
                               tallivo::testing::read_file(r.c_folder() + "/CATALON.IXN") +
                               tallivo::testing::read_file(r.c_folder() + "/CATALOV.IXN");
    r.printer().fail_writes_with(platform::dos_write_fault);
    r.keys(c.keys);
    const Outcome out = r.run([](Program& p) { print_menu(p); });
    ASSERT_TRUE(out.ended && !out.returned) << out;
    EXPECT_EQ(out.exit_code, 29);
    EXPECT_EQ(out.report, std::string("Runtime error 29 at ") + c.place + ".");
    const catalog::Catalog& cat = r.program().catalog;
    EXPECT_FALSE(cat.data_file.is_open || cat.name_index.file.is_open || cat.volume_index.file.is_open) << c.keys;
    EXPECT_EQ(tallivo::testing::read_file(r.c_folder() + "/CATALOG.DAT") +
                  tallivo::testing::read_file(r.c_folder() + "/CATALON.IXN") +
                  tallivo::testing::read_file(r.c_folder() + "/CATALOV.IXN"),
              before);
  }
}

}  // namespace
}  // namespace tallivo::reports
