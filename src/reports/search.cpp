#include "reports/search.h"

#include <string>

#include "catalog/catalog_entry.h"
#include "catalog/index_walk.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "reports/print_common.h"
#include "reports/reports_context.h"

namespace tallivo::reports {

namespace {

std::string ask_search_text(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 25, 20, "Enter QUIT as filename to Exit");
  console::write_at(p, 20, 10, "Enter Filename to Search for: ");
  return console::upper_case(console::read_line(p, catalog::file_name_capacity));
}

void show_not_found(Context& p, const std::string& text) {
  console::clear_work_area(p);
  console::write_at(p, 20, 15, "Filename " + text + " not found!");
  console::write_at(p, 20, 17, "Press <ENTER> to Continue");
  p.shell.last_key = console::read_whole_key(p);
}

void show_end_of_matches(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 15, 10, "End of matching files! - Press <ENTER> to Continue");
  p.shell.last_key = console::read_whole_key(p);
}

// Shows one matching entry; true when the user wants to search further.
bool offer(Context& p, const catalog::CatalogEntry& entry) {
  show_found_entry(p, entry);
  console::write_at(p, 21, 16, "Do you wish to search further (Y/N) ");
  p.shell.last_key = static_cast<std::uint8_t>(console::read_upper_answer(p));
  return p.shell.last_key == 'Y';
}

// One search for text: offers the matches one by one until the user stops or the walk ends.
void search_once(Context& p, const std::string& text) {
  catalog::IndexWalk walk = catalog::IndexWalk::names(p);
  walk.reset();
  if (!walk.search(text)) {
    show_not_found(p, text);
    return;
  }
  // Every later name is looked at, not only those beginning with the text; names that sort before
  // the text are never reached.
  for (bool more = walk.live_entry(true); more; more = walk.live_entry(false)) {
    if (!name_matches(walk.entry().file_name, text)) continue;
    if (!offer(p, walk.entry())) return;
  }
  show_end_of_matches(p);
}

}  // namespace

void show_found_entry(Context& p, const catalog::CatalogEntry& entry) {
  console::clear_work_area(p);
  console::write_at(p, 18, 12, "File " + entry.file_name + " found on disk " + entry.disk_id);
  console::write_at(p, 20, 14, "in directory " + path_below_root(entry.directory));
}

bool name_matches(std::string_view file_name, std::string_view text) {
  return file_name.find(text) != std::string_view::npos;
}

void search_for_filename(Context& p) {
  if (!catalog::open_existing_catalog(p)) return;
  for (;;) {
    const std::string text = ask_search_text(p);
    if (text == "QUIT") break;
    search_once(p, text);
  }
  catalog::close_catalog(p);
}

}  // namespace tallivo::reports
