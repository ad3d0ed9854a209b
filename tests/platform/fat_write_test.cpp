// The writes a FAT image drive allows (an empty file in the root, renaming a root entry, the
// volume label) checked with mdir, mlabel and fsck.fat; and every other write refused.
#include <sys/stat.h>

#include <ctime>
#include <optional>

#include "platform/fat_fixtures.h"

namespace tallivo {

namespace {

using fat_test::Image;
using fat_test::Scratch;
using platform::DirEntry;

// The default path is the root. A failed listing is recorded without stopping the test, so the
// caller then works on whatever entries were filled in.
std::vector<DirEntry> listed(platform::Volume& volume, const platform::DosPath& dir = {}) {
  std::vector<DirEntry> entries;
  EXPECT_EQ(volume.list(dir, entries), platform::dos_ok);
  return entries;
}

// The match is exact, case included, and the entry comes back as a copy, so it outlives a
// temporary list such as the one in named(listed(*volume), ...).
std::optional<DirEntry> named(const std::vector<DirEntry>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e.name == name) return e;
  }
  return std::nullopt;
}

// What fsck printed becomes the failure message, so a damaged image explains itself in the test
// log.
void expect_clean(const Image& image) {
  fat_test::Output out = image.fsck();
  EXPECT_EQ(out.status, 0) << out.text;
}

// The local date in mdir's form, such as 2031-04-09: ten characters and the closing zero, which
// fit the 16-byte buffer.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &t);
  return text;
}

// A fresh image of each kind holding one file, and the volume over it.
class FatWrites : public ::testing::TestWithParam<fat_test::ImageKind> {
 protected:
  // The tools check comes first because building the image needs them. README goes in before the
  // volume is opened, and a fatal failure here keeps the test body from running.
  void SetUp() override {
    SKIP_WITHOUT_FAT_TOOLS();
    image_.emplace(GetParam().make(scratch_));
    image_->put("/README", "r");
    volume_ = image_->open();
    ASSERT_TRUE(volume_);
  }

  // Members are destroyed in reverse order: the volume goes before the image it was opened from,
  // and the image before the scratch space it was made in. The optional lets the image wait for
  // SetUp, where the parameter is used.
  Scratch scratch_;
  std::optional<Image> image_;
  std::unique_ptr<platform::Volume> volume_;
};

TEST_P(FatWrites, MarkerFileIsCreatedEmptyInTheRootAndRenamed) {
  Image& image = *image_;
  platform::Volume* volume = volume_.get();

  std::unique_ptr<platform::VolumeFile> file;
  ASSERT_EQ(volume->create({"DSKIDW01"}, file), platform::dos_ok);
  // Starts at 1 so that the check for 0 below proves the refused write set the count itself.
  std::size_t count = 1;
  EXPECT_EQ(file->write_at(0, "x", 1, count), platform::dos_access_denied);
  EXPECT_EQ(count, 0u);
  std::optional<DirEntry> made = named(listed(*volume), "DSKIDW01");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->attr, platform::attr_archive);
  EXPECT_EQ(made->size, 0);
  // One line of mdir must hold the name, the size 0 and today's date, which shows that the create
  // stamped the entry. The run of blanks follows mdir's columns.
  EXPECT_NE(fat_test::run(image.mtool("mdir", "::/")).text.find("DSKIDW01             0 " + today()),
            std::string::npos);
  expect_clean(image);

  ASSERT_EQ(volume->rename({"DSKIDW01"}, {"DSKIDX02"}), platform::dos_ok);
  // The renamed entry stays behind README, and README's size of 1 is the single byte SetUp wrote.
  EXPECT_EQ(image.mdir("/"), (std::vector<std::pair<std::string, std::int64_t>>{{"README", 1}, {"DSKIDX02", 0}}));
  expect_clean(image);
}

