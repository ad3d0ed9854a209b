// A catalog's name and the names of its three files: for the name N (2 to 8 characters that a
// DOS file name may hold), N.DAT, and for the indexes N less its last character followed by
// V.IXN and N.IXN. The menus' S setting and the command line's --catalog share the rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "settings.h"

namespace tallivo::catalog {

struct Context;

inline constexpr std::size_t catalog_name_limit = 8;
inline constexpr std::size_t catalog_name_least = 2;

// 2 to 8 letters, digits or $%'-_@~`!(){}^#& (no dot, slash, colon, blank or wildcard).
bool is_catalog_name(std::string_view name);
// Selects the catalog of the upper-cased name: the settings form its three file names from it.
void set_catalog_names(Settings& s, const std::string& upper_name);
// The catalog's name, from its data file's name ("CATALOG" for CATALOG.DAT).
std::string catalog_name(const Settings& s);

// Another catalog of the current directory whose index files are the selected catalog's (a
// name that differs only in its last character): the first data file of such a name that
// reads as a catalog, by name; "" when there is none. Making the selected catalog anew would
// empty index files that catalog's entries rely on.
std::string catalog_sharing_indexes(Context& p);
// Whether either index file of the selected catalog is in the current directory.
bool index_files_present(Context& p);

}  // namespace tallivo::catalog
