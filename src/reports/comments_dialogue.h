// What the two ways of option 7 share (comments_editor.cpp runs the diskette prompt and picks
// one of them): the dialogue's state for one diskette, where a screen hands over, and the
// writing of one edited comment. For the comments editor's own files only.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog_entry.h"

namespace tallivo::reports {
struct Context;
}

namespace tallivo::reports::comments {

// Where a screen of the editor hands over: to the diskette prompt again, or to the main loop.
enum class Next { diskette_prompt, main_loop };

// One diskette's dialogue: the identifier as typed (upper-cased) and its disk_key.
struct Session {
  Context& p;
  std::string typed_id;
  std::string disk_key;
};

// The identifier's not-found screen; also shown for a diskette with no live entry to review.
void show_disk_not_found(const Session& s);

// How one comment edit ended.
enum class EditEnd { kept, left, refused };

// Edits an entry's comment at the cursor and writes the entry back at once, after ESC too: kept
// (ENTER) or left (ESC). Refused when the catalog's disk was full: the comment stays as it was,
// the message has been shown, and the editor goes back to the menu.
EditEnd edit_entry_comment(Context& p, std::int16_t record, catalog::CatalogEntry& entry);

// Edit Specific File (comments_specific.cpp) and Review all Files (comments_review.cpp), with
// the catalog open and the diskette found in it.
Next edit_specific_file(Session& s);
Next review_all_files(Session& s);

}  // namespace tallivo::reports::comments
