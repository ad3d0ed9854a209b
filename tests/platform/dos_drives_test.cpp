// The drive table: which letters exist, removable or fixed, empty drives, current drive and the
// current directory of each drive, stacked diskettes and the swap, free space and the status line.
#include <gtest/gtest.h>

#include <type_traits>

#include "dos_test_dir.h"
#include "platform/dos/dos.h"
#include "platform/testing/fault_volume.h"
#include "platform/volumes/host_directory.h"

namespace tallivo::platform {
namespace {

using tallivo_test::TempDir;

// DriveNumber counts from A: = 0, while DriveCode counts from A: = 1 and keeps 0 for the current
// drive, so drive_c{2} and DriveCode{3} mean the same drive.
constexpr DriveNumber drive_a{0}, drive_b{1}, drive_c{2}, drive_d{3};

// The three numberings never convert into one another, nor from a plain int, except by name.
static_assert(!std::is_convertible_v<int, DriveNumber> && !std::is_convertible_v<int, DriveCode> &&
              !std::is_convertible_v<int, DriveIndex>);
// is_convertible_v looks at implicit conversion only, so spelling the type out, as in
// DriveCode{3}, still compiles.
static_assert(!std::is_convertible_v<DriveNumber, DriveCode> && !std::is_convertible_v<DriveIndex, DriveNumber>);

TEST(DriveNumbers, ConversionsBetweenTheThreeCountings) {
  struct Case {
    char letter;
    int number, code, index;
  };
  for (const Case& c : {Case{'A', 0, 1, 1}, Case{'C', 2, 3, 3}, Case{'Z', 25, 26, 26}}) {
    const DriveNumber drive = number_of_letter(c.letter);
    EXPECT_EQ(drive.value, c.number) << c.letter;
    EXPECT_EQ(code_of(drive).value, c.code) << c.letter;
    EXPECT_EQ(index_of(drive).value, c.index) << c.letter;
    // The way back: index 3 gives number 2 again, the C: that the row began with.
    EXPECT_EQ(number_of(DriveIndex{c.index}).value, c.number) << c.letter;
    EXPECT_EQ(letter_of(drive), c.letter);
  }
  // 0 is free to mean the current drive because A: already has code 1.
  EXPECT_EQ(default_drive.value, 0);
}

// Each test gets a new Dos with only C: filled; disk1 and disk2 are in no drive until a test adds
// them.
class DosDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_dir.file("CATS/OLD/README", "r");
    c_dir.file("DOS/UTIL/SORT.COM", "s");
    disk1.file("DSKIDW01");
    disk1.dir("TOOLS");
    disk2.file("DSKIDW02");
    dos.add_medium(drive_c, make_host_directory_volume(c_dir.path()), false);
  }
  // The path starts as "?" because the root is reported as an empty string: a call that wrote
  // nothing would otherwise pass for the root. EXPECT is used since gtest's ASSERT macros need a
  // function returning void.
  std::string cwd(DriveCode drive_code = default_drive) {
    std::string path = "?";
    EXPECT_EQ(dos.get_current_dir(drive_code, path), dos_ok);
    return path;
  }
  // The folders are declared before dos, so they are destroyed after it and outlive the volumes
  // that read them.
  TempDir c_dir, disk1, disk2;
  Dos dos;
};

TEST_F(DosDrivesTest, LettersThatExistAndRemovableMedia) {
  dos.add_medium(drive_d, make_host_directory_volume(disk1.path()), true);  // an image drive
  EXPECT_EQ(dos.ioctl_removable(DriveCode{1}), 0);                          // A: and B: always, though empty
  EXPECT_EQ(dos.ioctl_removable(DriveCode{2}), 0);
  EXPECT_EQ(dos.ioctl_removable(DriveCode{3}), 1);  // C: a folder: fixed
  EXPECT_EQ(dos.ioctl_removable(DriveCode{4}), 0);  // D: holds an image: removable
  EXPECT_EQ(dos.ioctl_removable(DriveCode{5}), dos_invalid_drive);
  // 26 is Z:, a real letter with no drive behind it; 27 lies past the last letter. Both get the
  // same answer.
  EXPECT_EQ(dos.ioctl_removable(DriveCode{26}), dos_invalid_drive);
  EXPECT_EQ(dos.ioctl_removable(DriveCode{27}), dos_invalid_drive);
  EXPECT_EQ(dos.select_drive(drive_c), dos_ok);
  EXPECT_EQ(dos.ioctl_removable(default_drive), 1);  // 0: the current drive
  EXPECT_EQ(dos.select_drive(DriveNumber{4}), dos_invalid_drive);
  EXPECT_EQ(dos.current_drive(), drive_c);
}

