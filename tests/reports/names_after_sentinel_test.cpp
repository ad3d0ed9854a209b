// Names and identifiers whose first byte is 7Fh or above sort after the sentinel keys: every
// listing and the search go on past those keys to the index's end, and still never show the
// sentinel itself (which refers to the first filed entry, record 1).
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "reports/listings.h"
#include "reports/search.h"
#include "support/program_runner.h"

namespace tallivo::reports {
namespace {

using namespace testing;
using tallivo::testing::Outcome;
using tallivo::testing::ProgramRunner;

// In code page 437 \x8E is Ä and \x90 É. Key order: A.TXT, ZED.TXT, the sentinel, ÄRGER., ÉTE.TXT.
const std::vector<Filed> k_entries = {
    {"A.TXT", 1, "WORK", "A:\\", "", 1000},
    {"\x8eRGER.", 2, "\x8eRGER", "A:\\", "", 2000},
    {"\x90TE.TXT", 3, "WORK", "A:\\", "", 1000},
    {"ZED.TXT", 4, "\x8eRGER", "A:\\", "", 2000},
};

const std::string k_title =
    std::string(21, ' ') + "Disk Directory  CATALOG.DAT" + std::string(5, ' ') + "Wednesday Jan 4, 1995";
const std::string k_rule = "    " + std::string(71, '=');

Outcome run_with(ProgramRunner& r, const std::string& keys, void (*routine)(reports::Context&), bool details = false) {
  r.keys(keys);
  return r.run_started([&](Program& p) {
    file_entries(p, k_entries);
    p.settings.directory_details = details;
    routine(p);
  });
}

TEST(NamesAfterSentinel, ListingByNameInBothLayouts) {
  ProgramRunner two;
  ASSERT_TRUE(run_with(two, "{ENTER}", print_by_name).returned);
  EXPECT_TRUE(same_printout(
      two.printer().bytes(),
      crlf_lines({k_title, "", "", "      Filename   Ext.  Size   Disk         Filename   Ext.  Size   Disk",
                  "  " + k_rule, "      A         TXT       1 WORK         :  \x8eRGER              2 \x8eRGER       ",
                  "      ZED       TXT       4 \x8eRGER        :  \x90TE       TXT      3 WORK        ", FF})));
  ProgramRunner detail;
  ASSERT_TRUE(run_with(detail, "{ENTER}", print_by_name, true).returned);
  EXPECT_TRUE(
      same_printout(detail.printer().bytes(),
                    crlf_lines({k_title, "", "", "      Filename   Ext.  Size     Disk        Directory", "  " + k_rule,
                                "      A         TXT       1 WORK          \\" + std::string(33, ' '),
                                "      ZED       TXT       4 \x8eRGER         \\" + std::string(33, ' '),
                                "      \x8eRGER               2 \x8eRGER         \\" + std::string(33, ' '),
                                "      \x90TE       TXT       3 WORK          \\" + std::string(33, ' '), DC2 + FF})));
}

TEST(NamesAfterSentinel, FreeSpaceListsEveryDiskette) {
  ProgramRunner r;
  ASSERT_TRUE(run_with(r, "{ENTER}", print_free_space).returned);
  const std::string bytes = r.printer().bytes();
  const std::string items = "     WORK            1000      \x8eRGER           2000";
  EXPECT_EQ(bytes.substr(bytes.rfind(CRLF, bytes.size() - 3) + 2), items + FF + CRLF);
}

TEST(NamesAfterSentinel, DiskDirectoryListsTheDiskettesLaterNames) {
  ProgramRunner r;
  ASSERT_TRUE(run_with(r, "work{ENTER}{ENTER}", print_disk_directory).returned);
  std::vector<std::string> want = {"Directory - Volume:WORK (Free:    1000 bytes)", SI,
                                   "   A        TXT      1"
                                   "   \x90TE      TXT      3"};
  want.resize(21);
  want.push_back(DC2 + std::string(52, '-'));
  EXPECT_TRUE(same_printout(r.printer().bytes(), crlf_lines(want)));
}

TEST(NamesAfterSentinel, SearchOffersNamesPastTheSentinel) {
  // TE: ZED.TXT does not hold it, the sentinel is passed over, ÉTE.TXT is offered.
  ProgramRunner r;
  ASSERT_TRUE(run_with(r, "te{ENTER}", search_for_filename).waiting());
  EXPECT_EQ(r.text(18, 12, 44), "File \x90TE.TXT      found on disk WORK        ");
  ProgramRunner last;
  ASSERT_TRUE(run_with(last, "te{ENTER}y{ENTER}", search_for_filename).waiting());
  EXPECT_TRUE(last.shows(15, 10, "End of matching files! - Press <ENTER> to Continue"));
  // Every entry once, the first filed (record 1, which the sentinel keys refer to) among them.
  ProgramRunner all;
  ASSERT_TRUE(run_with(all, "{ENTER}y{ENTER}y{ENTER}y{ENTER}", search_for_filename).waiting());
  EXPECT_EQ(all.text(18, 12, 44), "File \x90TE.TXT      found on disk WORK        ");
  ProgramRunner past;
  ASSERT_TRUE(run_with(past, "{ENTER}y{ENTER}y{ENTER}y{ENTER}y{ENTER}", search_for_filename).waiting());
  EXPECT_TRUE(past.shows(15, 10, "End of matching files! - Press <ENTER> to Continue"));
}

}  // namespace
}  // namespace tallivo::reports
