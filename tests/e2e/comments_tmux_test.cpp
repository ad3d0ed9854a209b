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
  TmuxSession t(program_command("--drive C=" + shell_quote(cats) + " --drive A=" + shell_quote(disk) + " --printer " +
                                shell_quote(printer)),
                dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));
  ASSERT_TRUE(catalog_diskette(t, "Files:    4"));

  // Option 7 on the diskette, in the mode given, until then_shown.
  const auto choose_diskette = [&](const std::string& mode, const std::string& then_shown) {
    if (auto prompt = t.press("7", "Enter QUIT as filename to Exit"); !prompt) return prompt;
    if (auto modes = t.answer("dskidc01", "Your Choice (E,R):"); !modes) return modes;
    return t.answer(mode, then_shown);
  };
  // Edit Specific File: the first characters of the name, then a comment typed over the blanks.
  ASSERT_TRUE(choose_diskette("e", "Enter Filename to edit:"));
  ASSERT_TRUE(t.answer("form", "File FORMAT.COM   found on disk DSKIDC01"));
  EXPECT_TRUE(t.shows("in directory DOS"));
  ASSERT_TRUE(t.answer("y", "FORMAT.COM"));
  ASSERT_TRUE(t.answer("Formats disks", "8. End Program"));

  // Review all Files: README's number, then an edit that uses Home, Del and Ins.
  ASSERT_TRUE(choose_diskette("r", "README."));
  EXPECT_TRUE(t.shows("Formats disks"));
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
  ASSERT_TRUE(t.press("Enter", "Read me first"));
  ASSERT_TRUE(t.answer("q", "8. End Program"));

  ASSERT_TRUE(t.press("4", "Catalog Print Routine"));
  ASSERT_TRUE(t.press("c", "omments in listings: ON"));
  ASSERT_TRUE(t.press("1", "Be Sure Printer Is Ready!"));
  ASSERT_TRUE(t.press("Enter", "Catalog Print Routine"));
  ASSERT_TRUE(t.press("4", "8. End Program"));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));

  const std::string printed = read_file(printer);
  EXPECT_NE(printed_line_with(printed, "FORMAT").find("Formats disks"), std::string::npos) << printed;
  EXPECT_NE(printed_line_with(printed, "README").find("Read me first"), std::string::npos) << printed;
  std::vector<std::string> comments;
  for (const catalog::CatalogEntry& e : live_entries(cats))
    comments.push_back(trimmed(e.file_name) + ":" + trimmed(e.comments));
  EXPECT_EQ(comments,
            (std::vector<std::string>{"DOS.<D>:", "DSKIDC01.:", "README.:Read me first", "FORMAT.COM:Formats disks"}));
}

}  // namespace
}  // namespace tallivo::testing
