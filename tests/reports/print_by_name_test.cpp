// The listing by file name, byte for byte: the three detail variants, the page break of the
// detail layout, the two-column layout for 6, 7, 150 and 209 entries, and equal names.
#include <gtest/gtest.h>

#include <cstdio>

#include "catalog_fixture.h"
#include "reports/listings.h"
#include "support/program_runner.h"

namespace tallivo::reports {
namespace {

using namespace testing;
using tallivo::testing::ProgramRunner;

// The title carries the date, so the expected bytes hold only while the program under test sees 4
// January 1995 as today.
const std::string k_title =
    std::string(21, ' ') + "Disk Directory  CATALOG.DAT" + std::string(5, ' ') + "Wednesday Jan 4, 1995";
// Four blanks and 71 signs. The expectations for the 71-sign layouts put two more blanks in front,
// so the rule starts in column 7, above the file names; the condensed layout builds its own longer
// rule.
const std::string k_rule = "    " + std::string(71, '=');

// Files entries, sets the two listing options, answers the printer question with ENTER and
// prints; returns the printer's bytes.
std::string listing(ProgramRunner& r, const std::vector<Filed>& entries, bool comments, bool details) {
  // The key is queued before the program starts, so the printer question finds its answer waiting.
  // Pass a fresh runner to each call: the printer gathers the bytes of every listing a runner
  // prints, and the count below expects exactly one.
  r.keys("{ENTER}");
  const auto out = r.run_started([&](Program& p) {
    file_entries(p, entries);
    // Set inside the run, after the start-up values are in place and before print_by_name reads
    // them. Both false gives the two-column layout; either one true gives the detail layout with
    // one entry to a line.
    p.settings.comments_in_listings = comments;
    p.settings.directory_details = details;
    print_by_name(p);
  });
  // The routine must come back by itself rather than stop at a further question, and must leave
  // the catalog closed. These checks are not fatal, so the bytes are still returned and the
  // caller's comparison also reports what was printed.
  EXPECT_TRUE(out.returned) << out;
  EXPECT_EQ(r.printer().listings(), 1);
  EXPECT_FALSE(r.program().catalog.data_file.is_open);
  return r.printer().bytes();
}

TEST(DetailLayout, CommentsOnlyColumnByColumn) {
  ProgramRunner r;
  const std::string got = listing(r, {{"TEST.TXT", 12345, "DISK1", "A:\\UTIL", "MY COMMENT"}}, true, false);
  // Built field by field: 6 blanks, the name in 8, two blanks and the extension in 3, the size in
  // 8, a blank, the diskette in 12, three blanks, and the comment filled up to 35. That is
  // 6+8+5+8+1+12+3+35 = 78 characters.
  const std::string line = std::string(6, ' ') + "TEST    " + "  TXT" + "   12345" + " " + "DISK1       " + "   " +
                           "MY COMMENT" + std::string(25, ' ');
  // Checks the hand-built expectation, not the program: a miscounted blank shows up here before it
  // turns into a confusing byte difference.
  EXPECT_EQ(line.size(), 78u);
  EXPECT_EQ(line.substr(19, 8), "   12345");  // columns 20 to 27
  EXPECT_TRUE(
      same_printout(got, crlf_lines({k_title, "", "", "      Filename   Ext.  Size     Disk        Comments     ",
                                     "  " + k_rule, line, DC2 + FF})));
}

TEST(DetailLayout, DirectoryOnlyShowsABackslashForTheRoot) {
  ProgramRunner r;
  const std::string got =
      listing(r, {{"ROOT.BAT", 7, "DISK1", "A:\\"}, {"SYS.COM", 12000, "DISK2", "A:\\UTIL\\DOS"}}, false, true);
  const std::string root = std::string(6, ' ') + "ROOT      BAT       7 DISK1       " + "  \\" + std::string(33, ' ');
  const std::string sys =
      std::string(6, ' ') + "SYS       COM   12000 DISK2       " + "  \\UTIL\\DOS" + std::string(25, ' ');
  EXPECT_EQ(root.size(), 76u);
  EXPECT_TRUE(same_printout(got, crlf_lines({k_title, "", "", "      Filename   Ext.  Size     Disk        Directory",
                                             "  " + k_rule, root, sys, DC2 + FF})));
}

// With both options on, SI switches the printer to condensed print before the title, and the title
// gets a suffix. The DC2 that ends condensed print stands before the last form feed here, but the
// detail layouts with a single option end with it too, although they send no SI.
TEST(DetailLayout, BothInCondensedPrintWithTheFullHeader) {
  ProgramRunner r;
  const std::string got = listing(r, {{"README.", 512, "BACKUP DISK", "A:\\DOCS", "read me first"}}, true, true);
  const std::string header =
      "    Filename   Ext.  Size     Disk          Comments   " + std::string(25, ' ') + "Directory";
  const std::string rule = std::string(4, ' ') + std::string(121, '=');
  // README. has no extension, so its two blanks and three extension characters are all blank.
  // Comment (13+22 = 35) and directory (5+29 = 34) keep the widths they have when printed alone,
  // which brings the line to 116 characters.
  const std::string line = "  " + std::string(6, ' ') + "README  " + "     " + "     512" + " " + "BACKUP DISK " +
                           "   " + "read me first" + std::string(22, ' ') + "  " + "\\DOCS" + std::string(29, ' ');
  EXPECT_EQ(line.size(), 116u);
  EXPECT_TRUE(same_printout(got, SI + crlf_lines({k_title + " -     Full Detail Listing", "", "", "    " + header,
                                                  "    " + rule, line, DC2 + FF})));
}

// Files N001.TXT, N002.TXT and so on. The zero-padded number makes name order equal to filing
// order up to 999, and the multiples of 9973 give each entry a size of its own, so a row that is
// skipped, repeated or swapped shows in the comparison.
std::vector<Filed> numbered(int n, const std::string& disk = "DISK1") {
  std::vector<Filed> entries;
  for (int i = 1; i <= n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%03d.TXT", i);
    entries.push_back({name, i * 9973, disk});
  }
  return entries;
}

// The name part as printed, without the dot and filled to 8 characters: 7 gives N007 and four
// blanks. This holds for numbers of up to three digits.
std::string numbered_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "N%03d    ", i);
  return name;
}

