// The real binary in tmux on the sample diskettes `make run` uses (built by
// tools/make_samples.sh): WORK and GAMES catalogued one after another through the swap key, the
// blank one refused, given a marker file by option 6 and catalogued, then GAMES given a label
// and catalogued again under it. The images are checked with mlabel, mdir and fsck.fat.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/fat_fixtures.h"
#include "scan/scan_fixture.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

TEST(RealTerminal, SamplesCataloguedLabelledAndCataloguedAgain) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string samples = dir.path() + "/samples";
  ASSERT_EQ(fat_test::run(shell_quote(std::string(TALLIVO_SOURCE_DIR) + "/tools/make_samples.sh") + " " +
                          shell_quote(samples)).status, 0);
  const std::string command = "LANG=C.UTF-8 " + shell_quote(TALLIVO_BINARY) + " $(cat " +
                              shell_quote(samples + "/drives.args") + ") --start 'C:\\'; echo \"EXIT=$?\"; exec sh";
  TmuxSession t(command, dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));

  const auto option_2 = [&](const std::string& then_shown) {
    t.send_keys("2");
    ASSERT_TRUE(t.wait_for("PLACE DISK TO CATALOG IN DRIVE A")) << t.capture();
    t.send_keys("Enter");
    ASSERT_TRUE(t.wait_for(then_shown)) << t.capture();
  };
  const auto next_diskette = [&](const std::string& image) {
    t.send_keys("F12");
    ASSERT_TRUE(t.wait_for(image)) << t.capture();  // the status line names the diskette in A:
  };
  option_2("Files:   17");
  next_diskette("GAMES.IMG");
  option_2("Files:   26");
  next_diskette("BLANK.IMG");
  option_2("Has NO Identifier Label!");
  t.send_keys("Space");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();

  t.send_keys("6");
  ASSERT_TRUE(t.wait_for("(D,V, or Q):")) << t.capture();
  t.send_text("d");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter three character code for disk ID:")) << t.capture();
  t.send_text("b03");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();
  option_2("Files:   32");

  next_diskette("WORK.IMG");
  next_diskette("GAMES.IMG");
  t.send_keys("6");
  ASSERT_TRUE(t.wait_for("(D,V, or Q):")) << t.capture();
  t.send_text("v");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter desired Volume Label (up to 11 characters):")) << t.capture();
  t.send_text("Games");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();
  option_2("Files:   41");
  t.send_keys("8");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.capture();

  std::set<std::string> diskettes;
  for (const catalog::CatalogEntry& e : live_entries(samples + "/catalogs")) diskettes.insert(trimmed(e.disk_id));
  EXPECT_EQ(diskettes, (std::set<std::string>{"WORK", "DSKIDG02", "DSKIDB03", "GAMES"}));
  fat_test::Scratch scratch;
  const fat_test::Image games(scratch, samples + "/GAMES.IMG"), blank(scratch, samples + "/BLANK.IMG");
  EXPECT_EQ(games.shown_label(), "Games");
  EXPECT_EQ(blank.mdir("/").back(), (std::pair<std::string, std::int64_t>{"DSKIDB03", 0}));
  for (const fat_test::Image* image : {&games, &blank}) {
    const fat_test::Output fsck = image->fsck();
    EXPECT_EQ(fsck.status, 0) << image->path() << "\n" << fsck.text;
  }
}

}  // namespace
}  // namespace tallivo::testing
