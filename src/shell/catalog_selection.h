// The catalog as a whole, from the main menu: S selects the working catalog among those in the
// start directory, option 1 creates its files empty, and the check before options 2, 3, 4, 5
// and 7 refuses them while the catalog is missing (or, but for option 2, empty). Relies on the
// catalog files (catalog/catalog.h) for opening, counting and creating; leaves them closed.
#pragma once

#include <string>

#include "catalog/catalog_names.h"
#include "shell/options.h"

namespace tallivo {
struct Program;
}

namespace tallivo::shell {

using catalog::catalog_name_limit;
using catalog::set_catalog_names;

// The S setting: lists the catalogs, reads a name and, for 2 to 8 safe characters, makes it the
// working catalog with its entry count.
void select_catalog(Program& p);
// Option 1. Ends at the main screen straight away when the user keeps an existing catalog.
OptionEnd initialize_catalog(Program& p);
// Whether an option that needs the catalog may run: false after the "not initialized" or (when
// needs_entries) the "empty" message. Sets entry_count to the count it takes.
bool check_catalog_ready(Program& p, bool needs_entries);
// Each journal the record store set aside since the last time (one that could not be applied,
// renamed and kept for inspection): a message in the work area and a key wait. True when one
// was shown (the screen under it is to be drawn again).
bool tell_set_aside_journals(Program& p);

}  // namespace tallivo::shell
