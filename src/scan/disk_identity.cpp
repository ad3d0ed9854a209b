#include "scan/disk_identity.h"

#include "catalog/catalog_entry.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/volume.h"
#include "scan/disk_exchange.h"
#include "scan/drive_steps.h"
#include "scan/scan_context.h"

namespace tallivo::scan {

namespace {

constexpr std::string_view k_label_pattern = "????????.???";
constexpr std::size_t k_split_dot_at = platform::dos_name_width;  // "ABCDEFGH.IJK": the ninth character

// The name of the first entry of pattern that the mask finds in the current directory.
bool find_name(Context& p, std::string_view pattern, std::uint8_t mask, std::string& name) {
  platform::FindData dta;
  if (p.machine.dos().find_first(std::string(pattern), mask, dta) != platform::dos_ok) return false;
  name = dta.found.name;
  return true;
}

// A label wins over a marker file; below DOS 3.0 labels are not looked for.
bool find_identifier(Context& p, std::string& raw) {
  if (dos_version(p) >= 3.0 && find_name(p, k_label_pattern, platform::attr_volume_label, raw)) return true;
  return find_name(p, platform::disk_marker_pattern, platform::attr_read_only, raw);
}

void show_no_identifier(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 15, 10, "The Disk in Drive " + p.settings.drive_letter() + " Has NO Identifier Label!");
  console::write_at(p, 10, 12, "An Identifier Must be Added Before the Disk Can be Cataloged!");
  console::write_at(p, 10, 14, "          Press any key to continue......");
  p.shell.last_key = console::read_whole_key(p);
  // In a drive that holds both diskettes the start directory may lie on the other one: the
  // prompt that follows asks for it, so not reaching it here is not an error.
  if (needs_disk_swap(p))
    change_to_start(p);
  else
    change_to_start_or_end(p, "identify disk: back to the start directory");
}

}  // namespace

std::string identifier_from_name(std::string_view raw) {
  std::string id(raw);
  if (id.size() > k_split_dot_at && id[k_split_dot_at] == '.') id.erase(k_split_dot_at, 1);
  if (id.size() > catalog::disk_id_capacity) id.resize(catalog::disk_id_capacity);
  return console::upper_case(id);
}

std::string make_disk_key(std::string_view identifier) {
  return console::pad_text(identifier, catalog::disk_id_capacity);
}

std::string disk_key(const CatalogPass& pass) { return make_disk_key(pass.disk.identifier); }

std::optional<DiskIdentity> identify_disk(Context& p) {
  std::optional<DiskIdentity> identity = read_disk_identity(p);
  if (!identity) show_no_identifier(p);
  return identity;
}

std::optional<DiskIdentity> read_disk_identity(Context& p) {
  std::string raw;
  if (!find_identifier(p, raw)) return std::nullopt;
  DiskIdentity identity;
  identity.identifier = identifier_from_name(raw);
  p.machine.dos().free_space(p.settings.drive_code(), identity.free_bytes);  // -1 when refused
  return identity;
}

}  // namespace tallivo::scan
