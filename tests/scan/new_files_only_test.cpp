// New files only, where a file counts as filed only with the same name, on the same diskette,
// in the same directory; and "." at a comment prompt, which repeats the slot before only when
// there is one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/scan_fixture.h"
#include "support/catalog_check.h"

namespace tallivo::scan {
namespace {

// "DISK DIRECTORY NAME" of every live entry, sorted.
std::vector<std::string> filed(const std::string& folder) {
  std::vector<std::string> out;
  for (const catalog::CatalogEntry& e : live_entries(folder))
    out.push_back(trimmed(e.disk_id) + " " + trimmed(e.directory) + " " + trimmed(e.file_name));
  std::sort(out.begin(), out.end());
  return out;
}

// A01 (A.TXT and SUB\B.TXT) and B01 (D.TXT) catalogued; then A01 gets SUB\A.TXT, a name filed
// in its root, and D.TXT, a name filed on B01, and is catalogued again with new files only.
TEST(NewFilesOnly, ANameFiledInAnotherDirectoryOrOnAnotherDisketteIsNew) {
  ProgramRunner r;
  const std::string a01 = testing::marked_diskette(r, 'A', "DSKIDA01");
  const std::string b01 = testing::marked_diskette(r, 'A', "DSKIDB01");
  put_file(a01, "A.TXT");
  put_file(a01, "SUB/B.TXT");
  put_file(b01, "D.TXT");
  r.keys("x1Y2{ENTER}{F12}2{ENTER}{F12}");
  ASSERT_TRUE(r.run().waiting());
  ASSERT_EQ(live_entries(r.c_folder()).size(), 6u);
  put_file(a01, "SUB/A.TXT");
  put_file(a01, "D.TXT");
  r.keys("x2{ENTER}y{ENTER}n{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(filed(r.c_folder()), (std::vector<std::string>{
                                     "DSKIDA01 A:\\ A.TXT",
                                     "DSKIDA01 A:\\ D.TXT",
                                     "DSKIDA01 A:\\ DSKIDA01.",
                                     "DSKIDA01 A:\\ SUB.<D>",
                                     "DSKIDA01 A:\\SUB A.TXT",
                                     "DSKIDA01 A:\\SUB B.TXT",
                                     "DSKIDB01 A:\\ D.TXT",
                                     "DSKIDB01 A:\\ DSKIDB01.",
                                 }));
  EXPECT_TRUE(testing::catalog_problems(testing::catalog_files_in(r.c_folder())).empty());
  // Once more: A01's D.TXT is now the second key of its name, after B01's, and still filed.
  const std::vector<std::string> before = filed(r.c_folder());
  r.keys("x2{ENTER}y{ENTER}n{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(filed(r.c_folder()), before);
}

// "." at the first slot's prompt has no slot before it to repeat: it is the comment itself, and
// the next slot's "." repeats it.
TEST(NewFilesOnly, ADotForTheFirstFileIsItsComment) {
  ProgramRunner r;
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  put_file(a, "B.TXT");
  put_file(a, "C.TXT");
  put_file(a, "D.TXT");
  r.keys("x1YF2{ENTER}.{ENTER}.{ENTER}x{ENTER}{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  std::vector<std::string> comments;
  for (const catalog::CatalogEntry& e : live_entries(r.c_folder())) comments.push_back(trimmed(e.comments));
  EXPECT_EQ(comments, (std::vector<std::string>{".", ".", "x", ""}));
}

}  // namespace
}  // namespace tallivo::scan
