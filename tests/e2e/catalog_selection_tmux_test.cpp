// The real binary in tmux, as a user makes two catalogs: option 1, S with a new name, option 1
// again, S back to CATALOG; the options bar follows each selection and both catalogs are listed.
#include <filesystem>
#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

namespace fs = std::filesystem;

TEST(RealTerminal, TwoCatalogsMadeAndSelectedInTurn) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  const std::string command = "LANG=C.UTF-8 " + shell_quote(TALLIVO_BINARY) + " --drive C=" + shell_quote(cats) +
                              "; echo \"EXIT=$?\"; exec sh";
  TmuxSession t(command, dir.path());
  ASSERT_TRUE(t.started()) << "tmux did not start";
  ASSERT_TRUE(t.wait_for("Press any key to begin!")) << t.capture();
  t.send_keys("Space");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();

  const auto initialise = [&] {
    t.send_keys("1");
    ASSERT_TRUE(t.wait_for("Do you want to reinitialize the Catalog File (Y/N)")) << t.capture();
    t.send_keys("Y");
    ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();
  };
  const auto select = [&](const std::string& name, const std::string& bar) {
    t.send_keys("S");
    ASSERT_TRUE(t.wait_for("Enter Name of Catalog to Use:")) << t.capture();
    t.send_text(name);
    t.send_keys("Enter");
    ASSERT_TRUE(t.wait_for("[S]elected Catalog: " + bar)) << t.capture();
  };

  initialise();
  EXPECT_EQ(fs::file_size(cats + "/CATALOG.DAT"), 194u);
  select("work", "WORK ");
  initialise();
  EXPECT_EQ(fs::file_size(cats + "/WORK.DAT"), 194u);
  EXPECT_EQ(fs::file_size(cats + "/WORV.IXN"), 3406u);
  EXPECT_EQ(fs::file_size(cats + "/WORN.IXN"), 3406u);

  t.send_keys("S");
  ASSERT_TRUE(t.wait_for("Existing Catalogs are:")) << t.capture();
  ASSERT_TRUE(t.wait_for("Enter Name of Catalog to Use:")) << t.capture();
  const std::string listed = t.capture();
  EXPECT_NE(listed.find("CATALOG"), std::string::npos) << listed;
  EXPECT_NE(listed.find("WORK"), std::string::npos) << listed;
  t.send_text("catalog");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("[S]elected Catalog: CATALOG")) << t.capture();
  EXPECT_TRUE(t.wait_for("Files:    0")) << t.capture();
  t.send_keys("8");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.capture();
}

}  // namespace
}  // namespace tallivo::testing
