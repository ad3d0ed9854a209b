#include "shell/catalog_selection.h"

#include "catalog/catalog.h"
#include "catalog/companion.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/volume.h"
#include "program.h"
#include "scan/drive_steps.h"
#include "scan/pass_state.h"
#include "shell/main_screen.h"
#include "shell/options.h"
#include "shell/options_bar.h"
#include "store/journal.h"

namespace tallivo::shell {

using catalog::catalog_sharing_indexes;
using catalog::index_files_present;

namespace {

constexpr const char* k_data_extension = ".DAT";
constexpr int k_list_top = 10, k_list_bottom = 17;
constexpr int k_first_column = 20, k_second_column = 40;

// The *.DAT files of the start directory, in two columns of 8 rows; names past the sixteenth
// overwrite the second column from its top.
void list_catalogs(Program& p) {
  platform::TextConsole& con = p.machine.console();
  platform::Dos& dos = p.machine.dos();
  platform::FindData dta;
  int column = k_first_column, row = k_list_top;
  for (platform::DosError e = dos.find_first("*.DAT", platform::attr_read_only, dta); e == platform::dos_ok;
       e = dos.find_next(dta)) {
    const std::string& name = dta.found.name;
    console::write_at(p, column, row, name.substr(0, name.find('.')) + std::string(19, ' '));
    con.write_line();
    if (++row > k_list_bottom) {
      row = k_list_top;
      column = k_second_column;
    }
  }
}

// A refused name: the reason on row 17, the typed name blanked from row 19.
void refuse_name(Program& p, std::string_view reason) {
  platform::TextConsole& con = p.machine.console();
  con.goto_xy(19, 17);
  con.clear_eol();
  con.write_text(reason);
  con.goto_xy(20, 19);
  con.clear_eol();
}

// Whether the catalog of that name is missing or its data file reads as a catalog's.
bool readable_as_catalog(Program& p, const std::string& upper_name) {
  return catalog::look_at_data_file(p, upper_name + k_data_extension).state != catalog::DataFileState::not_a_catalog;
}

// The name typed, upper-cased, asked again while it is too long or unsafe or while its data
// file is there but is not a catalog's (nothing is opened then); "" keeps the selection.
std::string read_catalog_name(Program& p) {
  for (;;) {
    console::write_at(p, 20, 19, "Enter Name of Catalog to Use: ");
    // The catalog's name is a DOS file name, as wide as an entry's file name.
    const std::string name = console::read_line(p, catalog::file_name_capacity);
    if (name.size() > catalog_name_limit) {
      refuse_name(p, "Catalog Name MUST be 8 Characters or Less");
    } else if (name.size() < 2) {
      return {};
    } else if (!platform::is_dos_name_text(name)) {
      refuse_name(p, "Catalog Name MUST be letters, digits or $%'-_@~`!(){}^#&");
    } else if (const std::string upper = console::upper_case(name); !readable_as_catalog(p, upper)) {
      refuse_name(p, upper + " is not a catalog");
    } else {
      return upper;
    }
  }
}

// The working catalog's index files are also those of the catalog other: the message, then a
// key wait. heading says what follows from it for the option that asks.
void show_shared_indexes(Program& p, const std::string& other, std::string_view heading) {
  const Settings& s = p.settings;
  console::clear_work_area(p);
  console::write_at(p, 10, 10, std::string(heading));
  console::write_at(p, 10, 12, "Its index files, " + s.volume_index_name() + " and " + s.name_index_name() + ",");
  console::write_at(p, 10, 13, "are also those of the catalog " + other + ", whose entries rely on them.");
  console::write_at(p, 10, 15, "Use a name that differs from " + other + " before its last character.");
  console::write_at(p, 28, 17, "Press any key to continue");
  p.shell.last_key = console::read_whole_raw_key(p);
}

void show_not_initialized(Program& p) {
  console::clear_work_area(p);
  console::write_at(p, 18, 10, "You have not initialized the Catalog files!");
  console::write_at(p, 18, 13, "   Please use choice # 1 to initialize.");
  console::write_at(p, 18, 16, "       Press Any Key to Continue");
  p.shell.last_key = console::read_whole_raw_key(p);
  console::clear_work_area(p);
}

void show_empty(Program& p) {
  console::clear_work_area(p);
  console::write_at(p, 27, 10, "The Catalog files are empty");
  console::write_at(p, 28, 12, "Press any key to continue");
  p.shell.last_key = console::read_whole_raw_key(p);
}

bool is_yes(std::uint8_t key) { return key == 'Y' || key == 'y'; }

}  // namespace

bool tell_set_aside_journals(Program& p) {
  std::vector<store::SetAsideJournal>& journals = p.store.set_aside_journals;
  if (journals.empty()) return false;
  for (const store::SetAsideJournal& j : journals) {
    console::clear_work_area(p);
    console::write_at(p, 10, 10, "The journal " + j.journal + ", left by a change that did not finish,");
    console::write_at(p, 10, 11, std::string("was not applied: ") + store::journal_fault_text(j.why) + ".");
    console::write_at(p, 10, 12, "It was set aside as " + j.aside + "; the catalog is used as it stands.");
    console::write_at(p, 28, 17, "Press any key to continue");
    p.shell.last_key = console::read_whole_raw_key(p);
  }
  journals.clear();
  console::clear_work_area(p);
  return true;
}

void select_catalog(Program& p) {
  console::clear_work_area(p);
  console::write_at(p, 10, 8, "Existing Catalogs are: ");
  scan::change_to_start_or_end(p, "select catalog: start directory");
  list_catalogs(p);
  const std::string name = read_catalog_name(p);
  if (name.empty()) return;
  set_catalog_names(p.settings, name);
  if (const std::string other = catalog_sharing_indexes(p); !other.empty())
    show_shared_indexes(p, other, "Warning: catalog " + name + " shares its index files.");
  p.settings.entry_count = 0;  // a catalog not made yet has no entries
  catalog::count_entries(p);
}

OptionEnd initialize_catalog(Program& p) {
  platform::TextConsole& con = p.machine.console();
  console::clear_work_area(p);
  console::write_at(p, 8, 10, "Do you want to reinitialize the Catalog File (Y/N) ");
  p.shell.last_key = console::read_key(p);
  con.write_char(p.shell.last_key);
  if (!is_yes(p.shell.last_key)) return OptionEnd::back_to_start;
  // Making the files anew would empty index files that another catalog's entries rely on.
  if (index_files_present(p)) {
    if (const std::string other = catalog_sharing_indexes(p); !other.empty()) {
      const std::string name = catalog_name(p.settings);
      show_shared_indexes(p, other, "Catalog " + name + " cannot be initialized; nothing was changed.");
      return OptionEnd::main_screen;
    }
  }
  // A catalog that was not there when the option began: the folder is held while it is made (of
  // two programs making it at once, one makes it; the other finds it made and asks).
  if (p.store.lock.handle == 0) {
    if (const store::LockOutcome locked = catalog::lock_new_catalog(p); locked != store::LockOutcome::ok) {
      show_catalog_in_use(p, locked);
      return OptionEnd::main_screen;
    }
  }
  if (catalog::open_existing_catalog(p)) {
    console::clear_work_area(p);
    console::write_at(p, 10, 10, catalog_name(p.settings) + " ALREADY EXITS .......");
    con.write_line();
    console::write_at(p, 10, 13, "DO YOU WANT TO RE-INITIALIZE THIS CATALOG FILE (Y/N): ");
    p.shell.last_key = console::read_answer(p);
    catalog::close_catalog(p);
    if (!is_yes(p.shell.last_key)) return OptionEnd::main_screen;
  }
  scan::clear_scan_tables(p);
  if (!catalog::create_catalog(p)) {
    // The disk filled: the catalog is as it was before the option (or still not made).
    console::show_commit_refused(p, p.store.lock.busy);
    catalog::count_entries(p);
    return OptionEnd::back_to_start;
  }
  catalog::empty_companion(p);
  p.settings.entry_count = 0;
  return OptionEnd::back_to_start;
}

bool check_catalog_ready(Program& p, bool needs_entries) {
  if (!catalog::open_existing_catalog(p)) {
    show_not_initialized(p);
    return false;
  }
  p.settings.entry_count = store::used_record_count(p.catalog.data_file);
  catalog::close_catalog(p);
  if (p.settings.entry_count == 0 && needs_entries) {
    show_empty(p);
    return false;
  }
  return true;
}

}  // namespace tallivo::shell
