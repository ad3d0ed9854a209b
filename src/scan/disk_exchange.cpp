#include "scan/disk_exchange.h"

#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/volumes/volume.h"
#include "scan/disk_identity.h"
#include "scan/drive_steps.h"
#include "scan/scan_context.h"

namespace tallivo::scan {

namespace {

constexpr platform::DriveNumber k_drive_c{2}, k_drive_d{3};

// Unless an error line is to stay, the prompt starts on a clear work area; either way the flag
// is used up.
void start_prompt(Context& p) {
  if (!p.pass.repeat_prompt) console::clear_work_area(p);
  p.pass.repeat_prompt = false;
}

// The diskette put back shows the identifier found at its first identification. It is looked
// for in the drive's root, where the first identification looked (the start directory itself
// when the catalog lies in the root of the shared drive).
bool expected_diskette_back(Context& p) {
  if (change_to(p, p.settings.drive_root()) != platform::dos_ok) return false;
  std::optional<DiskIdentity> identity = identify_disk(p);
  if (!identity || identity->identifier != p.pass.disk.identifier) return false;
  p.pass.disk = *identity;  // its free space as it is now
  return true;
}

}  // namespace

bool needs_disk_swap(const Context& p) {
  const platform::DriveNumber drive = p.settings.drive_number();
  return drive == p.shell.catalog_drive && drive != k_drive_c && drive != k_drive_d;
}

void show_catalog_disk_request(Context& p, std::string_view second_line) {
  console::write_at(p, 21, 10, "PLACE CATALOG PROGRAM DISK IN DRIVE " + p.settings.drive_letter());
  console::write_at(p, 20, 15, second_line);
  p.shell.last_key = console::read_whole_key(p);
}

bool catalog_disk_present(Context& p) {
  if (change_to_start(p) != platform::dos_ok) return false;  // the other diskette is in
  platform::FindData dta;
  return p.machine.dos().find_first(p.settings.data_file_name(), platform::attr_read_only, dta) == platform::dos_ok;
}

void show_catalog_disk_missing(Context& p) {
  console::write_at(p, 20, 6, "You must put the CATALOG disk in drive " + p.settings.drive_letter());
  p.pass.repeat_prompt = true;
}

void prompt_catalog_disk_back(Context& p, std::string_view second_line) {
  for (;;) {
    start_prompt(p);
    show_catalog_disk_request(p, second_line);
    if (catalog_disk_present(p)) return;
    show_catalog_disk_missing(p);
  }
}

bool show_diskette_request(Context& p) {
  console::write_at(p, 23, 10, "PLACE DISK TO CATALOG IN DRIVE " + p.settings.drive_letter());
  console::write_at(p, 20, 15, "Press <ENTER> to Continue,  <X> to Abort");
  p.shell.last_key = console::read_whole_key(p);
  return console::upper_char(static_cast<char>(p.shell.last_key)) != 'X';
}

bool prompt_diskette(Context& p) {
  for (;;) {
    start_prompt(p);
    if (p.pass.walk.depth > 0) console::write_at(p, 20, 7, "Now ready to catalog remaining directories!          ");
    if (!show_diskette_request(p)) return false;
    console::write_at(p, 20, 6, std::string(53, ' '));
    if (expected_diskette_back(p)) return true;
    console::clear_work_area(p);
    console::write_at(p, 20, 6, "You must put the disk to catalog in drive " + p.settings.drive_letter());
    p.pass.repeat_prompt = true;
  }
}

void return_catalog_disk(Context& p) {
  if (needs_disk_swap(p) && change_to_start(p) != platform::dos_ok) prompt_catalog_disk_back(p, when_ready_line);
}

}  // namespace tallivo::scan
