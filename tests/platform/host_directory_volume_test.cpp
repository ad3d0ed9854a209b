// A host folder as a Volume: what its listing shows (names, attributes, sizes, order), what its
// file operations answer, and that nothing outside the folder can be reached.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dos_test_dir.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/host_directory.h"

namespace tallivo::platform {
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

// Names alike in their first eight bytes, one the start of others, and one of bytes above 7Fh
// come in byte order, which decides which of them gets which "~N"; a search for every name
// gives the listing's order and names too.
TEST_F(HostDirectoryVolumeTest, NamesAlikeInTheirFirstBytesAreOrderedByEveryByte) {
  const char* const hosts[] = {"zz.txt",       "Long name.txt",    "abcdefghi.txt",     "\u00E9clair.txt",
                               "abcdefgh.txt", "LONGNAMES",        "Long name two.txt", "abcdefgh",
                               "ZEBRA.TXT",    "Long name one.txt"};
  for (std::size_t i = 0; i < std::size(hosts); ++i) root.file(hosts[i], std::string(i + 1, 'x'));
  const std::vector<Listed> expected = {
      {"LONGNA~1", 0x20, 6},     {"LONGNA~1.TXT", 0x20, 10},
      {"LONGNA~2.TXT", 0x20, 7}, {"LONGNA~3.TXT", 0x20, 2},
      {"ZEBRA.TXT", 0x20, 9},    {"ABCDEFGH", 0x20, 8},
      {"ABCDEFGH.TXT", 0x20, 5}, {"ABCDEF~1.TXT", 0x20, 3},
      {"ZZ.TXT", 0x20, 1},       {std::string(1, '\x90') + "CLAIR.TXT", 0x20, 4},  // E with acute in code page 437
  };
  auto volume = open_root();
  EXPECT_EQ(listing(*volume), expected);
  std::string template11;
  ASSERT_TRUE(make_search_template("*.*", template11));
  std::vector<DirEntry> found;
  ASSERT_EQ(volume->list_found({}, template11, attr_directory | attr_hidden | attr_system, found), dos_ok);
  std::vector<Listed> searched;
  for (const DirEntry& e : found) searched.push_back({e.name, e.attr, e.size});
  EXPECT_EQ(searched, expected);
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

// While the names are held, paths resolve through the names read before: a folder that appeared
// since is not seen until the end of the hold (the volume's own writes update what is held and
// read nothing again), but one that went is never found, and listings are read afresh.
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
  file.reset();
  std::string refusal;
  ASSERT_EQ(volume->create_own({"CATALOG.JNL"}, file, refusal), dos_ok);
  file.reset();
  ASSERT_EQ(volume->remove({"CATALOG.JNL"}), dos_ok);
  EXPECT_EQ(volume->check_directory({"NEW"}), dos_path_not_found) << "a write read the root again";
  EXPECT_EQ(volume->open({"LONGFO~1", "E.TXT"}, true, file), dos_ok);
  root.dir("LATER");
  EXPECT_EQ(volume->check_directory({"LATER"}), dos_path_not_found);
  volume->hold_directory_names(false);
  EXPECT_EQ(volume->check_directory({"LATER"}), dos_ok);
  EXPECT_EQ(volume->check_directory({"NEW"}), dos_ok);
}

// While the names are held, the volume's own creates, deletes and renames leave every name as a
// fresh reading of the folder gives it: a name freed goes to the case variant or the long name
// that wanted it, a new name leaves the others be, and what lies below a folder that moved is
// reached by its new name only.
TEST_F(HostDirectoryVolumeTest, HeldNamesFollowTheVolumesOwnChanges) {
  root.file("README.TXT", "upper");
  root.file("readme.txt", "lower");
  root.file("LONGNA~1.TXT", "tilde");
  root.file("Long name one.txt", "one");
  root.file("Long name two.txt", "two");
  root.file("PLAIN.TXT", "plain");
  root.file("Folder long/IN.TXT", "in");
  root.dir("SUB");
  root.file("SUB/X.TXT", "x");
  auto held = open_root();
  held->hold_directory_names(true);
  const auto check = [&](const std::string& step) {
    auto fresh = open_root();
    const std::vector<Listed> now = listing(*fresh);
    for (const Listed& e : now) {
      if (e.attr & attr_directory) {
        EXPECT_EQ(held->check_directory({e.name}), dos_ok) << step << ": " << e.name;
        continue;
      }
      std::unique_ptr<VolumeFile> a, b;
      ASSERT_EQ(fresh->open({e.name}, true, a), dos_ok) << step << ": " << e.name;
      ASSERT_EQ(held->open({e.name}, true, b), dos_ok) << step << ": " << e.name;
      char x[16] = {}, y[16] = {};
      std::size_t nx = 0, ny = 0;
      a->read_at(0, x, sizeof x, nx);
      b->read_at(0, y, sizeof y, ny);
      EXPECT_EQ(std::string(y, ny), std::string(x, nx)) << step << ": " << e.name;
    }
    for (const char* name : {"README.TXT", "README~1.TXT", "LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT", "NEW.TXT"}) {
      const bool listed = std::any_of(now.begin(), now.end(), [&](const Listed& e) { return e.name == name; });
      std::unique_ptr<VolumeFile> f;
      EXPECT_EQ(held->open({name}, true, f) == dos_ok, listed) << step << ": " << name;
    }
  };
  EXPECT_EQ(listing(*held).size(), 8u);
  ASSERT_EQ(held->check_directory({"SUB"}), dos_ok);
  ASSERT_EQ(held->check_directory({"FOLDER~1"}), dos_ok);
  check("read");
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(held->remove({"README.TXT"}), dos_ok);  // readme.txt takes the name
  check("README.TXT gone");
  ASSERT_EQ(held->remove({"LONGNA~1.TXT"}), dos_ok);  // the long names move down a tail
  check("LONGNA~1.TXT gone");
  ASSERT_EQ(held->remove({"LONGNA~1.TXT"}), dos_ok);
  check("a long name gone");
  ASSERT_EQ(held->create({"NEW.TXT"}, file), dos_ok);
  file.reset();
  ASSERT_EQ(held->remove({"PLAIN.TXT"}), dos_ok);
  check("NEW.TXT made, PLAIN.TXT gone");
  ASSERT_EQ(held->rename({"NEW.TXT"}, {"SUB", "NEW.TXT"}), dos_ok);
  check("NEW.TXT moved");
  EXPECT_EQ(held->open({"SUB", "NEW.TXT"}, true, file), dos_ok);
  ASSERT_EQ(held->rename({"SUB"}, {"OTHER"}), dos_ok);
  check("SUB renamed");
  EXPECT_EQ(held->check_directory({"SUB"}), dos_path_not_found);
  EXPECT_EQ(held->open({"OTHER", "X.TXT"}, true, file), dos_ok);
  ASSERT_EQ(held->make_directory({"SUB"}), dos_ok);
  EXPECT_EQ(held->open({"SUB", "X.TXT"}, true, file), dos_file_not_found) << "the old folder's names were kept";
  ASSERT_EQ(held->make_directory({"FOLDER"}), dos_ok);
  check("FOLDER made");
  EXPECT_EQ(held->open({"FOLDER~1", "IN.TXT"}, true, file), dos_ok);
}

// While the names are held, a search of a folder finds what a fresh reading finds: after the
// volume's own creates and deletes, and after another program's changes made since.
TEST_F(HostDirectoryVolumeTest, HeldSearchesFindWhatTheFolderHoldsNow) {
  root.file("DSKIDA01", "");
  root.file("readme.txt", "lower");
  root.file("Long name.txt", "long");
  auto held = open_root();
  held->hold_directory_names(true);
  const auto search = [](Volume& volume, const char* pattern) {
    std::string template11;
    EXPECT_TRUE(make_search_template(pattern, template11));
    std::vector<DirEntry> entries;
    EXPECT_EQ(volume.list_found({}, template11, 0x16, entries), dos_ok);
    std::vector<Listed> found;
    for (const DirEntry& e : entries) found.push_back({e.name, e.attr, e.size});
    return found;
  };
  const auto same = [&](const std::string& step) {
    auto fresh = open_root();
    for (const char* pattern : {"*.*", "DSKID???.???", "README.TXT", "LONGNA~1.TXT", "NEW.TXT"}) {
      EXPECT_EQ(search(*held, pattern), search(*fresh, pattern)) << step << ": " << pattern;
    }
  };
  same("read");
  same("read again");
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(held->create({"NEW.TXT"}, file), dos_ok);
  file.reset();
  same("NEW.TXT made");
  root.file("DSKIDB02", "");
  root.file("long name 2.txt", "other");
  same("made by another");
  ASSERT_EQ(held->remove({"NEW.TXT"}), dos_ok);
  std::filesystem::remove(root / "DSKIDA01");
  same("removed");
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
}  // namespace tallivo::platform
