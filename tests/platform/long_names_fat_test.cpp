// What a FAT image reports beside its 8.3 names: VFAT long names (each checked against the
// checksum of its short entry; orphaned pieces name nothing), names in small letters by their
// case flags, the written date and time, the size as stored, and the file system's facts.
// Images are made with mtools and judged by mdir; damage is planted by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "fat_fixtures.h"
#include "platform/dos/cp437.h"
#include "platform/volumes/fat_dir.h"

namespace tallivo {

namespace {

using fat_test::Image;
using fat_test::Scratch;
using fat_test::shell_quote;
using platform::DirEntry;
using platform::unknown_time;

std::int64_t minute_of(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<std::int64_t>(timegm(&t)) / 60;
}

// One line of mdir: the 8.3 name as the short columns spell it, the minute it shows, and its
// long-name column.
struct Shown {
  std::string short_name;
  std::int64_t minute = 0;  // seconds since 1970 / 60
  std::string long_name;
};

std::map<std::string, Shown> mdir_long(const Image& image, const std::string& dos_dir) {
  // The short columns are UTF-8 text here, so a name of 8 characters may be longer in bytes.
  static const std::regex line_form(
      R"(^(\S+) +(?:(\S{1,3}) +)?(?:<DIR>|[0-9]+) +([0-9]{4})-([0-9]{2})-([0-9]{2}) +([0-9]+):([0-9]{2}) ?(?: (.*))?$)");
  std::map<std::string, Shown> shown;
  std::istringstream text(fat_test::run(image.mtool("mdir", "-a " + shell_quote("::" + dos_dir))).text);
  for (std::string line; std::getline(text, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, line_form)) continue;
    Shown s;
    const std::string base = m[1], ext = m[2];
    s.short_name = platform::utf8_to_cp437(ext.empty() ? base : base + "." + ext).value_or("?");
    s.minute = minute_of(std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]));
    s.long_name = m[8];
    std::string key = s.short_name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    shown[key] = s;
  }
  return shown;
}

std::map<std::string, DirEntry> listed(platform::Volume& volume, const platform::DosPath& dir) {
  std::vector<DirEntry> entries;
  EXPECT_EQ(volume.list(dir, entries), platform::dos_ok);
  std::map<std::string, DirEntry> out;
  for (const DirEntry& entry : entries) out[entry.name] = entry;
  return out;
}

// The offset in the image of the slot whose 11 stored name bytes are name11.
std::size_t slot_of(const std::vector<std::uint8_t>& bytes, const std::string& name11) {
  for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
    if (std::memcmp(&bytes[at], name11.data(), 11) == 0 && bytes[at + 11] != 0x0F) return at;
  }
  ADD_FAILURE() << "no slot " << name11;
  return 0;
}

const std::string sixty = std::string(56, 'L') + ".txt";
const std::string long_200 = "A long name " + std::string(180, 'x') + " end.dat";

TEST(LongNamesFat, LongNamesAsMdirShowsThem) {
  SKIP_WITHOUT_FAT_TOOLS();
  for (const fat_test::ImageKind& kind : fat_test::image_kinds) {
    SCOPED_TRACE(kind.name);
    Scratch scratch;
    Image image = kind.make(scratch);
    image.mkdir("Photos 2019");
    const std::vector<std::string> names = {"Strand \xc3\xbc.jpg", "Meeting notes.txt",   sixty, long_200,
                                            "readme.txt",  // small letters: case flags, no long name
                                            "PLAIN.TXT",           "Caf\xc3\xa9 menu.doc"};
    for (const std::string& name : names) image.put("Photos 2019/" + name, name);
    const std::unique_ptr<platform::Volume> volume = image.open(true);
    ASSERT_TRUE(volume);

    const std::map<std::string, Shown> root_shown = mdir_long(image, "/");
    const std::map<std::string, DirEntry> root = listed(*volume, {});
    ASSERT_TRUE(root.count("PHOTOS~1"));
    EXPECT_EQ(root.at("PHOTOS~1").long_name, "Photos 2019");
    EXPECT_EQ(root_shown.at("PHOTOS~1").long_name, "Photos 2019");

    const std::map<std::string, Shown> shown = mdir_long(image, "/Photos 2019");
    const std::map<std::string, DirEntry> entries = listed(*volume, {"PHOTOS~1"});
    std::size_t files = 0;
    for (const auto& [dos_name, entry] : entries) {
      if (dos_name == "." || dos_name == "..") {
        EXPECT_EQ(entry.long_name, "") << dos_name;
        continue;
      }
      ++files;
      ASSERT_TRUE(shown.count(dos_name)) << dos_name;
      const Shown& s = shown.at(dos_name);
      // mdir's long-name column, or its short columns where they differ from the 8.3 name only
      // in letter case (a name kept by case flags).
      const std::string expected = !s.long_name.empty() ? s.long_name : s.short_name != dos_name ? s.short_name : "";
      EXPECT_EQ(entry.long_name, expected) << dos_name;
      EXPECT_EQ(entry.modified / 60, s.minute) << dos_name;
      EXPECT_EQ(entry.exact_size, static_cast<std::int64_t>(entry.long_name.empty() ? 9 : entry.long_name.size()))
          << dos_name;
    }
    EXPECT_EQ(files, names.size());
    std::set<std::string> long_names;
    for (const auto& [dos_name, entry] : entries) long_names.insert(entry.long_name);
    for (const std::string& name : names) {
      if (name != "PLAIN.TXT") {
        EXPECT_TRUE(long_names.count(name)) << name;
      }
    }
  }
}