TEST_F(DosDrivesTest, EmptyDrivesAnswerNotReadyAndMissingOnesInvalidDrive) {
  EXPECT_EQ(dos.select_drive(drive_a), dos_ok);  // selecting touches no diskette
  std::string text;
  std::int32_t free = 0;
  FindData dta;
  FileHandle handle = 0;
  for (const char* drive : {"A:", "B:"}) {
    const std::string d = drive;
    EXPECT_EQ(dos.change_dir(d + "\\"), dos_not_ready) << d;
    EXPECT_EQ(dos.find_first(d + "*.*", 0x10, dta), dos_not_ready) << d;
    EXPECT_EQ(dos.open_file(d + "X.DAT", handle), dos_not_ready) << d;
    EXPECT_EQ(dos.create_file(d + "X.DAT", handle), dos_not_ready) << d;
    EXPECT_EQ(dos.rename_file(d + "X", d + "Y"), dos_not_ready) << d;
  }
  EXPECT_EQ(dos.get_current_dir(DriveCode{1}, text), dos_not_ready);
  EXPECT_EQ(dos.free_space(DriveCode{1}, free), dos_not_ready);
  // free began at 0, so the failed call itself wrote -1. That keeps a failure apart from a full
  // disk, which answers 0.
  EXPECT_EQ(free, -1);
  EXPECT_EQ(dos.fcb_search_label(DriveCode{2}, text), dos_not_ready);
  EXPECT_EQ(dos.fcb_create_label(default_drive, "WORK"), dos_not_ready);  // the current drive, A:

  EXPECT_EQ(dos.change_dir("E:\\"), dos_invalid_drive);
  EXPECT_EQ(dos.open_file("E:X.DAT", handle), dos_invalid_drive);
  // A character before the colon that is no letter is answered like a letter without a drive.
  EXPECT_EQ(dos.open_file("1:X.DAT", handle), dos_invalid_drive);
  EXPECT_EQ(dos.get_current_dir(DriveCode{5}, text), dos_invalid_drive);
  EXPECT_EQ(dos.free_space(DriveCode{5}, free), dos_invalid_drive);
  EXPECT_EQ(free, -1);
  EXPECT_EQ(dos.current_drive(), drive_a);  // failed calls changed nothing
}

