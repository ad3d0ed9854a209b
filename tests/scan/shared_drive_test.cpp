// Cataloguing a diskette in the drive that holds the catalog disk: the diskette and catalog-disk
// prompts around every directory, through the platform's swap key ({F12}), the checks that the
// right diskette is back, and no exchanges at all when the drives differ or are fixed disks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan_fixture.h"

namespace tallivo::scan {
namespace {

constexpr const char* k_diskette_request = "PLACE DISK TO CATALOG IN DRIVE A ";
constexpr const char* k_catalog_request = "PLACE CATALOG PROGRAM DISK IN DRIVE A ";
// One exchange: the other diskette in, then ENTER.
constexpr const char* k_swap = "{F12}{ENTER}";

// The prompts shown on row 10, in order (the progress screen's line included).
std::vector<std::string> prompts(ProgramRunner& r) {
  std::vector<std::string> seen;
  for (const std::string& row : r.terminal().watched()) {
    const std::string text = trimmed(row);
    if (text.find("PLACE") != std::string::npos || text.find("N o w") != std::string::npos)
      seen.push_back(text.substr(text.find_first_not_of(' ')));
  }
  return seen;
}

// The catalog disk (with a marker of its own) and DSKIDD01 (F1 and SUB\F2) stacked in A:, the
// catalog in A:\, made by option 1 before option 2 starts.
struct SharedDrive : ::testing::Test {
  ProgramRunner r;
  std::string catdisk = testing::marked_diskette(r, 'A', "DSKIDC00");
  std::string disk = testing::marked_diskette(r, 'A', "DSKIDD01");

