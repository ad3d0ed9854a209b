// The one-line field editor the comments editor edits a comment with, in place on the screen at
// the cursor. Keys come in the BIOS form (read_bios_key), so the cursor keys, Ins and Del reach
// it as scan code * 256. Draws only in the current text window and attribute.
#pragma once

#include <cstdint>
#include <string>

namespace tallivo::reports {

struct Context;

// BIOS key codes of the extended keys the editor knows: scan code * 256.
inline constexpr std::uint16_t bios_left = 0x4B00;
inline constexpr std::uint16_t bios_right = 0x4D00;
inline constexpr std::uint16_t bios_home = 0x4700;
inline constexpr std::uint16_t bios_end = 0x4F00;
inline constexpr std::uint16_t bios_insert = 0x5200;
inline constexpr std::uint16_t bios_delete = 0x5300;

inline constexpr int field_text_limit = 255;

// Edits text at the cursor's screen position, at most max_length characters and never into the
// text window's last column. Starts in insert mode, or in overwrite mode when the text begins
// with five blanks (a comment nobody has written yet). In insert mode a full field that ends in
// a blank takes a character before its end, its last blank dropped. ENTER stores the edited
// text into text and returns true; ESC leaves text as it was and returns false. cursor (1 to
// length + 1) is where editing starts and, afterwards, where it ended.
bool edit_field(Context& p, std::string& text, int max_length, int& cursor);

}  // namespace tallivo::reports
