// Names and dates as media record them, turned into UTF-8 text safe to show and seconds since
// 1970: the cases no medium built by a tool at test time reaches (surrogate pairs, lone halves,
// bytes that are no UTF-8, the calendar's edges).
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/volumes/medium_fields.h"

namespace tallivo::platform {
namespace {

// Runs tables of inputs through the name and date conversions and compares each row with an
// expected result, naming the failing row in the message. Expected names are spelled as UTF-8
// bytes, with EF BF BD (U+FFFD) standing wherever the input cannot be decoded or shown. Dates are
// checked against the C library instead of written-out numbers. The tests share no state, so their
// order does not matter.
TEST(MediumFields, Utf16NamesBothWays) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> big_endian;  // each case is tried little-endian too, bytes swapped
    const char* expected;
  };
  // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8. A lone
  // high half costs one replacement and must not swallow the unit after it: the 'x' survives.
  const Case cases[] = {
      {"ASCII", {0, 'A', 0, '.', 0, 't'}, "A.t"},
      {"a letter beyond ASCII", {0, 0xFC}, "\xc3\xbc"},
      {"a character of three bytes", {0x20, 0xAC}, "\xe2\x82\xac"},
      {"a surrogate pair", {0xD8, 0x3D, 0xDE, 0x00}, "\xf0\x9f\x98\x80"},
      {"a lone high half", {0xD8, 0x3D, 0, 'x'}, "\xef\xbf\xbdx"},
      {"a lone low half", {0xDE, 0x00}, "\xef\xbf\xbd"},
      {"a high half at the end", {0, 'x', 0xD8, 0x3D}, "x\xef\xbf\xbd"},
      {"control characters and a slash",
       {0, 0x01, 0, '/', 0, 0x7F, 0, 0x85},
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"an odd byte at the end", {0, 'a', 0x41}, "a\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_from_utf16(c.big_endian, true), c.expected) << c.what;
    std::vector<std::uint8_t> little = c.big_endian;
    // The bound leaves an odd last byte in place: 0, 'a', 0x41 becomes 'a', 0, 0x41, so both byte
    // orders end in the same stray byte.
    for (std::size_t i = 0; i + 1 < little.size(); i += 2) std::swap(little[i], little[i + 1]);
    EXPECT_EQ(name_from_utf16(little, false), c.expected) << c.what;
  }
}

TEST(MediumFields, BytesMeantAsUtf8) {
  struct Case {
    // Built from a literal, which ends at its first zero byte; a row with a NUL inside would need
    // an explicit length.
    std::string bytes;
    std::string expected;
  };
  // Replacement goes byte by byte, so the three bytes ED A0 80 give three marks. The last expected
  // literal is split because a 'b' directly after \xbf would be read as another hex digit.
  const Case cases[] = {
      {"Strand \xc3\xbc.jpg", "Strand \xc3\xbc.jpg"},
      {"\xf0\x9f\x98\x80 smile", "\xf0\x9f\x98\x80 smile"},
      {"bad\xff", "bad\xef\xbf\xbd"},
      {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},                    // each byte of a cut sequence
      {"over\xc0\xaf", "over\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong "/"
      {"half\xed\xa0\x80", "half\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // an encoded surrogate
      {"tab\tnew\nline\x1b[0m", "tab\xef\xbf\xbdnew\xef\xbf\xbdline\xef\xbf\xbd[0m"},
      {"a/b",
       "a\xef\xbf\xbd"
       "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_from_bytes(c.bytes), c.expected) << c.bytes;
}

TEST(MediumFields, CivilDatesAsTheCalendarCountsThem) {
  struct Case {
    int year, month, day, hour, minute, second;
  };
  // 1969-12-31 23:59:59 must give -1, and 2038-01-19 03:14:08 is 2^31, one more than a signed
  // 32-bit count holds.
  for (const Case& c : {Case{1970, 1, 1, 0, 0, 0}, Case{1969, 12, 31, 23, 59, 59}, Case{1900, 1, 1, 0, 0, 0},
                        Case{1980, 1, 1, 0, 0, 0}, Case{2000, 2, 29, 12, 0, 0}, Case{2038, 1, 19, 3, 14, 8},
                        Case{2107, 12, 31, 23, 59, 58}, Case{2155, 12, 31, 23, 59, 59}, Case{9999, 12, 31, 0, 0, 0}}) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so January 1970 is stored as 70 and 0.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    EXPECT_EQ(seconds_from_civil(c.year, c.month, c.day, c.hour, c.minute, c.second), timegm(&t)) << c.year;
  }
  struct Day {
    int year, month, day;
    bool valid;
  };
  // 2000 is a leap year because 400 divides it; 1900 is not, being divisible by 100 only.
  for (const Day& d : {Day{2000, 2, 29, true}, Day{1900, 2, 29, false}, Day{2024, 2, 29, true}, Day{2023, 2, 29, false},
                       Day{2023, 4, 30, true}, Day{2023, 4, 31, false}, Day{2023, 12, 31, true}, Day{2023, 0, 1, false},
                       Day{2023, 13, 1, false}, Day{2023, 1, 0, false}}) {
    EXPECT_EQ(valid_day(d.year, d.month, d.day), d.valid) << d.year << "-" << d.month << "-" << d.day;
  }
}

}  // namespace
}  // namespace tallivo::platform
