// The work area in both schemes, the drive-not-ready message and the I/O error report.
#include <gtest/gtest.h>

#include "console/io_error.h"
#include "console/screen.h"
#include "support/program_runner.h"

namespace tallivo::console {
namespace {

using testing::ProgramRunner;

void fill_rows(Program& p) {
  platform::TextConsole& con = p.machine.console();
  for (int row = 1; row <= 25; ++row) {
    con.goto_xy(1, row);
    con.write_text(std::string(79, '#'));
  }
}

TEST(ClearWorkArea, MonoLeavesTheRuleRowsColourPaintsRows5To22) {
  ProgramRunner mono;
  mono.run([](Program& p) {
    fill_rows(p);
    clear_work_area(p);
  });
  EXPECT_EQ(mono.row(5), std::string(79, '#'));
  EXPECT_EQ(mono.row(6), "");
  EXPECT_EQ(mono.row(21), "");
  EXPECT_EQ(mono.row(22), std::string(79, '#'));
  EXPECT_TRUE(mono.attrs(1, 6, 80, 0x07));

  ProgramRunner colour;
  colour.run([](Program& p) {
    p.settings.monitor = 'C';
    fill_rows(p);
    clear_work_area(p);
  });
  EXPECT_EQ(colour.row(4), std::string(79, '#'));
  EXPECT_EQ(colour.row(5), "");
  EXPECT_EQ(colour.row(22), "");
  EXPECT_EQ(colour.row(23), std::string(79, '#'));
  EXPECT_TRUE(colour.attrs(1, 5, 80, 0x1F));
  EXPECT_TRUE(colour.attrs(1, 22, 80, 0x1F));

  ProgramRunner other;
  other.run([](Program& p) {
    p.settings.monitor = 'X';
    fill_rows(p);
    clear_work_area(p);
  });
  EXPECT_EQ(other.row(10), std::string(79, '#'));
}

TEST(ShowDriveNotReady, TwoBlanksBeforeAnyDThenAnyKeyIsKeptInLastKey) {
  ProgramRunner r;
  r.keys("{F3}");
  r.run([](Program& p) {
    fill_rows(p);
    p.machine.console().goto_xy(1, 1);
    show_drive_not_ready(p);
  });
  EXPECT_EQ(r.program().shell.last_key, 0);         // read raw: an extended key gives 0 first
  EXPECT_EQ(r.program().console.pending_scan, -1);  // its scan code is taken with it
  EXPECT_EQ(r.row(12), "");                         // the message is cleared again after the key

  // With no key left the run stops at the wait, with the message on the screen.
  ProgramRunner shown;
  EXPECT_TRUE(shown.run([](Program& p) { show_drive_not_ready(p); }).waiting());
  EXPECT_TRUE(shown.shows(15, 12, "Disk A  Is Not Ready or Wrong Drive Selected."));
  EXPECT_TRUE(shown.shows(10, 14, "Recheck to see if correct drive selected - <D> at Main Menu"));
  EXPECT_TRUE(shown.shows(15, 16, "and try again.  Press <ENTER> to continue......."));
  EXPECT_EQ(shown.screen().where_x(), 15 + 48);
}

TEST(IoErrorReport, EndsWithTheDosErrorAsExitCode) {
  ProgramRunner r;
  const testing::Outcome out = r.run([](Program& p) { io_error_report(p, 3, "main loop"); });
  EXPECT_TRUE(out.ended);
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.report, "Runtime error 3 at main loop.");
}

}  // namespace
}  // namespace tallivo::console
