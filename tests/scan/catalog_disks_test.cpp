// Option 2 as a whole: the two capacity checks before it starts, the stop at the record store's
// last record, and the exchanges of a drive that holds both the catalog disk and the diskette.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "scan/scan_fixture.h"
#include "shell/main_screen.h"

namespace tallivo::scan {
namespace {

// A catalog of `entries` entries (data only), then the main loop.
std::function<void(Program&)> catalog_of(int entries) {
  // The lambda keeps its own copy of the count because it runs later, inside run_started. The
  // catalog is closed again before main_loop, so the menu starts with the catalog made but none of
  // its files open.
  return [entries](Program& p) {
    catalog::create_catalog(p);
    catalog::open_catalog(p);
    catalog::CatalogEntry e;
    // Both texts are filled with blanks to 12 characters, the width of the stored fields.
    e.file_name = "OLD.        ";
    e.disk_id = "OLDDISK     ";
    for (int i = 0; i < entries; ++i) catalog::add_entry(p, e);
    catalog::close_catalog(p);
    shell::main_loop(p);
  };
}

TEST(CatalogDisks, AFullCatalogOnADisketteIsRefused) {
  // The limit depends on the drive the program starts from, where the catalog lies: on A: 2200
  // entries still pass and 2201 do not, while C: takes 2201.
  struct Case {
    const char* start;
    int entries;
    bool refused;
  } cases[] = {{"A:\\", 2201, true}, {"A:\\", 2200, false}, {"C:\\", 2201, false}, {"B:\\", 2300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.entries));
    ProgramRunner r;
    r.add_folder('A');
    r.add_folder('B');
    r.start_in(c.start);
    r.keys("2");
    ASSERT_TRUE(r.run_started(catalog_of(c.entries)).waiting());
    if (c.refused) {
      EXPECT_TRUE(r.shows(9, 12, "The Catalog Files Are Full.  You Must Start Another Catalog Disk"));
      EXPECT_TRUE(r.shows(27, 15, "Press <ENTER> To Continue"));
    } else {
      EXPECT_TRUE(r.shows(23, 10, "PLACE DISK TO CATALOG IN DRIVE A "));
    }
  }
}

TEST(CatalogDisks, TooLittleRoomOnTheCatalogDiskIsRefused) {
  // 14999 and 15000 are the two sides of the limit. A failed query counts as too little room, and
  // 5000000000, more than 32 bits can hold, must still pass.
  struct Case {
    std::int64_t free;  // -1: the query fails
    bool refused;
  } cases[] = {{14999, true}, {15000, false}, {0, true}, {-1, true}, {5000000000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    ProgramRunner r;
    auto plan = r.fault_plan('C');
    if (c.free < 0)
      plan->fail_always(platform::FaultOp::free_space, platform::dos_general_failure);
    else
      plan->set_free_space(c.free);
    // Option 1 with Y makes the catalog on C: first, so the refusal tested is the one from option
    // 2.
    r.keys("x1Y2");
    ASSERT_TRUE(r.run().waiting());
    if (c.refused) {
      EXPECT_TRUE(r.shows(9, 12, "The Catalog Disk Is Almost Full.  You Must Start Another Disk"));
      EXPECT_TRUE(r.shows(20, 14, "See your instruction manual for details!"));
      EXPECT_TRUE(r.shows(27, 16, "Press <ENTER> To Continue"));
    } else {
      EXPECT_TRUE(r.shows(23, 10, "PLACE DISK TO CATALOG IN DRIVE A "));
    }
  }
}

TEST(CatalogDisks, FilingStopsBeforeADirectoryThatWouldPassTheLastRecord) {
  // 32763 entries filed: room for 4. The root takes 3 (DSKIDA01, R1, SUB); SUB then needs 1 or 2.
  for (int in_sub : {1, 2}) {
    // With one file in SUB the total is 32763 + 3 + 1 = 32767, which still fits; with two it would
    // be 32768, one too many.
    SCOPED_TRACE(in_sub);
    ProgramRunner r;
    const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
    put_file(a, "R1");
    for (int i = 1; i <= in_sub; ++i) put_file(a, "SUB/S" + std::to_string(i));
    r.keys("2{ENTER}");
    ASSERT_TRUE(r.run_started(catalog_of(32763)).waiting());
    if (in_sub == 1) {
      EXPECT_TRUE(r.shows(55, 24, "Files: 32767"));
      continue;
    }
    EXPECT_TRUE(r.shows(9, 12, "The Catalog Files Are Full.  You Must Start Another Catalog Disk"));
    EXPECT_TRUE(r.shows(27, 15, "Press <ENTER> To Continue"));
    EXPECT_FALSE(r.program().catalog.data_file.is_open);
    EXPECT_FALSE(r.program().catalog.name_index.file.is_open);
    // 32763 + 3 = 32766 entries are filed, and the list read back holds one record more, which is
    // not the last. SUB.<D> at the end shows that S1 was not filed either, although there was room
    // for it: a directory goes in whole or not at all.
    const std::vector<catalog::CatalogEntry> records = testing::catalog_records(r.c_folder());
    ASSERT_EQ(records.size(), 32767u);
    EXPECT_EQ(trimmed(records.back().file_name), "SUB.<D>");
    // The entries from catalog_of were added without index keys, so the counts stay this small
    // whatever the number of records.
    EXPECT_EQ(testing::name_keys(r.c_folder()).size(), 4u);
    EXPECT_EQ(testing::volume_keys(r.c_folder()).size(), 2u);
  }
}

}  // namespace
}  // namespace tallivo::scan
