#include "reports/comments_editor.h"

#include <algorithm>

#include "catalog/catalog.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "console/windows.h"
#include "program.h"
#include "reports/edit_field.h"
#include "reports/print_common.h"
#include "reports/search.h"
#include "store/key_index.h"

namespace tallivo::reports {

namespace {

using catalog::CatalogEntry;

constexpr int comments_column = 48;  // where Review all Files shows and edits a comment
constexpr int first_line_row = 8;

// Where a screen of the editor hands over: to the diskette prompt again, or to the main loop.
enum class Next { diskette_prompt, main_loop };

// One diskette's dialogue: the identifier as typed (upper-cased) and its disk_key.
struct Session {
  Program& p;
  std::string typed_id;
  std::string disk_key;
};

platform::TextConsole& screen(Program& p) { return p.machine.console(); }

// The identifier's not-found screen; also shown for a diskette with no live entry to review.
void show_disk_not_found(const Session& s) { console::show_disk_not_in_catalog(s.p, s.typed_id); }

// How one comment edit ended.
enum class EditEnd { kept, left, refused };

// Edits an entry's comment at the cursor and writes the entry back at once, after ESC too: kept
// (ENTER) or left (ESC). Refused when the catalog's disk was full: the comment stays as it was,
// the message has been shown, and the editor goes back to the menu.
EditEnd edit_entry_comment(Program& p, std::int16_t record, CatalogEntry& entry) {
  std::string comment = entry.comments;
  int cursor = 1;
  const bool kept = edit_field(p, comment, static_cast<int>(catalog::comments_capacity), cursor);
  const std::string before = entry.comments;
  entry.comments = comment;
  catalog::write_entry(p, record, entry);
  if (!catalog::commit_catalog(p)) {
    entry.comments = before;
    console::show_catalog_disk_full(p);
    return EditEnd::refused;
  }
  return kept ? EditEnd::kept : EditEnd::left;
}

// --- Diskette prompt and the choice of mode ---------------------------------------------------

std::string ask_diskette(Program& p) {
  console::clear_work_area(p);
  console::write_at(p, 25, 20, "Enter QUIT as filename to Exit");
  console::write_at(p, 20, 10, "Enter Disk ID or Volume Name which has ");
  screen(p).write_line();
  console::write_at(p, 11, 12, "Filename that you wish to edit comments on: ");
  return console::upper_case(console::read_line(p, catalog::disk_id_capacity));
}

// E or R, asked until one of them is typed.
char choose_mode(Program& p) {
  console::write_at(p, 20, 10, "Do you wish to: ");
  console::write_at(p, 25, 12, "<E>dit Specific File ");
  console::write_at(p, 25, 14, "<R>eview all Files ");
  for (;;) {
    console::write_at(p, 25, 16, "Your Choice (E,R):    \b\b");
    const char choice = console::read_upper_answer(p);
    if (choice == 'E' || choice == 'R') return choice;
  }
}

// --- Edit Specific File -------------------------------------------------------------------------

bool user_picks(Program& p, const CatalogEntry& entry) {
  show_found_entry(p, entry);
  console::write_at(p, 21, 16, "Is this the file you wish to edit (Y/N) ");
  return console::read_upper_answer(p) == 'Y';
}

void edit_picked_file(Program& p, std::int16_t record, CatalogEntry& entry) {
  console::clear_work_area(p);
  console::write_at(p, 5, 10, entry.file_name);
  console::write_at(p, 30, 10, entry.comments);
  screen(p).goto_xy(30, 10);
  edit_entry_comment(p, record, entry);
}

std::string ask_file_name(Program& p) {
  console::clear_work_area(p);
  if (console::colour_scheme(p)) screen(p).set_text_background(console::red);
  console::write_at(p, 6, 23, "ENTER ENTIRE FILENAME or FIRST CHARACTERS IN NAME (ie TEST.TXT or TES)");
  if (console::colour_scheme(p)) screen(p).set_text_background(console::blue);
  console::write_at(p, 20, 15, "Enter Filename to edit: ");
  return console::upper_case(console::read_line(p, catalog::file_name_capacity));
}

// Walks the name index in key order from the first key at or after the typed name to the
// sentinel key or the end, offering each entry of the diskette whose name begins with it. The
// walk does not stop where names stop beginning with the typed text: it goes on to the end.
Next edit_specific_file(Session& s) {
  Program& p = s.p;
  const std::string name = ask_file_name(p);
  if (name.empty()) return Next::diskette_prompt;
  store::KeyIndex& names = p.catalog.name_index;
  store::reset_index(names);
  std::int16_t record = 0;
  std::string key = name;
  if (!store::search_key(p.store, names, record, key)) {
    console::clear_work_area(p);
    console::write_at(p, 24, 15, "Filename " + name + " not found.");
    console::write_at(p, 24, 17, "      Press <ENTER> to Continue");
    p.shell.last_key = console::read_whole_key(p);
    return Next::diskette_prompt;
  }
  bool refused_last = false;  // the walk's last key was a candidate the user turned down
  do {
    if (key == catalog::name_sentinel) break;
    CatalogEntry entry = catalog::read_entry(p, record);
    refused_last = false;
    if (entry.disk_id != s.disk_key || entry.file_name.compare(0, name.size(), name) != 0) continue;
    if (user_picks(p, entry)) {
      edit_picked_file(p, record, entry);
      return Next::main_loop;
    }
    refused_last = true;
  } while (store::next_key(p.store, names, record, key));
  console::clear_work_area(p);
  console::write_at(p, 15, 15, "Filename " + name + " on Disk " + s.typed_id + " not found.");
  if (refused_last)
    console::write_at(p, 27, 17, "Press <ENTER> to Continue");
  else
    console::write_at(p, 24, 17, "             Press <ENTER> to Continue");
  p.shell.last_key = console::read_whole_key(p);
  return Next::diskette_prompt;
}

// --- Review all Files ---------------------------------------------------------------------------

int page_low(const ReviewBatch& b) { return b.page * page_lines + 1; }
int page_high(const ReviewBatch& b) { return std::min(b.page * page_lines + page_lines, b.count); }

void show_page(Program& p, const ReviewBatch& b) {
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
std::string ask_page_answer(Program& p, const ReviewBatch& b) {
  std::string prompt = "File number (" + std::to_string(page_low(b)) + "-" + std::to_string(page_high(b)) +
                       ") to Edit ";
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
bool edit_numbered_entry(Program& p, const ReviewBatch& b, int n) {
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
  Program& p = s.p;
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
  Program& p = s.p;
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

Next review_all_files(Session& s) {
  ReviewBatch batch;
  collect_batch(s.p, s.disk_key, 1, batch);
  if (batch.count == 0) {
    // Only the volume index's own last key names a diskette without entries.
    show_disk_not_found(s);
    return Next::diskette_prompt;
  }
  show_page(s.p, batch);
  while (answer_page(s, batch, ask_page_answer(s.p, batch))) {
  }
  return Next::main_loop;
}

// The dialogue for one typed identifier, with the catalog open.
Next edit_diskette(Session& s) {
  console::clear_work_area(s.p);
  std::int16_t record = 0;
  if (!catalog::find_disk(s.p, s.disk_key, record)) {
    show_disk_not_found(s);
    return Next::diskette_prompt;
  }
  return choose_mode(s.p) == 'E' ? edit_specific_file(s) : review_all_files(s);
}

}  // namespace

void collect_batch(Program& p, const std::string& disk_key, std::int32_t first_record, ReviewBatch& batch) {
  batch.first_record = first_record;
  batch.count = 0;
  batch.cut = false;
  batch.next_start = 0;
  batch.page = 0;
  const std::int32_t end = store::record_count(p.catalog.data_file);
  for (std::int32_t r = std::max<std::int32_t>(first_record, 1); r < end; ++r) {
    const CatalogEntry entry = catalog::read_entry(p, static_cast<std::int16_t>(r));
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

void edit_comments(Program& p) {
  console::clear_bottom_rows(p);
  for (;;) {
    if (!catalog::open_existing_catalog(p)) return;  // gone since the main loop found it ready
    const std::string typed = ask_diskette(p);
    Session s{p, typed, console::pad_text(typed, catalog::disk_id_capacity)};
    const Next next = console::pad_text(typed, 4) == "QUIT" ? Next::main_loop : edit_diskette(s);
    catalog::close_catalog(p);
    if (next == Next::main_loop) return;
  }
}

}  // namespace tallivo::reports