// Right-aligns the size entry i was filed with: entry 1 in width 8 is four blanks and 9973. A size
// wider than the field is kept whole; the comparison comes before the subtraction because the
// unsigned difference would otherwise wrap to a huge count of blanks.
std::string size_in(int i, std::size_t width) {
  const std::string size = std::to_string(i * 9973);
  return std::string(size.size() < width ? width - size.size() : 0, ' ') + size;
}

// Page 1 holds the title, the headings and 51 entries. With 53 entries, page 2 gets two, which
// shows that the listing carries on after the break and not just that it breaks.
TEST(DetailLayout, The52ndEntryOpensPage2AfterFormFeedAndHeadings) {
  ProgramRunner r;
  const std::string got = listing(r, numbered(53), false, true);
  const std::string heading = "      Filename   Ext.  Size     Disk        Directory";
  std::vector<std::string> lines = {k_title, "", "", heading, "  " + k_rule};
  for (int i = 1; i <= 53; ++i) {
    lines.push_back(std::string(6, ' ') + numbered_name(i) + "  TXT" + size_in(i, 8) + " DISK1       " + "  \\" +
                    std::string(33, ' '));
    // Added after entry 51, so that entry 52 is the first below the new headings. The title is not
    // repeated, and a blank line follows the form feed, unlike in the two-column layout.
    if (i == 51) lines.insert(lines.end(), {FF, "", heading, "  " + k_rule});
  }
  lines.push_back(DC2 + FF);
  EXPECT_TRUE(same_printout(got, crlf_lines(lines)));
}

// One page of the two-column layout: line k shows entry left_from + k on the left and entry
// right_from + k on the right while that is at most right_to.
struct Page {
  // All four bounds are inclusive. An empty right column is written with right_to one below
  // right_from, as in {209, 209, 210, 209}: the first line already asks for 210, which is past
  // 209.
  int left_from, left_to, right_from, right_to;
};

std::string left_item(int i) {
  return std::string(6, ' ') + numbered_name(i) + "  TXT" + size_in(i, 8) + " DISK1       ";
}
// The size field is 7 wide here against 8 in the left column, so the two items cannot share one
// width.
std::string right_item(int i) { return " :  " + numbered_name(i) + "  TXT" + size_in(i, 7) + " DISK1       "; }

// Turns the page ranges of a case into the full expected printout. It ends with a form feed alone,
// without the DC2 that closes the detail layouts.
std::string two_column_expected(const std::vector<Page>& pages) {
  const std::string heading = "      Filename   Ext.  Size   Disk         Filename   Ext.  Size   Disk";
  std::vector<std::string> lines = {k_title, "", "", heading, "  " + k_rule};
  for (const Page& page : pages) {
    for (int k = 0; page.left_from + k <= page.left_to; ++k) {
      const int right = page.right_from + k;
      // With an odd number of entries the last left item stands alone, without the colon or
      // trailing blanks. For {1, 4, 5, 7}, line k = 3 has entry 4 on the left and would need 8 on
      // the right.
      lines.push_back(left_item(page.left_from + k) + (right <= page.right_to ? right_item(right) : ""));
    }
    // Only a page whose left column is full, 52 lines, is followed by new headings. No case below
    // ends on a full page; one that did would get headings with no entries under them from this
    // helper.
    if (page.left_to - page.left_from + 1 == 52) {
      lines.push_back(FF);
      lines.push_back(heading);
      lines.push_back("  " + k_rule);
    }
  }
  lines.push_back(FF);
  return crlf_lines(lines);
}

