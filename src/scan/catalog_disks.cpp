#include "scan/catalog_disks.h"

#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "console/io_error.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/dos.h"
#include "program.h"
#include "scan/directory_scan.h"
#include "scan/disk_exchange.h"
#include "scan/disk_identity.h"
#include "scan/drive_steps.h"
#include "scan/recatalog.h"

namespace tallivo::scan {

namespace {

// What the already-catalogued question left to do.
enum class Known { walk, another_diskette, stop };

bool catalog_on_diskette_full(const Program& p) {
  return p.settings.entry_count > diskette_catalog_limit &&
         (p.shell.catalog_drive.value == 0 || p.shell.catalog_drive.value == 1);
}

// False when the user answers X.
bool ask_for_diskette(Program& p) {
  console::clear_work_area(p);
  return show_diskette_request(p);
}

// A diskette already in the catalog: re-catalog it (as recatalog_dialog decides), or go back for
// another one.
Known ask_already_catalogued(Program& p) {
  CatalogPass& pass = p.pass;
  // The catalog may have gone since the check before the option.
  if (!catalog::open_existing_catalog(p)) return Known::stop;
  std::int16_t record = 0;
  if (catalog::find_disk(p, disk_key(pass), record)) {
    console::clear_work_area(p);
    console::write_at(p, 10, 10, "A Disk Identified as " + pass.disk.identifier + " Has Already Been Cataloged.");
    console::write_at(p, 10, 13, "       Do You Wish to Re-Catalog this Disk? (Y/N)");
    if (console::read_upper_answer(p) != 'Y') {
      catalog::close_catalog(p);
      return Known::another_diskette;
    }
    recatalog_dialog(p, disk_key(pass), false);
  }
  if (!catalog::close_catalog(p)) {
    // The disk filled while the removal was written: the diskette's entries are all still there.
    console::show_commit_refused(p, p.store.lock.busy);
    return Known::stop;
  }
  return Known::walk;
}

// One diskette asked for, identified and, when it is in the catalog already, dealt with (a
// re-catalog, or another diskette). False when the pass ends before its walk.
bool take_diskette(Program& p) {
  CatalogPass& pass = p.pass;
  for (;;) {
    if (!ask_for_diskette(p)) return false;
    clear_scan_tables(p);
    pass.saved_root = pass.current_path;
    if (change_to(p, pass.current_path) != platform::dos_ok) {
      console::show_drive_not_ready(p);
      return false;
    }
    std::optional<DiskIdentity> identity = identify_disk(p);
    if (!identity) return false;
    take_identity(p, *identity);
    if (needs_disk_swap(p)) prompt_catalog_disk_back(p, when_ready_line);
    change_to_start_or_end(p, "catalog disks: to the catalog");
    const Known known = ask_already_catalogued(p);
    if (known == Known::walk) return true;
    if (known == Known::stop) return false;
  }
}

void show_progress(Program& p) {
  console::clear_work_area(p);
  console::write_at(p, 30, 10, "N o w    F i l i n g !!");
  console::write_at(p, 30, 12, "Directory: " + p.pass.current_path);
}

// The walk over the diskette, listing and filing directory after directory. False when the user
// ended the pass at a diskette prompt.
bool walk_diskette(Program& p) {
  // Each directory is read once for the whole walk: A:\DOS\UTIL is reached without reading the
  // root and DOS again, which costs the size of every parent for each directory below it.
  const platform::DirectoryNamesHeld held(p.machine.dos());
  start_walk(p);
  for (;;) {
    if (needs_disk_swap(p) && !prompt_diskette(p)) return false;
    list_walked_directory(p);
    if (needs_disk_swap(p)) prompt_catalog_disk_back(p, to_continue_line);
    const WalkStep step = file_walked_directory(p);
    if (step == WalkStep::catalog_full) show_catalog_full(p);
    if (step == WalkStep::disk_full) console::show_commit_refused(p, p.store.lock.busy);
    if (step != WalkStep::next_directory) return true;
  }
}

}  // namespace

// An error of the query (-1) counts as almost full.
bool catalog_disk_almost_full(Program& p) {
  std::int32_t free = -1;
  p.machine.dos().free_space(p.shell.catalog_drive_code, free);
  return free < catalog_room_needed;
}

void take_identity(Program& p, const DiskIdentity& identity) { p.pass.disk = identity; }

// A directory that cannot be entered (damaged: a chain that loops, a record that points back at
// a directory above it, a name DOS cannot hold) is left out and counted, and the walk goes on;
// a drive that is not ready or gone still ends the program.
void list_walked_directory(Program& p) {
  const platform::DosError e = change_to(p, p.pass.current_path);
  if (e == platform::dos_not_ready || e == platform::dos_invalid_drive)
    console::io_error_report(p, e, "catalog disks: directory to list");
  if (e == platform::dos_ok) {
    list_directory(p);
    return;
  }
  ++p.pass.directories_unreadable;
  p.pass.listing.count = 0;
  p.pass.listing.empty = true;
}

WalkStep file_walked_directory(Program& p) {
  CatalogPass& pass = p.pass;
  show_progress(p);
  change_to_start_or_end(p, "catalog disks: to the catalog");
  if (!pass.listing.empty) {
    const Filing filing = file_directory(p);
    if (filing == Filing::catalog_full) return WalkStep::catalog_full;
    if (filing == Filing::disk_full) return WalkStep::disk_full;
  }
  std::optional<std::string> next = advance_walk(p);
  if (!next) return WalkStep::diskette_done;
  pass.current_path = p.settings.drive_root() + *next;
  return WalkStep::next_directory;
}

void end_diskette(Program& p) {
  change_to_or_end(p, p.pass.saved_root, "catalog disks: back to the diskette's root");
  change_to_start_or_end(p, "catalog disks: back to the start directory");
  catalog::count_entries(p);
}

void catalog_disks(Program& p) {
  CatalogPass& pass = p.pass;
  pass.current_path = p.settings.drive_root();
  if (catalog_on_diskette_full(p)) {
    show_catalog_full(p);
    return;
  }
  if (catalog_disk_almost_full(p)) {
    console::show_commit_refused(p, p.store.lock.busy);
    return;
  }
  if (!take_diskette(p) || !walk_diskette(p)) {
    return_catalog_disk(p);
    return;
  }
  end_diskette(p);
}

}  // namespace tallivo::scan
