// 8.3 names, search templates and the attribute-mask rule, as tables of cases.
#include <gtest/gtest.h>

#include "platform/dos/dos_names.h"
#include "platform/volumes/volume.h"

namespace tallivo::platform {
namespace {

// Checks the rules for names one function at a time, without a Dos object or a volume. A search
// goes in two steps: make_search_template turns the pattern into a blank-padded template of name
// and extension, or refuses it, and template_matches then compares a name with that template.
// Whether an entry is found also depends on its attributes, which attributes_match judges
// separately. The remaining tests cover names to be created, typed or looked up, the splitting of
// paths, and volume labels.
struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(DosNames, WildcardsMatchAsDosDoes) {
  const MatchCase cases[] = {
      {"*.*", "README", true},  // "*.*" also finds names without extension
      {"*.*", "AUTOEXEC.BAT", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "README", true},  // "*" alone leaves the extension blank
      {"*", "README.TXT", false},
      {"*.DAT", "CATALOG.DAT", true},
      {"*.dat", "CATALOG.DAT", true},  // letter case never matters
      {"*.DAT", "CATALOG.DA", false},
      {"*.DAT", "CATALOG.IXN", false},
      {"DSKID???.???", "DSKIDW01", true},  // "?" matches the blank padding
      {"DSKID???.???", "DSKID", true},
      {"DSKID???.???", "DSKIDA01.TXT", true},
      {"DSKID???.???", "DSKI.TXT", false},
      {"DSKID???.???", "XDSKID01", false},
      {"DSKID*", "DSKIDABC", true},
      {"A*B.*", "AXYZ", true},  // what follows "*" in its field is ignored
      {"A*B.*", "BXYZ", false},
      {"????????.???", "Backup d.isk", true},  // a label as its entry reports it
      {"BACKUP D.ISK", "Backup d.isk", true},
      {"R?ADME", "README", true},
      {"R?ADME", "RADME", false},
      {".", ".", true},
      {".", "..", false},
  };
  for (const MatchCase& c : cases) {
    std::string template11;
    // A refused pattern leaves no template worth comparing, so the test stops here instead of
    // going on to the match.
    ASSERT_TRUE(make_search_template(c.pattern, template11)) << c.pattern;
    EXPECT_EQ(template_matches(template11, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST(DosNames, PatternsNoNameCanMatchAreRefused) {
  // In order: nothing at all, eleven characters before the dot, four after it, and a second dot.
  for (const char* pattern : {"", "TOOLONGNAME.TXT", "A.TOOL", "A.B.C"}) {
    std::string template11;
    EXPECT_FALSE(make_search_template(pattern, template11)) << pattern;
  }
}

struct MaskCase {
  std::uint8_t attr;
  std::uint8_t mask;
  bool matches;
};

// Hidden, system and directory bits of an entry must all be in the mask: 12h (hidden directory)
// fails with 10h because 02h is missing, and passes with 12h. Read-only and archive bits are not
// held against an entry, except that a mask of exactly 08h finds labels alone.
TEST(DosNames, AttributeMaskRule) {
  const MaskCase cases[] = {
      {0x00, 0x00, true},  {0x20, 0x00, true},  // normal and archive files always match
      {0x01, 0x00, true},  {0x21, 0x10, true},  // read-only is found by every search
      {0x02, 0x01, false}, {0x02, 0x02, true},  // hidden only when asked for
      {0x04, 0x01, false}, {0x04, 0x04, true},  // system likewise
      {0x06, 0x02, false}, {0x06, 0x06, true},  // each bit must be asked for
      {0x10, 0x01, false}, {0x10, 0x10, true},  // directories
      {0x12, 0x10, false}, {0x12, 0x12, true},
      {0x08, 0x01, false}, {0x08, 0x3F, true},   // the label with any mask holding 08h
      {0x08, 0x08, true},  {0x20, 0x08, false},  // exactly 08h: the label alone
      {0x10, 0x08, false}, {0x01, 0x08, false},
      {0x27, 0x3F, true},  {0x37, 0x3F, true},
  };
  for (const MaskCase& c : cases) {
    // The casts make the bytes print as numbers; a std::uint8_t would be written as a character.
    EXPECT_EQ(attributes_match(c.attr, c.mask), c.matches) << "attr " << int(c.attr) << " mask " << int(c.mask);
  }
}

TEST(DosNames, CreatableNames) {
  // "$%'-_@~`.!()" fills both fields exactly, with eight characters and three.
  for (const char* good : {"A", "CATALOG.DAT", "12345678.123", "DSKIDW01", "$%'-_@~`.!()", "{}^#&"}) {
    EXPECT_TRUE(is_creatable_dos_name(good, false)) << good;
  }
  // Small letters are refused here, so a name must be in upper case before it is checked.
  for (const char* bad : {"", ".", "..", ".DAT", "NAME.", "TOOLONGNA", "A.TOOL", "A.B.C", "A B", "A+B", "A*", "A?", "a",
                          "A/B", "A\\B", "A:B", "A\"B", "A|B", "A<B"}) {
    EXPECT_FALSE(is_creatable_dos_name(bad, false)) << bad;
  }
  // The second argument decides about bytes above 7Fh: the same name passes with true and fails
  // with false.
  EXPECT_TRUE(is_creatable_dos_name("\x82T.TXT", true));
  EXPECT_FALSE(is_creatable_dos_name("\x82T.TXT", false));
}

TEST(DosNames, TypedNameTextHoldsOnlyNameCharacters) {
  // The last text has sixteen characters, so this check looks at the characters and not at the 8.3
  // lengths.
  for (const char* good : {"", "work", "A01", "$%'-_@~`!(){}^#&"}) EXPECT_TRUE(is_dos_name_text(good)) << good;
  for (const char* bad : {"a.b", "..", "a/b", "a\\b", "c:", "*", "a?", "a b", "\x82", "a\x01"})
    EXPECT_FALSE(is_dos_name_text(bad)) << bad;
}

TEST(DosNames, LookupComponents) {
  std::string out;
  // Looking up is more lenient than creating: the trailing dot is dropped and letters are raised,
  // whereas is_creatable_dos_name refuses both "NAME." and "a".
  EXPECT_TRUE(lookup_component("readme.", out));
  EXPECT_EQ(out, "README");
  EXPECT_TRUE(lookup_component("Catalog.Dat", out));
  EXPECT_EQ(out, "CATALOG.DAT");
  for (const char* bad : {"", ".", "..", "...", ".hidden", "*.*", "A?", "A:B", "A\x01"}) {
    EXPECT_FALSE(lookup_component(bad, out)) << bad;
  }
}

TEST(DosNames, SplitPaths) {
  SplitPath p = split_dos_path("a:\\DOS\\UTIL");
  EXPECT_EQ(p.drive, 0);
  EXPECT_TRUE(p.absolute);
  EXPECT_EQ(p.parts, (std::vector<std::string>{"DOS", "UTIL"}));

  p = split_dos_path("C:CATS/OLD\\");  // "/" separates too; a trailing separator leaves ""
  EXPECT_EQ(p.drive, 2);
  EXPECT_FALSE(p.absolute);
  EXPECT_EQ(p.parts, (std::vector<std::string>{"CATS", "OLD", ""}));

  p = split_dos_path("\\");
  // -1 stands for a path that names no drive. The root alone has no parts, not even the "" that a
  // trailing separator leaves after a name.
  EXPECT_EQ(p.drive, -1);
  EXPECT_TRUE(p.absolute);
  EXPECT_TRUE(p.parts.empty());

  EXPECT_TRUE(split_dos_path("1:FOO").bad_drive);
}

TEST(DosNames, Labels) {
  // The dot is taken out and the two sides fill fields of eight and three: "Backup d" and "isk"
  // join to "Backup disk", while "AB.CD" gets six blanks after AB and one after CD.
  EXPECT_EQ(label_characters("Backup d.isk"), "Backup disk");
  EXPECT_EQ(label_characters("WORK"), "WORK       ");
  EXPECT_EQ(label_characters("AB.CD"), "AB      CD ");
  EXPECT_TRUE(is_valid_label("Work disk  "));
  EXPECT_TRUE(is_valid_label("ABCDEFGHIJK"));
  // A valid label is already in the padded form of 11 characters, so "WORK" fails by its length
  // alone; eleven blanks fail as well.
  for (const char* bad : {"           ", "WORK", "WORK.DISK  ", "WHAT?      ", "A*B        ", "A\tB        "}) {
    EXPECT_FALSE(is_valid_label(bad)) << bad;
  }
}

}  // namespace
}  // namespace tallivo::platform
