// A host folder as a Volume: what its listing shows (names, attributes, sizes, order), what its
// file operations answer, and that nothing outside the folder can be reached.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "dos_test_dir.h"
#include "platform/dos_names.h"
#include "platform/host_directory.h"

namespace platform {
namespace {

using tallivo_test::TempDir;

struct Listed {
  std::string name;
  int attr;
  std::int32_t size;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& e) {
  return out << e.name << "/" << std::hex << e.attr << std::dec << "/" << e.size;
}

std::vector<Listed> listing(Volume& volume, const DosPath& dir = {}) {
  std::vector<DirEntry> entries;
  EXPECT_EQ(volume.list(dir, entries), dos_ok);
  std::vector<Listed> out;
  for (const DirEntry& e : entries) out.push_back({e.name, e.attr, e.size});
  return out;
}

class HostDirectoryVolumeTest : public ::testing::Test {
 protected:
  std::unique_ptr<Volume> open_root() {
    std::unique_ptr<Volume> volume = make_host_directory_volume(root.path());
    EXPECT_NE(volume, nullptr);
    return volume;
  }
  TempDir root;
  TempDir outside;
};

TEST_F(HostDirectoryVolumeTest, ListingShowsNamesAttributesAndSizesSortedByHostName) {
  root.file("readme", "hello");
  root.file("Zeta.txt", "zz");
  root.file("locked.dat", "1234");
  ::chmod((root / "locked.dat").c_str(), 0444);  // read-only from the permission bits, even for root
  root.file(".hidden", "h");
  root.dir("DOS");
  root.dir(".config");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
  auto volume = open_root();
  EXPECT_EQ(listing(*volume), (std::vector<Listed>{
                                  {"CONFIG~1", 0x12, 0},
                                  {"HIDDEN~1", 0x22, 1},
                                  {"DOS", 0x10, 0},
                                  {"ZETA.TXT", 0x20, 2},
                                  {"LOCKED.DAT", 0x21, 4},
                                  {"PIPE", 0x04, 0},
                                  {"README", 0x20, 5},
                              }));
}

TEST_F(HostDirectoryVolumeTest, SizesAboveTheSigned32BitRangeAreCapped) {
  int fd = ::open((root / "big.img").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 3LL * 1024 * 1024 * 1024), 0);  // sparse: no real space used
  ::close(fd);
  auto volume = open_root();
  EXPECT_EQ(listing(*volume), (std::vector<Listed>{{"BIG.IMG", 0x20, size_limit}}));
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume->open({"BIG.IMG"}, true, file), dos_ok);
  std::int64_t bytes = 0;
  EXPECT_EQ(file->size(bytes), dos_ok);
  EXPECT_EQ(bytes, 3LL * 1024 * 1024 * 1024);  // the open file itself is not capped
}

TEST_F(HostDirectoryVolumeTest, SymlinksLeadingOutsideAreNeitherListedNorFollowed) {
  outside.file("secret.txt", "secret");
  outside.dir("elsewhere");
  root.file("DOCS/NOTE.TXT", "note");
  root.link(outside / "secret.txt", "secret.txt");
  root.link(outside / "elsewhere", "away");
  root.link("../../../../../../../../etc", "etc");
  root.link(root / "missing", "dangling");
  root.link(root / "DOCS/NOTE.TXT", "alias.txt");  // inside the root: followed
  root.link("DOCS", "shelf");
  auto volume = open_root();
  EXPECT_EQ(listing(*volume), (std::vector<Listed>{
                                  {"DOCS", 0x10, 0},
                                  {"ALIAS.TXT", 0x20, 4},
                                  {"SHELF", 0x10, 0},
                              }));
  std::unique_ptr<VolumeFile> file;
  EXPECT_EQ(volume->open({"SECRET.TXT"}, true, file), dos_file_not_found);
  EXPECT_EQ(volume->create({"AWAY", "NEW.TXT"}, file), dos_path_not_found);
  EXPECT_EQ(volume->create({"ETC", "PASSWD"}, file), dos_path_not_found);
  EXPECT_EQ(volume->create({"SECRET.TXT"}, file), dos_ok);  // a new file in the root, not the target
  file.reset();
  EXPECT_EQ(outside.read("secret.txt"), "secret");
  EXPECT_EQ(listing(*volume, {"SHELF"}), (std::vector<Listed>{{"NOTE.TXT", 0x20, 4}}));
}