// Damage planted in the pieces of "Meeting notes.txt" (two pieces before MEETIN~1.TXT, the one
// with 42h first on disk), and what it leaves: the 8.3 name alone, as mdir shows it too.
TEST(LongNamesFat, OrphanedPiecesNameNothing) {
  SKIP_WITHOUT_FAT_TOOLS();
  struct Case {
    const char* what;
    void (*plant)(std::vector<std::uint8_t>& bytes, std::size_t entry);
    bool mdir_agrees;  // mdir judges this damage as the reader does (it is more lenient on order)
  };
  const Case cases[] = {
      {"a checksum byte flipped in one piece", [](auto& b, std::size_t e) { b[e - 32 + 0x0D] ^= 0x01; }, true},
      {"both pieces carry another name's checksum",
       [](auto& b, std::size_t e) {
         b[e - 32 + 0x0D] ^= 0x5A;
         b[e - 64 + 0x0D] ^= 0x5A;
       },
       true},
      {"the first piece deleted", [](auto& b, std::size_t e) { b[e - 64] = 0xE5; }, true},
      {"the pieces in the wrong order",
       [](auto& b, std::size_t e) {
         std::swap_ranges(b.begin() + static_cast<long>(e - 64), b.begin() + static_cast<long>(e - 32),
                          b.begin() + static_cast<long>(e - 32));
       },
       false},  // mdir puts them together anyway
      {"the 40h mark lost", [](auto& b, std::size_t e) { b[e - 64] = 0x02; }, true},
      {"the short entry renamed under its pieces", [](auto& b, std::size_t e) { b[e + 1] = 'A'; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    Image image = fat_test::floppy(scratch);
    image.put("Meeting notes.txt", "minutes");
    image.put("Strand \xc3\xbc.jpg", "sand");
    std::vector<std::uint8_t> bytes = image.bytes();
    const std::size_t entry = slot_of(bytes, "MEETIN~1TXT");
    ASSERT_EQ(bytes[entry - 32 + 0x0B], 0x0F);
    ASSERT_EQ(bytes[entry - 64], 0x42);
    c.plant(bytes, entry);
    image.write_bytes(bytes);

    const std::map<std::string, DirEntry> entries = listed(*image.open(true), {});
    const std::string dos_name = bytes[entry + 1] == 'A' ? "MAETIN~1.TXT" : "MEETIN~1.TXT";
    ASSERT_TRUE(entries.count(dos_name));
    EXPECT_EQ(entries.at(dos_name).long_name, "");
    EXPECT_EQ(entries.at(dos_name).exact_size, 7);
    EXPECT_EQ(entries.at("STRAND~1.JPG").long_name, "Strand \xc3\xbc.jpg");  // the next name stands
    if (c.mdir_agrees) {
      EXPECT_EQ(mdir_long(image, "/").at(dos_name).long_name, "");
    }
  }
}

// Pieces whose short entry is gone: deleted by hand, or cut off by the end of the directory. The
// entry after them has no long name of its own and must not take theirs.
TEST(LongNamesFat, PiecesWithoutTheirShortEntry) {
  SKIP_WITHOUT_FAT_TOOLS();
  for (const bool at_end : {false, true}) {
    SCOPED_TRACE(at_end ? "directory ends after the pieces" : "short entry deleted");
    Scratch scratch;
    Image image = fat_test::floppy(scratch);
    image.put("Meeting notes.txt", "minutes");
    image.put("PLAIN.TXT", "plain");
    std::vector<std::uint8_t> bytes = image.bytes();
    const std::size_t entry = slot_of(bytes, "MEETIN~1TXT");
    const std::size_t plain = slot_of(bytes, "PLAIN   TXT");
    ASSERT_EQ(plain, entry + 32);
    if (at_end) {
      std::fill(bytes.begin() + static_cast<long>(entry), bytes.begin() + static_cast<long>(plain + 32), 0);
    } else {
      // The short entry's pieces stay; the short entry itself is replaced by PLAIN.TXT's, which
      // follows the pieces directly now.
      std::copy(bytes.begin() + static_cast<long>(plain), bytes.begin() + static_cast<long>(plain + 32),
                bytes.begin() + static_cast<long>(entry));
      bytes[plain] = 0xE5;
    }
    image.write_bytes(bytes);
    const std::map<std::string, DirEntry> entries = listed(*image.open(true), {});
    EXPECT_FALSE(entries.count("MEETIN~1.TXT"));
    for (const auto& [name, e] : entries) EXPECT_EQ(e.long_name, "") << name;
    EXPECT_EQ(entries.count("PLAIN.TXT"), at_end ? 0u : 1u);
  }
}

// The written date and time as stored (the local time it records read as UTC), and the sizes as
// stored, past what DOS shows too.
TEST(LongNamesFat, WrittenTimesAndSizesAsStored) {
  SKIP_WITHOUT_FAT_TOOLS();
  struct Case {
    const char* what;
    std::uint16_t date, time;
    std::int64_t expected;
  };
  const auto d = [](int y, int m, int day) { return static_cast<std::uint16_t>((y - 1980) << 9 | m << 5 | day); };
  const auto t = [](int h, int m, int s) { return static_cast<std::uint16_t>(h << 11 | m << 5 | s / 2); };
  const Case cases[] = {
      {"a summer afternoon", d(2019, 7, 14), t(12, 34, 56), 1'563'107'696},
      {"the first moment", d(1980, 1, 1), t(0, 0, 0), 315'532'800},
      {"the last moment", d(2107, 12, 31), t(23, 59, 58), 4'354'819'198},
      {"a leap day", d(2020, 2, 29), t(6, 0, 0), 1'582'956'000},
      {"not recorded", 0, 0, unknown_time},
      {"month 13", d(2020, 13, 1), t(0, 0, 0), unknown_time},
      {"29 February in no leap year", d(2021, 2, 29), t(0, 0, 0), unknown_time},
      {"31 April", d(2021, 4, 31), t(0, 0, 0), unknown_time},
      {"day 0", d(2021, 4, 0), t(0, 0, 0), unknown_time},
      {"hour 24", d(2021, 4, 1), t(24, 0, 0), unknown_time},
      {"minute 60", d(2021, 4, 1), t(1, 60, 0), unknown_time},
      {"second 60", d(2021, 4, 1), static_cast<std::uint16_t>(t(1, 0, 0) | 30), unknown_time},
  };
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.put("Meeting notes.txt", "minutes");
  std::vector<std::uint8_t> bytes = image.bytes();
  const std::size_t entry = slot_of(bytes, "MEETIN~1TXT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bytes[entry + 0x16] = static_cast<std::uint8_t>(c.time);
    bytes[entry + 0x17] = static_cast<std::uint8_t>(c.time >> 8);
    bytes[entry + 0x18] = static_cast<std::uint8_t>(c.date);
    bytes[entry + 0x19] = static_cast<std::uint8_t>(c.date >> 8);
    image.write_bytes(bytes);
    const DirEntry e = listed(*image.open(true), {}).at("MEETIN~1.TXT");
    EXPECT_EQ(e.modified, c.expected);
    EXPECT_EQ(e.long_name, "Meeting notes.txt");  // the times are no part of the checksum
  }
  for (const std::uint32_t size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    for (int i = 0; i < 4; ++i)
      bytes[entry + 0x1C + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    image.write_bytes(bytes);
    const DirEntry e = listed(*image.open(true), {}).at("MEETIN~1.TXT");
    EXPECT_EQ(e.exact_size, static_cast<std::int64_t>(size));
    EXPECT_EQ(e.size, platform::size_limit);
  }
}

TEST(LongNamesFat, FactsOfEachKindOfImage) {
  SKIP_WITHOUT_FAT_TOOLS();
  for (const fat_test::ImageKind& kind : fat_test::image_kinds) {
    SCOPED_TRACE(kind.name);
    Scratch scratch;
    Image image = kind.make(scratch);
    const std::int64_t empty_free = image.mdir_free();
    image.label("Shareware12");
    const std::unique_ptr<platform::Volume> volume = image.open(true);
    const platform::Volume::Facts facts = volume->facts();
    EXPECT_EQ(facts.file_system, "FAT" + std::to_string(kind.fat_bits));
    EXPECT_EQ(facts.label, image.shown_label());
    EXPECT_EQ(facts.label, "Shareware12");
    std::int64_t free = 0;
    ASSERT_EQ(volume->free_space(free), platform::dos_ok);
    EXPECT_EQ(free, empty_free);
    // An empty FAT12/16 disk is free throughout; FAT32's root directory takes one cluster.
    EXPECT_GE(facts.capacity, empty_free);
    EXPECT_LE(facts.capacity - empty_free, kind.fat_bits == 32 ? 4096 : 0);
  }
}

// Without a label entry, the boot sector's label; "NO NAME" is what formatting leaves for none.
TEST(LongNamesFat, TheBootSectorsLabelWhereTheRootHasNone) {
  SKIP_WITHOUT_FAT_TOOLS();
  struct Case {
    const char* boot11;
    const char* expected;
  };
  for (const Case& c : {Case{"BOOT ONLY  ", "BOOT ONLY"}, Case{"NO NAME    ", ""},
                        Case{"\x8E"
                             "RGER      ",
                             "\xc3\x84RGER"}}) {
    Scratch scratch;
    Image image = fat_test::floppy(scratch);
    std::vector<std::uint8_t> bytes = image.bytes();
    std::memcpy(&bytes[0x2B], c.boot11, 11);  // FAT12/16: the label field at 2Bh
    image.write_bytes(bytes);
    EXPECT_EQ(image.open(true)->facts().label, c.expected) << c.boot11;
  }
}

}  // namespace

}  // namespace tallivo
