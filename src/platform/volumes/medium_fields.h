// What media record beside their 8.3 names, turned into the program's terms: names as UTF-8 text
// that is safe to show and to join into paths, and recorded dates as seconds since 1970. Pure
// functions over bytes already read (and bounded) by a medium's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tallivo::platform {

// The character every byte or code unit that cannot stand in a name becomes.
inline constexpr char32_t replacement_char = 0xFFFD;

// Appends ch to out as UTF-8. What could not be shown or joined safely becomes U+FFFD: control
// characters (C0, DEL, C1), '/' (the separator of the paths built from long names), surrogates
// and anything past U+10FFFF.
void append_name_char(std::string& out, char32_t ch);

// A name given as bytes meant to be UTF-8 (a host file name, a Rock Ridge name): valid UTF-8
// characters as they are, each byte that is not part of one as U+FFFD, and through
// append_name_char.
std::string name_from_bytes(std::string_view bytes);

// A name given as 16-bit code units (VFAT little-endian, Joliet big-endian): surrogate pairs
// joined, an unpaired surrogate as U+FFFD, and through append_name_char. An odd byte at the
// end is U+FFFD too.
std::string name_from_utf16(std::span<const std::uint8_t> bytes, bool big_endian);

// Seconds since 1970-01-01 00:00:00 of a civil date and time (proleptic Gregorian, no leap
// seconds); every field must already be checked to lie in its range.
std::int64_t seconds_from_civil(int year, int month, int day, int hour, int minute, int second);

// Whether day is a day of month in year (1..28/29/30/31).
bool valid_day(int year, int month, int day);

}  // namespace tallivo::platform
