// The exchange of diskettes in a drive that holds both the catalog disk and the diskette being
// worked on: the prompts that ask for one or the other and the checks that the right one is
// back. The repeat flag (CatalogPass::repeat_prompt) is shared by every such prompt: set when a
// prompt repeats after an error line, it keeps that line visible above the repeated prompt.
#pragma once

#include <string_view>

namespace tallivo::scan {

struct Context;

// Second lines of the catalog-disk request.
inline constexpr std::string_view when_ready_line = "     Press <ENTER> When Ready";
inline constexpr std::string_view to_continue_line = "     Press <ENTER> to Continue";

// The drive to catalog is the catalog's drive and not C: or D: (fixed disks hold both).
bool needs_disk_swap(const Context& p);

// "PLACE CATALOG PROGRAM DISK IN DRIVE X" at (21, 10), second_line at (20, 15), one key.
void show_catalog_disk_request(Context& p, std::string_view second_line);
// Whether the catalog disk is in: the start directory can be reached and holds the data file.
// Leaves the start directory current when it could be reached.
bool catalog_disk_present(Context& p);
// "You must put the CATALOG disk in drive X" at (20, 6), and the repeat flag set.
void show_catalog_disk_missing(Context& p);

// "PLACE DISK TO CATALOG IN DRIVE X" at (23, 10), its second line at (20, 15), one key kept in
// last_key. False when it is X.
bool show_diskette_request(Context& p);

// Asks for the catalog disk until it is in the drive (the cataloguing pass's form: the work area
// is kept when the repeat flag is set).
void prompt_catalog_disk_back(Context& p, std::string_view second_line);

// Before each directory of a diskette in the shared drive: asks for the diskette being
// catalogued until the one with the expected identifier is back. False when the user answers X.
bool prompt_diskette(Context& p);

// Leaving the pass with the diskette perhaps still in the shared drive: when the start
// directory cannot be reached, the catalog disk is asked for, so the menu finds it again.
void return_catalog_disk(Context& p);

}  // namespace tallivo::scan
