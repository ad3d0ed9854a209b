// Menu option 4: the print menu. Shows the two listing options (C: comments, D: directory
// details) in place of the options bar, toggles them in place, and runs the three listings,
// drawing the menu afresh after each. The menu itself never has the catalog open.
#pragma once

namespace tallivo::reports {

struct Context;

// Returns to the main loop when the user chooses 4.
void print_menu(Context& p);

}  // namespace tallivo::reports
