// The options bar at the foot of the main screen (rows 22-25) and the three settings the main
// menu changes in place: D (drive to catalog), M (monitor), F (file comments). Owns the rules
// for the Settings fields they change; the main loop decides when to redraw.
#pragma once

#include <string>

namespace tallivo {
struct Program;
struct Settings;
}  // namespace tallivo

namespace tallivo::shell {

void draw_options_bar(Program& p);      // leaves the cursor at (37, 18)
void next_drive(Program& p);            // the next existing drive, shown in place
void toggle_monitor(Program& p);        // the main loop redraws the whole screen after it
void toggle_file_comments(Program& p);  // shown in place

// The selected catalog's name as shown: data_file_name before its first ".".
std::string catalog_name(const Settings& s);

}  // namespace tallivo::shell
