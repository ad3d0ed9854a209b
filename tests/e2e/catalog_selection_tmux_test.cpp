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
  TmuxSession t(program_command("--drive C=" + shell_quote(cats)), dir.path());
  ASSERT_TRUE(open_main_menu(t));

  const auto initialise = [&] {
    if (auto question = t.press("1", "Do you want to reinitialize the Catalog File (Y/N)"); !question) return question;
    return t.press("Y", "8. End Program");
  };

  ASSERT_TRUE(initialise());
  EXPECT_EQ(fs::file_size(cats + "/CATALOG.DAT"), 194u);
  ASSERT_TRUE(t.press("S", "Enter Name of Catalog to Use:"));
  ASSERT_TRUE(t.answer("work", "[S]elected Catalog: WORK "));
  ASSERT_TRUE(initialise());
  EXPECT_EQ(fs::file_size(cats + "/WORK.DAT"), 194u);
  EXPECT_EQ(fs::file_size(cats + "/WORV.IXN"), 3406u);
  EXPECT_EQ(fs::file_size(cats + "/WORN.IXN"), 3406u);

  ASSERT_TRUE(t.press("S", "Existing Catalogs are:"));
  ASSERT_TRUE(t.shows("Enter Name of Catalog to Use:"));
  const std::string listed = t.capture();
  EXPECT_NE(listed.find("CATALOG"), std::string::npos) << listed;
  EXPECT_NE(listed.find("WORK"), std::string::npos) << listed;
  ASSERT_TRUE(t.answer("catalog", "[S]elected Catalog: CATALOG"));
  EXPECT_TRUE(t.shows("Files:    0"));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));
}

}  // namespace
}  // namespace tallivo::testing
