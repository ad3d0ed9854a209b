// Search for filename: what is offered for a text and in which order, the answers that go on or
// start again, the messages, QUIT, and the catalog kept open until QUIT.
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "reports/search.h"
#include "support/program_runner.h"

namespace tallivo::reports {
namespace {

using namespace testing;
using tallivo::testing::Outcome;
using tallivo::testing::ProgramRunner;

const std::vector<Filed> k_entries = {
    {"TESTS.DOC", 1, "DISK2", "A:\\DOCS"}, {"ATEST.DOC", 2, "DISK1"},
    {"XTES.C", 3, "DISK1", "A:\\SRC\\C"},  {"TEST.TXT", 4, "DISK1"},
    {"A.TXT", 5, "DISK2", "A:\\TEXT"},
};

// Records every screen that offers an entry, as "FILE_NAME@DISK_ID|directory".
struct SearchRun {
  ProgramRunner r;
  Outcome out;
  SearchRun(const std::string& keys) {
    r.keys(keys);
    out = r.run_started([](Program& p) {
      file_entries(p, k_entries);
      search_for_filename(p);
    });
  }
};

std::string offered_on_screen(const ProgramRunner& r) { return r.text(18, 12, 44) + "|" + r.row(14); }

TEST(Search, TextOffersLaterNamesContainingItInKeyOrder) {
  // TES: TEST.TXT, TESTS.DOC and XTES.C; ATEST.DOC sorts before TES and is never reached.
  std::vector<std::string> seen;
  for (const char* answers : {"", "y{ENTER}", "y{ENTER}Y{ENTER}", "y{ENTER}Y{ENTER}y{ENTER}"}) {
    SearchRun s(std::string("tes{ENTER}") + answers);
    ASSERT_TRUE(s.out.waiting()) << s.out;
    seen.push_back(s.r.row(16).find("Do you wish to search further (Y/N)") != std::string::npos ? offered_on_screen(s.r)
                                                                                                : s.r.row(10));
  }
  EXPECT_EQ(seen[0], "File TEST.TXT     found on disk DISK1       |                   in directory");
  EXPECT_EQ(seen[1], "File TESTS.DOC    found on disk DISK2       |                   in directory DOCS");
  EXPECT_EQ(seen[2], "File XTES.C       found on disk DISK1       |                   in directory SRC\\C");
  EXPECT_EQ(seen[3], "              End of matching files! - Press <ENTER> to Continue");
}

TEST(Search, MessagesForNoMatchAndNoKeyAtOrAfterTheText) {
  struct Case {
    const char* typed;
    int column, row;
    const char* message;
  };
  const Case cases[] = {
      {"TXT", 15, 10, "End of matching files! - Press <ENTER> to Continue"},  // A.TXT sorts before TXT
      {"~", 15, 10, "End of matching files! - Press <ENTER> to Continue"},    // the sentinel is not offered
      {"~~~~~~~~~X", 20, 15, "Filename ~~~~~~~~~X not found!"},
      {"~~~~~~~~~~~~~~~", 20, 15, "Filename ~~~~~~~~~~~~ not found!  "},        // 15 typed, 12 searched
      {"QUIT ", 15, 10, "End of matching files! - Press <ENTER> to Continue"},  // not the end
  };
  for (const Case& c : cases) {
    SearchRun s(std::string(c.typed) + "{ENTER}");
    ASSERT_TRUE(s.out.waiting()) << c.typed;
    EXPECT_TRUE(s.r.shows(c.column, c.row, c.message)) << c.typed;
    if (c.row == 15) {
      EXPECT_TRUE(s.r.shows(20, 17, "Press <ENTER> to Continue"));
    }
  }
}

TEST(Search, EmptyOrNAnswerStartsANewSearchAndQuitInAnyCaseCloses) {
  for (const char* answer : {"{ENTER}", "n{ENTER}", "No{ENTER}"}) {
    SearchRun s(std::string("{ENTER}") + answer);  // an empty text offers the first key: A.TXT
    ASSERT_TRUE(s.out.waiting());
    EXPECT_TRUE(s.r.shows(20, 10, "Enter Filename to Search for: ")) << answer;
    EXPECT_TRUE(s.r.shows(25, 20, "Enter QUIT as filename to Exit"));
    EXPECT_EQ(s.r.program().shell.last_key, answer[0] == '{' ? 13 : 'N');
  }
  SearchRun first(".{ENTER}");
  EXPECT_TRUE(first.r.shows(18, 12, "File A.TXT        found on disk DISK2")) << first.r.dump();
  EXPECT_TRUE(first.r.shows(20, 14, "in directory TEXT"));
  // Every name holds a dot: all five are offered, then the end, never the sentinel.
  SearchRun all(".{ENTER}y{ENTER}y{ENTER}y{ENTER}y{ENTER}y{ENTER}");
  EXPECT_TRUE(all.r.shows(15, 10, "End of matching files! - Press <ENTER> to Continue")) << all.r.dump();
  SearchRun quit("TEST{ENTER}n{ENTER}qUiT{ENTER}");
  ASSERT_TRUE(quit.out.returned) << quit.out;
  EXPECT_FALSE(quit.r.program().catalog.data_file.is_open);
  EXPECT_FALSE(quit.r.program().catalog.name_index.file.is_open);
}

TEST(Search, NameMatchesAnywhereInTheStoredName) {
  EXPECT_TRUE(name_matches("XTES.C      ", "TES"));
  EXPECT_TRUE(name_matches("XTES.C      ", ""));
  EXPECT_TRUE(name_matches("XTES.C      ", "C  "));  // the blanks are part of the stored name
  EXPECT_FALSE(name_matches("XTES.C      ", "TESS"));
}

}  // namespace
}  // namespace tallivo::reports
