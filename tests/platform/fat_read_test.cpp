// Reading FAT images built by mkfs.fat and mtools: directories as mdir lists them, attribute
// bytes, labels, free space, file contents, and the images that are refused.
#include <sys/stat.h>

#include <map>

#include "platform/fat_fixtures.h"
#include "platform/volumes/media.h"

namespace tallivo {

namespace {

using fat_test::Image;
using fat_test::Scratch;
using platform::DirEntry;
using platform::DosPath;

using Listing = std::vector<std::pair<std::string, std::int64_t>>;

// Fills images with mtools, opens them as volumes and compares what the volume reports with mdir's
// view or with the content that was put in. Images are filled before they are opened, and tests
// that build one are skipped when the tools are missing. The helpers record failures with EXPECT
// and still return, so a caller may go on with an empty result.
std::vector<DirEntry> listed(platform::Volume& volume, const DosPath& dir) {
  std::vector<DirEntry> entries;
  EXPECT_EQ(volume.list(dir, entries), platform::dos_ok);
  return entries;
}

// Our listing in mdir's terms: no label, directories without a size.
Listing as_mdir(const std::vector<DirEntry>& entries) {
  Listing out;
  for (const auto& e : entries) {
    // mdir's parsed listing has no row for the label, so keeping it here would make each labelled
    // root differ.
    if (e.attr & platform::attr_volume_label) continue;
    // -1 is the mark Image::mdir gives a <DIR> row, so the two lists can be compared directly,
    // order included.
    out.emplace_back(e.name, (e.attr & platform::attr_directory) ? -1 : e.size);
  }
  return out;
}

// Compares every directory below dir with mdir's listing of it.
void expect_tree_as_mdir(platform::Volume& volume, const Image& image, const DosPath& dir) {
  // The path always ends in a slash: an empty dir gives "/", and DOCS then OLD gives "/DOCS/OLD/".
  std::string dos_dir = "/";
  for (const auto& c : dir) dos_dir += c + "/";
  std::vector<DirEntry> entries = listed(volume, dir);
  EXPECT_EQ(as_mdir(entries), image.mdir(dos_dir)) << dos_dir;
  for (const auto& e : entries) {
    // The dot entries are directories too, and following them would recurse without end. They have
    // already been compared as part of the listing above.
    if (!(e.attr & platform::attr_directory) || e.name == "." || e.name == "..") continue;
    DosPath sub = dir;
    sub.push_back(e.name);
    expect_tree_as_mdir(volume, image, sub);
  }
}

std::string read_all(platform::Volume& volume, const DosPath& file) {
  std::unique_ptr<platform::VolumeFile> f;
  EXPECT_EQ(volume.open(file, true, f), platform::dos_ok);
  // EXPECT does not stop the function, so a failed open must leave here before f is used.
  if (!f) return {};
  std::int64_t size = 0;
  EXPECT_EQ(f->size(size), platform::dos_ok);
  // Asks for ten bytes more than the file holds. The read has to stop at the recorded size, since
  // bytes taken from beyond it would lengthen the result and fail the caller's comparison.
  std::string data(static_cast<std::size_t>(size) + 10, '\0');
  std::size_t count = 0;
  EXPECT_EQ(f->read_at(0, data.data(), data.size(), count), platform::dos_ok);
  data.resize(count);
  return data;
}

// The text repeats every 23 bytes, which does not divide a sector: 512 leaves a remainder of 6.
// Neighbouring sectors therefore start with different letters, and a cluster read out of turn
// shows up. Seeds 'a' and 'A' give ranges a to w and A to W, so two files cannot be mistaken for
// each other.
std::string pattern(std::size_t n, char seed) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// The same diskette on every kind of image: label, marker file, nested directories, files without
// extension, hidden, system and read-only files, a long name, a deleted entry, a file of many
// clusters and one whose clusters are not contiguous.
void populate(const Image& image) {
  image.label("SAMPLE");
  image.put("/DSKIDW01", "");
  image.put("/README", "read me\r\n");
  image.put("/Long file name.txt", "long");
  // Parents come first, as mmd makes a directory only inside one that exists.
  image.mkdir("/DOCS");
  image.mkdir("/DOCS/OLD");
  image.mkdir("/DOCS/OLD/1990");
  image.put("/DOCS/OLD/1990/MEMO.TXT", "memo");
  image.put("/DOCS/LETTER", "letter");
  image.put("/HIDDEN.SYS", "h");
  image.attrib("+h +s", "/HIDDEN.SYS");
  image.put("/RO.TXT", "r");
  image.attrib("+r", "/RO.TXT");
  image.put("/SYSTEM.BIN", "s");
  // Clearing the archive bit that a newly copied file carries leaves system alone, 04h.
  image.attrib("+s -a", "/SYSTEM.BIN");
  image.put("/GONE.TXT", "gone");
  image.remove("/GONE.TXT");
  image.put("/BIG.DAT", pattern(70000, 'a'));
  // GAP1.DAT is removed once GAP2.DAT lies behind it, which leaves a hole in front of a file still
  // in use.
  image.put("/GAP1.DAT", "1");
  image.put("/GAP2.DAT", "2");
  image.remove("/GAP1.DAT");
  image.put("/FRAG.DAT", pattern(150000, 'A'));  // fills the gap, then goes on past GAP2.DAT
}

class FatFormats : public ::testing::TestWithParam<fat_test::ImageKind> {};

TEST_P(FatFormats, ReadsWhatMtoolsWrote) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = GetParam().make(scratch);
  populate(image);
  auto volume = image.open();
  ASSERT_TRUE(volume);

