// The real binary in tmux on the sample CD image `make run` puts in drive D: (built by
// tools/make_samples.sh): the drive to catalog moved to D:, the disc catalogued under its volume
// name, a file found on it by option 5, and option 6 refused as on a write-protected diskette.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/iso_fixtures.h"
#include "scan/scan_fixture.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

TEST(RealTerminal, SampleCdCataloguedUnderItsVolumeName) {
  SKIP_WITHOUT_FAT_TOOLS();
  SKIP_WITHOUT_ISO_TOOLS();
  TempDir dir;
  const std::string samples = dir.path() + "/samples";
  ASSERT_EQ(fat_test::make_samples(samples).status, 0);
  const std::string before = read_file(samples + "/SHARE.ISO");
  TmuxSession t(program_command("$(cat " + shell_quote(samples + "/drives.args") + ") --start 'C:\\'"), dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));

  t.send_keys("d");
  t.send_keys("d");
  ASSERT_TRUE(t.press("d", "[D]rive to Catalog: D"));
  ASSERT_TRUE(t.press("2", "PLACE DISK TO CATALOG IN DRIVE D"));
  ASSERT_TRUE(t.press("Enter", "Files:   17"));
  ASSERT_TRUE(t.press("5", "Enter"));
  ASSERT_TRUE(t.answer("vga.sys", "File VGA.SYS      found on disk SHAREWARE C"));
  ASSERT_TRUE(t.shows("in directory DRIVERS\\VIDEO\\VGA"));
  ASSERT_TRUE(t.answer("n", "Enter QUIT as filename to Exit"));
  ASSERT_TRUE(t.answer("quit", "8. End Program"));
  ASSERT_TRUE(t.press("6", "(D,V, or Q):"));
  ASSERT_TRUE(t.answer("d", "Disk D is read-only (a disc, or an image that cannot"));
  t.send_keys("Enter");
  ASSERT_TRUE(t.shows("8. End Program"));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));

  std::set<std::string> directories;
  for (const catalog::CatalogEntry& e : live_entries(samples + "/catalogs")) {
    EXPECT_EQ(e.disk_id, "SHAREWARE C ");
    directories.insert(trimmed(e.directory));
  }
  EXPECT_EQ(directories, (std::set<std::string>{"D:\\", "D:\\DRIVERS", "D:\\GAMES", "D:\\UTILIT~1",
                                                "D:\\DRIVERS\\VIDEO", "D:\\GAMES\\ARCADE", "D:\\GAMES\\PUZZLE~1",
                                                "D:\\UTILIT~1\\DISK", "D:\\DRIVERS\\VIDEO\\VGA"}));
  EXPECT_TRUE(read_file(samples + "/SHARE.ISO") == before) << "the disc image is never written";
}

}  // namespace
}  // namespace tallivo::testing
