// Framed pop-up windows over the screen: each open window keeps a block copy of the video memory
// cells it covers and the cursor, text window and attribute that were in effect, so closing it
// puts the screen back exactly. At most max_windows are open; only the top one closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallivo::console {

struct Context;

// Empties the stack and notes where video memory lies for the current video mode.
void init_window_stack(Context& p);

// Opens a window framed on left..right x top..bottom (screen coordinates) with the interior in
// colours fg (0-31) on bg (0-7), cleared, as the current text window. Returns true when refused
// (too many windows, no memory, off the screen, smaller than 3 x 3): then it beeps and nothing
// else changes.
bool open_window(Context& p, int left, int top, int right, int bottom, int fg, int bg);

// Closes the top window, if any: its cells, attribute, text window and cursor come back.
void close_window(Context& p);

// A framed window listing lines under a title, scrolled with the cursor keys, PgUp, PgDn, Home
// and End, until ESC or ENTER; the screen then comes back as it was. Says so when there are no
// lines. For the lists a prompt offers on F1.
void show_list_window(Context& p, const std::string& title, const std::vector<std::string>& lines);

// The double-line frame in attribute 74h, whatever the scheme.
void draw_frame(Context& p, int left, int top, int right, int bottom);

}  // namespace tallivo::console