// Names run down the left column and then down the right, and an unfilled last page is split in
// half with the odd entry on the left: 7 becomes 4 and 3. Of 150 entries, 104 fill page 1 and the
// other 46 make 23 lines; of 209, two pages take 208 and one entry is left over.
TEST(TwoColumnLayout, EntriesLaidOutPageByPage) {
  struct Case {
    int entries;
    std::vector<Page> pages;
  };
  const Case cases[] = {
      {7, {{1, 4, 5, 7}}},
      {6, {{1, 3, 4, 6}}},
      {150, {{1, 52, 53, 104}, {105, 127, 128, 150}}},
      {209, {{1, 52, 53, 104}, {105, 156, 157, 208}, {209, 209, 210, 209}}},
  };
  for (const Case& c : cases) {
    ProgramRunner r;
    const std::string got = listing(r, numbered(c.entries), false, false);
    EXPECT_TRUE(same_printout(got, two_column_expected(c.pages))) << c.entries << " entries";
  }
  // Checks the helper's own layout: 150 * 9973 = 1495950 has seven digits and fills the right
  // column's size field, leaving no blank before it.
  EXPECT_EQ(right_item(150).substr(4, 20), "N150      TXT1495950");  // a seven-digit size touches the extension
}

// Equal names lie in the name index in filing order. Two of them are on the same diskette in the
// same directory (filed twice): the left column still moves on to each entry once, also when the
// second of the two is the entry it continues after.
TEST(BothLayouts, EqualNamesOnDifferentDiskettesEachOnceInOrder) {
  // The sizes number the entries in filing order, so they tell apart the first two, which agree in
  // name, diskette and directory. DISK2 is filed before DISK1, so an order by diskette within
  // equal names would print size 3 first and fail.
  const std::vector<Filed> entries = {
      {"README.TXT", 1, "DISK2"}, {"README.TXT", 2, "DISK2"}, {"README.TXT", 3, "DISK1"}, {"A.TXT", 4, "DISK1"},
      {"Z1.TXT", 5, "DISK1"},     {"Z2.TXT", 6, "DISK1"},     {"Z3.TXT", 7, "DISK1"},     {"Z4.TXT", 8, "DISK1"},
  };
  ProgramRunner two;
  const std::string heading = "      Filename   Ext.  Size   Disk         Filename   Ext.  Size   Disk";
  EXPECT_TRUE(
      same_printout(listing(two, entries, false, false),
                    crlf_lines({k_title, "", "", heading, "  " + k_rule,
                                "      A         TXT       4 DISK1        :  Z1        TXT      5 DISK1       ",
                                "      README    TXT       1 DISK2        :  Z2        TXT      6 DISK1       ",
                                "      README    TXT       2 DISK2        :  Z3        TXT      7 DISK1       ",
                                "      README    TXT       3 DISK1        :  Z4        TXT      8 DISK1       ", FF})));
  ProgramRunner detail;
  const std::string got = listing(detail, entries, false, true);
  std::string seen;
  // From the start of a name, offset 20 is the last digit of the size (8 for the name, 5 for the
  // extension part, 8 for the size) and offset 22 starts the diskette. One character is enough
  // because these sizes have one digit.
  for (std::size_t at = got.find("README  "); at != std::string::npos; at = got.find("README  ", at + 1))
    seen += got.substr(at + 20, 1) + " " + got.substr(at + 22, 5) + ",";
  EXPECT_EQ(seen, "1 DISK2,2 DISK2,3 DISK1,");
}

// 110 entries, 103 of them README. on different diskettes, so that the right column, the page
// break and the second page all continue after an entry among many of the same name.
std::vector<Filed> many_of_one_name() {
  // The Z files are filed first and the A files last, so filing order alone would give the wrong
  // listing. Sizes i * 37 identify each README, since the diskettes repeat every seven entries: 1
  // and 8 are both on DISK1.
  std::vector<Filed> entries;
  for (int i = 1; i <= 4; ++i) entries.push_back({"Z" + std::to_string(i) + ".TXT", 9000 + i, "LAST"});
  for (int i = 1; i <= 103; ++i) entries.push_back({"README", i * 37, "DISK" + std::to_string(i % 7), "A:\\"});
  for (int i = 1; i <= 3; ++i) entries.push_back({"A" + std::to_string(i) + ".TXT", i, "FIRST"});
  return entries;
}

