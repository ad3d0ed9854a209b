// The listing by file name of a diskette catalogued by the program itself (options 1 and 2 on a
// folder diskette), printed from the main menu in the two-column and the directory layouts.
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "scan/scan_fixture.h"
#include "support/program_runner.h"

namespace tallivo::reports {
namespace {

using namespace testing;
using tallivo::testing::ProgramRunner;

TEST(FiledCatalog, ListingByNameInBothLayouts) {
  ProgramRunner r;
  const std::string disk = tallivo::testing::marked_diskette(r, 'A', "DSKIDA01");
  tallivo::testing::put_file(disk, "README.TXT", 1200);
  tallivo::testing::put_file(disk, "GAMES/GAME.EXE", 64000);
  tallivo::testing::put_file(disk, "GAMES/SAVE/SLOT1.DAT", 10);
  // Catalog the diskette, then print by name twice: two columns, then with directory details.
  r.keys(std::string(tallivo::testing::create_and_catalog) + "41{ENTER}D1{ENTER}4");
  ASSERT_TRUE(r.run().waiting());
  ASSERT_EQ(r.printer().listings(), 2);
  const std::string bytes = r.printer().bytes();
  const std::string rule = "  " + std::string(4, ' ') + std::string(71, '=');
  const std::string title = std::string(21, ' ') + "Disk Directory  CATALOG.DAT     Wednesday Jan 4, 1995";
  // Name part, two blanks and the extension, the size right-aligned, a blank, the disk; in the
  // directory layout the directory follows in 34 characters.
  const std::string two_column =
      crlf_lines({title, "", "", "      Filename   Ext.  Size   Disk         Filename   Ext.  Size   Disk", rule,
                  "      DSKIDA01            0 DSKIDA01     :  README    TXT   1200 DSKIDA01    ",
                  "      GAME      EXE   64000 DSKIDA01     :  SAVE      <D>      0 DSKIDA01    ",
                  "      GAMES     <D>       0 DSKIDA01     :  SLOT1     DAT     10 DSKIDA01    ", FF});
  const std::string details =
      crlf_lines({title, "", "", "      Filename   Ext.  Size     Disk        Directory", rule,
                  "      DSKIDA01            0 DSKIDA01      \\                                 ",
                  "      GAME      EXE   64000 DSKIDA01      \\GAMES                            ",
                  "      GAMES     <D>       0 DSKIDA01      \\                                 ",
                  "      README    TXT    1200 DSKIDA01      \\                                 ",
                  "      SAVE      <D>       0 DSKIDA01      \\GAMES                            ",
                  "      SLOT1     DAT      10 DSKIDA01      \\GAMES\\SAVE                       ", DC2 + FF});
  EXPECT_TRUE(same_printout(bytes, two_column + details));
}

}  // namespace
}  // namespace tallivo::reports
