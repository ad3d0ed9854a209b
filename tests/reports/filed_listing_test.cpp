// The listing by file name of a diskette catalogued by the program itself (options 1 and 2 on a
// folder diskette), printed from the main menu in the two-column and the directory layouts.
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "console/text.h"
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
  // Name part, two blanks and the extension, the size right-aligned in width, a blank, the disk.
  const auto item = [](const char* name, const char* extension, const std::string& size, std::size_t width) {
    return console::pad_text(name, 8) + "  " + console::pad_text(extension, 3) + std::string(width - size.size(), ' ') + size +
           " DSKIDA01    ";
  };
  const auto left = [&](const char* name, const char* extension, const char* size) {
    return "      " + item(name, extension, size, 8);
  };
  const auto right = [&](const char* name, const char* extension, const char* size) {
    return " :  " + item(name, extension, size, 7);
  };
  const std::string two_column = crlf_lines({
      title, "", "", "      Filename   Ext.  Size   Disk         Filename   Ext.  Size   Disk", rule,
      left("DSKIDA01", "", "0") + right("README", "TXT", "1200"), left("GAME", "EXE", "64000") + right("SAVE", "<D>", "0"),
      left("GAMES", "<D>", "0") + right("SLOT1", "DAT", "10"), FF});
  const auto line = [&](const char* name, const char* extension, const char* size, const std::string& directory) {
    return left(name, extension, size) + "  " + console::pad_text(directory, 34);
  };
  const std::string details = crlf_lines({
      title, "", "", "      Filename   Ext.  Size     Disk        Directory", rule,
      line("DSKIDA01", "", "0", "\\"), line("GAME", "EXE", "64000", "\\GAMES"), line("GAMES", "<D>", "0", "\\"),
      line("README", "TXT", "1200", "\\"), line("SAVE", "<D>", "0", "\\GAMES"),
      line("SLOT1", "DAT", "10", "\\GAMES\\SAVE"), DC2 + FF});
  EXPECT_TRUE(same_printout(bytes, two_column + details));
}

}  // namespace
}  // namespace tallivo::reports