  platform::MemoryImage bytes(image.bytes());
  platform::FatLayout layout;
  // Reads the layout from the raw bytes to prove that mkfs.fat made the FAT width this kind
  // claims. Otherwise a kind could pass while exercising another width.
  ASSERT_EQ(platform::read_fat_layout(bytes, layout), platform::dos_ok);
  EXPECT_EQ(layout.fat_bits, GetParam().fat_bits);

  expect_tree_as_mdir(*volume, image, {});
  std::int64_t free = 0;
  ASSERT_EQ(volume->free_space(free), platform::dos_ok);
  EXPECT_EQ(free, image.mdir_free());

  std::map<std::string, std::uint8_t> attrs;
  // A name that is not listed reads back as 0 through operator[], which none of the expected
  // values is, so a missing entry fails too. GONE.TXT is looked up with count because operator[]
  // would add it.
  for (const auto& e : listed(*volume, {})) attrs[e.name] = e.attr;
  EXPECT_EQ(attrs["SAMPLE"], platform::attr_volume_label);
  EXPECT_EQ(attrs["DSKIDW01"], 0x20);
  EXPECT_EQ(attrs["README"], 0x20);
  EXPECT_EQ(attrs["LONGFI~1.TXT"], 0x20);
  // 26h is archive 20h, system 04h and hidden 02h together; RO.TXT's 21h is archive with read-only
  // 01h.
  EXPECT_EQ(attrs["HIDDEN.SYS"], 0x26);
  EXPECT_EQ(attrs["RO.TXT"], 0x21);
  EXPECT_EQ(attrs["SYSTEM.BIN"], 0x04);
  EXPECT_EQ(attrs["DOCS"], 0x10);
  EXPECT_EQ(attrs.count("GONE.TXT"), 0u);

  // With 512-byte clusters, as -s 1 sets for the FAT32 image, 70000 bytes take 137 clusters, so
  // the read has to follow a long chain.
  EXPECT_EQ(read_all(*volume, {"BIG.DAT"}), pattern(70000, 'a'));
  EXPECT_EQ(read_all(*volume, {"FRAG.DAT"}), pattern(150000, 'A'));
  EXPECT_EQ(read_all(*volume, {"DOCS", "OLD", "1990", "MEMO.TXT"}), "memo");
}

// The kind's name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Images, FatFormats, ::testing::ValuesIn(fat_test::image_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatRead, LabelAndMarkerFileAreBothListed) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.label("WORK");
  image.put("/DSKIDW01", "");
  auto volume = image.open();
  ASSERT_TRUE(volume);
  std::vector<DirEntry> root = listed(*volume, {});
  // ASSERT, because the lines below index both entries.
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0].name, "WORK");
  EXPECT_EQ(root[0].attr, platform::attr_volume_label);
  EXPECT_EQ(root[1].name, "DSKIDW01");
  EXPECT_EQ(root[1].attr, 0x20);
  EXPECT_EQ(root[1].size, 0);
  EXPECT_EQ(volume->description(), "floppy.img");
}

