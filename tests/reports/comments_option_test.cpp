// Option 7 from the main menu: past the catalog check to the diskette prompt, and back to a
// redrawn main screen with the catalog closed.
#include <gtest/gtest.h>

#include "comments_catalog.h"
#include "shell/main_screen.h"

namespace tallivo::reports::testing {
namespace {

TEST(CommentsOption, FromTheMenuAndBack) {
  EditorRun run;
  auto& r = run.r();
  r.keys("7");
  const auto set_up = [](Program& p) {
    file_entries(p, numbered_files("D1", 3));
    shell::main_loop(p);
  };
  run.outcome = r.run_started(set_up);
  EXPECT_TRUE(r.shows(11, 12, "Filename that you wish to edit comments on: ")) << run.outcome;
  EXPECT_EQ(r.row(24), "");  // the bottom rows are cleared for the editor's hints

  EditorRun back;
  back.r().keys("7D1{ENTER}R{ENTER}2{ENTER}SECOND{ENTER}Q{ENTER}");
  back.outcome = back.r().run_started(set_up);
  EXPECT_TRUE(back.outcome.waiting()) << back.outcome;
  EXPECT_TRUE(back.r().shows(27, 16, "8. End Program"));
  EXPECT_NE(back.r().row(24), "");  // the options bar is back
  EXPECT_FALSE(back.r().program().catalog.data_file.is_open);
  EXPECT_EQ(back.stored_comment(2), "SECOND" + std::string(24, ' '));
}

}  // namespace
}  // namespace tallivo::reports::testing
