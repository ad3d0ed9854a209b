#include "scan/create_disk_id.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/volume.h"
#include "scan/catalog_pass.h"
#include "scan/disk_exchange.h"
#include "scan/drive_steps.h"
#include "scan/scan_context.h"

namespace tallivo::scan {

namespace {

constexpr std::uint8_t k_every_attribute = 0x3F;  // a marker file is found whatever its attributes
constexpr std::size_t k_label_typed_capacity = 15;
constexpr std::string_view k_code_prompt = "Enter three character code for disk ID: ";
constexpr std::string_view k_label_prompt = "Enter desired Volume Label (up to 11 characters): ";

// In a shared drive the start directory may lie on the diskette that is out: not reaching it
// there is no error, the catalog-disk prompt deals with it.
void back_to_start(Context& p) {
  if (needs_disk_swap(p))
    change_to_start(p);
  else
    change_to_start_or_end(p, "create disk id: to the start directory");
}

// A writer that stops before its catalog-disk prompt may leave the diskette being labelled in
// a shared drive: when the start directory cannot be reached, the catalog disk is asked for, so
// the menu finds it again.
void leave_writer(Context& p) {
  if (needs_disk_swap(p) && change_to_start(p) != platform::dos_ok) prompt_catalog_disk(p);
}

// The catalog-disk prompt that ends a writer starts on a cleared work area in a shared drive.
void finish_writer(Context& p) {
  if (needs_disk_swap(p)) p.pass.repeat_prompt = true;
  prompt_catalog_disk(p);
}

bool reach_diskette_root(Context& p) {
  if (change_to(p, p.settings.drive_root()) == platform::dos_ok) return true;
  console::show_drive_not_ready(p);
  return false;
}

// "The disk in drive X has ...", and whether the user answers Y to changing it.
bool confirm_change(Context& p, const std::string& what) {
  console::clear_work_area(p);
  console::write_at(p, 10, 10, "The disk in drive " + p.settings.drive_letter() + what);
  console::write_at(p, 15, 14, "Are you sure you want to change it (Y/N): ");
  return console::read_upper_answer(p) == 'Y';
}

// --- The marker file -------------------------------------------------------------------------

// The first DSKID file of the current directory, hidden and system ones too. A volume label or
// a directory whose name begins with DSKID is no marker file and is passed over.
bool find_marker_file(Context& p, std::string& name) {
  platform::Dos& dos = p.machine.dos();
  platform::FindData dta;
  for (platform::DosError e = dos.find_first(std::string(platform::disk_marker_pattern), k_every_attribute, dta);
       e == platform::dos_ok; e = dos.find_next(dta)) {
    if (dta.found.attr & (platform::attr_volume_label | platform::attr_directory)) continue;
    name = dta.found.name;
    return true;
  }
  return false;
}

void show_marker_help(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 20, 7, "For DOS versions less than 3.0 you must");
  console::write_at(p, 20, 9, "use a file of the form DSKIDxxx as your");
  console::write_at(p, 20, 11, "disk identifier, where xxx is any combination");
  console::write_at(p, 20, 13, "of three characters or numbers.  This may also");
  console::write_at(p, 18, 15, "be used as an identifier for DOS 3.xx if you choose.");
  console::write_at(p, 15, 21, "Press <Enter> with no entry to Exit with no file written");
}

// The code typed, asked again after one that no file name could hold. False for ENTER alone.
bool ask_code(Context& p, std::string& code) {
  show_marker_help(p);
  for (;;) {
    console::write_at(p, 10, 18, std::string(k_code_prompt.size() + platform::disk_marker_code_width, ' '));
    console::write_at(p, 10, 18, k_code_prompt);
    code = console::read_line(p, platform::disk_marker_code_width);
    if (code.empty()) return false;
    // Only characters a file name may hold: a separator, a wildcard or a dot would make the
    // path name another file or another directory.
    if (platform::is_dos_name_text(code)) return true;
    console::error_beep(p);
    console::write_at(p, 10, 19, "Letters, digits and $%'-_@~`!(){}^#& only, please.");
  }
}

std::string on_diskette(const Context& p, std::string_view name) {
  return p.settings.drive_letter().substr(0, 1) + ":\\" + std::string(name);
}

// A new marker file, or the existing one renamed (its attributes and contents kept); renaming
// it to its own name changes nothing.
platform::DosError write_marker(Context& p, const std::string& existing, const std::string& code) {
  platform::Dos& dos = p.machine.dos();
  const std::string name = std::string(platform::disk_marker_prefix) + console::upper_case(code);
  if (!existing.empty()) {
    if (existing == name) return platform::dos_ok;
    return dos.rename_file(on_diskette(p, existing), on_diskette(p, name));
  }
  platform::FileHandle handle = 0;
  platform::DosError e = dos.create_file(on_diskette(p, name), handle);
  if (e == platform::dos_ok) e = dos.close_file(handle);
  return e;
}

// --- The volume label ------------------------------------------------------------------------

void show_label_request(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 5, 10, "This will add/change Volume Label on your Disk in drive " + p.settings.drive_letter());
  console::write_at(p, 5, 16, "Press <Enter> with no entry to Exit without modifying Volume Name");
  console::write_at(p, 5, 12, k_label_prompt);
}

