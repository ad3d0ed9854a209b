// Cataloguing FAT images built at test time with mkfs.fat and mtools: which identifier each
// diskette is known by, and, on every kind of image, the entries filed for each directory
// walked against what mdir reports for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/fat_fixtures.h"
#include "scan/scan_fixture.h"

namespace tallivo::scan {
namespace {

TEST(CatalogImages, EachFloppyIsKnownByTheIdentifierThatCounts) {
  SKIP_WITHOUT_FAT_TOOLS();
  struct Case {
    const char* name;
    std::function<void(const fat_test::Image&)> make;
    int dos_major, dos_minor;
    const char* identifier;  // "" for none
  };
  const auto label_and_marker = [](const fat_test::Image& i) {
    i.label("WORK");
    i.put("/DSKIDW01", "");
  };
  const Case cases[] = {
      {"label and marker", label_and_marker, 3, 30, "WORK"},
      {"label and marker, DOS 2", label_and_marker, 2, 11, "DSKIDW01"},
      {"marker only", [](const fat_test::Image& i) { i.put("/DSKIDG02", ""); }, 3, 30, "DSKIDG02"},
      {"hidden marker only",
       [](const fat_test::Image& i) {
         i.put("/DSKIDH01", "");
         i.attrib("+h", "/DSKIDH01");
       },
       3, 30, ""},
      {"neither", [](const fat_test::Image&) {}, 3, 30, ""},
  };
  for (const Case& c : cases) {
    fat_test::Scratch scratch;
    const fat_test::Image image = fat_test::floppy(scratch);
    image.put("/README.TXT", "hello");
    c.make(image);
    ProgramRunner r;
    r.add_drive('A', image.path());
    r.dos_version(c.dos_major, c.dos_minor);
    r.keys(testing::create_and_catalog);
    ASSERT_TRUE(r.run().waiting()) << c.name;
    const std::vector<catalog::CatalogEntry> entries = live_entries(r.c_folder());
    if (*c.identifier == '\0') {
      EXPECT_TRUE(r.shows(15, 10, "The Disk in Drive A  Has NO Identifier Label!")) << c.name;
      EXPECT_TRUE(entries.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(entries.empty()) << c.name;
    for (const catalog::CatalogEntry& e : entries) EXPECT_EQ(trimmed(e.disk_id), c.identifier) << c.name;
  }
}

// One diskette on every kind of image: a label, a marker file, directories three levels deep
// and one level more, files without extension, hidden, system and read-only files, a hidden
// directory and long file names.
void populate(const fat_test::Image& image) {
  image.label("TREE");
  image.put("/DSKIDT01", "");
  image.put("/README", "read me\r\n");
  image.put("/Long file name.txt", "long");
  image.put("/HIDDEN.SYS", "h");
  image.attrib("+h", "/HIDDEN.SYS");
  image.put("/SYSTEM.BIN", "s");
  image.attrib("+s", "/SYSTEM.BIN");
  image.put("/RO.TXT", "read only");
  image.attrib("+r", "/RO.TXT");
  image.mkdir("/SECRET");
  image.put("/SECRET/INSIDE.TXT", "not walked");
  image.attrib("+h", "/SECRET");
  image.mkdir("/DOCS");
  image.mkdir("/DOCS/OLD");
  image.mkdir("/DOCS/OLD/1990");
  image.mkdir("/DOCS/OLD/1990/DEEPER");
  image.put("/DOCS/LETTER", "letter");
  image.put("/DOCS/Another long name.doc", std::string(3000, 'x'));
  image.put("/DOCS/OLD/MEMO.TXT", "memo");
  image.put("/DOCS/OLD/1990/NOTE", "note");
  image.put("/DOCS/OLD/1990/DEEPER/LOST.TXT", "depth 4: filed as a directory, not walked");
}

// mdir's listing of a directory as the catalog files it: hidden and system entries, "." and
// ".." left out, a directory as NAME.<D> of size 0, a name without extension with its dot.
std::vector<std::string> as_filed(const fat_test::Image& image, const std::string& dos_dir) {
  std::vector<std::string> out;
  for (const auto& [name, size] : image.mdir(dos_dir, false)) {
    if (name == "." || name == "..") continue;
    const std::string dotted = name.find('.') == std::string::npos ? name + "." : name;
    out.push_back(size < 0 ? name + ".<D> 0" : dotted + " " + std::to_string(size));
  }
  return out;
}

class CatalogImageKinds : public ::testing::TestWithParam<fat_test::ImageKind> {};

TEST_P(CatalogImageKinds, EveryWalkedDirectoryIsFiledAsMdirListsIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  fat_test::Scratch scratch;
  const fat_test::Image image = GetParam().make(scratch);
  populate(image);
  ProgramRunner r;
  r.add_drive('A', image.path());
  r.keys(testing::create_and_catalog);
  ASSERT_TRUE(r.run().waiting());

  std::map<std::string, std::vector<std::string>> filed;  // by directory, in filing order
  for (const catalog::CatalogEntry& e : live_entries(r.c_folder())) {
    filed[e.directory].push_back(trimmed(e.file_name) + " " + std::to_string(e.size));
    EXPECT_EQ(e.disk_id, "TREE        ");
    EXPECT_EQ(e.disk_free, image.mdir_free());
  }
  const std::map<std::string, std::string> walked = {
      {"A:\\", "/"}, {"A:\\DOCS", "/DOCS"}, {"A:\\DOCS\\OLD", "/DOCS/OLD"}, {"A:\\DOCS\\OLD\\1990", "/DOCS/OLD/1990"}};
  for (const auto& [directory, dos_dir] : walked) EXPECT_EQ(filed[directory], as_filed(image, dos_dir)) << directory;
  EXPECT_EQ(filed.size(), walked.size()) << "nothing filed from the hidden or the fourth level";
  EXPECT_EQ(filed["A:\\"],
            (std::vector<std::string>{"DSKIDT01. 0", "README. 9", "LONGFI~1.TXT 4", "RO.TXT 9", "DOCS.<D> 0"}));
  EXPECT_EQ(filed["A:\\DOCS\\OLD\\1990"], (std::vector<std::string>{"DEEPER.<D> 0", "NOTE. 4"}));
}

INSTANTIATE_TEST_SUITE_P(Images, CatalogImageKinds, ::testing::ValuesIn(fat_test::image_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallivo::scan

namespace tallivo::scan {
namespace {

// Option 2 on a floppy one of whose directories cannot be read (its name holds 01h, which no
// path can name): the directory is left out, the rest is filed, and the main screen says so.
TEST(CatalogImages, AnUnreadableDirectoryIsLeftOutAndOption2GoesOn) {
  SKIP_WITHOUT_FAT_TOOLS();
  fat_test::Scratch scratch;
  fat_test::Image image = fat_test::floppy(scratch);
  image.label("DAMAGED");
  image.put("/README.TXT", "read me");
  image.mkdir("/BAD");
  image.put("/BAD/INSIDE.TXT", "inside");
  image.mkdir("/GOOD");
  image.put("/GOOD/KEPT.TXT", "kept");
  std::vector<std::uint8_t> b = image.bytes();
  const std::string bad = "BAD        ";
  const auto at = std::search(b.begin(), b.end(), bad.begin(), bad.end());
  ASSERT_NE(at, b.end());
  *(at + 1) = 0x01;
  image.write_bytes(b);
  ProgramRunner r;
  r.add_drive('A', image.path());
  r.keys(testing::create_and_catalog);
  ASSERT_TRUE(r.run().waiting()) << r.dump();
  EXPECT_TRUE(r.shows(27, 16, "8. End Program")) << "back on the main screen";
  EXPECT_EQ(r.row(20), std::string(12, ' ') + "Left out: 1 unreadable directory");
  std::vector<std::string> filed;
  for (const catalog::CatalogEntry& e : live_entries(r.c_folder()))
    filed.push_back(trimmed(e.directory) + " " + trimmed(e.file_name));
  std::sort(filed.begin(), filed.end());
  EXPECT_EQ(filed, (std::vector<std::string>{"A:\\ B\x01"
                                             "D.<D>",
                                             "A:\\ GOOD.<D>", "A:\\ README.TXT", "A:\\GOOD KEPT.TXT"}));
}

}  // namespace
}  // namespace tallivo::scan
