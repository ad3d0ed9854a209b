// Review all Files: pages of ten, the page prompt and its answers, batches of 299 with the
// next-batch and previous-batch windows (and the whole screen when no window can open), edits
// written to the data file at once, and the live entries only after an un-catalog.
#include <gtest/gtest.h>

#include "comments_catalog.h"
#include "scan/recatalog.h"

namespace tallivo::reports::testing {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string prompt_text(int lo, int hi) {
  const std::string head = "File number (" + std::to_string(lo) + "-" + std::to_string(hi) + ") to Edit ";
  return head + (hi <= 9 ? "or <Q> to Quit:    " : "<N>ext Page, <P>revious Page, or  <Q>uit:    ");
}

std::string file_name(int n) {
  const std::string digits = std::to_string(n);
  return "F" + std::string(4 - digits.size(), '0') + digits + ".TXT";
}

// The page lo..hi stands on rows 8 on, numbered from lo, showing the files first_file on; the
// prompt below it waits for the answer.
void expect_page(EditorRun& run, int lo, int hi, int first_file) {
  auto& r = run.r();
  EXPECT_TRUE(r.shows(5, 6, "File Name")) << "header";
  EXPECT_TRUE(r.shows(18, 6, " Directory"));
  EXPECT_TRUE(r.shows(48, 6, "Comments"));
  for (int n = lo; n <= hi; ++n) {
    const int row = 8 + n - lo;
    // The number right-aligned in 2 and ". " from column 1; the name from column 5 covers the
    // blank after a number of three digits.
    std::string line = (n < 10 ? " " : "") + std::to_string(n) + ". ";
    line.resize(4);
    EXPECT_TRUE(r.shows(1, row, line + file_name(first_file + n - lo))) << "line " << n;
    EXPECT_TRUE(r.shows(18, row, "SUB "));
  }
  if (hi - lo < 9) {
    EXPECT_EQ(r.row(8 + hi - lo + 1), "") << "nothing after the last line";
  }
  const std::string prompt = prompt_text(lo, hi);
  EXPECT_TRUE(r.shows(4, 19, prompt));
  EXPECT_EQ(r.screen().where_x(), 4 + static_cast<int>(prompt.size()) - 3);
  EXPECT_EQ(r.screen().where_y(), 19);
  EXPECT_TRUE(run.outcome.waiting()) << run.outcome;
}

struct PageCase {
  const char* name;
  int files;
  std::string answers;  // page answers, each ended by ENTER
  int lo, hi, first_file;
  const char* notice;  // on row 20 from column 20, or ""
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class ReviewPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(ReviewPages, ShowTheRightEntriesAndPrompt) {
  const PageCase& c = GetParam();
  EditorRun run = run_editor(numbered_files("D1", c.files), "d1{ENTER}r{ENTER}" + c.answers);
  expect_page(run, c.lo, c.hi, c.first_file);
  if (*c.notice)
    EXPECT_TRUE(run.r().shows(20, 20, c.notice));
  else
    EXPECT_EQ(run.r().row(20), "");
  EXPECT_NE(run.r().text(10, 10, 1), "\xC9") << "no window";
}

const std::string N = "N{ENTER}", P = "p{ENTER}";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewPages,
    ::testing::Values(
        PageCase{"seven_files_one_short_page", 7, "", 1, 7, 1, ""},
        PageCase{"ten_files_take_the_paging_prompt", 10, "", 1, 10, 1, ""},
        PageCase{"twenty_five_third_page", 25, N + N, 21, 25, 21, ""},
        PageCase{"twenty_five_back_to_second", 25, N + N + P, 11, 20, 11, ""},
        PageCase{"twenty_five_back_to_first", 25, N + N + P + P, 1, 10, 1, ""},
        PageCase{"twenty_five_before_the_first", 25, N + N + P + P + P, 1, 10, 1, "THIS IS THE FIRST PAGE TO DISPLAY"},
        PageCase{"twenty_second_page_back", 20, N + P, 1, 10, 1, ""},
        PageCase{"twenty_after_the_last_page", 20, N + N, 11, 20, 11, "THIS IS THE LAST PAGE TO DISPLAY"},
        PageCase{"notice_goes_with_the_next_answer", 20, N + N + "x{ENTER}", 11, 20, 11, ""},
        PageCase{"quit_letters_only_at_the_start", 20, "nq{ENTER}", 11, 20, 11, ""},
        PageCase{"a_full_batch_with_nothing_after_is_not_cut", 299, repeat(N, 30), 291, 299, 291,
                 "THIS IS THE LAST PAGE TO DISPLAY"},
        PageCase{"second_batch_numbered_from_one", 310, repeat(N, 30) + "V{ENTER}", 1, 10, 300, ""},
        PageCase{"second_batch_last_page", 310, repeat(N, 30) + "v{ENTER}" + N, 11, 11, 310, ""},
        PageCase{"back_to_the_first_batch", 310, repeat(N, 30) + "V{ENTER}P{ENTER}V{ENTER}", 1, 10, 1, ""},
        PageCase{"first_batch_again_has_no_previous", 310, repeat(N, 30) + "V{ENTER}P{ENTER}V{ENTER}" + P, 1, 10, 1,
                 "THIS IS THE FIRST PAGE TO DISPLAY"}));

TEST(ReviewPrompt, AnswersOutsideThePageAskAgain) {
  for (const char* answer : {"0", "12", "ABC", "", "1A", "999"}) {
    EditorRun run = run_editor(numbered_files("D1", 25), std::string("D1{ENTER}R{ENTER}") + answer + "{ENTER}");
    expect_page(run, 1, 10, 1);
    for (int record = 1; record <= 25; ++record) EXPECT_EQ(run.stored_comment(record), std::string(30, ' '));
  }
}

// The prompt is its text and three backspaces, as the E/R prompt is: what a longer answer
// echoed past the prompt's last blank stays on row 19.
TEST(ReviewPrompt, IsWrittenOverALongerAnswerWithoutClearingTheRow) {
  EditorRun run = run_editor(numbered_files("D1", 7), "D1{ENTER}R{ENTER}ABCDEFGHIJ{ENTER}");
  expect_page(run, 1, 7, 1);
  EXPECT_EQ(run.r().row(19), "   " + prompt_text(1, 7) + "DEFGHIJ");
}

TEST(ReviewPrompt, QuitClosesTheCatalogAndReturns) {
  for (const char* quit : {"Q", "q", "quit"}) {
    EditorRun run = run_editor(numbered_files("D1", 25), std::string("D1{ENTER}R{ENTER}N{ENTER}") + quit + "{ENTER}");
    EXPECT_TRUE(run.outcome.returned) << quit << run.outcome;
    EXPECT_FALSE(run.r().program().catalog.data_file.is_open);
    EXPECT_FALSE(run.r().program().catalog.name_index.file.is_open);
  }
}

TEST(ReviewWindows, NextBatchWindowAsksUntilRVOrQ) {
  EditorRun run = run_editor(numbered_files("D1", 310), "D1{ENTER}R{ENTER}" + repeat(N, 30) + "x{ENTER}");
  auto& r = run.r();
  EXPECT_TRUE(r.shows(10, 10, "\xC9\xCD\xCD"));
  EXPECT_TRUE(r.shows(70, 18, "\xBC"));
  EXPECT_TRUE(r.shows(11, 11, "There are still more files from disk D1 to process."));
  EXPECT_TRUE(r.shows(11, 13, "     <R>eturn to present list"));
  EXPECT_TRUE(r.shows(11, 14, "     <V>iew additional files"));
  EXPECT_TRUE(r.shows(11, 15, "     <Q>uit "));
  EXPECT_TRUE(r.shows(11, 17, "     Your Choice (R,V,Q):    "));
  EXPECT_EQ(r.attr(11, 11), 0x1F);                                   // white on blue
  EXPECT_EQ(r.screen().where_x(), 27);                               // three back from the end of the question
  EXPECT_TRUE(r.shows(20, 20, "THIS IS THE LAST PAGE TO DISPLAY"));  // under the window
}

TEST(ReviewWindows, ReturnPutsTheLastPageBack) {
  EditorRun run = run_editor(numbered_files("D1", 310), "D1{ENTER}R{ENTER}" + repeat(N, 30) + "r{ENTER}");
  expect_page(run, 291, 299, 291);
  EXPECT_NE(run.r().text(10, 10, 1), "\xC9");
  EXPECT_EQ(run.r().program().console.windows.depth, 0);
}

TEST(ReviewWindows, PreviousBatchWindowAndQuit) {
  const std::string to_second = "D1{ENTER}R{ENTER}" + repeat(N, 30) + "V{ENTER}P{ENTER}";
  EditorRun run = run_editor(numbered_files("D1", 310), to_second);
  EXPECT_TRUE(run.r().shows(11, 11, "There are previous files from disk D1 to process."));
  EXPECT_TRUE(run.r().shows(11, 14, "     <V>iew previous files"));
  EXPECT_TRUE(run.r().shows(20, 20, "THIS IS THE FIRST PAGE TO DISPLAY"));

  EditorRun quit = run_editor(numbered_files("D1", 310), to_second + "Q{ENTER}");
  EXPECT_TRUE(quit.outcome.returned) << quit.outcome;
  EXPECT_EQ(quit.r().program().console.windows.depth, 0);
  EXPECT_FALSE(quit.r().program().catalog.data_file.is_open);
}

TEST(ReviewWindows, WithoutRoomForAWindowTheQuestionTakesTheWholeScreen) {
  const auto set_up = [](Program& p) {
    file_entries(p, numbered_files("D1", 310));
    p.console.windows.heap_free = 0;  // no memory for the cells under a window
  };
  const std::string keys = "D1{ENTER}R{ENTER}" + repeat(N, 30);
  EditorRun asked = run_editor_with(set_up, keys);
  auto& r = asked.r();
  EXPECT_GT(r.terminal().bells(), 0);
  EXPECT_TRUE(r.shows(1, 1, "There are still more files from disk D1 to process."));
  EXPECT_TRUE(r.shows(1, 7, "     Your Choice (R,V,Q):    "));
  EXPECT_EQ(r.row(20), "");  // the whole screen was cleared

  EditorRun back = run_editor_with(set_up, keys + "R{ENTER}");
  expect_page(back, 291, 299, 291);
  EditorRun on = run_editor_with(set_up, keys + "V{ENTER}");
  expect_page(on, 1, 10, 300);
}

// Each edit is in the data file at once: overwriting a blank comment, and ESC, after which the
// entry is still written back (the slot's meaningless last bytes come back as blanks) and the
// line shows the stored comment again.
TEST(ReviewEdit, AnEditIsInTheDataFileAtOnce) {
  EditorRun run = run_editor(numbered_files("D1", 25), "D1{ENTER}R{ENTER}N{ENTER}13{ENTER}HELLO{ENTER}");
  EXPECT_EQ(run.stored_comment(13), "HELLO" + std::string(25, ' '));
  EXPECT_EQ(run.stored_comment(12), std::string(30, ' '));
  EXPECT_EQ(run.stored_comment(14), std::string(30, ' '));
  EXPECT_TRUE(run.r().shows(48, 10, "HELLO "));
  expect_page(run, 11, 20, 11);  // the prompt again, for more edits on the page
}

TEST(ReviewEdit, EscLeavesTheCommentAndStillWritesTheEntryBack) {
  std::vector<Filed> files = numbered_files("D1", 25);
  files[0].comments = "OLD";
  EditorRun run;
  const std::string data_file = run.data_file();
  run.start(
      [&](Program& p) {
        file_entries(p, files);
        poke(data_file, catalog::slot_bytes + 97, 0xAA);  // record 1's two bytes without meaning
        poke(data_file, catalog::slot_bytes + 98, 0xAA);
      },
      "D1{ENTER}R{ENTER}1{ENTER}NEW{ESC}");
  EXPECT_EQ(run.stored_comment(1), "OLD");
  const std::vector<std::uint8_t> slot = run.slot(1);
  ASSERT_EQ(slot.size(), catalog::slot_bytes);
  EXPECT_EQ(slot[97], ' ');
  EXPECT_EQ(slot[98], ' ');
  EXPECT_TRUE(run.r().shows(48, 8, "OLD" + std::string(28, ' ')));
  expect_page(run, 1, 10, 1);
}

// After a diskette is catalogued anew with fewer files, records it gave up are free (one of them
// looking like an entry of it) and live entries lie past the used record count. Review shows
// exactly the live entries, in record order.
TEST(ReviewAfterUncatalog, ShowsExactlyTheLiveEntries) {
  const auto set_up = [](Program& p) {
    file_entries(p, {file_of("D1", "A1.TXT"), file_of("D1", "A2.TXT"), file_of("D2", "B1.TXT"), file_of("D2", "B2.TXT"),
                     file_of("D1", "A3.TXT"), file_of("D2", "B3.TXT")});
    catalog::open_catalog(p);
    scan::remove_disk_entries(p, "D2          ");  // catalogued anew below, with one file
    catalog::close_catalog(p);
    file_entries(p, {file_of("D2", "B9.TXT")});
    catalog::open_catalog(p);
    // One of D2's old records holds B9.TXT again; a freed record keeps only its chain link and
    // the rest may be anything, so one of them is made to look like an entry of D2.
    std::int16_t freed = 0;
    for (std::int16_t record : {3, 4, 6})
      if (catalog::read_entry(p, record).status != catalog::status_live) freed = record;
    ASSERT_NE(freed, 0);
    catalog::CatalogEntry stale = catalog::read_entry(p, freed);
    stale.file_name = "STALE.TXT   ";
    stale.disk_id = "D2          ";
    stale.comments = k_no_comment;
    stale.directory = "A:\\";
    catalog::write_entry(p, freed, stale);
    catalog::close_catalog(p);
  };
  EditorRun d2;
  d2.start(set_up, "D2{ENTER}R{ENTER}");
  EXPECT_TRUE(d2.r().shows(1, 8, " 1. B9.TXT"));
  EXPECT_EQ(d2.r().row(9), "");
  EXPECT_TRUE(d2.r().shows(4, 19, prompt_text(1, 1)));

  EditorRun d1;
  d1.start(set_up, "D1{ENTER}R{ENTER}");
  EXPECT_TRUE(d1.r().shows(1, 8, " 1. A1.TXT"));
  EXPECT_TRUE(d1.r().shows(1, 9, " 2. A2.TXT"));
  EXPECT_TRUE(d1.r().shows(1, 10, " 3. A3.TXT"));
  EXPECT_EQ(d1.r().row(11), "");
}

}  // namespace
}  // namespace tallivo::reports::testing
