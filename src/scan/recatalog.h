// Taking a diskette's entries out of the catalog: the re-catalog choice for a diskette that is
// catalogued already (all anew, or new files only), the removal of its entries with both indexes
// rebuilt from what remains, and menu option 3 that removes a diskette named by its identifier.
#pragma once

#include <string>

namespace tallivo::scan {

struct Context;

// Catalog open. uncatalog: the diskette's entries go, without a question. Otherwise asks
// "<R>ecatalog Entire Disk" (entries removed) or "<N>ew Files Only" (new_files_only set and
// volume_key_record noted) until the answer is one of them. The catalog stays open.
void recatalog_dialog(Context& p, const std::string& disk_key, bool uncatalog);

// The two ways of re-cataloguing a diskette that is in the catalog already: its entries
// removed and the diskette filed anew, or its entries kept and only what is new filed.
enum class Recatalog { entire_disk, new_files_only };
// Catalog open: the choice of recatalog_dialog carried out without a question (the command
// line's --known). The catalog stays open.
void recatalog_disk(Context& p, const std::string& disk_key, Recatalog choice);

// Catalog open: every live entry of the diskette freed, then both indexes rebuilt.
void remove_disk_entries(Context& p, const std::string& disk_key);

// Menu option 3, catalog closed on entry and on return.
void uncatalog_disk(Context& p);

// Option 3's removal without its screens, for the menus and the command line: with the catalog
// open and holding the diskette, its entries removed and both indexes rebuilt as one operation,
// the catalog closed (committed), then the diskette's companion rows dropped. False when the
// commit was refused (a full disk, readers that did not finish: the diskette stays, the catalog
// closed). problem: why the companion rows could not be dropped ("" when they were, or none).
bool uncatalog_found_disk(Context& p, const std::string& disk_key, std::string& problem);

}  // namespace tallivo::scan