TEST_F(HostDirectoryVolumeTest, SymlinkLoopsEndTheTree) {
  root.dir("A");
  root.dir("B");
  root.link(root.path(), "A/up");  // back to the root
  root.link(root / "B", "A/toB");  // across, and from there back again
  root.link(root / "A", "B/toA");
  root.link("self", "self");  // a link to itself
  auto volume = open_root();
  EXPECT_EQ(listing(*volume), (std::vector<Listed>{{"A", 0x10, 0}, {"B", 0x10, 0}}));
  EXPECT_EQ(listing(*volume, {"A"}), (std::vector<Listed>{{"TOB", 0x10, 0}}));
  // A\TOB is B reached through a link; its link back to A would close the circle.
  EXPECT_EQ(listing(*volume, {"A", "TOB"}), (std::vector<Listed>{}));
  EXPECT_EQ(listing(*volume, {"B"}), (std::vector<Listed>{{"TOA", 0x10, 0}}));
}

TEST_F(HostDirectoryVolumeTest, FileOperationsAnswerDosErrors) {
  root.file("DOCS/NOTE.TXT", "note");
  root.file("locked.dat", "x");
  ::chmod((root / "locked.dat").c_str(), 0444);
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
  auto volume = open_root();
  std::unique_ptr<VolumeFile> file;
  struct Case {
    const char* what;
    DosError got;
    DosError want;
  };
  const Case cases[] = {
      {"open missing file", volume->open({"NONE.TXT"}, true, file), dos_file_not_found},
      {"open in missing dir", volume->open({"NODIR", "NOTE.TXT"}, true, file), dos_path_not_found},
      {"open through a file", volume->open({"DOCS", "NOTE.TXT", "X"}, true, file), dos_path_not_found},
      {"open a directory", volume->open({"DOCS"}, true, file), dos_access_denied},
      {"open a fifo", volume->open({"PIPE"}, true, file), dos_access_denied},
      {"write-open read-only", volume->open({"LOCKED.DAT"}, false, file), dos_access_denied},
      {"create over read-only", volume->create({"LOCKED.DAT"}, file), dos_access_denied},
      {"create over a directory", volume->create({"DOCS"}, file), dos_access_denied},
      {"create in missing dir", volume->create({"NODIR", "A.TXT"}, file), dos_path_not_found},
      {"create a bad name", volume->create({"A+B.TXT"}, file), dos_access_denied},
      {"rename missing", volume->rename({"NONE"}, {"OTHER"}), dos_file_not_found},
      {"rename onto a name taken", volume->rename({"LOCKED.DAT"}, {"DOCS"}), dos_access_denied},
      {"move a directory", volume->rename({"DOCS"}, {"DOCS", "INNER"}), dos_access_denied},
      {"create a label", volume->create_label("WORK       "), dos_access_denied},
      {"rename a label", volume->rename_label("WORK       "), dos_access_denied},
      {"read-only open", volume->open({"LOCKED.DAT"}, true, file), dos_ok},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(root.read("locked.dat"), "x");
}

TEST_F(HostDirectoryVolumeTest, CreateReadWriteAndRename) {
  root.file("catalog.dat", "old contents");
  auto volume = open_root();
  std::unique_ptr<VolumeFile> file;
  // An existing file is found whatever its case on disk, truncated and keeps its host name.
  ASSERT_EQ(volume->create({"CATALOG.DAT"}, file), dos_ok);
  std::size_t count = 0;
  EXPECT_EQ(file->write_at(4, "abcd", 4, count), dos_ok);
  EXPECT_EQ(count, 4u);
  char buffer[16] = {};
  EXPECT_EQ(file->read_at(6, buffer, sizeof buffer, count), dos_ok);
  EXPECT_EQ(std::string(buffer, count), "cd");  // short at the end of the file
  file.reset();
  EXPECT_EQ(root.read("catalog.dat"), std::string("\0\0\0\0abcd", 8));

  ASSERT_EQ(volume->create({"NEW.IXN"}, file), dos_ok);  // a new file: its DOS name as host name
  EXPECT_TRUE(root.exists("NEW.IXN"));
  EXPECT_EQ(volume->rename({"NEW.IXN"}, {"DSKIDB02"}), dos_ok);
  EXPECT_TRUE(root.exists("DSKIDB02"));
  EXPECT_EQ(file->write_at(0, "z", 1, count), dos_ok);  // the open file follows its rename
  file.reset();
  EXPECT_EQ(root.read("DSKIDB02"), "z");

  std::int64_t free = 0;
  EXPECT_EQ(volume->free_space(free), dos_ok);
  EXPECT_GT(free, 0);
  EXPECT_EQ(volume->description(), root.path().substr(root.path().rfind('/') + 1) + "/");
}

// While the names are held, paths resolve through the subdirectories read before: a folder that
// appeared since is not seen until the volume's own write or the end of the hold, but one that
// went is never found, and listings are read afresh.
TEST_F(HostDirectoryVolumeTest, HeldNamesResolvePathsFromWhatWasReadBefore) {
  root.file("Long folder name/A.TXT", "a");
  root.file("GONE/B.TXT", "b");
  auto volume = open_root();
  volume->hold_directory_names(true);
  EXPECT_EQ(listing(*volume), (std::vector<Listed>{{"GONE", 0x10, 0}, {"LONGFO~1", 0x10, 0}}));
  root.file("NEW/C.TXT", "c");
  root.file("Long folder name/D.TXT", "dd");
  std::filesystem::remove_all(root / "GONE");
  EXPECT_EQ(volume->check_directory({"NEW"}), dos_path_not_found) << "not read yet";
  EXPECT_EQ(volume->check_directory({"GONE"}), dos_path_not_found);
  EXPECT_EQ(listing(*volume, {"LONGFO~1"}), (std::vector<Listed>{{"A.TXT", 0x20, 1}, {"D.TXT", 0x20, 2}}));
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume->create({"LONGFO~1", "E.TXT"}, file), dos_ok);
  EXPECT_EQ(volume->check_directory({"NEW"}), dos_ok) << "the create forgot what was held";
  root.dir("LATER");
  EXPECT_EQ(volume->check_directory({"LATER"}), dos_path_not_found);
  volume->hold_directory_names(false);
  EXPECT_EQ(volume->check_directory({"LATER"}), dos_ok);
}

