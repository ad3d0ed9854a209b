// A diskette catalogued again (all anew, or new files only) and one taken out of the catalog
// (option 3): which entries are filed, kept or freed, where the volume key points, and what the
// freed records are used for next. Each run after the first is the program started again over
// the same catalog and diskettes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan/scan_fixture.h"

namespace tallivo::scan {
namespace {

struct Names {
  std::vector<std::string> of(const std::string& folder, const std::string& disk) const {
    std::vector<std::string> names;
    for (const catalog::CatalogEntry& e : live_entries(folder))
      if (trimmed(e.disk_id) == disk) names.push_back(trimmed(e.file_name));
    return names;
  }
};

// Disk A01 (records 1 to 5: DSKIDA01, OLD1, OLD2, SUB, SUB\S1) and then disk B01 (6 and 7:
// DSKIDB01, NEW2), both stacked in A: and catalogued with 1000 bytes free; then A01 is back in
// the drive with NEW1 and NEW2 added, OLD2 deleted, and 2000 bytes free.
struct Recatalog : ::testing::Test {
  ProgramRunner r;
  std::shared_ptr<platform::FaultPlan> plan = r.fault_plan('A');
  std::string a01 = testing::marked_diskette(r, 'A', "DSKIDA01");
  std::string b01 = testing::marked_diskette(r, 'A', "DSKIDB01");

