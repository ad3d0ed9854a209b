// Host paths named on the command line as media, and the drive C: the program has by default.
#include <unistd.h>

#include <gtest/gtest.h>

#include "dos_test_dir.h"
#include "platform/testing/memory_volume.h"
#include "platform/volumes/media.h"

namespace tallivo::platform {
namespace {

using tallivo_test::TempDir;

// A folder opens as a volume that is not an image. Each failure returns false with a message
// ending in the host path as given; a path that runs through a plain file counts as missing, while
// the plain file itself exists but is no usable medium.
TEST(DosMedia, HostPathsBecomeMediaOrANamedError) {
  TempDir dir;
  dir.file("plain.txt", "x");
  Medium medium;
  std::string error;
  EXPECT_TRUE(open_medium(dir.path(), medium, error));
  ASSERT_NE(medium.volume, nullptr);
  EXPECT_FALSE(medium.is_image);

  EXPECT_FALSE(open_medium(dir / "missing", medium, error));
  EXPECT_EQ(error, "no such file or directory: " + dir / "missing");
  EXPECT_FALSE(open_medium(dir / "plain.txt/below", medium, error));
  EXPECT_EQ(error, "no such file or directory: " + dir / "plain.txt/below");
  EXPECT_FALSE(open_medium(dir / "plain.txt", medium, error));
  EXPECT_EQ(error, "not a directory, FAT or ISO 9660 image: " + dir / "plain.txt");
}

TEST(DosMedia, DriveCDefaultsToTheCurrentDirectory) {
  TempDir here, given;
  here.file("HERE.TXT");
  given.file("GIVEN.TXT");
  std::vector<char> saved(4096);
  ASSERT_NE(::getcwd(saved.data(), saved.size()), nullptr);
  // The current directory belongs to the whole process, so it is put back before the searches.
  // That HERE.TXT is still found then shows that the drive stays with the folder it started in.
  ASSERT_EQ(::chdir(here.path().c_str()), 0);
  Dos defaulted, mapped;
  Medium medium;
  std::string error;
  ASSERT_TRUE(open_medium(given.path(), medium, error));
  // C: has to be taken before add_default_drives runs, or the default would fill it.
  mapped.add_medium(DriveNumber{2}, std::move(medium.volume), false);
  EXPECT_TRUE(add_default_drives(defaulted, error));
  EXPECT_TRUE(add_default_drives(mapped, error));
  ASSERT_EQ(::chdir(saved.data()), 0);

  FindData dta;
  EXPECT_EQ(defaulted.find_first("C:\\*.TXT", 0, dta), dos_ok);
  EXPECT_EQ(dta.found.name, "HERE.TXT");
  // In this DOS call 1 means a fixed drive and 0 a removable one.
  EXPECT_EQ(defaulted.ioctl_removable(DriveCode{3}), 1);
  EXPECT_EQ(mapped.media_count(DriveNumber{2}), 1);  // a C: given stays the only one
  EXPECT_EQ(mapped.find_first("C:\\*.TXT", 0, dta), dos_ok);
  EXPECT_EQ(dta.found.name, "GIVEN.TXT");
}

// Holds of directory names nest: a hold taken inside another changes nothing, and only the
// release of the first lets the media go of their names.
TEST(DosMedia, HoldsOfDirectoryNamesNestAndOnlyTheFirstLetsGo) {
  struct Recording : testing::MemoryVolume {
    explicit Recording(std::vector<bool>& calls) : calls_(calls) {}
    void hold_directory_names(bool held) override { calls_.push_back(held); }
    std::vector<bool>& calls_;
  };
  std::vector<bool> calls;
  Dos dos;
  dos.add_medium(DriveNumber{0}, std::make_unique<Recording>(calls), false);
  {
    const DirectoryNamesHeld outer(dos);
    { const DirectoryNamesHeld inner(dos); }
    EXPECT_EQ(calls, std::vector<bool>{true});
  }
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  dos.hold_directory_names(false);  // a release without a hold changes nothing
  const DirectoryNamesHeld again(dos);
  EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace tallivo::platform
