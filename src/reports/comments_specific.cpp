// Edit Specific File: the diskette's entries whose names begin with the typed text, offered one
// by one in name order until the user picks one, whose comment is then edited.
#include "catalog/catalog.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "reports/comments_dialogue.h"
#include "reports/reports_context.h"
#include "reports/search.h"
#include "store/key_index.h"

namespace tallivo::reports::comments {

namespace {

using catalog::CatalogEntry;

platform::TextConsole& screen(Context& p) { return p.machine.console(); }

bool user_picks(Context& p, const CatalogEntry& entry) {
  show_found_entry(p, entry);
  console::write_at(p, 21, 16, "Is this the file you wish to edit (Y/N) ");
  return console::read_upper_answer(p) == 'Y';
}

void edit_picked_file(Context& p, std::int16_t record, CatalogEntry& entry) {
  console::clear_work_area(p);
  console::write_at(p, 5, 10, entry.file_name);
  console::write_at(p, 30, 10, entry.comments);
  screen(p).goto_xy(30, 10);
  edit_entry_comment(p, record, entry);
}

std::string ask_file_name(Context& p) {
  console::clear_work_area(p);
  if (console::colour_scheme(p)) screen(p).set_text_background(console::red);
  console::write_at(p, 6, 23, "ENTER ENTIRE FILENAME or FIRST CHARACTERS IN NAME (ie TEST.TXT or TES)");
  if (console::colour_scheme(p)) screen(p).set_text_background(console::blue);
  console::write_at(p, 20, 15, "Enter Filename to edit: ");
  return console::upper_case(console::read_line(p, catalog::file_name_capacity));
}

}  // namespace

// Walks the name index in key order from the first key at or after the typed name to the
// sentinel key or the end, offering each entry of the diskette whose name begins with it. The
// walk does not stop where names stop beginning with the typed text: it goes on to the end.
Next edit_specific_file(Session& s) {
  Context& p = s.p;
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

}  // namespace tallivo::reports::comments
