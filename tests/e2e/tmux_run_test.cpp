// The real binary in a real terminal (tmux), as a user meets it: title, main screen, the scheme
// switched there and back, a refused key, option 8, and a terminal that still works afterwards.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

TEST(RealTerminal, StartMenuColourAndBackRefusalAndEnd) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  TmuxSession t(program_command("--drive C=" + shell_quote(cats)), dir.path());
  ASSERT_TRUE(t.started()) << "tmux did not start";
  ASSERT_TRUE(t.shows("Press any key to begin!"));
  EXPECT_NE(t.capture().find("T A L L I V O"), std::string::npos);
  ASSERT_TRUE(t.press("Space", "8. End Program"));
  EXPECT_TRUE(t.shows("[M]onitor: Mono"));
  ASSERT_TRUE(t.press("M", "[M]onitor: Color"));
  ASSERT_TRUE(t.press("m", "[M]onitor: Mono"));
  ASSERT_TRUE(t.press("x", "Only 1-8, D, S, F and M are acceptable inputs - try again"));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));
  EXPECT_TRUE(t.shell_answers());
  // Nothing was printed: the printer file is opened at the first listing, so there is none.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(cats + "/PRN.TXT")));
}

TEST(RealTerminal, ASignalAtTheMenuEndsWith128PlusItAndRestoresTheTerminal) {
  TempDir dir;
  const std::string pid_file = dir.file("pid");
  // The inner sh notes its pid and becomes the program, so the test can signal it.
  const std::string run = "echo $$ > " + shell_quote(pid_file) + "; LANG=C.UTF-8 exec " + shell_quote(TALLIVO_BINARY) +
                          " --drive C=" + shell_quote(dir.folder("c"));
  TmuxSession t("sh -c " + shell_quote(run) + "; echo \"EXIT=$?\"; exec sh", dir.path());
  ASSERT_TRUE(open_main_menu(t));
  const std::string pid = read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_TRUE(t.ended_with(143));
  EXPECT_TRUE(t.shell_answers());
}

}  // namespace
}  // namespace tallivo::testing
