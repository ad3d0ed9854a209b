#include "scan/recatalog.h"

#include <algorithm>
#include <span>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_entry.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "scan/companion_rows.h"
#include "scan/directory_scan.h"
#include "scan/disk_identity.h"
#include "scan/scan_context.h"

namespace tallivo::scan {

namespace {

void show_working(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 34, 12, "Working.....");
}

// "R" or "N", asked on row 17 until it is one of them; the question is redrawn in place.
char ask_recatalog_choice(Context& p) {
  platform::TextConsole& con = p.machine.console();
  for (;;) {
    console::write_at(p, 25, 17, "Your Choice (R,N):    ");
    con.write_char(console::key_backspace);
    con.write_char(console::key_backspace);
    const char answer = console::read_upper_answer(p);
    if (answer == 'R' || answer == 'N') return answer;
  }
}

// The new-files-only choice: the volume key's record is where a moved key's entry lies.
void choose_new_files_only(Context& p, const std::string& disk_key) {
  std::string key = disk_key;
  std::int16_t record = 0;
  store::reset_index(p.catalog.volume_index);
  store::search_key(p.store, p.catalog.volume_index, record, key);
  p.pass.volume_key_record = record;
  p.pass.new_files_only = true;
}

void forget_recatalog_modes(Context& p) {
  p.pass.new_files_only = false;
  p.pass.move_volume_key = false;
  p.pass.listing.filed_states.fill(filed_file);
}

}  // namespace

void recatalog_disk(Context& p, const std::string& disk_key, Recatalog choice) {
  forget_recatalog_modes(p);
  if (choice == Recatalog::new_files_only)
    choose_new_files_only(p, disk_key);
  else
    remove_disk_entries(p, disk_key);
}

void recatalog_dialog(Context& p, const std::string& disk_key, bool uncatalog) {
  forget_recatalog_modes(p);
  if (uncatalog) {
    remove_disk_entries(p, disk_key);
    return;
  }
  console::clear_work_area(p);
  console::write_at(p, 20, 10, "Do you wish to: ");
  console::write_at(p, 25, 12, "<R>ecatalog Entire Disk");
  console::write_at(p, 25, 14, "<N>ew Files Only");
  if (ask_recatalog_choice(p) == 'N') {
    choose_new_files_only(p, disk_key);
    return;
  }
  show_working(p);
  remove_disk_entries(p, disk_key);
}

// The data file is read whole at once; deleting a record changes no other record read. The
// same bytes fill the indexes anew, each deleted record as the store now gives it; what is
// left of the diskette (entries whose identifier differs only in trailing blanks) is noted as
// its known records.
void remove_disk_entries(Context& p, const std::string& disk_key) {
  std::vector<std::uint8_t> bytes;
  store::read_every_record(p.store, p.catalog.data_file, bytes);
  const std::string disk_id = catalog::companion_disk_id(disk_key);
  std::vector<std::int16_t> removed, left;
  const std::span<std::uint8_t> records(bytes);
  for (std::int32_t r = 1; r < store::record_count(p.catalog.data_file); ++r) {
    const std::span<const std::uint8_t> record =
        records.subspan(static_cast<std::size_t>(r) * catalog::slot_bytes, catalog::slot_bytes);
    // An entry filed under disk_key is of the diskette: the identifier field alone says most
    // entries are not.
    if (catalog::entry_status(record) != catalog::status_live || !of_disk(record, disk_id)) continue;
    const auto n = static_cast<std::int16_t>(r);
    if (catalog::decode_entry(record).disk_id == disk_key) {
      store::delete_record(p.store, p.catalog.data_file, n);
      removed.push_back(n);
    } else if (catalog::is_live_record(record)) {
      left.push_back(n);
    }
  }
  for (const std::int16_t n : removed) {
    const std::span<const std::uint8_t> now = store::view_record(p.store, p.catalog.data_file, n);
    std::copy(now.begin(), now.end(), records.subspan(static_cast<std::size_t>(n) * catalog::slot_bytes).begin());
  }
  catalog::rebuild_indexes(p, records);
  p.pass.companion.records = std::move(left);
}

void uncatalog_disk(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 20, 16, "Enter QUIT for Disk Identifier to Abort");
  console::write_at(p, 10, 10, "Which Disk would you  like to UN-catalog: ");
  const std::string identifier = console::upper_case(console::read_line(
      p, catalog::disk_id_capacity, {catalog::disk_identifiers_title, [&p] { return catalog::disk_identifiers(p); }}));
  if (identifier == "QUIT") return;
  const std::string disk_key = make_disk_key(identifier);
  catalog::open_catalog(p);
  std::int16_t record = 0;
  if (!catalog::find_disk(p, disk_key, record)) {
    console::show_disk_not_in_catalog(p, identifier);
    catalog::close_catalog(p);
    return;
  }
  show_working(p);
  std::string problem;
  if (!uncatalog_found_disk(p, disk_key, problem))
    console::show_commit_refused(p, p.store.lock.busy);  // the diskette stays
  catalog::count_entries(p);
}

bool uncatalog_found_disk(Context& p, const std::string& disk_key, std::string& problem) {
  problem.clear();
  p.pass.uncatalog_mode = true;
  recatalog_dialog(p, disk_key, true);
  p.pass.uncatalog_mode = false;
  if (!catalog::close_catalog(p)) return false;
  // The seed's removal is committed: the rows beside it go after it.
  drop_companion_rows(p, disk_key, problem);
  return true;
}

}  // namespace tallivo::scan
