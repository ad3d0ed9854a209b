/*
 * Runs a loop that opens the catalog, asks for a diskette, hands the dialogue to one of two
 * editing modes and closes the catalog again. The Next value that comes back decides between
 * another round and a return to the caller. Both modes store their changes through
 * edit_entry_comment, so writing, committing and undoing a comment happen in one place.
 */
#include "reports/comments_editor.h"

#include "catalog/catalog.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "reports/comments_dialogue.h"
#include "reports/edit_field.h"
#include "reports/reports_context.h"

namespace tallivo::reports::comments {

void show_disk_not_found(const Session& s) { console::show_disk_not_in_catalog(s.p, s.typed_id); }

// The caller must first put the screen cursor on the field's first cell, since edit_field takes
// its position from there.
EditEnd edit_entry_comment(Context& p, std::int16_t record, catalog::CatalogEntry& entry) {
  std::string comment = entry.comments;
  int cursor = 1;
  const bool kept = edit_field(p, comment, static_cast<int>(catalog::comments_capacity), cursor);
  const std::string before = entry.comments;
  // edit_field changes the text only on ENTER, so after ESC this puts back the same comment.
  entry.comments = comment;
  catalog::write_entry(p, record, entry);
  if (!catalog::commit_catalog(p)) {
    // Review all Files and its like hold this entry by reference, so it must again match the
    // comment that stays.
    entry.comments = before;
    console::show_commit_refused(p, p.store.lock.busy);
    return EditEnd::refused;
  }
  return kept ? EditEnd::kept : EditEnd::left;
}

}  // namespace tallivo::reports::comments

namespace tallivo::reports {

namespace {

using namespace comments;

platform::TextConsole& screen(Context& p) { return p.machine.console(); }

std::string ask_diskette(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 25, 20, "Enter QUIT as filename to Exit");
  console::write_at(p, 20, 10, "Enter Disk ID or Volume Name which has ");
  screen(p).write_line();
  console::write_at(p, 11, 12, "Filename that you wish to edit comments on: ");
  return console::upper_case(console::read_line(
      p, catalog::disk_id_capacity, {catalog::disk_identifiers_title, [&p] { return catalog::disk_identifiers(p); }}));
}

// E or R, asked until one of them is typed.
char choose_mode(Context& p) {
  console::write_at(p, 20, 10, "Do you wish to: ");
  console::write_at(p, 25, 12, "<E>dit Specific File ");
  console::write_at(p, 25, 14, "<R>eview all Files ");
  for (;;) {
    // Each retry overwrites the last answer with four blanks, then steps back two cells.
    console::write_at(p, 25, 16, "Your Choice (E,R):    \b\b");
    const char choice = console::read_upper_answer(p);
    if (choice == 'E' || choice == 'R') return choice;
  }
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

void edit_comments(Context& p) {
  console::clear_bottom_rows(p);
  for (;;) {
    if (!catalog::open_existing_catalog(p)) return;  // gone since the main loop found it ready
    const std::string typed = ask_diskette(p);
    // Messages show the identifier as typed; lookups compare the blank-filled key.
    Session s{p, typed, console::pad_text(typed, catalog::disk_id_capacity)};
    const Next next = console::pad_text(typed, 4) == "QUIT" ? Next::main_loop : edit_diskette(s);
    // Closing before next is tested covers both outcomes.
    catalog::close_catalog(p);
    if (next == Next::main_loop) return;
  }
}

}  // namespace tallivo::reports
