#include "shell/options.h"

#include "catalog/catalog.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "program.h"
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
// How an option uses the catalog's files, for the lock it holds while it runs: one writer at a
// time, readers beside each other (other runs of the program, the command line's subcommands).
enum class CatalogUse { none, reads, writes };

struct MenuOption {
  char key;
  const char* title;
  CatalogNeed need;
  CatalogUse use;
  OptionEnd (*run)(Program&, const MenuOption&);
};

// An option that runs to its end and then goes back through the start directory.
template <auto run>
OptionEnd action(Program& p, const MenuOption&) {
  run(p);
  return OptionEnd::back_to_start;
}

// An option that decides itself how it hands back.
template <auto run>
OptionEnd ending(Program& p, const MenuOption&) {
  return run(p);
}

// Each option is one line here: its key, its title, what it needs of the catalog, its function.
constexpr MenuOption k_options[] = {
    {'S', "Selecting a catalog", CatalogNeed::none, CatalogUse::none, action<select_catalog>},
    {'1', "Initialize New Catalog Files", CatalogNeed::none, CatalogUse::writes, ending<initialize_catalog>},
    {'2', "Catalog Disks", CatalogNeed::initialised, CatalogUse::writes, action<scan::catalog_disks>},
    {'3', "UN-Catalog a Disk", CatalogNeed::has_entries, CatalogUse::writes, action<scan::uncatalog_disk>},
    {'4', "Print Catalog", CatalogNeed::has_entries, CatalogUse::reads, action<reports::print_menu>},
    {'5', "Search for Filename", CatalogNeed::has_entries, CatalogUse::reads, action<reports::search_for_filename>},
    {'6', "Create Disk ID", CatalogNeed::none, CatalogUse::none, action<scan::create_disk_id>},
    {'7', "Add/Edit File Comments", CatalogNeed::has_entries, CatalogUse::writes, action<reports::edit_comments>},
};

// The catalog's lock between programs while an option runs (catalog::lock_catalog), let go when
// the option ends (or the program with it). A catalog not made yet has nothing to lock; option 1
// takes the writer's lock itself before it makes one.
class CatalogLock {
 public:
  CatalogLock(Program& p, CatalogUse use) : p_(p) {
    if (use == CatalogUse::none) return;
    outcome_ = catalog::lock_catalog(p, use == CatalogUse::writes);
  }
  ~CatalogLock() { catalog::unlock_catalog(p_); }
  CatalogLock(const CatalogLock&) = delete;
  CatalogLock& operator=(const CatalogLock&) = delete;
  store::LockOutcome outcome() const { return outcome_; }
  bool refused() const { return outcome_ != store::LockOutcome::ok && outcome_ != store::LockOutcome::missing; }

 private:
  Program& p_;
  store::LockOutcome outcome_ = store::LockOutcome::ok;
};

}  // namespace

void show_catalog_in_use(Program& p, store::LockOutcome outcome) {
  if (store::is_busy(outcome)) {
    console::show_catalog_in_use(p);
    return;
  }
  console::clear_work_area(p);
  if (outcome == store::LockOutcome::journal_read_only) {
    console::write_at(p, 10, 10, "The Catalog holds a change left unfinished, which cannot be");
    console::write_at(p, 10, 11, "rolled back here: its files are read-only.");
    console::write_at(p, 10, 13, "Press any key to continue......");
  } else {
    console::write_at(p, 15, 10, "The Catalog files are read-only here!");
    console::write_at(p, 15, 12, "They can be read, not changed.  Press any key to continue......");
  }
  p.shell.last_key = console::read_key(p);
}

OptionEnd run_menu_option(Program& p, char key) {
  for (const MenuOption& option : k_options) {
    if (option.key != key) continue;
    // A refusal of the check goes straight back to the main screen.
    const CatalogLock lock(p, option.use);
    if (lock.refused()) {
      show_catalog_in_use(p, lock.outcome());
      return OptionEnd::main_screen;
    }
    if (option.need != CatalogNeed::none && !check_catalog_ready(p, option.need == CatalogNeed::has_entries))
      return OptionEnd::main_screen;
    return option.run(p, option);
  }
  return OptionEnd::main_screen;
}

}  // namespace tallivo::shell
