// Turning one directory of a diskette into catalog entries, and the breadth-first walk over the
// diskette's directories (the root and three levels below it). Works on the Program's
// CatalogPass; file_directory opens and closes the catalog itself, so that between directories
// the diskette can leave a drive it shares with the catalog disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/pass_state.h"

namespace tallivo::scan {

struct Context;

struct CatalogPass;

// Lists the current directory (subdirectories and normal, read-only and archive files; not
// hidden or system files nor the label) into the listing, at most 298 entries; the entries past
// those are counted in entries_left_out.
void list_directory(Context& p);

// New-files-only, catalog open: whether slot's entry is filed for this diskette in
// current_path; sets the slot's filed_state and, when found, move_volume_key.
bool find_filed_entry(Context& p, std::size_t slot);

// How filing a directory ended: filed; catalog_full when the catalog has no room for the
// directory; disk_full when the catalog's disk filled while it was written, which was rolled
// back. In both of these nothing of it is filed and the catalog is closed; the pass must stop
// (its caller says why).
enum class Filing { filed, catalog_full, disk_full };
// Comments (when file comments are on), the marks of new-files-only, subdirectory collection
// and filing of the listing.
Filing file_directory(Context& p);

// The walk over a new diskette: every list free, the root first, nothing left out yet.
void start_walk(Context& p);
// The next directory after the one just filed, as a path below the root ("DOS\UTIL"), or none
// when the walk is over.
std::optional<std::string> advance_walk(Context& p);
// Notes a subdirectory (its listed name, "DOS.<D>") found in current_path at the walk's depth
// 0 to 2 in the list of the next depth, cut to that list's width, while the list has room.
// Nothing is noted at depth 3 or when the list is full.
void collect_subdirectory(Context& p, std::string_view name);

// What the walk's limits left out of the last diskette, in words for the main screen: a line for
// the entries past 298 of a directory and one for the subdirectories past 300 of a level, each
// only when there were any.
std::vector<std::string> left_out_notice(const CatalogPass& pass);

// A listed name that stands for a subdirectory: "<D>" right after its first dot.
bool is_directory_name(std::string_view name);

// "The Catalog Files Are Full.  You Must Start Another Catalog Disk" and a key wait.
void show_catalog_full(Context& p);

}  // namespace tallivo::scan
