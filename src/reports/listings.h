// The three printed listings of the print menu. Each asks for the printer, opens the catalog
// itself, prints through one Printout, and closes the catalog before it returns to the menu; a
// key pressed while it prints stops it (the key is taken, so it never reaches the menu) and its
// closing lines are still printed.
#pragma once

namespace tallivo::reports {

struct Context;

// Choice 1: every entry by file name, in the detail layout when either listing option is on,
// else two entries to a line.
void print_by_name(Context& p);
// Choice 2: one diskette's entries, four to a line in condensed print, with its free space.
void print_disk_directory(Context& p);
// Choice 3: every diskette's identifier and free space, three to a line.
void print_free_space(Context& p);

}  // namespace tallivo::reports
