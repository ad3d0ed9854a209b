// The real binary in tmux: a folder diskette catalogued, one comment edited through Edit
// Specific File and one through Review all Files (with the cursor keys on the way), the listing
// by file name printed with comments, and both comments found in the printer file and the
// catalog's data file.
#include <gtest/gtest.h>

#include <string>

#include "scan/scan_fixture.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

// The printed line that holds name, or "" when none does.
std::string printed_line_with(const std::string& printed, const std::string& name) {
  const std::size_t at = printed.find(name);
  if (at == std::string::npos) return "";
  const std::size_t begin = printed.rfind('\n', at);
  const std::size_t end = printed.find('\r', at);
  return printed.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
}

TEST(RealTerminal, CommentsEditedThroughBothModesArePrinted) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk"), printer = dir.file("listing.prn");
  put_file(disk, "DSKIDC01");
  put_file(disk, "README", 100);
  put_file(disk, "DOS/FORMAT.COM", 2000);
  const std::string command = "LANG=C.UTF-8 " + shell_quote(TALLIVO_BINARY) + " --drive C=" + shell_quote(cats) +
                              " --drive A=" + shell_quote(disk) + " --printer " + shell_quote(printer) +
                              "; echo \"EXIT=$?\"; exec sh";
  TmuxSession t(command, dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));
  t.send_keys("2");
  ASSERT_TRUE(t.wait_for("PLACE DISK TO CATALOG IN DRIVE A")) << t.capture();
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("Files:    4")) << t.capture();

  const auto choose_diskette = [&](const std::string& mode) {
    t.send_keys("7");
    ASSERT_TRUE(t.wait_for("Enter QUIT as filename to Exit")) << t.capture();
    t.send_text("dskidc01");
    t.send_keys("Enter");
    ASSERT_TRUE(t.wait_for("Your Choice (E,R):")) << t.capture();
    t.send_text(mode);
    t.send_keys("Enter");
  };
  // Edit Specific File: the first characters of the name, then a comment typed over the blanks.
  choose_diskette("e");
  ASSERT_TRUE(t.wait_for("Enter Filename to edit:")) << t.capture();
  t.send_text("form");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("File FORMAT.COM   found on disk DSKIDC01")) << t.capture();
  EXPECT_TRUE(t.wait_for("in directory DOS")) << t.capture();
  t.send_text("y");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("FORMAT.COM")) << t.capture();
  t.send_text("Formats disks");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();

  // Review all Files: README's number, then an edit that uses Home, Del and Ins.
  choose_diskette("r");
  ASSERT_TRUE(t.wait_for("README.")) << t.capture();
  EXPECT_TRUE(t.wait_for("Formats disks")) << t.capture();
  const std::string page = t.capture();
  const std::size_t readme = page.find("README.");
  ASSERT_NE(readme, std::string::npos);
  const std::string number(1, page[page.rfind('.', readme - 1) - 1]);  // the digit before ". "
  t.send_text(number);
  t.send_keys("Enter");
  t.send_text("Xead me first");
  t.send_keys("Home");
  t.send_keys("DC");
  t.send_keys("IC");  // from overwrite (the comment was blank) to insert
  t.send_text("R");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("Read me first")) << t.capture();
  t.send_text("q");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();

  t.send_keys("4");
  ASSERT_TRUE(t.wait_for("Catalog Print Routine")) << t.capture();
  t.send_keys("c");
  ASSERT_TRUE(t.wait_for("omments in listings: ON")) << t.capture();
  t.send_keys("1");
  ASSERT_TRUE(t.wait_for("Be Sure Printer Is Ready!")) << t.capture();
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("Catalog Print Routine")) << t.capture();
  t.send_keys("4");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();
  t.send_keys("8");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.capture();

  const std::string printed = read_file(printer);
  EXPECT_NE(printed_line_with(printed, "FORMAT").find("Formats disks"), std::string::npos) << printed;
  EXPECT_NE(printed_line_with(printed, "README").find("Read me first"), std::string::npos) << printed;
  std::vector<std::string> comments;
  for (const catalog::CatalogEntry& e : live_entries(cats)) comments.push_back(trimmed(e.file_name) + ":" + trimmed(e.comments));
  EXPECT_EQ(comments, (std::vector<std::string>{"DOS.<D>:", "DSKIDC01.:", "README.:Read me first",
                                                "FORMAT.COM:Formats disks"}));
}

}  // namespace
}  // namespace tallivo::testing
