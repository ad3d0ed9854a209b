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
  const std::string command = "LANG=C.UTF-8 " + shell_quote(TALLIVO_BINARY) + " --drive C=" + shell_quote(cats) +
                              "; echo \"EXIT=$?\"; exec sh";
  TmuxSession t(command, dir.path());
  ASSERT_TRUE(t.started()) << "tmux did not start";
  ASSERT_TRUE(t.wait_for("Press any key to begin!")) << t.capture();
  EXPECT_NE(t.capture().find("T A L L I V O"), std::string::npos);
  t.send_keys("Space");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();
  EXPECT_TRUE(t.wait_for("[M]onitor: Mono")) << t.capture();
  t.send_keys("M");
  ASSERT_TRUE(t.wait_for("[M]onitor: Color")) << t.capture();
  t.send_keys("m");
  ASSERT_TRUE(t.wait_for("[M]onitor: Mono")) << t.capture();
  t.send_keys("x");
  ASSERT_TRUE(t.wait_for("Only 1-8, D, S, F and M are acceptable inputs - try again")) << t.capture();
  t.send_keys("8");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.capture();
  // The terminal is back in its normal mode: what is typed is echoed and the shell answers.
  t.send_text("echo usable-$((40+2))");
  t.send_keys("Enter");
  EXPECT_TRUE(t.wait_for("usable-42")) << t.capture();
  EXPECT_TRUE(std::filesystem::exists(cats + "/PRN.TXT"));  // the printer file, opened at start
}

TEST(RealTerminal, ASignalAtTheMenuEndsWith128PlusItAndRestoresTheTerminal) {
  TempDir dir;
  const std::string pid_file = dir.file("pid");
  // The inner sh notes its pid and becomes the program, so the test can signal it.
  const std::string run = "echo $$ > " + shell_quote(pid_file) + "; LANG=C.UTF-8 exec " + shell_quote(TALLIVO_BINARY) +
                          " --drive C=" + shell_quote(dir.folder("c"));
  TmuxSession t("sh -c " + shell_quote(run) + "; echo \"EXIT=$?\"; exec sh", dir.path());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Press any key to begin!")) << t.capture();
  t.send_keys("Space");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();
  const std::string pid = read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_TRUE(t.wait_for("EXIT=143")) << t.capture();
  t.send_text("echo usable-$((40+2))");
  t.send_keys("Enter");
  EXPECT_TRUE(t.wait_for("usable-42")) << t.capture();
}

}  // namespace
}  // namespace tallivo::testing
