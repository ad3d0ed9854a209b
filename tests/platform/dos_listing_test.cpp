// Listing one directory of a drive with what the medium holds beside the 8.3 names, and what the
// medium says of itself, for callers above the DOS layer.
#include <gtest/gtest.h>

#include "dos_test_dir.h"
#include "platform/dos/dos.h"
#include "platform/iso_fixtures.h"
#include "platform/testing/fault_volume.h"
#include "platform/volumes/host_directory.h"

namespace tallivo::platform {
namespace {

using tallivo_test::TempDir;

// Each test gives a Dos object a medium, either a host directory or a disc image built on the
// spot, and then asks for entries, facts or free space by drive code. Paths are lists of
// components that start at the root. Several tests pass the same entry vector to successive calls,
// so they also check that a listing replaces what the vector held and that a failed one leaves it
// empty.
constexpr DriveNumber drive_c{2}, drive_d{3};

TEST(DosListing, EntriesOfADirectoryBelowTheRootWhateverTheCurrentDirectory) {
  TempDir c_dir;
  c_dir.file("PHOTOS/2019/Strand \xc3\xbc.jpg", "abc");
  c_dir.file("PHOTOS/B.JPG", "");
  Dos dos;
  // DriveNumber counts A: as 0, so C: is 2, while DriveCode{1} is A:. code_of makes the step
  // between the two.
  dos.add_medium(drive_c, make_host_directory_volume(c_dir.path()), false);
  ASSERT_EQ(dos.change_dir("C:\\PHOTOS"), dos_ok);

  std::vector<DirEntry> entries;
  // The current directory is already C:\PHOTOS. Were the parts taken from there, this would look
  // for PHOTOS\PHOTOS\2019 and fail.
  ASSERT_EQ(dos.list_entries(code_of(drive_c), {"PHOTOS", "2019"}, entries), dos_ok);
  ASSERT_EQ(entries.size(), 1u);
  // The blank and the non-ASCII letter do not fit an 8.3 name, so the short name is six letters
  // and "~1". The long name keeps its UTF-8 bytes.
  EXPECT_EQ(entries[0].name, "STRAND~1.JPG");
  EXPECT_EQ(entries[0].long_name, "Strand \xc3\xbc.jpg");
  EXPECT_EQ(entries[0].size, 3);
  EXPECT_EQ(entries[0].exact_size, 3);

  ASSERT_EQ(dos.list_entries(default_drive, {"photos"}, entries), dos_ok);  // letter case is free
  // Two entries and not three: the one from the listing before is gone.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "2019");
  EXPECT_EQ(entries[1].name, "B.JPG");
}

// A disc matches its names exactly as given: the DOS layer gives them in upper case.
TEST(DosListing, ADirectoryOfADiscNamedInSmallLetters) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch);
  disc.put("DOCS/OLD/MEMO.TXT", "memo");
  disc.build("-V DOCS -J");
  Dos dos;
  dos.add_medium(drive_d, disc.open(), true);
  std::vector<DirEntry> entries;
  ASSERT_EQ(dos.list_entries(code_of(drive_d), {"docs", "Old"}, entries), dos_ok);
  ASSERT_EQ(entries.size(), 3u);  // ".", ".." and the file
  EXPECT_EQ(entries[2].name, "MEMO.TXT");
  // ".." is listed as an entry, yet as a path component it is refused, so a caller has to shorten
  // the path itself.
  EXPECT_EQ(dos.list_entries(code_of(drive_d), {"DOCS", ".."}, entries), dos_path_not_found);
  Volume::Facts facts;
  ASSERT_EQ(dos.volume_facts(code_of(drive_d), facts), dos_ok);
  EXPECT_EQ(facts.file_system, "Joliet");
}

TEST(DosListing, FactsAndFreeSpaceOfADrivesMedium) {
  TempDir c_dir;
  Dos dos;
  dos.add_medium(drive_c, make_host_directory_volume(c_dir.path()), false);
  Volume::Facts facts;
  ASSERT_EQ(dos.volume_facts(code_of(drive_c), facts), dos_ok);
  EXPECT_EQ(facts.file_system, "folder");
  EXPECT_GT(facts.capacity, 0);
  // Starting at -1, below the 0 of capped, a value that was never set would fail the comparison
  // further down.
  std::int64_t free = -1;
  ASSERT_EQ(dos.exact_free_space(code_of(drive_c), free), dos_ok);
  std::int32_t capped = 0;
  ASSERT_EQ(dos.free_space(code_of(drive_c), capped), dos_ok);
  EXPECT_GE(free, capped);
  EXPECT_LE(free, facts.capacity);
}

TEST(DosListing, AMediumThatFailsOnPurposeSaysWhatItWraps) {
  TempDir c_dir;
  c_dir.file("Meeting notes.txt", "minutes");
  // The plan is shared with the volume, so the test can still order a failure after Dos has taken
  // the volume over.
  auto plan = std::make_shared<FaultPlan>();
  Dos dos;
  dos.add_medium(drive_c, make_fault_volume(make_host_directory_volume(c_dir.path()), plan), false);
  Volume::Facts facts;
  ASSERT_EQ(dos.volume_facts(code_of(drive_c), facts), dos_ok);
  EXPECT_EQ(facts.file_system, "folder");
  std::vector<DirEntry> entries;
  ASSERT_EQ(dos.list_entries(code_of(drive_c), {}, entries), dos_ok);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].long_name, "Meeting notes.txt");
  plan->fail_next(FaultOp::list, dos_general_failure);
  EXPECT_EQ(dos.list_entries(code_of(drive_c), {}, entries), dos_general_failure);
  EXPECT_TRUE(entries.empty());
}

TEST(DosListing, ErrorsOfDrivesAndPaths) {
  TempDir c_dir;
  c_dir.file("FILE.TXT", "x");
  Dos dos;
  dos.add_medium(drive_c, make_host_directory_volume(c_dir.path()), false);
  struct Case {
    DriveCode drive;
    DosPath dir;
    DosError expected;
  };
  for (const Case& c :
       {Case{code_of(drive_c), {"NONE"}, dos_path_not_found}, Case{code_of(drive_c), {"FILE.TXT"}, dos_path_not_found},
        Case{DriveCode{1}, {}, dos_not_ready},          // A: exists, empty
        Case{code_of(drive_d), {}, dos_invalid_drive},  // D: was never given
        Case{DriveCode{-1}, {}, dos_invalid_drive}}) {
    // One entry is put in beforehand, so that an empty vector afterwards proves the failing call
    // cleared it.
    std::vector<DirEntry> entries{DirEntry{}};
    EXPECT_EQ(dos.list_entries(c.drive, c.dir, entries), c.expected) << c.drive.value;
    EXPECT_TRUE(entries.empty());
    Volume::Facts facts;
    std::int64_t free = 0;
    // Facts and free space take a drive and no path. The cases with a path name a working drive,
    // where these calls would not give the expected error.
    if (c.dir.empty()) {
      EXPECT_EQ(dos.volume_facts(c.drive, facts), c.expected);
      EXPECT_EQ(facts.capacity, -1);
      EXPECT_EQ(dos.exact_free_space(c.drive, free), c.expected);
      EXPECT_EQ(free, -1);
    }
  }
}

}  // namespace
}  // namespace tallivo::platform