TEST_P(FatWrites, LabelIsCreatedAndRenamedWhereOtherSystemsLook) {
  Image& image = *image_;
  platform::Volume* volume = volume_.get();

  // Has to run before any label is made: with none in the root there is nothing to rename.
  EXPECT_EQ(volume->rename_label("NONE       "), platform::dos_file_not_found);
  ASSERT_EQ(volume->create_label("Work disk  "), platform::dos_ok);
  EXPECT_EQ(image.shown_label(), "Work disk");
  // A listing shows the 11 label bytes split as an 8.3 name: "Work disk  " becomes "Work dis" and
  // "k", joined by a dot, and "Backup disk" further down becomes "Backup d.isk".
  std::optional<DirEntry> label = named(listed(*volume), "Work dis.k");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->attr, platform::attr_volume_label);
  expect_clean(image);
  // A volume holds one label, so a second create is refused and only a rename can change it.
  EXPECT_EQ(volume->create_label("SECOND     "), platform::dos_access_denied);

  ASSERT_EQ(volume->rename_label("Backup disk"), platform::dos_ok);
  EXPECT_EQ(image.shown_label(), "Backup disk");
  // The boot sector keeps the label too (FAT32: and the copy of the boot sector).
  std::vector<std::uint8_t> bytes = image.bytes();
  platform::MemoryImage memory(bytes);
  platform::FatLayout layout;
  ASSERT_EQ(platform::read_fat_layout(memory, layout), platform::dos_ok);
  // The label field lies at 0x47 in a FAT32 boot sector and at 0x2B in a FAT12 or FAT16 one,
  // counted from where the volume starts within the image.
  std::vector<std::uint64_t> fields{layout.volume_offset + (layout.fat_bits == 32 ? 0x47 : 0x2B)};
  // The copy lies six 512-byte sectors on, so its label field is 3072 bytes after the first.
  if (layout.fat_bits == 32) fields.push_back(fields[0] + 6 * 512);
  for (std::uint64_t at : fields) {
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 11),
              "Backup disk");
  }
  EXPECT_TRUE(named(listed(*volume), "Backup d.isk"));
  EXPECT_FALSE(named(listed(*volume), "Work dis.k"));
  expect_clean(image);
}

// Runs each FatWrites test once per image kind. The kind's name becomes part of the test name, so
// it must be unique and made of characters googletest accepts there.
INSTANTIATE_TEST_SUITE_P(Images, FatWrites, ::testing::ValuesIn(fat_test::image_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatWrite, RenameKeepsAttributesContentsAndNothingOfTheOldLongName) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.put("/DSKIDA01", "abc");
  image.attrib("+h +r", "/DSKIDA01");
  // This name does not fit 8.3, so the entry also gets long-name pieces and the short name
  // LONGFI~1.TXT, which the rename below uses.
  image.put("/Long file name.txt", "long");
  image.mkdir("/DOCS");
  image.put("/DOCS/A.TXT", "a");
  image.label("Mixed Case");  // mtools adds a long name to the label
  auto volume = image.open();
  ASSERT_TRUE(volume);

  ASSERT_EQ(volume->rename({"DSKIDA01"}, {"DSKIDB02"}), platform::dos_ok);
  ASSERT_EQ(volume->rename({"LONGFI~1.TXT"}, {"SHORT.TXT"}), platform::dos_ok);
  ASSERT_EQ(volume->rename({"DOCS"}, {"PAPERS"}), platform::dos_ok);
  // Renaming a file to its own name succeeds: its own entry does not count as a name already
  // taken.
  ASSERT_EQ(volume->rename({"SHORT.TXT"}, {"SHORT.TXT"}), platform::dos_ok);
  ASSERT_EQ(volume->rename_label("PLAIN"), platform::dos_ok);

  std::vector<DirEntry> root = listed(*volume);
  ASSERT_TRUE(named(root, "DSKIDB02"));
  // 0x23 is archive (0x20), hidden (0x02) and read-only (0x01): the rename kept both attributes
  // set with attrib.
  EXPECT_EQ(named(root, "DSKIDB02")->attr, 0x23);
  std::unique_ptr<platform::VolumeFile> file;
  ASSERT_EQ(volume->open({"DSKIDB02"}, true, file), platform::dos_ok);
  char data[8] = {};
  std::size_t count = 0;
  EXPECT_EQ(file->read_at(0, data, sizeof data, count), platform::dos_ok);
  EXPECT_EQ(std::string(data, count), "abc");
  EXPECT_EQ(listed(*volume, {"PAPERS"}).back().name, "A.TXT");

  std::string mdir = fat_test::run(image.mtool("mdir", "-a ::/")).text;
  EXPECT_EQ(mdir.find("Long file name"), std::string::npos) << mdir;
  EXPECT_NE(mdir.find("SHORT    TXT"), std::string::npos) << mdir;
  EXPECT_EQ(image.shown_label(), "PLAIN");
  expect_clean(image);
  // The long-name pieces of the old names are deleted, not left behind for other systems.
  std::vector<std::uint8_t> bytes = image.bytes();
  // Walks the raw root directory, 224 entries of 32 bytes from 0x2600. That is byte 9728, or
  // sector 19, where the root of a 1.44 MB floppy begins. These bounds hold for that layout only.
  for (std::size_t at = 0x2600; at < 0x2600 + 224 * 32; at += 32) {
    // A first byte of 0 marks an unused slot and 0xE5 a deleted one, while 0x0F in the attribute
    // byte marks a long-name piece. The test fails on a piece that is in neither state.
    EXPECT_FALSE(bytes[at] != 0 && bytes[at] != 0xE5 && bytes[at + 11] == 0x0F) << "live piece at " << at;
  }
}

