// The real binary in tmux, as a user makes two catalogs: option 1, S with a new name, option 1
// again, S back to CATALOG; the options bar follows each selection and both catalogs are listed.
// And a catalog of entries met again: counted at start without a byte changed, a data file of
// text refused by S, and a name sharing its index files warned of and refused by option 1.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "scan/scan_fixture.h"
#include "store/index_checker.h"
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

TEST(RealTerminal, ACatalogOfEntriesIsCountedAtStartAndItsIndexFilesNeverEmptied) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  put_file(disk, "DSKIDA01");
  put_file(disk, "README", 100);
  put_file(disk, "NOTES.TXT", 10);
  const std::string command = program_command("--drive C=" + shell_quote(cats) + " --drive A=" + shell_quote(disk));
  {
    TmuxSession first(command, dir.path());
    ASSERT_TRUE(start_with_new_catalog(first));
    ASSERT_TRUE(catalog_diskette(first, "Files:    3"));
    first.send_keys("8");
    ASSERT_TRUE(first.ended_with(0));
  }
  std::ofstream(cats + "/NOTES.DAT") << "Meeting at ten.\r\n";
  const auto files = [&] {
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const char* name : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN", "NOTES.DAT"})
      bytes.push_back(read_host_file(cats + "/" + name));
    return bytes;
  };
  const auto before = files();

  TmuxSession t(command, dir.path());
  ASSERT_TRUE(open_main_menu(t));
  EXPECT_TRUE(t.shows("Files:    3"));
  ASSERT_TRUE(t.press("S", "Enter Name of Catalog to Use:"));
  ASSERT_TRUE(t.answer("notes", "NOTES is not a catalog"));
  ASSERT_TRUE(t.answer("catalox", "Warning: catalog CATALOX shares its index files."));
  ASSERT_TRUE(t.press("Right", "[S]elected Catalog: CATALOX"));
  ASSERT_TRUE(t.press("1", "Do you want to reinitialize the Catalog File (Y/N)"));
  ASSERT_TRUE(t.press("Y", "Catalog CATALOX cannot be initialized; nothing was changed."));
  ASSERT_TRUE(t.press("Enter", "8. End Program"));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));
  EXPECT_EQ(files(), before);
  EXPECT_FALSE(fs::exists(cats + "/CATALOX.DAT"));
}

}  // namespace
}  // namespace tallivo::testing
