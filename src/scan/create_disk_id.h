// Option 6, Create Disk ID: writes an identifier onto the diskette in the drive to catalog, a
// volume label through DOS's label services (DOS 3.0 and later) or a zero-length DSKID marker
// file in its root, and exchanges diskettes when that drive also holds the catalog disk. Relies
// on the exchange pieces of disk_exchange.h and the DOS layer; keeps nothing between calls.
#pragma once

namespace tallivo::scan {

struct Context;

// Menu option 6, run without a check of the catalog: below DOS 3.0 straight to the marker
// file, from 3.0 on the choice of marker file, volume label or quit (asked again for any other
// answer). Ends with the start directory current.
void create_disk_id(Context& p);

// The two writers. Each asks for the diskette (shared drive only), shows the identifier the
// diskette has and replaces it only after "Y", asks for the new one (ENTER alone writes
// nothing), writes it, and asks for the catalog disk back. DOS refusing the write shows the
// drive as not ready. write_volume_label is reached only from DOS 3.0 on.
void write_volume_label(Context& p);
void write_dskid_file(Context& p);

// Before the menu: in a shared drive, "PLACE CATALOG PROGRAM DISK IN DRIVE X" until the
// catalog's data file is found in the start directory, or until X once the start directory
// can be reached (the catalog need not exist yet). Without an exchange nothing is asked: the
// start directory is made current and the menu follows.
void prompt_catalog_disk(Context& p);

// The writers' diskette prompt, in a shared drive only: "PLACE DISK TO ADD LABEL TO IN DRIVE
// X" and one key. False when it is X.
bool prompt_disk_to_label(Context& p);

}  // namespace tallivo::scan