// While the directory names are held, paths resolve through what was read; a write to the
// root forgets it, so a renamed directory is found by its new name only.
TEST(FatWrite, HeldNamesFollowTheDrivesOwnRename) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.mkdir("/DOCS");
  image.mkdir("/DOCS/OLD");
  auto volume = image.open();
  ASSERT_TRUE(volume);
  volume->hold_directory_names(true);
  // Resolving DOCS reads the root's names into the hold. It must happen before LATER is made, or
  // LATER would be among the names read.
  EXPECT_EQ(listed(*volume, {"DOCS"}).back().name, "OLD");
  image.mkdir("/LATER");  // by another program: not seen while held
  EXPECT_EQ(volume->check_directory({"LATER"}), platform::dos_path_not_found);
  ASSERT_EQ(volume->rename({"DOCS"}, {"PAPERS"}), platform::dos_ok);
  EXPECT_EQ(volume->check_directory({"DOCS", "OLD"}), platform::dos_path_not_found);
  EXPECT_EQ(volume->check_directory({"PAPERS", "OLD"}), platform::dos_ok);
  // The rename made the volume read the root again, which also brings in the directory the other
  // program added.
  EXPECT_EQ(volume->check_directory({"LATER"}), platform::dos_ok);
  expect_clean(image);
}

TEST(FatWrite, EveryOtherWriteIsRefusedAndChangesNothing) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.put("/DATA.TXT", "data");
  image.put("/DSKIDDAT.TXT", "data");
  image.put("/DSKIDRO", "");
  image.attrib("+r", "/DSKIDRO");
  image.mkdir("/DSKIDDIR");
  image.mkdir("/DOCS");
  image.put("/DOCS/A.TXT", "a");
  image.label("WORK");
  // Taken after the last setup step, so the comparison at the end covers nothing but the refused
  // calls.
  std::vector<std::uint8_t> before = image.bytes();
  auto volume = image.open();
  ASSERT_TRUE(volume);

  std::unique_ptr<platform::VolumeFile> file;
  using platform::dos_access_denied, platform::dos_file_not_found, platform::dos_path_not_found;
  EXPECT_EQ(volume->create({"CATALOG.DAT"}, file), dos_access_denied);  // only marker files
  EXPECT_EQ(volume->create({"DOCS", "DSKIDW01"}, file), dos_access_denied);
  EXPECT_EQ(volume->create({"NOPE", "DSKIDW01"}, file), dos_path_not_found);
  EXPECT_EQ(volume->create({"DSKIDDAT.TXT"}, file), dos_access_denied);  // would need its clusters freed
  // The file is empty, so there are no clusters to free and its read-only attribute alone causes
  // the refusal.
  EXPECT_EQ(volume->create({"DSKIDRO"}, file), dos_access_denied);
  EXPECT_EQ(volume->create({"DSKIDDIR"}, file), dos_access_denied);
  EXPECT_EQ(volume->create({"DSKID*"}, file), dos_access_denied);
  EXPECT_EQ(volume->open({"DATA.TXT"}, false, file), dos_access_denied);
  EXPECT_EQ(volume->rename({"DATA.TXT"}, {"DOCS", "DATA.TXT"}), dos_access_denied);
  EXPECT_EQ(volume->rename({"DOCS", "A.TXT"}, {"DOCS", "B.TXT"}), dos_access_denied);
  EXPECT_EQ(volume->rename({"DATA.TXT"}, {"DSKIDRO"}), dos_access_denied);
  EXPECT_EQ(volume->rename({"MISSING"}, {"OTHER"}), dos_file_not_found);
  EXPECT_EQ(volume->rename({"WORK"}, {"OTHER"}), dos_file_not_found);  // a label is not a file
  EXPECT_EQ(volume->rename({"DATA.TXT"}, {"A:B"}), dos_access_denied);
  // Opening for reading is allowed, but the handle still refuses to write.
  ASSERT_EQ(volume->open({"DATA.TXT"}, true, file), platform::dos_ok);
  std::size_t count = 1;
  EXPECT_EQ(file->write_at(0, "x", 1, count), dos_access_denied);
  // Labels that the file system cannot hold validly.
  for (const char* bad : {" LEADING", "A.B", "A*B", "TAB\tX",
                          "\xE5"
                          "BC",
                          "DEL\x7F", "a/b", ""}) {
    // The image already has the label WORK, so each refusal comes from the new name and not from a
    // missing label. A first byte of 0xE5 would mark the entry as deleted.
    EXPECT_EQ(volume->rename_label(bad), dos_access_denied) << bad;
  }
  EXPECT_EQ(image.bytes(), before);
}

