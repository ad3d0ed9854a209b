// The real binary in tmux, cataloguing two folder diskettes stacked in A: through the swap key,
// re-cataloguing the first with new files only after a file was added, removing the second,
// and quitting; the catalog's files are then checked byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "scan/scan_fixture.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

TEST(RealTerminal, TwoDiskettesCataloguedRecataloguedAndRemoved) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk1 = dir.folder("disk1"), disk2 = dir.folder("disk2");
  put_file(disk1, "DSKIDA01");
  put_file(disk1, "README", 100);
  put_file(disk1, "DOS/FORMAT.COM", 2000);
  put_file(disk2, "DSKIDB01");
  put_file(disk2, "GAMES/CHESS.EXE", 3000);
  TmuxSession t(program_command("--drive C=" + shell_quote(cats) + " --drive A=" + shell_quote(disk1) +
                                " --drive A=" + shell_quote(disk2)),
                dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));

  ASSERT_TRUE(catalog_diskette(t, "Files:    4"));
  ASSERT_TRUE(t.press("F12", "disk2"));  // the status line names the diskette in A:
  ASSERT_TRUE(catalog_diskette(t, "Files:    7"));

  put_file(disk1, "NEW.TXT", 5);
  t.send_keys("F12");
  ASSERT_TRUE(catalog_diskette(t, "A Disk Identified as DSKIDA01 Has Already Been Cataloged."));
  ASSERT_TRUE(t.answer("y", "Your Choice (R,N):"));
  ASSERT_TRUE(t.answer("n", "Files:    8"));

  ASSERT_TRUE(t.press("3", "Which Disk would you  like to UN-catalog:"));
  ASSERT_TRUE(t.answer("dskidb01", "Files:    5"));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));

  std::vector<std::string> filed;
  for (const catalog::CatalogEntry& e : live_entries(cats))
    filed.push_back(trimmed(e.file_name) + " " + trimmed(e.disk_id));
  EXPECT_EQ(filed, (std::vector<std::string>{"DOS.<D> DSKIDA01", "DSKIDA01. DSKIDA01", "README. DSKIDA01",
                                             "FORMAT.COM DSKIDA01", "NEW.TXT DSKIDA01"}));
  EXPECT_EQ(volume_keys(cats).size(), 1u);
  EXPECT_EQ(name_keys(cats).size(), 5u);
}

}  // namespace
}  // namespace tallivo::testing
