// The options bar: the entry count's field, the catalog name, and next_drive when no drive
// answered the probe.
#include <gtest/gtest.h>

#include "shell/options_bar.h"
#include "support/program_runner.h"

namespace tallivo::shell {
namespace {

using testing::ProgramRunner;

TEST(OptionsBar, EntryCountRightAlignedInFourAndTheCatalogName) {
  // The number fills four columns after "Files: " and a blank follows it, so 7 shows as "   7 ".
  // 12345 is one digit too wide and takes the blank's column; the shown text is 12 characters long
  // in each case.
  const std::pair<int, const char*> counts[] = {{7, "Files:    7 "}, {12345, "Files: 12345"}, {0, "Files:    0 "}};
  for (const auto& [count, shown] : counts) {
    ProgramRunner r;
    r.run_started([count = count](Program& p) {
      p.settings.entry_count = count;
      p.settings.selected_catalog = "MYCAT";
      draw_options_bar(p);
    });
    EXPECT_TRUE(r.shows(55, 24, shown)) << count;
    EXPECT_TRUE(r.shows(44, 24, "MYCAT ")) << count;
    EXPECT_EQ(r.screen().where_x(), 37);
    EXPECT_EQ(r.screen().where_y(), 18);
  }
}

TEST(NextDrive, StaysOnTheCurrentDriveWhenNoDriveAnswered) {
  ProgramRunner r;
  r.run_started([](Program& p) {
    // With no entry left to accept, the search for another drive has to end by itself and come
    // back to index 1.
    p.shell.drive_types.fill(drive_missing);
    next_drive(p);
  });
  const Settings& s = r.program().settings;
  EXPECT_EQ(s.drive_index.value, 1);
  EXPECT_EQ(s.drive_letter(), "A");
  EXPECT_EQ(s.drive_root(), "A:\\");
}

}  // namespace
}  // namespace tallivo::shell
