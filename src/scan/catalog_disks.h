// Menu option 2: bringing one diskette into the selected catalog. The capacity checks, the
// request for the diskette, its identification, the question for a diskette catalogued already,
// then the walk over its directories with the progress screen, and in a drive shared with the
// catalog disk the exchanges before and after every directory.
#pragma once

#include <cstdint>

namespace tallivo {
struct Program;
}

namespace tallivo::scan {

struct DiskIdentity;

// More used records than this refuse option 2 for a catalog on drive A: or B:.
inline constexpr std::int16_t diskette_catalog_limit = 2200;
// Less free space than this on the catalog's drive refuses option 2.
inline constexpr std::int32_t catalog_room_needed = 15000;

// Catalog closed on entry and on return; entry_count is the count the check before it took.
void catalog_disks(Program& p);

// The pieces of option 2 that the command line's `catalog` runs too, without its dialogues.

// Less than catalog_room_needed bytes free on the catalog's drive (or the query refused).
bool catalog_disk_almost_full(Program& p);
// The diskette just identified becomes the one being catalogued.
void take_identity(Program& p, const DiskIdentity& identity);
// One directory of the walk, in two halves around the exchange of diskettes in a shared drive:
// the first changes to current_path and lists it; the second shows the progress screen, files
// the listing from the start directory and moves the walk on to the next directory.
void list_walked_directory(Program& p);
enum class WalkStep { next_directory, diskette_done, catalog_full, disk_full };
// catalog_full (no room in the catalog) and disk_full (the catalog's disk filled, the directory
// rolled back): nothing of the directory was filed and the walk must stop (no message shown).
WalkStep file_walked_directory(Program& p);
// After the walk: back to the diskette's root, then to the start directory; the entry count
// refreshed.
void end_diskette(Program& p);

}  // namespace tallivo::scan