  void SetUp() override {
    put_file(a01, "OLD1");
    put_file(a01, "OLD2");
    put_file(a01, "SUB/S1");
    put_file(b01, "NEW2");
    plan->set_free_space(1000);
    r.keys("x1Y2{ENTER}{F12}2{ENTER}{F12}");
    ASSERT_TRUE(r.run().waiting());
    ASSERT_EQ(live_entries(r.c_folder()).size(), 7u);
    put_file(a01, "NEW1", 11);
    put_file(a01, "NEW2", 22);
    std::filesystem::remove(a01 + "/OLD2");
    plan->set_free_space(2000);
  }
};

TEST_F(Recatalog, NewFilesOnlyFilesTheNewAndMovesTheVolumeKey) {
  r.keys("x2{ENTER}y{ENTER}n{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  const std::vector<catalog::CatalogEntry> records = catalog_records(r.c_folder());
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records[8].file_name, "NEW1.       ");
  EXPECT_EQ(records[8].disk_id, "DSKIDA01    ");
  EXPECT_EQ(records[8].disk_free, 2000);
  EXPECT_EQ(records[9].file_name, "NEW2.       ");  // NEW2 on B01 only: new for A01
  // The entry the volume key pointed at keeps everything but its free space.
  EXPECT_EQ(records[1].file_name, "DSKIDA01.   ");
  EXPECT_EQ(records[1].directory, "A:\\");
  EXPECT_EQ(records[1].disk_free, 2000);
  EXPECT_EQ(records[2].disk_free, 1000);
  EXPECT_EQ(records[3].file_name, "OLD2.       ");  // deleted from the diskette: kept
  EXPECT_EQ(records[3].status, catalog::status_live);
  EXPECT_EQ(testing::volume_keys(r.c_folder()),
            (std::vector<IndexKey>{{"DSKIDA01    ", 9}, {"DSKIDB01    ", 6}, {"~~~~~~~~~~~~", 1}}));
  EXPECT_EQ(testing::name_keys(r.c_folder()).size(), 10u);
  EXPECT_TRUE(r.shows(55, 24, "Files:    9"));
}

TEST_F(Recatalog, RecatalogEntireDiskRemovesAndFilesItAnew) {
  r.keys("x2{ENTER}Y{ENTER}r{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  const Names names;
  EXPECT_EQ(names.of(r.c_folder(), "DSKIDA01"),
            (std::vector<std::string>{"SUB.<D>", "OLD1.", "NEW2.", "NEW1.", "DSKIDA01.", "S1."}))
      << "the root's five go into the five freed records, last freed first; S1 is appended";
  EXPECT_EQ(names.of(r.c_folder(), "DSKIDB01"), (std::vector<std::string>{"DSKIDB01.", "NEW2."}));
  for (const catalog::CatalogEntry& e : live_entries(r.c_folder()))
    EXPECT_EQ(e.disk_free, trimmed(e.disk_id) == "DSKIDA01" ? 2000 : 1000) << e.file_name;
  EXPECT_EQ(catalog_records(r.c_folder()).size(), 9u);
  const std::vector<IndexKey> volume = testing::volume_keys(r.c_folder());
  ASSERT_EQ(volume.size(), 2u) << "rebuilt: no sentinel";
  EXPECT_EQ(volume[1], (IndexKey{"DSKIDB01    ", 6}));
  EXPECT_EQ(testing::name_keys(r.c_folder()).size(), 8u);
}

TEST_F(Recatalog, OtherAnswersAskAgain) {
  r.keys("x2{ENTER}y{ENTER}q{ENTER}{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(r.row(17), "                        Your Choice (R,N):");
  EXPECT_TRUE(r.shows(25, 12, "<R>ecatalog Entire Disk"));
  EXPECT_TRUE(r.shows(25, 14, "<N>ew Files Only"));
  EXPECT_EQ(r.screen().cursor_column(), 45);
}

TEST_F(Recatalog, DecliningShowsTheDisketteRequestAgain) {
  r.keys("x2{ENTER}n{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(23, 10, "PLACE DISK TO CATALOG IN DRIVE A "));
  EXPECT_FALSE(r.program().catalog.data_file.is_open);
  EXPECT_EQ(catalog_records(r.c_folder()).size(), 8u);
}

// Option 3 on a catalog of A01 (40 entries) and B01 (10).
struct Uncatalog : ::testing::Test {
  ProgramRunner r;
  std::string a01 = testing::marked_diskette(r, 'A', "DSKIDA01");
  std::string b01 = testing::marked_diskette(r, 'A', "DSKIDB01");
  std::string c01 = testing::marked_diskette(r, 'A', "DSKIDC01");

  void SetUp() override {
    for (int i = 1; i < 40; ++i) put_file(a01, "F" + std::to_string(i));
    for (int i = 1; i < 10; ++i) put_file(b01, "G" + std::to_string(i));
    for (int i = 1; i < 5; ++i) put_file(c01, "H" + std::to_string(i));
    r.keys("x1Y2{ENTER}{F12}2{ENTER}");
    ASSERT_TRUE(r.run().waiting());
    ASSERT_TRUE(r.shows(55, 24, "Files:   50"));
  }
};

TEST_F(Uncatalog, QuitOrAnUnknownIdentifierChangesNothing) {
  const auto before = read_host_file(r.c_folder() + "/CATALOG.DAT");
  for (const char* typed : {"quit", "QuIt"}) {
    r.keys(std::string("x3") + typed + "{ENTER}");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(27, 16, "8. End Program")) << typed;
  }
  r.keys("x3nosuch{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(20, 10, "Disk NOSUCH NOT found in the catalog!"));
  EXPECT_TRUE(r.shows(20, 15, "     Press <ENTER> to continue......"));
  r.keys("x3nosuch{ENTER}{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(55, 24, "Files:   50"));
  EXPECT_EQ(read_host_file(r.c_folder() + "/CATALOG.DAT"), before);
}

TEST_F(Uncatalog, RemovingADisketteFreesItsRecordsForTheNext) {
  r.keys("x3dskida01{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(55, 24, "Files:   10"));
  const auto data = read_host_file(r.c_folder() + "/CATALOG.DAT");
  EXPECT_EQ(data[2] | (data[3] << 8), 40) << "free_count";
  EXPECT_EQ(data.size(), 51u * 99);
  const Names names;
  EXPECT_TRUE(names.of(r.c_folder(), "DSKIDA01").empty());
  EXPECT_EQ(testing::volume_keys(r.c_folder()), (std::vector<IndexKey>{{"DSKIDB01    ", 41}}));
  EXPECT_EQ(testing::name_keys(r.c_folder()).size(), 10u);
  // The third diskette goes into freed records: the file does not grow.
  r.keys("x{F12}2{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(55, 24, "Files:   15"));
  EXPECT_EQ(read_host_file(r.c_folder() + "/CATALOG.DAT").size(), 51u * 99);
  const std::vector<catalog::CatalogEntry> records = catalog_records(r.c_folder());
  for (std::size_t rec = 1; rec < records.size(); ++rec) {
    if (trimmed(records[rec].disk_id) == "DSKIDC01") {
      EXPECT_LE(rec, 40u);
    }
  }
}

}  // namespace
}  // namespace tallivo::scan
