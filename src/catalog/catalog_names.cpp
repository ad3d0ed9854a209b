#include "catalog/catalog_names.h"

#include "catalog/catalog.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/volume.h"

namespace tallivo::catalog {

bool is_catalog_name(std::string_view name) {
  return name.size() >= catalog_name_least && name.size() <= catalog_name_limit && platform::is_dos_name_text(name);
}

void set_catalog_names(Settings& s, const std::string& upper_name) { s.selected_catalog = upper_name; }

std::string catalog_name(const Settings& s) { return s.selected_catalog; }

// Another catalog of the start directory whose index files are the working catalog's: the
// first data file, in the order S lists them, of another name that forms the same index names
// and reads as a catalog. "" when there is none.
std::string catalog_sharing_indexes(Context& p) {
  const Settings& working = p.settings;
  platform::FindData dta;
  for (platform::DosError e = p.machine.dos().find_first("*.DAT", platform::attr_read_only, dta); e == platform::dos_ok;
       e = p.machine.dos().find_next(dta)) {
    const std::string& file = dta.found.name;
    Settings other;
    set_catalog_names(other, file.substr(0, file.find('.')));
    if (other.data_file_name() == working.data_file_name() || other.volume_index_name() != working.volume_index_name())
      continue;
    if (look_at_data_file(p, file).state == DataFileState::catalog) return catalog_name(other);
  }
  return {};
}

// Whether either index file of the working catalog is in the start directory.
bool index_files_present(Context& p) {
  constexpr std::uint8_t k_any_file = platform::attr_read_only | platform::attr_hidden | platform::attr_system;
  platform::FindData dta;
  platform::Dos& dos = p.machine.dos();
  return dos.find_first(p.settings.volume_index_name(), k_any_file, dta) == platform::dos_ok ||
         dos.find_first(p.settings.name_index_name(), k_any_file, dta) == platform::dos_ok;
}

}  // namespace tallivo::catalog
