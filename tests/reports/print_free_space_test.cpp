// The free space summary: three diskettes a line in volume-index order, the identifier field,
// the form feed after a partly filled line, and a run cut short followed by a full one.
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "reports/listings.h"
#include "support/program_runner.h"

namespace tallivo::reports {
namespace {

using namespace testing;
using tallivo::testing::ProgramRunner;

const std::string k_headings = crlf_lines(
    {std::string(23, ' ') + "Disk Directory  CATALOG.DAT" + std::string(6, ' ') + "Wednesday Jan 4, 1995",
     "                          Free Space Listing", "",
     "     Disk          Free        Disk          Free        Disk          Free", "     " + std::string(73, '=')});

// Each diskette's entries filed one after another; disk_free is the same on all of them.
std::vector<Filed> diskettes(const std::vector<std::pair<std::string, int>>& disks) {
  std::vector<Filed> entries;
  for (const auto& [disk, free] : disks) {
    entries.push_back({"ONE.TXT", 1, disk, "A:\\", "", free});
    entries.push_back({"TWO.TXT", 2, disk, "A:\\", "", free});
  }
  return entries;
}

TEST(FreeSpace, ThreeToALineInKeyOrderThenFormFeed) {
  ProgramRunner r;
  r.keys("{ENTER}");
  // Filed out of order; the 12-character identifier shifts the rest of its line by one.
  const auto entries = diskettes({{"C", 300}, {"BA", 20}, {"MY  DISK", 4}, {"B", 1457664}, {"ABCDEFGHIJKL", 5000}});
  ASSERT_TRUE(r.run_started([&](Program& p) {
                 file_entries(p, entries);
                 print_free_space(p);
               }).returned);
  // Each item: five blanks, the identifier field, the free space in 8.
  const std::string line1 =
      "     "
      "ABCDEFGHIJKL "
      "    5000"
      " "
      "     "
      "B           "
      " 1457664"
      " "
      "     "
      "BA          "
      "      20";
  const std::string line2 =
      "     "
      "C           "
      "     300"
      " "
      "     "
      "MY          "
      "       4";
  EXPECT_TRUE(same_printout(r.printer().bytes(), k_headings + line1 + CRLF + line2 + FF + CRLF));
  EXPECT_EQ(line1.size(), 78u);
  EXPECT_FALSE(r.program().catalog.data_file.is_open);
}

TEST(FreeSpace, StartsAtTheFirstKeyFromTheExclamationMark) {
  ProgramRunner r;
  r.keys("{ENTER}");
  // Identifiers that sort below "!" (a leading blank or control byte) are never printed.
  ASSERT_TRUE(r.run_started([](Program& p) {
                 file_entries(p, diskettes({{" LEAD", 7},
                                            {"\x01"
                                             "CTL",
                                             8},
                                            {"B", 1}}));
                 print_free_space(p);
               }).returned);
  EXPECT_TRUE(same_printout(r.printer().bytes(), k_headings +
                                                     "     B           "
                                                     "       1" +
                                                     FF + CRLF));
}

TEST(FreeSpace, FourDiskettesOneFullLineThenOneItem) {
  ProgramRunner r;
  r.keys("{ENTER}");
  ASSERT_TRUE(r.run_started([](Program& p) {
                 file_entries(p, diskettes({{"D1", 1}, {"D2", 2}, {"D3", 3}, {"D4", 4}}));
                 print_free_space(p);
               }).returned);
  EXPECT_TRUE(same_printout(r.printer().bytes(),
                            k_headings +
                                "     D1                 1      D2                 2      D3                 3" + CRLF +
                                "     D4                 4" + FF + CRLF));
}

// The first run is stopped by a key after its first diskette; the key goes to last_key, and the
// second run starts afresh with the same diskette.
TEST(FreeSpace, ARunCutShortThenAFullRunPrintsTheFirstDisketteAgain) {
  ProgramRunner r;
  r.keys("{ENTER}{POLLS 0}q{POLLS 1000}{ENTER}");
  ASSERT_TRUE(r.run_started([](Program& p) {
                 file_entries(p, diskettes({{"D1", 1}, {"D2", 2}}));
                 print_free_space(p);
                 EXPECT_EQ(p.shell.last_key, 'q');
                 print_free_space(p);
               }).returned);
  const std::string d1 = "     D1                 1", d2 = "      D2                 2";
  EXPECT_TRUE(same_printout(r.printer().bytes(), k_headings + d1 + FF + CRLF + k_headings + d1 + d2 + FF + CRLF));
  EXPECT_EQ(r.printer().listings(), 2);
}

TEST(FreeSpace, XAtThePrinterQuestionPrintsNothing) {
  ProgramRunner r;
  r.keys("X");
  ASSERT_TRUE(r.run_started([](Program& p) {
                 file_entries(p, diskettes({{"D1", 1}}));
                 print_free_space(p);
               }).returned);
  EXPECT_EQ(r.printer().bytes(), "");
  EXPECT_EQ(r.printer().listings(), 0);
}

}  // namespace
}  // namespace tallivo::reports
