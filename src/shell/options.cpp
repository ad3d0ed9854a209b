#include "shell/options.h"

#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "reports/comments_editor.h"
#include "reports/print_menu.h"
#include "reports/search.h"
#include "scan/catalog_disks.h"
#include "scan/recatalog.h"
#include "shell/catalog_selection.h"

namespace tallivo::shell {

namespace {

// Which options need the catalog ready first: 2 accepts an empty one, 3, 4, 5 and 7 need entries.
enum class CatalogNeed { none, initialised, has_entries };

struct MenuOption {
  char key;
  const char* title;
  CatalogNeed need;
  OptionEnd (*run)(Program&, const MenuOption&);
};

// An option whose screens are not in this version yet says so, waits for a key and goes back.
OptionEnd not_available_yet(Program& p, const MenuOption& option) {
  console::clear_work_area(p);
  const std::string what = std::string(option.title) + " is not available in this version yet.";
  console::write_at(p, static_cast<int>(41 - what.size() / 2), 11, what);
  console::write_at(p, 24, 14, "Press any key to return to the menu");
  p.shell.last_key = console::read_key(p);
  return OptionEnd::back_to_start;
}

// An option that runs to its end and then goes back through the start directory.
template <void (*run)(Program&)>
OptionEnd action(Program& p, const MenuOption&) {
  run(p);
  return OptionEnd::back_to_start;
}

// An option that decides itself how it hands back.
template <OptionEnd (*run)(Program&)>
OptionEnd ending(Program& p, const MenuOption&) {
  return run(p);
}

// Each option is one line here: its key, its title, what it needs of the catalog, its function.
constexpr MenuOption k_options[] = {
    {'S', "Selecting a catalog", CatalogNeed::none, action<select_catalog>},
    {'1', "Initialize New Catalog Files", CatalogNeed::none, ending<initialize_catalog>},
    {'2', "Catalog Disks", CatalogNeed::initialised, action<scan::catalog_disks>},
    {'3', "UN-Catalog a Disk", CatalogNeed::has_entries, action<scan::uncatalog_disk>},
    {'4', "Print Catalog", CatalogNeed::has_entries, action<reports::print_menu>},
    {'5', "Search for Filename", CatalogNeed::has_entries, action<reports::search_for_filename>},
    {'6', "Create Disk ID", CatalogNeed::none, not_available_yet},
    {'7', "Add/Edit File Comments", CatalogNeed::has_entries, action<reports::edit_comments>},
};

}  // namespace

OptionEnd run_menu_option(Program& p, char key) {
  for (const MenuOption& option : k_options) {
    if (option.key != key) continue;
    // A refusal of the check goes straight back to the main screen.
    if (option.need != CatalogNeed::none && !check_catalog_ready(p, option.need == CatalogNeed::has_entries))
      return OptionEnd::main_screen;
    return option.run(p, option);
  }
  return OptionEnd::main_screen;
}

}  // namespace tallivo::shell
