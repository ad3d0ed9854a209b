#include "shell/options.h"

#include "reports/comments_editor.h"
#include "reports/print_menu.h"
#include "reports/search.h"
#include "scan/catalog_disks.h"
#include "scan/create_disk_id.h"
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
    {'6', "Create Disk ID", CatalogNeed::none, action<scan::create_disk_id>},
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