  void SetUp() override {
    put_file(disk, "F1");
    put_file(disk, "SUB/F2");
    r.start_in("A:\\");
    r.terminal().watch_row(10);
  }
  std::vector<std::string> filed() {
    std::vector<std::string> names;
    for (const auto& e : live_entries(catdisk)) names.push_back(trimmed(e.file_name) + " " + e.directory);
    return names;
  }
};

TEST_F(SharedDrive, EveryDirectoryIsFramedByBothPrompts) {
  std::string keys = "x1Y2";
  for (int i = 0; i < 6; ++i) keys += k_swap;
  r.keys(keys);
  ASSERT_TRUE(r.run().waiting());
  const std::string diskette = trimmed(k_diskette_request), catalog = trimmed(k_catalog_request);
  const std::string filing = "N o w    F i l i n g !!";
  EXPECT_EQ(prompts(r),
            (std::vector<std::string>{diskette, catalog, diskette, catalog, filing, diskette, catalog, filing}));
  EXPECT_EQ(filed(), (std::vector<std::string>{"DSKIDD01. A:\\", "F1. A:\\", "SUB.<D> A:\\", "F2. A:\\SUB"}));
  EXPECT_TRUE(r.shows(55, 24, "Files:    4"));
  EXPECT_EQ(testing::volume_keys(catdisk).size(), 2u);
}

TEST_F(SharedDrive, TheWrongDisketteKeepsItsErrorAboveTheRepeatedPrompt) {
  // ENTER at the root's diskette prompt with the catalog disk still in.
  r.keys(std::string("x1Y2") + k_swap + k_swap + "{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(20, 6, "You must put the disk to catalog in drive A "));
  EXPECT_TRUE(r.shows(23, 10, k_diskette_request));
  EXPECT_TRUE(r.shows(20, 15, "Press <ENTER> to Continue,  <X> to Abort"));
}

TEST_F(SharedDrive, TheCatalogDiskMissingKeepsItsErrorAboveTheRepeatedPrompt) {
  r.keys(std::string("x1Y2") + k_swap + "{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(20, 6, "You must put the CATALOG disk in drive A "));
  EXPECT_TRUE(r.shows(21, 10, k_catalog_request));
  EXPECT_TRUE(r.shows(20, 15, "     Press <ENTER> When Ready"));
}

TEST_F(SharedDrive, XAtADisketteKeepsWhatWasFiled) {
  r.keys(std::string("x1Y2") + k_swap + k_swap + k_swap + k_swap + "{F12}X");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(27, 16, "8. End Program"));
  EXPECT_EQ(filed(), (std::vector<std::string>{"DSKIDD01. A:\\", "F1. A:\\", "SUB.<D> A:\\"}));
  EXPECT_FALSE(r.program().catalog.data_file.is_open);
}

TEST_F(SharedDrive, ACatalogInASubdirectoryOfTheSharedDrive) {
  // The start directory A:\CATS lies on the catalog disk only: while the diskette is in, it
  // cannot be reached, which means the other diskette is in, never an ending.
  testing::put_folder(catdisk, "CATS");
  r.start_in("A:\\CATS");
  std::string keys = "x1Y2";
  for (int i = 0; i < 6; ++i) keys += k_swap;
  r.keys(keys + "2{F12}X" + k_swap);  // X with the diskette in the drive
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(live_entries(catdisk + "/CATS").size(), 4u);
  EXPECT_EQ(prompts(r).back(), trimmed(k_catalog_request)) << "the catalog disk is asked for before the menu";
  EXPECT_TRUE(r.shows(27, 16, "8. End Program"));
}

TEST(NoExchange, DifferentDrivesOrAFixedDiskNeedNoPrompts) {
  struct Case {
    const char* what;
    char catalog_drive;  // the catalog is made in this drive's root by option 1
    char disk_drive;     // the diskette to catalog, marked DSKID<drive>01
    const char* keys;    // option 1, then D to the diskette's drive, then option 2
    const char* files;   // the count at the end: the catalog's three files are filed too
  };
  const Case cases[] = {
      {"the catalog on A:, the diskette in B:", 'A', 'B', "x1YD2{ENTER}", "Files:    3"},
      {"the catalog and the diskette on C:", 'C', 'C', "x1YDD2{ENTER}", "Files:    6"},
      {"the catalog and the diskette on D:", 'D', 'D', "x1YDDD2{ENTER}", "Files:    6"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ProgramRunner r;
    if (k.catalog_drive != 'C' && k.catalog_drive != k.disk_drive) r.add_folder(k.catalog_drive);
    const std::string marker = std::string("DSKID") + k.disk_drive + "01";
    const std::string disk = k.disk_drive == 'C' ? r.c_folder() : testing::marked_diskette(r, k.disk_drive, marker);
    if (k.disk_drive == 'C') put_file(disk, marker);
    put_file(disk, "SUB/F2");
    r.start_in(std::string(1, k.catalog_drive) + ":\\");
    r.terminal().watch_row(10);
    r.keys(k.keys);
    ASSERT_TRUE(r.run().waiting());
    EXPECT_EQ(prompts(r), (std::vector<std::string>{std::string("PLACE DISK TO CATALOG IN DRIVE ") + k.disk_drive,
                                                    "N o w    F i l i n g !!"}));
    EXPECT_TRUE(r.shows(55, 24, k.files));
  }
}

// The catalog in C:\CATS, the diskette C: walked from its root: the walk reaches CATS after the
// root's commit, and files there what the catalog's folder holds between commits, which is
// never a journal.
TEST(NoExchange, ACatalogInAFolderOfTheDriveWalkedIsFiledWithoutAJournal) {
  ProgramRunner r;
  const std::string disk = r.c_folder();
  put_file(disk, "DSKIDC01");
  put_file(disk, "SUB/F2");
  testing::put_folder(disk, "CATS");
  r.start_in("C:\\CATS");
  r.keys("x1YDD2{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  std::vector<std::string> in_cats;
  for (const auto& e : live_entries(disk + "/CATS")) {
    if (e.directory == "C:\\CATS") in_cats.push_back(trimmed(e.file_name));
  }
  EXPECT_EQ(in_cats, (std::vector<std::string>{"CATALOG.DAT", "CATALON.IXN", "CATALOV.IXN"}));
}

}  // namespace
}  // namespace tallivo::scan
