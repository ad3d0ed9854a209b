// What a walk leaves out, counted: damaged directories left out while the pass goes on to the
// next diskette, the kinds the walk does not file (below the third level, directories it does
// not enter), sizes that do not fit, each on the diskette's line and in the summary; and the
// sizes filed clamped never taken for duplicates. Images are built with mtools and genisoimage.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "commands/commands_fixture.h"
#include "platform/iso_fixtures.h"
#include "scan/scan_fixture.h"

namespace tallivo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Where an 11-byte directory entry name lies in the image (the first match).
std::size_t entry_at(const Bytes& b, const std::string& name11) {
  const auto found = std::search(b.begin(), b.end(), name11.begin(), name11.end());
  EXPECT_NE(found, b.end()) << name11;
  return static_cast<std::size_t>(found - b.begin());
}

// A 1.44 MB floppy as mkfs.fat makes it: its first FAT at 200h, 9 sectors long, two copies.
void fat12_set(Bytes& b, std::uint16_t cluster, std::uint16_t value) {
  for (std::size_t fat : {std::size_t{0x200}, std::size_t{0x200 + 9 * 512}}) {
    const std::size_t at = fat + cluster + cluster / 2;
    if (cluster & 1) {
      b[at] = static_cast<std::uint8_t>((b[at] & 0x0F) | (value << 4));
      b[at + 1] = static_cast<std::uint8_t>(value >> 4);
    } else {
      b[at] = static_cast<std::uint8_t>(value);
      b[at + 1] = static_cast<std::uint8_t>((b[at + 1] & 0xF0) | (value >> 8 & 0x0F));
    }
  }
}

void put_both32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    b[at + 7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// The directory record of a directory named so (its name length and name; a path table entry
// has its parent's number before the name instead).
std::size_t iso_record(const Bytes& b, const std::string& name) {
  return entry_at(b, std::string(1, static_cast<char>(name.size())) + name) - 32;
}

// A floppy labelled label holding README.TXT and the directory BAD, damaged after. BAD's 30
// files and its "." and ".." fill its two clusters (16 entries each) to the last slot, so that
// its reading follows its chain to the end.
std::string damaged_floppy(const fat_test::Scratch& scratch, const std::string& label,
                           const std::function<void(Bytes&)>& damage) {
  fat_test::Image image = fat_test::floppy(scratch, label + ".img");
  image.label(label);
  image.put("README.TXT", "read me");
  image.mkdir("BAD");
  for (int i = 0; i < 30; ++i) image.put("BAD/F" + std::to_string(i) + ".TXT", "inside");
  Bytes b = image.bytes();
  damage(b);
  write_host_file(image.path(), b);
  return image.path();
}

// A disc named label holding README.TXT, DOCS\OLD\MEMO.TXT and a large file, damaged after.
std::string damaged_disc(const fat_test::Scratch& scratch, const std::string& label,
                         const std::function<void(Bytes&)>& damage) {
  iso_test::Disc disc(scratch, label + ".iso");
  disc.put("README.TXT", "read me");
  disc.put("DOCS/OLD/MEMO.TXT", "memo");
  disc.put("ZLARGE.DAT", std::string(400000, 'z'));
  disc.build("-no-pad -V " + label);
  Bytes b = disc.bytes();
  damage(b);
  write_host_file(disc.path(), b);
  return disc.path();
}

TEST(CatalogLeftOut, AnUnreadableDirectoryIsLeftOutAndThePassGoesOn) {
  SKIP_WITHOUT_FAT_TOOLS();
  SKIP_WITHOUT_ISO_TOOLS();
  fat_test::Scratch scratch;
  struct Case {
    const char* what;
    std::string disk;
    const char* line;  // what the diskette's line says after its identifier
  } cases[] = {
      {"a cluster chain that loops",
       damaged_floppy(scratch, "LOOPS",
                      [](Bytes& b) {
                        // The chain's second cluster leads back to its first.
                        const std::size_t at = entry_at(b, "BAD        ");
                        const auto first = static_cast<std::uint16_t>(b[at + 0x1A] | b[at + 0x1B] << 8);
                        const std::size_t pair = 0x200 + first + first / 2;
                        const std::uint16_t two = static_cast<std::uint16_t>(b[pair] | b[pair + 1] << 8);
                        fat12_set(b, static_cast<std::uint16_t>(first & 1 ? two >> 4 : two & 0xFFF), first);
                      }),
       "LOOPS catalogued, 2 entries filed; left out: 1 unreadable directory\n"},
      {"a name holding 01h",
       damaged_floppy(scratch, "CONTROL", [](Bytes& b) { b[entry_at(b, "BAD        ") + 1] = 0x01; }),
       "CONTROL catalogued, 2 entries filed; left out: 1 unreadable directory\n"},
      {"a record pointing back at the root",
       damaged_disc(scratch, "BACK",
                    [](Bytes& b) {
                      const std::size_t pvd = 16 * 2048;
                      const std::uint32_t root = b[pvd + 158] | b[pvd + 159] << 8 | b[pvd + 160] << 16 |
                                                 static_cast<std::uint32_t>(b[pvd + 161]) << 24;
                      put_both32(b, iso_record(b, "OLD") + 2, root);
                    }),
       "BACK catalogued, 4 entries filed; left out: 1 unreadable directory\n"},
      {"an image cut to 90%", damaged_disc(scratch, "CUT", [](Bytes& b) { b.resize(b.size() * 9 / 10); }),
       "CUT catalogued, 5 entries filed\n"},
  };
  fat_test::Image sound = fat_test::floppy(scratch, "sound.img");
  sound.label("SOUND");
  sound.put("SOUND.TXT", "sound");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const CommandResult r = run_command({"catalog", "--create", "--dir", dir.path(), c.disk, sound.path()});
    const bool unreadable = std::string(c.line).find("unreadable") != std::string::npos;
    // A directory left unread is said on the diskette's line and in the exit status, so that a
    // script sees the diskette was filed short.
    EXPECT_EQ(r.exit_code, unreadable ? 1 : 0) << r.err;
    EXPECT_NE(r.err.find("1/2 " + c.disk + ": " + c.line), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2/2 " + sound.path() + ": SOUND catalogued, 1 entry filed\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string(" ") + (unreadable ? "1" : "0") + " unreadable directories left out"),
              std::string::npos)
        << r.err;
    // What could be read is filed: README.TXT, and on the discs the large file with its size.
    const std::string listed = run_command({"list", "--dir", dir.path(), "--format", "csv"}).out;
    EXPECT_NE(listed.find("README.TXT,7,"), std::string::npos) << listed;
    if (c.disk.ends_with(".iso")) {
      EXPECT_NE(listed.find("ZLARGE.DAT,400000,"), std::string::npos) << listed;
    }
  }
}