// A medium nothing can be written to is said so before anything is typed for it (the label or
// code would only meet "not ready" afterwards).
bool refuse_read_only(Context& p, std::string_view what) {
  if (!p.machine.dos().write_protected(p.settings.drive_code())) return false;
  console::clear_work_area(p);
  console::write_at(
      p, 10, 10, "Disk " + p.settings.drive_letter().substr(0, 1) + " is read-only (a disc, or an image that cannot");
  console::write_at(p, 10, 11, "be written): it cannot take " + std::string(what) + ".");
  console::write_at(p, 15, 14, "Press <ENTER> to continue.......");
  p.shell.last_key = console::read_whole_raw_key(p);
  console::clear_work_area(p);
  return true;
}

}  // namespace

void create_disk_id(Context& p) {
  for (;;) {
    console::clear_work_area(p);
    char choice = 'D';
    if (dos_version(p) >= 3.0) {
      console::write_at(p, 15, 10, "For DOS 3.x, you may use DSKIDxxx files or Volume Names");
      console::write_at(p, 15, 12, "to identify your disks.  DSKIDxxx files are zero (0) K");
      console::write_at(p, 20, 14, "files which use NO disk space.");
      console::write_at(p, 10, 16, "Select  <D>SKIDxxx files, <V>olume name, <Q>uit (D,V, or Q): ");
      choice = console::read_upper_answer(p);
    }
    if (choice != 'D' && choice != 'V' && choice != 'Q') continue;  // the question again
    console::clear_work_area(p);
    if (choice == 'Q') {
      change_to_start_or_end(p, "create disk id: to the start directory");
      return;
    }
    if (choice == 'D') write_dskid_file(p);
    if (choice == 'V') write_volume_label(p);
    console::clear_work_area(p);
    return;
  }
}

void write_dskid_file(Context& p) {
  if (!prompt_disk_to_label(p) || !reach_diskette_root(p)) return leave_writer(p);
  if (refuse_read_only(p, "a DSKID file")) return leave_writer(p);
  std::string existing;
  if (find_marker_file(p, existing)) {
    if (!confirm_change(p, " has a Disk ID file: " + existing)) return finish_writer(p);
    back_to_start(p);
  }
  std::string code;
  if (!ask_code(p, code)) return leave_writer(p);
  if (write_marker(p, existing, code) != platform::dos_ok) console::show_drive_not_ready(p);
  finish_writer(p);
}

void write_volume_label(Context& p) {
  if (!prompt_disk_to_label(p) || !reach_diskette_root(p)) return leave_writer(p);
  if (refuse_read_only(p, "a Volume Label")) return leave_writer(p);
  platform::Dos& dos = p.machine.dos();
  std::string existing;
  const platform::DosError search = dos.fcb_search_label(p.settings.drive_code(), existing);
  if (search != platform::dos_ok && search != platform::dos_no_more_files) {
    console::show_drive_not_ready(p);
    return leave_writer(p);
  }
  const bool rename = search == platform::dos_ok;
  if (rename && !confirm_change(p, " has a volume label: " + existing)) return finish_writer(p);
  show_label_request(p);
  const std::string typed = console::read_line(p, k_label_typed_capacity);
  if (typed.empty()) return leave_writer(p);
  const std::string label = console::pad_text(typed, platform::dos_label_width);  // letter case kept
  const platform::DosError e = rename ? dos.fcb_rename_label(p.settings.drive_code(), label)
                                      : dos.fcb_create_label(p.settings.drive_code(), label);
  if (e != platform::dos_ok) console::show_drive_not_ready(p);
  finish_writer(p);
}

void prompt_catalog_disk(Context& p) {
  // Nothing to exchange: a catalog not made yet (option 6 runs before one is) is no reason to
  // ask for anything.
  if (!needs_disk_swap(p)) {
    change_to_start_or_end(p, "create disk id: to the catalog");
    return;
  }
  for (;;) {
    if (p.pass.repeat_prompt) console::clear_work_area(p);
    p.pass.repeat_prompt = false;
    show_catalog_disk_request(p, when_ready_line);
    console::clear_work_area(p);
    if (catalog_disk_present(p)) return;
    // X gives up waiting once the start directory can be reached, catalog or not.
    if (console::upper_char(static_cast<char>(p.shell.last_key)) == 'X' && change_to_start(p) == platform::dos_ok)
      return;
    show_catalog_disk_missing(p);
  }
}

bool prompt_disk_to_label(Context& p) {
  if (!needs_disk_swap(p)) return true;
  console::clear_work_area(p);
  console::write_at(p, 21, 10, "PLACE DISK TO ADD LABEL TO IN DRIVE " + p.settings.drive_letter());
  console::write_at(p, 20, 15, "Press <ENTER> When Ready,  <X> To Abort");
  p.shell.last_key = console::read_whole_key(p);
  console::clear_work_area(p);
  return console::upper_char(static_cast<char>(p.shell.last_key)) != 'X';
}

}  // namespace tallivo::scan
