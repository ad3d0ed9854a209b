// Identifying the diskette in the drive to catalog: its volume label (from DOS 3.0 on) or else
// its first DSKID marker file, and its free space. Relies on the DOS directory search and free
// space query; shows the "no identifier" message itself. Keeps nothing between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scan/catalog_pass.h"

namespace tallivo::scan {

struct Context;

// With the drive to catalog current, in its current directory: the identity of the diskette,
// or none after the "Has NO Identifier Label!" message and its key wait (back in the start
// directory then).
std::optional<DiskIdentity> identify_disk(Context& p);
// The same without a word on the screen: none when the diskette has no identifier (the
// current directory then stays where it was).
std::optional<DiskIdentity> read_disk_identity(Context& p);

// The identifier a directory entry's name gives: a dot after the eighth character removed
// (labels come back split like file names), upper-cased ("a"-"z" only), at most 12 characters.
std::string identifier_from_name(std::string_view raw);

// The identifier as catalog entries and the volume index hold it: blank-filled, cut to 12.
std::string make_disk_key(std::string_view identifier);
// The diskette being catalogued, as its entries hold it.
std::string disk_key(const CatalogPass& pass);

}  // namespace tallivo::scan
