// Start-up values: the date text, the listing lines, the DOS version and drive probe, the start
// directory and its drive, and the default catalog's entry count.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "shell/start_up.h"
#include "shell_catalogs.h"
#include "support/program_runner.h"

namespace tallivo::shell {
namespace {

using testing::ProgramRunner;

TEST(TodayText, WeekdayMonthDayYear) {
  EXPECT_EQ(make_today_text(platform::Date{1995, 1, 4, 3}), "Wednesday Jan 4, 1995");
  EXPECT_EQ(make_today_text(platform::Date{2026, 12, 20, 0}), "Sunday Dec 20, 2026");
  EXPECT_EQ(make_today_text(platform::Date{1999, 9, 30, 4}), "Thursday Sep 30, 1999");
}

TEST(ReportLines, HeaderAndRuleForTheListings) {
  const std::string header = make_report_header();
  EXPECT_EQ(header.size(), 89u);
  EXPECT_EQ(header, "    Filename   Ext.  Size     Disk          Comments   " + std::string(25, ' ') + "Directory");
  const std::string rule = make_report_rule();
  EXPECT_EQ(rule, "    " + std::string(121, '='));
}

TEST(StartUp, ProbesDrivesUnderDos3AndNotherwiseOffersEveryLetter) {
  ProgramRunner r;
  r.add_folder('E');
  r.run_started([](Program& p) {
    EXPECT_DOUBLE_EQ(p.shell.dos_version, 3.3);
    EXPECT_EQ(p.shell.drive_types[1], drive_removable);
    EXPECT_EQ(p.shell.drive_types[2], drive_removable);
    EXPECT_EQ(p.shell.drive_types[3], drive_fixed);
    EXPECT_EQ(p.shell.drive_types[4], drive_missing);
    EXPECT_EQ(p.shell.drive_types[5], drive_fixed);
    EXPECT_EQ(p.shell.drive_types[26], drive_missing);
    EXPECT_EQ(p.shell.drive_letters[26], 'Z');
    EXPECT_EQ(p.shell.drive_numbers[26].value, 25);
    EXPECT_EQ(p.shell.drive_codes[26].value, 26);
  });

  ProgramRunner old;
  old.dos_version(2, 11);
  old.keys(" DDD");
  old.run();
  EXPECT_DOUBLE_EQ(old.program().shell.dos_version, 2.11);
  for (int i = 1; i <= 26; ++i) EXPECT_EQ(old.program().shell.drive_types[i], 0) << i;
  EXPECT_EQ(old.program().settings.drive_letter(), "D");  // not probed: D is offered too
}

TEST(StartUp, StartDirectoryAndTheCatalogDrive) {
  ProgramRunner r;
  r.run_started([](Program& p) {
    EXPECT_EQ(p.shell.start_directory, "C:\\");
    EXPECT_EQ(p.shell.catalog_drive.value, 2);
    EXPECT_EQ(p.shell.catalog_drive_code.value, 3);
    EXPECT_EQ(p.shell.today_text, "Wednesday Jan 4, 1995");
    EXPECT_EQ(p.settings.drive_letter(), "A ");
    EXPECT_EQ(p.settings.monitor, 'M');
  });

  ProgramRunner on_a;
  const std::string a = on_a.add_folder('A');
  std::filesystem::create_directories(a + "/CATS");
  on_a.start_in("a:\\cats");
  on_a.run_started([](Program& p) {
    EXPECT_EQ(p.shell.start_directory, "A:\\CATS");
    EXPECT_EQ(p.shell.catalog_drive.value, 0);
    EXPECT_EQ(p.shell.catalog_drive_code.value, 1);
  });
}

// The options bar shows the default catalog's entries from the first main screen on, counted
// without changing a byte of the three files (the data file's closed count stays as it was).
TEST(StartUp, CountsTheCatalogsEntriesWithoutChangingAByte) {
  const std::vector<std::string> files = {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"};
  struct Case {
    const char* what;
    int entries;  // -1: no catalog; -2: a data file of text
    std::vector<std::int16_t> freed;
    const char* shown;
  } cases[] = {
      {"three entries", 3, {}, "Files:    3"},        {"five entries, two freed", 5, {2, 4}, "Files:    3"},
      {"a new catalog", 0, {}, "Files:    0"},        {"no catalog", -1, {}, "Files:    0"},
      {"a data file of text", -2, {}, "Files:    0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRunner r;
    if (c.entries >= 0) on_disk::make_catalog(r, "CATALOG", c.entries, c.freed);
    if (c.entries == -2) std::ofstream(r.c_folder() + "/CATALOG.DAT") << "Shopping list\r\n";
    const auto before = on_disk::c_files(r, files);
    r.keys(" ");
    EXPECT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(55, 24, c.shown));
    EXPECT_EQ(on_disk::c_files(r, files), before) << "start-up changed a catalog file";
  }
}

}  // namespace
}  // namespace tallivo::shell
