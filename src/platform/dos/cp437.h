// Code page 437, the character set of the PC text screen: every cell byte to the Unicode
// character the terminal shows, and a typed Unicode character back to its byte. Pure tables;
// used by the terminal front ends and by tests that read the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallivo::platform {

// The glyph a cell byte shows: control bytes 01h-1Fh show their PC symbols (smileys, arrows),
// 00h shows as a blank.
char32_t cp437_to_unicode(std::uint8_t byte);

// The byte a typed character is stored as: printable ASCII as itself, the characters of
// 80h-FFh by the table. Control characters and anything code page 437 cannot hold give nullopt.
std::optional<std::uint8_t> unicode_to_cp437(char32_t ch);

// Whether a byte is a letter of code page 437: A-Z, a-z, and the accented and Greek letters of
// 80h-FFh (Ç to Ü, á to Ñ, α to ε).
bool is_cp437_letter(std::uint8_t byte);

// A byte upper-cased as DOS's country case map for code page 437 does: a-z, and the accented
// small letters to their capitals (\x84 to \x8E, \x82 to \x90), or to the plain capital
// where the code page has no accented one (\x85 to A). Every other byte stays itself.
std::uint8_t cp437_upper(std::uint8_t byte);
// Every byte of text through cp437_upper: for comparing names with letter case ignored.
std::string cp437_upper(std::string_view text);

// One UTF-8 character of text at at, at moved past it; nullopt (at where it was) for a malformed
// sequence, an overlong form or a surrogate. at must lie inside text.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at);
// Appends the UTF-8 form of the code point c (at most U+10FFFF, no surrogate) to out.
void append_utf8(std::string& out, char32_t c);

// UTF-8 text typed by a user (a command line argument) as code page 437 bytes: every character
// that a cell byte shows (cp437_to_unicode, the PC symbols of 01h-1Fh and 7Fh included) back to
// that byte, so that any text printed as UTF-8 can be typed back. Nullopt when the text is not
// UTF-8 (bad, then, 0) or holds a character the code page lacks (bad: that character).
std::optional<std::string> utf8_to_cp437(std::string_view utf8, char32_t* bad = nullptr);

}  // namespace tallivo::platform
