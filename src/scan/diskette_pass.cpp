#include "scan/diskette_pass.h"

#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "console/io_error.h"
#include "platform/dos/dos.h"
#include "scan/catalog_disks.h"
#include "scan/catalog_pass.h"
#include "scan/companion_rows.h"
#include "scan/directory_scan.h"
#include "scan/disk_exchange.h"
#include "scan/disk_identity.h"
#include "scan/drive_steps.h"
#include "scan/pass_state.h"
#include "scan/scan_context.h"

namespace tallivo::scan {

namespace {

// A directory that cannot be entered (damaged: a chain that loops, a record that points back at
// a directory above it, a name DOS cannot hold) is left out and counted, and the walk goes on;
// a drive that is not ready or gone still ends the program.
void list_walked_directory(Context& p) {
  const platform::DosError e = change_to(p, p.pass.current_path);
  if (e == platform::dos_not_ready || e == platform::dos_invalid_drive)
    console::io_error_report(p, e, "catalog disks: directory to list");
  if (e == platform::dos_ok) {
    list_directory(p);
    return;
  }
  ++p.pass.left_out.directories_unreadable;
  p.pass.listing.count = 0;
  p.pass.listing.empty = true;
}

// From the start directory: the listing filed, the walk moved on to the next directory. None
// while the walk goes on.
std::optional<PassEnd> file_walked_directory(Context& p) {
  CatalogPass& pass = p.pass;
  change_to_start_or_end(p, "catalog disks: to the catalog");
  if (!pass.listing.empty) {
    const Filing filing = file_directory(p);
    if (filing == Filing::catalog_full) return PassEnd::catalog_full;
    if (filing == Filing::disk_full) return PassEnd::disk_full;
  }
  std::optional<std::string> next = advance_walk(p);
  if (!next) return PassEnd::diskette_done;
  pass.current_path = p.settings.drive_root() + *next;
  return std::nullopt;
}

PassEnd walk_directories(Context& p, PassDriver& driver) {
  // Each directory is read once for the whole walk: A:\DOS\UTIL is reached without reading the
  // root and DOS again, which costs the size of every parent for each directory below it.
  const platform::DirectoryNamesHeld held(p.machine.dos());
  start_walk(p);
  for (;;) {
    if (!driver.before_listing(p)) return PassEnd::ended_by_driver;
    list_walked_directory(p);
    driver.listed(p);
    driver.filing(p, p.pass.current_path);
    const std::optional<PassEnd> end = file_walked_directory(p);
    driver.filed(p);
    if (end == PassEnd::catalog_full) driver.catalog_full(p);
    if (end == PassEnd::disk_full) driver.disk_full(p);
    if (end) return *end;
  }
}

}  // namespace

std::optional<DiskIdentity> PassDriver::identify(Context& p) { return read_disk_identity(p); }

Identification identify_diskette(Context& p, PassDriver& driver) {
  CatalogPass& pass = p.pass;
  clear_scan_tables(p);
  pass.saved_root = pass.current_path;
  if (change_to(p, pass.current_path) != platform::dos_ok) return Identification::not_ready;
  const std::optional<DiskIdentity> identity = driver.identify(p);
  if (!identity) return Identification::none;
  take_identity(p, *identity);
  begin_companion_rows(p);
  return Identification::identified;
}

Settled settle_diskette(Context& p, PassDriver& driver) {
  if (!catalog::open_existing_catalog(p)) return Settled::catalog_gone;
  std::int16_t record = 0;
  const bool known = catalog::find_disk(p, disk_key(p.pass), record);
  // A diskette the catalog does not hold has no records yet; of one it holds, what the
  // driver's re-catalog leaves is known only where its removal read them.
  if (known)
    p.pass.companion.records.reset();
  else
    p.pass.companion.records.emplace();
  const PassDriver::Answer answer = driver.settle(p, known ? std::optional<std::int16_t>(record) : std::nullopt);
  if (answer == PassDriver::Answer::refused) return Settled::refused;
  if (answer == PassDriver::Answer::declined) {
    catalog::close_catalog(p);
    return Settled::declined;
  }
  if (!catalog::close_catalog(p)) return Settled::not_closed;
  return Settled::walk;
}

PassEnd walk_and_file_diskette(Context& p, PassDriver& driver) {
  const PassEnd end = walk_directories(p, driver);
  driver.walked(p, p.pass.left_out);
  if (end == PassEnd::ended_by_driver) return end;
  // The trees past a level's 300 directories, while the diskette is still in its drive; in a
  // drive it shares with the catalog disk it is not, and the record stays short of them.
  if (needs_disk_swap(p))
    p.pass.companion.cut_short = p.pass.companion.cut_short || !p.pass.companion.pending.empty();
  else
    record_pending_trees(p);
  change_to_or_end(p, p.pass.saved_root, "catalog disks: back to the diskette's root");
  change_to_start_or_end(p, "catalog disks: back to the start directory");
  catalog::count_entries(p);
  return end;
}

}  // namespace tallivo::scan
