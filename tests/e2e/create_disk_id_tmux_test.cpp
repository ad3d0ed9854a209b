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
  ASSERT_EQ(fat_test::make_samples(samples).status, 0);
  TmuxSession t(program_command("$(cat " + shell_quote(samples + "/drives.args") + ") --start 'C:\\'"), dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));

  // F12 and the status line naming the next diskette in A:.
  const auto next_diskette = [&](const std::string& image) { return t.press("F12", image); };
  ASSERT_TRUE(catalog_diskette(t, "Files:   17"));
  ASSERT_TRUE(next_diskette("GAMES.IMG"));
  ASSERT_TRUE(catalog_diskette(t, "Files:   26"));
  ASSERT_TRUE(next_diskette("BLANK.IMG"));
  ASSERT_TRUE(catalog_diskette(t, "Has NO Identifier Label!"));
  ASSERT_TRUE(t.press("Space", "8. End Program"));

  ASSERT_TRUE(t.press("6", "(D,V, or Q):"));
  ASSERT_TRUE(t.answer("d", "Enter three character code for disk ID:"));
  ASSERT_TRUE(t.answer("b03", "8. End Program"));
  ASSERT_TRUE(catalog_diskette(t, "Files:   32"));

  ASSERT_TRUE(next_diskette("WORK.IMG"));
  ASSERT_TRUE(next_diskette("GAMES.IMG"));
  ASSERT_TRUE(t.press("6", "(D,V, or Q):"));
  ASSERT_TRUE(t.answer("v", "Enter desired Volume Label (up to 11 characters):"));
  ASSERT_TRUE(t.answer("Games", "8. End Program"));
  ASSERT_TRUE(catalog_diskette(t, "Files:   41"));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));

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