TEST(TwoColumnLayout, ManyEqualNamesAcrossAPageBreak) {
  ProgramRunner r;
  const std::string got = listing(r, many_of_one_name(), false, false);
  // Written out in full instead of computed by two_column_expected. To check a README row, divide
  // its size by 37: the left column of page 1 ends at 1813, entry 49, and the right begins at
  // 1850, entry 50, on DISK1 because 50 % 7 is 1. Page 2 takes up at 3774, entry 102.
  const std::vector<std::string> golden = {
      "                     Disk Directory  CATALOG.DAT     Wednesday Jan 4, 1995",
      "",
      "",
      "      Filename   Ext.  Size   Disk         Filename   Ext.  Size   Disk",
      "      =======================================================================",
      "      A1        TXT       1 FIRST        :  README          1850 DISK1       ",
      "      A2        TXT       2 FIRST        :  README          1887 DISK2       ",
      "      A3        TXT       3 FIRST        :  README          1924 DISK3       ",
      "      README             37 DISK1        :  README          1961 DISK4       ",
      "      README             74 DISK2        :  README          1998 DISK5       ",
      "      README            111 DISK3        :  README          2035 DISK6       ",
      "      README            148 DISK4        :  README          2072 DISK0       ",
      "      README            185 DISK5        :  README          2109 DISK1       ",
      "      README            222 DISK6        :  README          2146 DISK2       ",
      "      README            259 DISK0        :  README          2183 DISK3       ",
      "      README            296 DISK1        :  README          2220 DISK4       ",
      "      README            333 DISK2        :  README          2257 DISK5       ",
      "      README            370 DISK3        :  README          2294 DISK6       ",
      "      README            407 DISK4        :  README          2331 DISK0       ",
      "      README            444 DISK5        :  README          2368 DISK1       ",
      "      README            481 DISK6        :  README          2405 DISK2       ",
      "      README            518 DISK0        :  README          2442 DISK3       ",
      "      README            555 DISK1        :  README          2479 DISK4       ",
      "      README            592 DISK2        :  README          2516 DISK5       ",
      "      README            629 DISK3        :  README          2553 DISK6       ",
      "      README            666 DISK4        :  README          2590 DISK0       ",
      "      README            703 DISK5        :  README          2627 DISK1       ",
      "      README            740 DISK6        :  README          2664 DISK2       ",
      "      README            777 DISK0        :  README          2701 DISK3       ",
      "      README            814 DISK1        :  README          2738 DISK4       ",
      "      README            851 DISK2        :  README          2775 DISK5       ",
      "      README            888 DISK3        :  README          2812 DISK6       ",
      "      README            925 DISK4        :  README          2849 DISK0       ",
      "      README            962 DISK5        :  README          2886 DISK1       ",
      "      README            999 DISK6        :  README          2923 DISK2       ",
      "      README           1036 DISK0        :  README          2960 DISK3       ",
      "      README           1073 DISK1        :  README          2997 DISK4       ",
      "      README           1110 DISK2        :  README          3034 DISK5       ",
      "      README           1147 DISK3        :  README          3071 DISK6       ",
      "      README           1184 DISK4        :  README          3108 DISK0       ",
      "      README           1221 DISK5        :  README          3145 DISK1       ",
      "      README           1258 DISK6        :  README          3182 DISK2       ",
      "      README           1295 DISK0        :  README          3219 DISK3       ",
      "      README           1332 DISK1        :  README          3256 DISK4       ",
      "      README           1369 DISK2        :  README          3293 DISK5       ",
      "      README           1406 DISK3        :  README          3330 DISK6       ",
      "      README           1443 DISK4        :  README          3367 DISK0       ",
      "      README           1480 DISK5        :  README          3404 DISK1       ",
      "      README           1517 DISK6        :  README          3441 DISK2       ",
      "      README           1554 DISK0        :  README          3478 DISK3       ",
      "      README           1591 DISK1        :  README          3515 DISK4       ",
      "      README           1628 DISK2        :  README          3552 DISK5       ",
      "      README           1665 DISK3        :  README          3589 DISK6       ",
      "      README           1702 DISK4        :  README          3626 DISK0       ",
      "      README           1739 DISK5        :  README          3663 DISK1       ",
      "      README           1776 DISK6        :  README          3700 DISK2       ",
      "      README           1813 DISK0        :  README          3737 DISK3       ",
      FF,
      "      Filename   Ext.  Size   Disk         Filename   Ext.  Size   Disk",
      "      =======================================================================",
      "      README           3774 DISK4        :  Z2        TXT   9002 LAST        ",
      "      README           3811 DISK5        :  Z3        TXT   9003 LAST        ",
      "      Z1        TXT    9001 LAST         :  Z4        TXT   9004 LAST        ",
      FF,
  };
  EXPECT_TRUE(same_printout(got, crlf_lines(golden)));
}

}  // namespace
}  // namespace tallivo::reports
