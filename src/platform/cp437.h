// Code page 437, the character set of the PC text screen: every cell byte to the Unicode
// character the terminal shows, and a typed Unicode character back to its byte. Pure tables;
// used by the terminal front ends and by tests that read the screen.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The glyph a cell byte shows: control bytes 01h-1Fh show their PC symbols (smileys, arrows),
// 00h shows as a blank.
char32_t cp437_to_unicode(std::uint8_t byte);

// The byte a typed character is stored as: printable ASCII as itself, the characters of
// 80h-FFh by the table. Control characters and anything code page 437 cannot hold give nullopt.
std::optional<std::uint8_t> unicode_to_cp437(char32_t ch);

// Whether a byte is a letter of code page 437: A-Z, a-z, and the accented and Greek letters of
// 80h-FFh (Ç to Ü, á to Ñ, α to ε).
bool is_cp437_letter(std::uint8_t byte);

// A byte upper-cased as DOS's country case map for code page 437 does: a-z, and each accented
// small letter to its capital where the code page holds one (ü to Ü, é to É, ä to Ä, å to Å,
// ç to Ç, æ to Æ, ö to Ö, ñ to Ñ), else to its capital without the accent (à to A, ê to E,
// ÿ to Y). Every other byte stays.
std::uint8_t cp437_upper(std::uint8_t byte);

}  // namespace platform