TEST_F(DosDrivesTest, ChangeDirectoryResolvesPathsAndKeepsOneCurrentDirectoryPerDrive) {
  dos.add_medium(drive_a, make_host_directory_volume(disk1.path()), false);
  ASSERT_EQ(dos.set_start("c:\\cats"), dos_ok);  // letter case does not matter
  EXPECT_EQ(dos.current_drive(), drive_c);
  EXPECT_EQ(cwd(), "CATS");
  struct Step {
    const char* path;
    DosError result;
    const char* cwd_after;
  };
  // The steps run in order, each from the directory the one before left: from CATS, "..\DOS/UTIL"
  // climbs to the root and goes down to DOS\UTIL. A failing step repeats the last good directory
  // as its cwd_after.
  const Step steps[] = {
      {"OLD", dos_ok, "CATS\\OLD"},
      {"..", dos_ok, "CATS"},
      {"..\\DOS/UTIL", dos_ok, "DOS\\UTIL"},  // "/" separates as "\" does
      {"\\", dos_ok, ""},
      {"..\\..\\..", dos_ok, ""},  // never above the root
      {"\\..\\DOS\\.\\UTIL\\", dos_ok, "DOS\\UTIL"},
      {"\\NONE", dos_path_not_found, "DOS\\UTIL"},                 // a failure changes nothing
      {"\\DOS\\UTIL\\SORT.COM", dos_path_not_found, "DOS\\UTIL"},  // a file is no directory
      {"\\DO?", dos_path_not_found, "DOS\\UTIL"},
      {"\\TOOLONGDIRNAME", dos_path_not_found, "DOS\\UTIL"},
      {"", dos_path_not_found, "DOS\\UTIL"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(dos.change_dir(step.path), step.result) << step.path;
    EXPECT_EQ(cwd(), step.cwd_after) << step.path;
  }
  // A drive letter in the path selects that drive; C: keeps its own current directory.
  EXPECT_EQ(dos.change_dir("A:\\TOOLS"), dos_ok);
  EXPECT_EQ(dos.current_drive(), drive_a);
  EXPECT_EQ(cwd(), "TOOLS");
  EXPECT_EQ(cwd(DriveCode{3}), "DOS\\UTIL");
  EXPECT_EQ(dos.change_dir("C:.."), dos_ok);  // relative to C:'s own current directory
  // cwd() asks for the current drive, so this also shows that "C:.." made C: current again, while
  // A: stays in TOOLS.
  EXPECT_EQ(cwd(), "DOS");
  EXPECT_EQ(cwd(DriveCode{1}), "TOOLS");
}

TEST_F(DosDrivesTest, StackedDiskettesSwapInTurnAndResetTheCurrentDirectory) {
  dos.add_medium(drive_a, make_host_directory_volume(disk1.path()), false);
  dos.add_medium(drive_a, make_host_directory_volume(disk2.path()), false);
  EXPECT_EQ(dos.media_count(drive_a), 2);
  // Only a drive with more than one diskette is listed: C: holds a single medium and B: none.
  EXPECT_EQ(dos.stacked_drives(), std::vector<DriveNumber>{drive_a});
  FindData dta;
  auto marker = [&] {
    EXPECT_EQ(dos.find_first("A:\\DSKID???.???", 0x01, dta), dos_ok);
    return dta.found.name;
  };
  EXPECT_EQ(marker(), "DSKIDW01");
  // TOOLS exists on disk1 only, so a current directory kept across the swap would name a folder
  // the new diskette lacks.
  ASSERT_EQ(dos.change_dir("A:\\TOOLS"), dos_ok);
  EXPECT_TRUE(dos.swap_diskette(drive_a));
  EXPECT_EQ(marker(), "DSKIDW02");
  EXPECT_EQ(cwd(DriveCode{1}), "");  // back at the root of the diskette now in the drive
  EXPECT_TRUE(dos.swap_diskette(drive_a));
  EXPECT_EQ(marker(), "DSKIDW01");  // wraps to the first
  // There is nothing to swap to in an empty drive or one with a single medium, and number 40 is
  // beyond Z: (25); each is answered with false.
  EXPECT_FALSE(dos.swap_diskette(drive_b));
  EXPECT_FALSE(dos.swap_diskette(drive_c));
  EXPECT_FALSE(dos.swap_diskette(DriveNumber{40}));
}

TEST_F(DosDrivesTest, StatusLineSaysWhatEachRemovableDriveHolds) {
  // The status line shows only the last part of the folder's path, and that is taken from the path
  // here because the test does not choose the name.
  std::string disk1_name = disk1.path().substr(disk1.path().rfind('/') + 1);
  std::string disk2_name = disk2.path().substr(disk2.path().rfind('/') + 1);
  EXPECT_EQ(dos.status_text(), "A: empty  B: empty");
  dos.add_medium(drive_a, make_host_directory_volume(disk1.path()), false);
  dos.add_medium(drive_a, make_host_directory_volume(disk2.path()), false);
  EXPECT_EQ(dos.status_text(), "A: " + disk1_name + "/ (1/2)  B: empty  Ctrl-F4/F12: next diskette");
  dos.swap_diskette(drive_a);
  EXPECT_EQ(dos.status_text(), "A: " + disk2_name + "/ (2/2)  B: empty  Ctrl-F4/F12: next diskette");
}

TEST_F(DosDrivesTest, FreeSpaceIsCappedAtTheSigned32BitLimit) {
  // The test and the volume share the plan, so values set after add_medium still take effect.
  auto plan = std::make_shared<FaultPlan>();
  dos.add_medium(drive_d, make_fault_volume(make_host_directory_volume(disk1.path()), plan), false);
  std::int32_t free = 0;
  // 2147483648 is one past the largest signed 32-bit value and would turn negative if merely
  // narrowed; 5'000'000'000 would become a believable 705032704. A negative report becomes 0,
  // which leaves -1 to mean failure.
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {5'000'000'000LL, size_limit}, {2147483648LL, size_limit}, {14999, 14999}, {0, 0}, {-5, 0}};
  for (auto [reported, expected] : cases) {
    plan->set_free_space(reported);
    EXPECT_EQ(dos.free_space(DriveCode{4}, free), dos_ok);
    EXPECT_EQ(free, expected) << reported;
  }
  plan->fail_next(FaultOp::free_space, dos_general_failure);
  EXPECT_EQ(dos.free_space(DriveCode{4}, free), dos_general_failure);
  // The last good call left 0 in free, so this -1 comes from the failure.
  EXPECT_EQ(free, -1);
  ASSERT_EQ(dos.change_dir("D:\\"), dos_ok);
  plan->set_free_space(1234);
  // change_dir made D: current, so default_drive now reaches the volume with the plan, and the
  // single planned failure is used up.
  EXPECT_EQ(dos.free_space(default_drive, free), dos_ok);
  EXPECT_EQ(free, 1234);
}

}  // namespace
}  // namespace tallivo::platform
