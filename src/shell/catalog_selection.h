// The catalog as a whole, from the main menu: S selects the working catalog among those in the
// start directory, option 1 creates its files empty, and the check before options 2, 3, 4, 5
// and 7 refuses them while the catalog is missing (or, but for option 2, empty). Relies on the
// catalog files (catalog/catalog.h) for opening, counting and creating; leaves them closed.
#pragma once

#include <string>

#include "program.h"
#include "shell/options.h"

namespace tallivo::shell {

inline constexpr std::size_t catalog_name_limit = 8;

// The S setting: lists the catalogs, reads a name and, for 2 to 8 safe characters, makes it the
// working catalog with its entry count.
void select_catalog(Program& p);
// Option 1. Ends at the main screen straight away when the user keeps an existing catalog.
OptionEnd initialize_catalog(Program& p);
// Whether an option that needs the catalog may run: false after the "not initialized" or (when
// needs_entries) the "empty" message. Sets used_entries, and entry_count when it is above 0.
bool check_catalog_ready(Program& p, bool needs_entries);

// Makes the upper-cased name the working catalog's three file names: N.DAT, and for the
// indexes N less its last character followed by V.IXN and N.IXN.
void set_catalog_names(Settings& s, const std::string& upper_name);

}  // namespace tallivo::shell