// Every name the listing shows opens the entry the listing gave it, also where host names differ
// only in case and where the entry spelt exactly as the DOS name is a link not to be seen (its
// name then goes to the next case variant, here the lower-case file).
TEST_F(HostDirectoryVolumeTest, EachListedNameOpensTheEntryListedUnderIt) {
  root.file("readme.txt", "lower");
  root.file("README.TXT", "upper-case");
  root.file("ReadMe.txt", "mixed");
  root.file("notes.txt", "the notes");
  root.link(root / "missing", "NOTES.TXT");
  outside.file("x", "secret");
  root.link(outside / "x", "AWAY.TXT");
  root.file("away.txt", "here");
  root.file("DATA", "a file");
  root.dir("data");
  auto volume = open_root();
  const std::vector<Listed> listed = listing(*volume);
  EXPECT_EQ(listed, (std::vector<Listed>{
                        {"DATA", 0x20, 6},
                        {"README.TXT", 0x20, 10},
                        {"README~1.TXT", 0x20, 5},
                        {"AWAY.TXT", 0x20, 4},
                        {"DATA~1", 0x10, 0},
                        {"NOTES.TXT", 0x20, 9},
                        {"README~2.TXT", 0x20, 5},
                    }));
  for (const Listed& entry : listed) {
    if (entry.attr & attr_directory) continue;
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(volume->open({entry.name}, true, file), dos_ok) << entry.name;
    std::int64_t bytes = -1;
    EXPECT_EQ(file->size(bytes), dos_ok);
    EXPECT_EQ(bytes, entry.size) << entry.name;
  }
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume->open({"readme~2.txt"}, true, file), dos_ok);
  char text[5] = {};
  std::size_t count = 0;
  ASSERT_EQ(file->read_at(0, text, sizeof text, count), dos_ok);
  EXPECT_EQ(std::string(text, count), "lower");
  EXPECT_EQ(volume->check_directory({"DATA"}), dos_path_not_found);
  EXPECT_EQ(volume->check_directory({"DATA~1"}), dos_ok);
  EXPECT_EQ(volume->remove({"NOTES.TXT"}), dos_ok);
  EXPECT_FALSE(std::filesystem::exists(root / "notes.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(root / "NOTES.TXT"));
}

// A directory search examines only the entries it may find, yet finds exactly what filtering the
// whole listing finds, with the DOS names the whole directory gives; held names still reach
// every subdirectory afterwards.
TEST_F(HostDirectoryVolumeTest, SearchesFindWhatTheListingHolds) {
  root.file("readme.txt", "lower");
  root.file("README.TXT", "upper-case");
  root.file("DSKIDA01", "");
  root.file(".hidden", "h");
  root.link(root / "missing", "DSKIDB02");
  root.link("README.TXT", "dskid.lnk");
  root.dir("data");
  root.dir("Dir two");
  ::chmod((root / "readme.txt").c_str(), 0444);
  auto volume = open_root();
  const std::vector<DirEntry> all = [&] {
    std::vector<DirEntry> entries;
    EXPECT_EQ(volume->list({}, entries), dos_ok);
    return entries;
  }();
  for (const char* pattern : {"*.*", "DSKID???.???", "README~?.*", "*.LNK", "DIRTWO~1", "NONE"}) {
    for (std::uint8_t mask : {0x00, 0x01, 0x08, 0x10, 0x16}) {
      std::string template11;
      ASSERT_TRUE(make_search_template(pattern, template11));
      std::vector<Listed> expected, found;
      for (const DirEntry& e : all) {
        if (attributes_match(e.attr, mask) && template_matches(template11, e.name)) {
          expected.push_back({e.name, e.attr, e.size});
        }
      }
      std::vector<DirEntry> entries;
      ASSERT_EQ(volume->list_found({}, template11, mask, entries), dos_ok);
      for (const DirEntry& e : entries) found.push_back({e.name, e.attr, e.size});
      EXPECT_EQ(found, expected) << pattern << " mask " << int(mask);
    }
  }
  std::vector<DirEntry> entries;
  EXPECT_EQ(volume->list_found({"NOWHERE"}, "???????????", 0, entries), dos_path_not_found);
  volume->hold_directory_names(true);
  ASSERT_EQ(volume->list_found({}, "DSKID??????", 0x01, entries), dos_ok);
  EXPECT_EQ(entries.size(), 2u);  // DSKIDA01 and DSKID.LNK
  EXPECT_EQ(volume->check_directory({"DIRTWO~1"}), dos_ok);
  EXPECT_EQ(volume->check_directory({"DATA"}), dos_ok);
}

TEST_F(HostDirectoryVolumeTest, RefusesWhatIsNoReadableDirectory) {
  root.file("plain", "x");
  std::string error;
  EXPECT_EQ(make_host_directory_volume(root / "plain", &error), nullptr);
  EXPECT_EQ(error, "not a directory");
  EXPECT_EQ(make_host_directory_volume(root / "missing", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform
