// Typed UTF-8 text to code page 437 bytes and DOS's case map: every glyph the screen and the
// subcommands' output show types back as its byte, malformed UTF-8 and characters the code page
// lacks are refused, and the capitals of the accented letters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/cp437.h"
#include "support/temp_dir.h"

namespace tallivo::platform {
namespace {

std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The glyph of every printable byte (20h-7Eh, 80h-FFh) as the system's own converter reads code
// page 437, asked at test time: one table held against another, so a glyph swapped or mistyped
// in ours is caught. (00h-1Fh and 7Fh are control codes to the converter; the screen shows them
// as the PC's glyphs.)
TEST(Cp437Glyphs, EveryPrintableByteIsTheGlyphTheSystemsConverterGives) {
  testing::TempDir dir;
  std::string bytes;
  for (int b = 0x20; b < 0x100; ++b)
    if (b != 0x7F) bytes += static_cast<char>(b);
  const std::string in = dir.path() + "/cp437.bin", out = dir.path() + "/utf32.bin";
  std::ofstream(in, std::ios::binary) << bytes;
  const std::string command = "iconv -f CP437 -t UTF-32BE " + in + " > " + out;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream converted(out, std::ios::binary);
  const std::string reference((std::istreambuf_iterator<char>(converted)), std::istreambuf_iterator<char>());
  ASSERT_EQ(reference.size(), bytes.size() * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char32_t expected = 0;
    for (std::size_t k = 0; k < 4; ++k) expected = (expected << 8) | static_cast<unsigned char>(reference[i * 4 + k]);
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    EXPECT_EQ(static_cast<std::uint32_t>(cp437_to_unicode(byte)), static_cast<std::uint32_t>(expected))
        << "byte " << static_cast<int>(byte);
  }
}

TEST(Utf8ToCp437, EveryShownGlyphTypesBackAsItsByte) {
  for (int b = 1; b < 256; ++b) {
    const std::optional<std::string> back = utf8_to_cp437(utf8_of(cp437_to_unicode(static_cast<std::uint8_t>(b))));
    ASSERT_TRUE(back) << b;
    EXPECT_EQ(*back, std::string(1, static_cast<char>(b))) << b;
  }
  EXPECT_EQ(utf8_to_cp437("\xc3\x84RGER caf\xc3\xa9"), "\x8eRGER caf\x82");
  EXPECT_EQ(utf8_to_cp437(""), "");
}

TEST(Utf8ToCp437, RefusesMalformedTextAndCharactersTheCodePageLacks) {
  struct Case {
    const char* text;
    char32_t bad;  // 0: not UTF-8
  };
  const Case cases[] = {
      {"A\xc3", 0},                // cut short
      {"\x80", 0},                 // a continuation byte first
      {"\xc0\x80", 0},             // an overlong form
      {"\xe0\x80\xaf", 0},         // overlong in three bytes
      {"\xed\xa0\x80", 0},         // a surrogate
      {"\xf4\x90\x80\x80", 0},     // past U+10FFFF
      {"\xc3\x28", 0},             // a lead byte without its continuation
      {"ok\xe2\x82\xac", 0x20AC},  // the euro sign
      {"\x1b[2J", 0x1B},           // a control character: its glyph types 1Bh, it does not
      {"\xf0\x9f\x98\x80", 0x1F600},
  };
  for (const Case& c : cases) {
    char32_t bad = 0xFFFF;
    EXPECT_FALSE(utf8_to_cp437(c.text, &bad)) << c.text;
    EXPECT_EQ(bad, c.bad) << c.text;
  }
}

TEST(Cp437Upper, DosCountryCaseMap) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {0x84, 0x8E}, {0x82, 0x90}, {0x81, 0x9A}, {0x94, 0x99}, {0x86, 0x8F},
      {0x91, 0x92}, {0x87, 0x80}, {0xA4, 0xA5}, {0x85, 'A'},  {0xA0, 'A'},  {0x8A, 'E'},  {0x98, 'Y'},
      {0x8E, 0x8E}, {0x90, 0x90}, {0xE1, 0xE1}, {0xB0, 0xB0}, {'~', '~'},   {0x7F, 0x7F}, {'A', 'A'},
  };
  for (const auto& [small, capital] : cases) EXPECT_EQ(cp437_upper(small), capital) << int(small);
  EXPECT_EQ(cp437_upper("\x84rger.txt"), "\x8eRGER.TXT");
}

}  // namespace
}  // namespace tallivo::platform
