// Menu option 2: bringing one diskette into the selected catalog. The capacity checks, the
// request for the diskette, its identification, the question for a diskette catalogued already,
// then the walk over its directories with the progress screen, and in a drive shared with the
// catalog disk the exchanges before and after every directory.
#pragma once

#include <cstdint>

namespace tallivo::scan {

struct Context;

struct DiskIdentity;

// More used records than this refuse option 2 for a catalog on drive A: or B:.
inline constexpr std::int16_t diskette_catalog_limit = 2200;
// Less free space than this on the catalog's drive refuses option 2.
inline constexpr std::int32_t catalog_room_needed = 15000;

// Catalog closed on entry and on return; entry_count is the count the check before it took.
void catalog_disks(Context& p);

// The pieces of option 2 that the command line's `catalog` runs too, without its dialogues (the
// walk itself is diskette_pass.h's).

// Less than catalog_room_needed bytes free on the catalog's drive (or the query refused).
bool catalog_disk_almost_full(Context& p);
// The diskette just identified becomes the one being catalogued.
void take_identity(Context& p, const DiskIdentity& identity);

}  // namespace tallivo::scan
