// Menu option 5: on which diskette and in which directory a file of a given name lies. Walks the
// name index of the open catalog from the first key not below the typed text and offers every
// entry whose stored name contains it. The catalog stays open across searches until QUIT.
#pragma once

#include <string_view>

#include "catalog/catalog_entry.h"

namespace tallivo::reports {

struct Context;

// Runs searches until the user types QUIT (any case); the catalog is closed on the way out.
void search_for_filename(Context& p);

// The work area cleared, then where entry lies: "File NAME found on disk ID" and its directory
// below the drive root, above the question its caller asks (the comments editor asks one too).
void show_found_entry(Context& p, const catalog::CatalogEntry& entry);

// Whether a stored file_name (12 characters, blank-padded) contains text anywhere; an empty text
// is contained in every name.
bool name_matches(std::string_view file_name, std::string_view text);

}  // namespace tallivo::reports
