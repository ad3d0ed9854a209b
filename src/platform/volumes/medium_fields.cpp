/*
 * Decodes recorded names into UTF-8 and does calendar arithmetic. Both name decoders break their
 * input into code points and hand each to append_name_char, which alone decides what is replaced;
 * only names wholly of printable ASCII without '/' bypass it. The date functions hold no state,
 * and seconds_from_civil checks nothing itself, so valid_day has to come before it.
 */
#include "platform/volumes/medium_fields.h"

#include <algorithm>

#include "platform/dos/cp437.h"

namespace tallivo::platform {

void append_name_char(std::string& out, char32_t ch) {
  const bool control = ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
  if (control || ch == '/' || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = replacement_char;
  append_utf8(out, ch);
}

std::string name_from_bytes(std::string_view bytes) {
  // Most names are printable ASCII throughout, which stays as it is.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '/'; })) {
    return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (const std::optional<char32_t> ch = next_utf8(bytes, at)) {
      append_name_char(out, *ch);
    } else {
      append_name_char(out, replacement_char);  // one malformed byte; the next starts afresh
      ++at;
    }
  }
  return out;
}

std::string name_from_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
  std::string out;
  const auto unit = [&](std::size_t i) -> char32_t {
    const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
    return big_endian ? char32_t(a) << 8 | b : char32_t(b) << 8 | a;
  };
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Units D83Dh DE00h give 10000h + (3Dh << 10) + 200h = 1F600h; the extra ++i keeps the low
        // half from being read again.
        append_name_char(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    append_name_char(out, u);  // a lone surrogate becomes U+FFFD there
  }
  if (bytes.size() % 2 != 0) append_name_char(out, replacement_char);
  return out;
}

bool valid_day(int year, int month, int day) {
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested first because it indexes lengths below.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Days since 1970-01-01 by the civil calendar: years counted from March, so that the leap day
// falls at the end of each.
std::int64_t seconds_from_civil(int year, int month, int day, int hour, int minute, int second) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives era
  // -1 and year_of_era 399, never a negative one.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // Counted from March 1 as day 0, so January 1 is (153 * 10 + 2) / 5 = 306.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01, era 4 and day_of_era 135080 give 584388 + 135080 - 719468 = 0.
  const std::int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace tallivo::platform
