// Review all Files: the diskette's entries ten to a page, in batches of up to 299, the page
// prompt and its answers, and the collection of a batch.
#include <algorithm>

#include "catalog/catalog.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "console/windows.h"
#include "reports/comments_dialogue.h"
#include "reports/comments_editor.h"
#include "reports/print_common.h"
#include "reports/reports_context.h"

namespace tallivo::reports {

namespace comments {

namespace {

using catalog::CatalogEntry;

constexpr int comments_column = 48;  // where Review all Files shows and edits a comment
constexpr int first_line_row = 8;

platform::TextConsole& screen(Context& p) { return p.machine.console(); }

int page_low(const ReviewBatch& b) { return b.page * page_lines + 1; }
int page_high(const ReviewBatch& b) { return std::min(b.page * page_lines + page_lines, b.count); }

void show_page(Context& p, const ReviewBatch& b) {
  console::clear_work_area(p);
  console::write_at(p, 5, 6, "File Name");
  console::write_at(p, 18, 6, " Directory");
  console::write_at(p, comments_column, 6, "Comments");
  screen(p).write_line();
  for (int n = page_low(b); n <= page_high(b); ++n) {
    const int row = first_line_row + n - page_low(b);
    const CatalogEntry entry = catalog::read_entry(p, b.records[static_cast<std::size_t>(n - 1)]);
    console::write_at(p, 1, row, console::right_aligned(n, 2) + ". ");
    console::write_at(p, 5, row, entry.file_name);
    console::write_at(p, 18, row, path_below_root(entry.directory));
    console::write_at(p, comments_column, row, entry.comments);
  }
}

// The page prompt at (4, 19), its text and three backspaces as the E/R prompt; the answer,
// cut to three characters.
std::string ask_page_answer(Context& p, const ReviewBatch& b) {
  std::string prompt =
      "File number (" + std::to_string(page_low(b)) + "-" + std::to_string(page_high(b)) + ") to Edit ";
  prompt += page_high(b) <= 9 ? "or <Q> to Quit:    " : "<N>ext Page, <P>revious Page, or  <Q>uit:    ";
  console::write_at(p, 4, 19, prompt + "\b\b\b");
  const std::string answer = console::read_line(p, 3);
  console::write_at(p, 15, 20, std::string(38, ' '));  // the page notice of row 20
  return answer;
}

// The answer as a number of the page, or 0 when it is none.
int chosen_number(const std::string& answer, const ReviewBatch& b) {
  if (answer.empty() || !std::all_of(answer.begin(), answer.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const int n = std::stoi(answer);
  return n >= page_low(b) && n <= page_high(b) ? n : 0;
}

// False when the catalog could not take the comment (a full disk): the review ends.
bool edit_numbered_entry(Context& p, const ReviewBatch& b, int n) {
  const std::int16_t record = b.records[static_cast<std::size_t>(n - 1)];
  CatalogEntry entry = catalog::read_entry(p, record);
  const int row = first_line_row + n - page_low(b);
  screen(p).goto_xy(comments_column, row);
  const EditEnd end = edit_entry_comment(p, record, entry);
  if (end == EditEnd::left) {
    // ESC: the line shows the comment as stored again, not the abandoned edit.
    console::write_at(p, comments_column, row, console::pad_text(entry.comments, catalog::comments_capacity + 1));
  }
  return end != EditEnd::refused;
}

// The framed question after the last page of a cut batch (previous false) or the first page of
// a batch that follows another (previous true): R, V or Q. When the window cannot be opened the
// question is asked on the whole screen, and R then shows the page again.
char ask_other_batch(Session& s, bool previous, bool& on_whole_screen) {
  Context& p = s.p;
  platform::TextConsole& con = screen(p);
  on_whole_screen = console::open_window(p, 10, 10, 70, 18, console::white, console::blue);
  char choice = 0;
  while (choice != 'R' && choice != 'V' && choice != 'Q') {
    con.clear_window();
    con.write_text((previous ? "There are previous files from disk " : "There are still more files from disk ") +
                   s.typed_id + " to process.");
    con.write_line();
    con.write_line();
    con.write_text("     <R>eturn to present list");
    con.write_line();
    con.write_text(previous ? "     <V>iew previous files" : "     <V>iew additional files");
    con.write_line();
    con.write_text("     <Q>uit ");
    con.write_line();
    con.write_line();
    con.write_text("     Your Choice (R,V,Q):    \b\b\b");
    choice = console::read_upper_answer(p);
  }
  if (!on_whole_screen) console::close_window(p);
  return choice;
}

// Runs the window after N on the last page or P on the first. Returns false when the user
// quits; otherwise the batch (another one after V) is ready for its prompt.
bool go_to_other_batch(Session& s, ReviewBatch& b, bool previous) {
  bool on_whole_screen = false;
  const char choice = ask_other_batch(s, previous, on_whole_screen);
  if (choice == 'Q') return false;
  if (choice == 'R') {
    if (on_whole_screen) show_page(s.p, b);
    return true;
  }
  if (previous) {
    b.has_previous = false;
    collect_batch(s.p, s.disk_key, b.previous_start, b);
  } else {
    b.previous_start = b.first_record;
    b.has_previous = true;
    collect_batch(s.p, s.disk_key, b.next_start, b);
  }
  show_page(s.p, b);
  return true;
}

// One answer at the page prompt; false when the review ends.
bool answer_page(Session& s, ReviewBatch& b, const std::string& answer) {
  Context& p = s.p;
  const char first = answer.empty() ? '\r' : console::upper_char(answer[0]);
  if (first == 'Q') return false;
  if (first == 'N') {
    if (page_high(b) < b.count) {
      ++b.page;
      show_page(p, b);
      return true;
    }
    console::write_at(p, 20, 20, "THIS IS THE LAST PAGE TO DISPLAY");
    return !b.cut || go_to_other_batch(s, b, false);
  }
  if (first == 'P') {
    if (b.page > 0) {
      --b.page;
      show_page(p, b);
      return true;
    }
    console::write_at(p, 20, 20, "THIS IS THE FIRST PAGE TO DISPLAY");
    return !b.has_previous || go_to_other_batch(s, b, true);
  }
  if (const int n = chosen_number(answer, b)) return edit_numbered_entry(p, b, n);
  return true;
}

}  // namespace

Next review_all_files(Session& s) {
  ReviewBatch batch;
  collect_batch(s.p, s.disk_key, 1, batch);
  if (batch.count == 0) {
    // Only the volume index's own last key names a diskette without entries.
    show_disk_not_found(s);
    return Next::diskette_prompt;
  }
  show_page(s.p, batch);
  while (answer_page(s, batch, ask_page_answer(s.p, batch))) {}
  return Next::main_loop;
}

}  // namespace comments

void collect_batch(Context& p, const std::string& disk_key, std::int32_t first_record, ReviewBatch& batch) {
  batch.first_record = first_record;
  batch.count = 0;
  batch.cut = false;
  batch.next_start = 0;
  batch.page = 0;
  const std::int32_t end = store::record_count(p.catalog.data_file);
  for (std::int32_t r = std::max<std::int32_t>(first_record, 1); r < end; ++r) {
    const catalog::CatalogEntry entry = catalog::read_entry(p, static_cast<std::int16_t>(r));
    if (entry.status != catalog::status_live || entry.disk_id != disk_key) continue;
    if (batch.count == batch_limit) {
      batch.cut = true;
      batch.next_start = r;
      break;
    }
    batch.records[static_cast<std::size_t>(batch.count++)] = static_cast<std::int16_t>(r);
  }
  batch.records[static_cast<std::size_t>(batch.count)] = 0;
}

}  // namespace tallivo::reports
