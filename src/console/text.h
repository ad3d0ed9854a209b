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

}  // namespace tallivo::console
