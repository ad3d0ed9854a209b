#include "catalog/catalog_names.h"

#include "platform/dos_names.h"

namespace tallivo::catalog {

bool is_catalog_name(std::string_view name) {
  return name.size() >= catalog_name_least && name.size() <= catalog_name_limit && platform::is_dos_name_text(name);
}

void set_catalog_names(Settings& s, const std::string& upper_name) {
  s.data_file_name = upper_name + ".DAT";
  // The index names keep what comes before the character that precedes the first ".".
  const std::string stem = s.data_file_name.substr(0, s.data_file_name.find('.') - 1);
  s.volume_index_name = stem + "V.IXN";
  s.name_index_name = stem + "N.IXN";
}

std::string catalog_name(const Settings& s) { return s.data_file_name.substr(0, s.data_file_name.find('.')); }

}  // namespace tallivo::catalog