TEST(FatWrite, FullRootDirectoryRefusesACreate) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::formatted(scratch, "small.img", "-r 16", 1440);
  // Sixteen short names, one slot each, fill a root directory made with 16 entries.
  for (int i = 0; i < 16; ++i) image.put("/F" + std::to_string(i), "");
  auto volume = image.open();
  ASSERT_TRUE(volume);
  std::unique_ptr<platform::VolumeFile> file;
  EXPECT_EQ(volume->create({"DSKIDW01"}, file), platform::dos_access_denied);
  EXPECT_EQ(volume->create_label("WORK"), platform::dos_access_denied);

  image.remove("/F7");  // a deleted slot is taken again
  ASSERT_EQ(volume->create({"DSKIDW01"}, file), platform::dos_ok);
  std::vector<DirEntry> root = listed(*volume);
  ASSERT_EQ(root.size(), 16u);
  // F0 to F15 took slots 0 to 15 in order, so removing F7 freed index 7, and the new file appears
  // there rather than at the end.
  EXPECT_EQ(root[7].name, "DSKIDW01");
  expect_clean(image);
}

TEST(FatWrite, ReadOnlyImagesAreWriteProtected) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.put("/DSKIDA01", "");
  image.label("WORK");
  std::vector<std::uint8_t> before = image.bytes();
  auto writable_but_opened_read_only = image.open(true);
  // The order matters: the first volume was opened while the file still had write permission, the
  // second only after it was taken away.
  ASSERT_EQ(chmod(image.path().c_str(), 0444), 0);
  auto without_permission = image.open();
  for (auto* volume : {writable_but_opened_read_only.get(), without_permission.get()}) {
    ASSERT_NE(volume, nullptr);
    std::unique_ptr<platform::VolumeFile> file;
    EXPECT_EQ(volume->create({"DSKIDW01"}, file), platform::dos_write_protected);
    EXPECT_EQ(volume->rename({"DSKIDA01"}, {"DSKIDB02"}), platform::dos_write_protected);
    // The image already has a label, which on a writable drive gives access denied, so this shows
    // that write protection is answered first.
    EXPECT_EQ(volume->create_label("NEW"), platform::dos_write_protected);
    EXPECT_EQ(volume->rename_label("NEW"), platform::dos_write_protected);
    // The two entries are the file and the label; listing still works on a protected image.
    EXPECT_EQ(listed(*volume).size(), 2u);
  }
  EXPECT_EQ(image.bytes(), before);
}

// An image whose writes fail, as a full or failing disk would.
class FailingWrites : public platform::MemoryImage {
 public:
  using MemoryImage::MemoryImage;
  // Only writing is overridden. Reads still come from the bytes in memory, so the volume can be
  // opened and its entries found before the first write fails.
  platform::DosError write(std::uint64_t, const void*, std::size_t) override { return platform::dos_write_fault; }
};

TEST(FatWrite, AFailedWriteIsReportedAsAWriteFault) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.put("/DSKIDA01", "");
  auto volume = platform::make_fat_volume(std::make_unique<FailingWrites>(image.bytes()), "failing");
  std::unique_ptr<platform::VolumeFile> file;
  EXPECT_EQ(volume->create({"DSKIDW01"}, file), platform::dos_write_fault);
  // A failed create must leave the caller's handle empty, so that nobody goes on with a file that
  // was not made.
  EXPECT_FALSE(file);
  EXPECT_EQ(volume->rename({"DSKIDA01"}, {"DSKIDB02"}), platform::dos_write_fault);
  EXPECT_EQ(volume->create_label("NEW"), platform::dos_write_fault);
}

}  // namespace

}  // namespace tallivo