// Each kind the walk leaves out is counted on the diskette's line and in the summary; the
// filing itself stays as the walk's limits make it.
TEST(CatalogLeftOut, EachKindLeftOutIsCounted) {
  SKIP_WITHOUT_FAT_TOOLS();
  fat_test::Scratch scratch;
  TempDir folders;
  const std::string deep = folders.folder("deep");
  put_file(deep, "DSKIDA01");
  put_file(deep, "L1/L2/L3/L4/L5/F.TXT", 5);  // L4 is filed in L3; L5 and F.TXT are below
  put_file(deep, "L1/L2/L3/L4/G.TXT", 5);
  put_file(deep, "DIR.EXT/INSIDE.TXT", 5);  // a directory with an extension: filed, not entered
  {
    std::ofstream(deep + "/BIG.DAT");
    std::filesystem::resize_file(deep + "/BIG.DAT", std::uintmax_t{3} << 30);  // sparse
  }
  fat_test::Image floppy = fat_test::floppy(scratch, "attr.img");
  floppy.label("ATTRS");
  floppy.mkdir("ARCHIVED");
  floppy.put("ARCHIVED/IN.TXT", "in");
  floppy.attrib("+a", "ARCHIVED");  // attribute 30h: filed, not entered
  floppy.put("TOP.TXT", "top");

  TempDir dir;
  const CommandResult r = run_command({"catalog", "--create", "--dir", dir.path(), deep, floppy.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(": DSKIDA01 catalogued, 7 entries filed; left out: 3 entries below the third level, 1 "
                       "directory not entered (a name with an extension or attributes other than 10h); 1 size "
                       "over 2 GiB filed as 2147483647\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(": ATTRS catalogued, 2 entries filed; left out: 1 directory not entered (a name with an "
                       "extension or attributes other than 10h)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("0 entries and 0 directories' contents left out by the walk's limits, 3 entries below the "
                       "third level, 2 directories not entered and 0 unreadable directories left out, 1 sizes over "
                       "2 GiB filed as 2147483647; "),
            std::string::npos)
      << r.err;
}

// Two files of 3.0 and 2.5 GiB are both filed as 2147483647: no duplicates; files alike are.
TEST(CatalogLeftOut, ClampedSizesAreNoDuplicates) {
  TempDir folders;
  const std::string a = folders.folder("a"), b = folders.folder("b");
  put_file(a, "DSKIDA01");
  put_file(b, "DSKIDB02");
  for (const auto& [root, gib_tenths] : {std::pair{a, 30}, std::pair{b, 25}}) {
    std::ofstream(root + "/BIG.DAT");
    std::filesystem::resize_file(root + "/BIG.DAT", (std::uintmax_t{1} << 30) / 10 * gib_tenths);
    put_file(root, "SAME.TXT", 10);
  }
  TempDir dir;
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", dir.path(), a, b}).exit_code, 0);
  without_companion(dir.path());
  EXPECT_EQ(run_command({"duplicates", "--dir", dir.path()}).out,
            "GROUP  NAME      SIZE  DISK      DIRECTORY  COMMENT\n"
            "    1  SAME.TXT    10  DSKIDA01  A:\\\n"
            "    1  SAME.TXT    10  DSKIDB02  A:\\\n");
}

}  // namespace
}  // namespace tallivo::testing