TEST(FatRead, ElevenCharacterLabelIsSplitLikeAFileName) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.label("Backup disk");  // mtools stores BACKUP DISK plus a long name for the mixed case
  auto volume = image.open();
  ASSERT_TRUE(volume);
  std::vector<DirEntry> root = listed(*volume, {});
  ASSERT_EQ(root.size(), 1u);  // the long-name piece is not an entry, nor a second label
  // The label goes through the 8 and 3 split of a file name: "BACKUP D" and "ISK", joined by a
  // dot.
  EXPECT_EQ(root[0].name, "BACKUP D.ISK");
  EXPECT_EQ(root[0].attr, platform::attr_volume_label);

  // The label entry as another system may store it: letter case kept.
  std::vector<std::uint8_t> bytes = image.bytes();
  // 1 + 2 * 9 = 19 sectors of 512 bytes come before the root directory, and 19 * 512 = 9728 =
  // 2600h. The root has 224 slots of 32 bytes.
  const std::size_t root_at = 0x2600;  // 1.44 MB floppy: boot sector, two FATs of 9 sectors
  for (std::size_t at = root_at; at < root_at + 224 * 32; at += 32) {
    // The exact match on 08h passes over the long-name pieces, whose attribute is 0Fh. Just the 11
    // name bytes change.
    if (bytes[at + 11] == 0x08) std::copy_n("Backup disk", 11, bytes.begin() + static_cast<long>(at));
  }
  // The altered copy is served from memory; the image file keeps the label mtools wrote.
  auto same = platform::make_fat_volume(std::make_unique<platform::MemoryImage>(bytes), "m");
  EXPECT_EQ(listed(*same, {})[0].name, "Backup d.isk");
}

TEST(FatRead, PathsThatDoNotLeadToTheirKindAreRefused) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.mkdir("/DOCS");
  image.put("/DOCS/A.TXT", "a");
  image.put("/README", "r");
  auto volume = image.open();
  ASSERT_TRUE(volume);
  std::vector<DirEntry> entries;
  std::unique_ptr<platform::VolumeFile> f;
  // Listing a file gives the same error as listing a name that does not exist.
  EXPECT_EQ(volume->list({"README"}, entries), platform::dos_path_not_found);
  EXPECT_EQ(volume->list({"NOPE"}, entries), platform::dos_path_not_found);
  EXPECT_EQ(volume->list({"DOCS", "NOPE"}, entries), platform::dos_path_not_found);
  EXPECT_EQ(volume->open({"NOPE.TXT"}, true, f), platform::dos_file_not_found);
  // A missing directory on the way is path not found, while a missing last name, as above, is file
  // not found.
  EXPECT_EQ(volume->open({"NOPE", "A.TXT"}, true, f), platform::dos_path_not_found);
  EXPECT_EQ(volume->open({"DOCS"}, true, f), platform::dos_access_denied);
  // The file exists and read_all opens it with true just below, so it is the false argument that
  // is refused here.
  EXPECT_EQ(volume->open({"DOCS", "A.TXT"}, false, f), platform::dos_access_denied);
  EXPECT_EQ(read_all(*volume, {"DOCS", "A.TXT"}), "a");
  // Subdirectories list their "." and ".." entries first, as stored.
  entries.clear();
  ASSERT_EQ(volume->list({"DOCS"}, entries), platform::dos_ok);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  EXPECT_EQ(entries[2].name, "A.TXT");
}

TEST(FatRead, FilesThatAreNotFatImagesAreRefused) {
  Scratch scratch;
  std::ofstream(scratch.file("text.img")) << "this is not a diskette\n";
  std::ofstream(scratch.file("empty.img"));
  // 1474560 is 1440 * 1024, the size of a real floppy, so the right size alone must not be enough.
  std::vector<char> zeros(1474560, 0);
  std::ofstream(scratch.file("zeros.img"), std::ios::binary).write(zeros.data(), static_cast<long>(zeros.size()));
  // Nothing ever writes to this pipe, so an opener that waited for a writer would hang the test.
  ASSERT_EQ(mkfifo(scratch.file("fifo").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"text.img", "not a FAT image: "},
      {"empty.img", "not a FAT image: "},
      {"zeros.img", "not a FAT image: "},
      {"fifo", "not a FAT image: "},
      {"missing.img", "no such file or directory: "},
  };
  for (const auto& [name, message] : cases) {
    std::unique_ptr<platform::Volume> volume;
    std::string error;
    EXPECT_FALSE(platform::open_fat_image(scratch.file(name), volume, error)) << name;
    // The whole message is compared, including the path as it was passed in.
    EXPECT_EQ(error, message + scratch.file(name));
    EXPECT_FALSE(volume);
  }
}

}  // namespace

namespace {

TEST(FatRead, CommandLineImagesBecomeRemovableMedia) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.put("/DSKIDW01", "");
  platform::Medium medium;
  std::string error;
  ASSERT_TRUE(platform::open_medium(image.path(), medium, error)) << error;
  EXPECT_TRUE(medium.is_image);
  // at() throws on an empty listing, which fails the test instead of reading past the end.
  EXPECT_EQ(listed(*medium.volume, {}).at(0).name, "DSKIDW01");
}

}  // namespace

}  // namespace tallivo
