#include "scan/catalog_disks.h"

#include <optional>
#include <string>

#include "console/io_error.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/dos/dos.h"
#include "scan/companion_rows.h"
#include "scan/directory_scan.h"
#include "scan/disk_exchange.h"
#include "scan/disk_identity.h"
#include "scan/diskette_pass.h"
#include "scan/drive_steps.h"
#include "scan/recatalog.h"
#include "scan/scan_context.h"
#include "store/span.h"

namespace tallivo::scan {

namespace {

bool catalog_on_diskette_full(const Context& p) {
  return p.settings.entry_count > diskette_catalog_limit &&
         (p.shell.catalog_drive.value == 0 || p.shell.catalog_drive.value == 1);
}

// False when the user answers X.
bool ask_for_diskette(Context& p) {
  console::clear_work_area(p);
  return show_diskette_request(p);
}

// Option 2's side of the pass, answered through its screens: the message for a diskette with no
// identifier, the re-catalog question, the progress screen, the messages of a walk that stops
// and, in a drive shared with the catalog disk, the exchanges around every directory.
class MenuDriver final : public PassDriver {
 public:
  // The "no identifier" message and its key wait when there is none.
  std::optional<DiskIdentity> identify(Context& p) override { return identify_disk(p); }
  // A diskette already in the catalog: re-catalog it (as recatalog_dialog decides), or go back
  // for another one.
  Answer settle(Context& p, std::optional<std::int16_t> filed_at) override {
    if (!filed_at) return Answer::go_on;
    const CatalogPass& pass = p.pass;
    console::clear_work_area(p);
    console::write_at(p, 10, 10, "A Disk Identified as " + pass.disk.identifier + " Has Already Been Cataloged.");
    console::write_at(p, 10, 13, "       Do You Wish to Re-Catalog this Disk? (Y/N)");
    if (console::read_upper_answer(p) != 'Y') return Answer::declined;
    recatalog_dialog(p, disk_key(pass), false);
    removed = !pass.new_files_only;
    return Answer::go_on;
  }
  bool removed = false;  // a re-catalog of the entire disk removed its entries
  bool before_listing(Context& p) override { return !needs_disk_swap(p) || prompt_diskette(p); }
  void listed(Context& p) override {
    if (needs_disk_swap(p)) prompt_catalog_disk_back(p, to_continue_line);
  }
  void filing(Context& p, const std::string& path) override {
    console::clear_work_area(p);
    console::write_at(p, 30, 10, "N o w    F i l i n g !!");
    console::write_at(p, 30, 12, "Directory: " + path);
  }
  void catalog_full(Context& p) override { show_catalog_full(p); }
  void disk_full(Context& p) override { console::show_commit_refused(p, p.store.lock.busy); }
};

// One diskette asked for, identified and, when it is in the catalog already, dealt with (a
// re-catalog, or another diskette). False when the pass ends before its walk. From the moment
// a diskette is in, names holds the names of every medium's folders for the rest of its pass.
bool take_diskette(Context& p, MenuDriver& driver, std::optional<platform::DirectoryNamesHeld>& names) {
  for (;;) {
    names.reset();
    if (!ask_for_diskette(p)) return false;
    names.emplace(p.machine.dos());
    const Identification identification = identify_diskette(p, driver);
    if (identification == Identification::not_ready) console::show_drive_not_ready(p);
    if (identification != Identification::identified) return false;
    if (needs_disk_swap(p)) prompt_catalog_disk_back(p, when_ready_line);
    change_to_start_or_end(p, "catalog disks: to the catalog");
    // The catalog may have gone since the check before the option.
    driver.removed = false;
    const Settled settled = settle_diskette(p, driver);
    if (settled == Settled::walk) {
      // The removal is committed: the diskette's rows go after it, before it is walked anew.
      std::string problem;
      if (driver.removed) drop_companion_rows(p, disk_key(p.pass), problem);
      return true;
    }
    if (settled == Settled::not_closed) console::show_commit_refused(p, p.store.lock.busy);
    if (settled != Settled::declined) return false;
  }
}

}  // namespace

// An error of the query (-1) counts as almost full.
bool catalog_disk_almost_full(Context& p) {
  std::int32_t free = -1;
  p.machine.dos().free_space(p.shell.catalog_drive_code, free);
  return free < catalog_room_needed;
}

void take_identity(Context& p, const DiskIdentity& identity) { p.pass.disk = identity; }

void catalog_disks(Context& p) {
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
  MenuDriver driver;
  // The catalog's folder and the diskette's are read once for all the opening, filing and
  // committing of the pass, not once for each (the catalog may share a folder of many files).
  std::optional<platform::DirectoryNamesHeld> names;
  if (!take_diskette(p, driver, names)) {
    return_catalog_disk(p);
    return;
  }
  // Each directory's entries are committed as it is filed, each commit through the one journal
  // file kept until the walk is over. Not when the catalog lies on the drive walked: a file
  // there while the walk lists its folder would be filed as the diskette's.
  if (p.settings.drive_number() != p.shell.catalog_drive) store::keep_journal_file(p.store);
  const PassEnd end = walk_and_file_diskette(p, driver);
  store::drop_kept_journal(p.store);
  if (end == PassEnd::ended_by_driver) return_catalog_disk(p);
  // The rows of what was walked follow, marked complete only when the walk went over the whole
  // medium.
  write_companion_rows(p, end == PassEnd::diskette_done);
}

}  // namespace tallivo::scan
