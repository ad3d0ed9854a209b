// Starting the cataloguing state afresh: the reset every main screen makes, and the emptying of
// the directory listing before a catalog is made or a diskette is taken in.
#pragma once

namespace tallivo::scan {

struct Context;

// The state of the last diskette forgotten: the walk's depth, the re-catalog and un-catalog
// modes, the remembered results of the last identifier check and filed-entry search, and what
// the walk left out.
void reset_pass_state(Context& p);
// The listing's names, comments and sizes emptied (zero bytes), its current name blanked.
void clear_scan_tables(Context& p);

}  // namespace tallivo::scan
