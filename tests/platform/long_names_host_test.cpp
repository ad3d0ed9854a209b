// What a host folder reports beside its 8.3 names: the host name itself as UTF-8 (bytes that are
// no UTF-8 readable as U+FFFD), the size not capped, the modification time, and the folder's facts.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "dos_test_dir.h"
#include "platform/volumes/host_directory.h"

namespace tallivo::platform {
namespace {

using tallivo_test::TempDir;

void set_mtime(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::map<std::string, DirEntry> by_dos_name(Volume& volume, const DosPath& dir) {
  std::vector<DirEntry> entries;
  EXPECT_EQ(volume.list(dir, entries), dos_ok);
  std::map<std::string, DirEntry> out;
  for (const DirEntry& entry : entries) out[entry.name] = entry;
  return out;
}

TEST(LongNamesHost, HostNamesTimesAndExactSizes) {
  TempDir dir;
  const std::string sixty(60, 'n');
  struct Case {
    std::string host;      // as written to the host folder
    std::string dos;       // the 8.3 name it gets
    std::string expected;  // the long name reported
    std::int64_t mtime;
  };
  const std::vector<Case> cases = {
      {"Strand \xc3\xbc.jpg", "STRAND~1.JPG", "Strand \xc3\xbc.jpg", 1'562'000'000},
      {"Meeting notes.txt", "MEETIN~1.TXT", "Meeting notes.txt", 0},
      {"README", "README", "README", 315'532'800},  // an 8.3 name is its own long name
      {"readme.txt", "README.TXT", "readme.txt", 1'700'000'000},
      {sixty + ".txt", "NNNNNN~1.TXT", sixty + ".txt", 2'000'000'000},
      // One byte that is no UTF-8, and one cut sequence: each its own U+FFFD.
      {"bad\xff.txt", "BAD_~1.TXT", "bad\xef\xbf\xbd.txt", 86'400},
      {"x\xc3.doc", "X_~1.DOC", "x\xef\xbf\xbd.doc", 86'401},
      {"tab\there", "TAB_HE~1", "tab\xef\xbf\xbdhere", 1},  // a control byte is never shown raw
  };
  for (const Case& c : cases) {
    dir.file(c.host, "12345");
    set_mtime(dir / c.host, c.mtime);
  }
  const std::unique_ptr<Volume> volume = make_host_directory_volume(dir.path());
  ASSERT_TRUE(volume);
  const std::map<std::string, DirEntry> entries = by_dos_name(*volume, {});
  ASSERT_EQ(entries.size(), cases.size());
  for (const Case& c : cases) {
    ASSERT_TRUE(entries.count(c.dos)) << c.dos;
    const DirEntry& entry = entries.at(c.dos);
    EXPECT_EQ(entry.long_name, c.expected) << c.dos;
    EXPECT_EQ(entry.modified, c.mtime) << c.dos;
    EXPECT_EQ(entry.exact_size, 5) << c.dos;
    EXPECT_EQ(entry.size, 5) << c.dos;
  }
}

TEST(LongNamesHost, SizesPastTheDosLimitAreExactAndDirectoriesHaveNone) {
  TempDir dir;
  dir.file("Big file.iso");
  dir.dir("Photos 2019");
  constexpr std::int64_t big = 5LL * 1024 * 1024 * 1024 + 7;  // sparse: no blocks written
  ASSERT_EQ(::truncate((dir / "Big file.iso").c_str(), big), 0);
  set_mtime(dir / "Photos 2019", 1'234'567'890);
  const std::unique_ptr<Volume> volume = make_host_directory_volume(dir.path());
  const std::map<std::string, DirEntry> entries = by_dos_name(*volume, {});
  const DirEntry& file = entries.at("BIGFIL~1.ISO");
  EXPECT_EQ(file.size, size_limit);
  EXPECT_EQ(file.exact_size, big);
  const DirEntry& folder = entries.at("PHOTOS~1");
  EXPECT_EQ(folder.long_name, "Photos 2019");
  EXPECT_EQ(folder.exact_size, 0);
  EXPECT_EQ(folder.modified, 1'234'567'890);

  // The same through a search for one name, which examines only the entries it finds.
  std::vector<DirEntry> found;
  ASSERT_EQ(volume->list_found({}, "BIGFIL~1ISO", 0x16, found), dos_ok);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].long_name, "Big file.iso");
  EXPECT_EQ(found[0].exact_size, big);
}

TEST(LongNamesHost, ALinkReportsItsOwnNameAndWhatItLeadsTo) {
  TempDir dir;
  dir.file("inner/Target file.txt", "abcdefgh");
  dir.link("inner/Target file.txt", "Link to it.txt");
  const std::unique_ptr<Volume> volume = make_host_directory_volume(dir.path());
  const std::map<std::string, DirEntry> entries = by_dos_name(*volume, {});
  const DirEntry& link = entries.at("LINKTO~1.TXT");
  EXPECT_EQ(link.long_name, "Link to it.txt");
  EXPECT_EQ(link.exact_size, 8);
}

TEST(LongNamesHost, AFolderIsAFolderOfTheSizeOfItsFileSystem) {
  TempDir dir;
  const std::unique_ptr<Volume> volume = make_host_directory_volume(dir.path());
  const Volume::Facts facts = volume->facts();
  EXPECT_EQ(facts.label, "");
  EXPECT_EQ(facts.file_system, "folder");
  struct statvfs fs;
  ASSERT_EQ(::statvfs(dir.path().c_str(), &fs), 0);
  EXPECT_EQ(facts.capacity, static_cast<std::int64_t>(fs.f_blocks) * static_cast<std::int64_t>(fs.f_frsize));
  EXPECT_GT(facts.capacity, 0);
}

}  // namespace
}  // namespace tallivo::platform
