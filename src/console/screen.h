// The two screen schemes (mono and colour) and the shared pieces every screen uses: the rule
// line, the work area, the bottom rows, the error beep and the messages for a drive that is not
// ready and a diskette the catalog does not hold. Reads the monitor setting and drive_letter
// from Settings; draws only into the machine's text console.
#pragma once

#include <string>
#include <string_view>

namespace tallivo::console {

struct Context;

// Colour numbers the program uses.
inline constexpr int black = 0, blue = 1, red = 4, light_grey = 7, white = 15;

// "    " and 71 "=": the rule lines of the mono scheme on rows 5 and 22.
std::string rule_text();

bool colour_scheme(const Context& p);  // monitor 'C'
// In the colour scheme only: the colours of the banner and options bar (white on red) and of
// the work area (white on blue). Mono draws in whatever attribute is current.
void use_bar_colours(Context& p);
void use_work_colours(Context& p);

void error_beep(Context& p);       // three short tones
void clear_work_area(Context& p);  // colour rows 5-22 in white on blue, mono rows 6-21
// Blanks rows 23 to 25 (on red in the colour scheme, which then returns to white on blue).
void clear_bottom_rows(Context& p);
// The "Disk X Is Not Ready" message; any key continues and is kept in last_key.
void show_drive_not_ready(Context& p);
// "Disk X NOT found in the catalog!" for the identifier as typed; waits for a pressed key and
// keeps it in last_key.
void show_disk_not_in_catalog(Context& p, std::string_view identifier);
// "The Catalog Disk Is Almost Full.  You Must Start Another Disk", the manual line and the
// ENTER line; the key is kept in last_key. Shown by the cataloguing pass's capacity check and
// whenever the catalog's disk filled during an operation (which is then rolled back).
void show_catalog_disk_full(Context& p);
// "The Catalog is in use by another program!" on the work area, then a key.
void show_catalog_in_use(Context& p);
// An operation that wrote nothing: in use (another program's readers kept its commit out), or
// else the full disk's message.
void show_commit_refused(Context& p, bool in_use);

// Writes text at (column, row) of the current text window.
void write_at(Context& p, int column, int row, std::string_view text);

}  // namespace tallivo::console
