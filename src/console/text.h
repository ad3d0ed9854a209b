// Text as the screens and the printed listings lay it out: blank-filled fields and right-aligned
// numbers. Pure functions; the letter case rules of typed answers are in keyboard.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallivo::console {

// text followed by blanks, cut to width characters. Makes the disk_key form of an identifier.
std::string pad_text(std::string_view text, std::size_t width);

// value in decimal, right-aligned in width characters; a longer number takes the room it needs.
std::string right_aligned(std::int32_t value, std::size_t width);

// text on one line: each line break a blank, trailing blanks removed (for a message that must
// fit the one line of standard error it is reported on).
std::string one_line(std::string text);

}  // namespace tallivo::console
