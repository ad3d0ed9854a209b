// The real binary in tmux, typing in UTF-8: a folder diskette whose host names hold letters of
// code page 437 is filed under short names that keep them, and the comments typed at the comment
// prompts and in option 7's editor keep the code page's letters, all stored as its bytes.
#include <gtest/gtest.h>

#include <string>

#include "scan/scan_fixture.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

TEST(RealTerminal, LettersOfTheCodePageTypedInUtf8AreKept) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  put_file(disk, "DSKIDC01");
  put_file(disk,
           "\xC3\x9C"
           "bersicht.txt",
           10);                           // Übersicht.txt
  put_file(disk, "caf\xC3\xA9.doc", 20);  // café.doc
  TmuxSession t(program_command("--drive C=" + shell_quote(cats) + " --drive A=" + shell_quote(disk)), dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));
  // File comments on: one prompt per entry, in the listing's order.
  ASSERT_TRUE(t.press("F", "ON"));
  ASSERT_TRUE(t.press("2", "PLACE DISK TO CATALOG IN DRIVE A"));
  ASSERT_TRUE(t.press("Enter", "DSKIDC01."));
  ASSERT_TRUE(t.press("Enter", "CAF\xC3\x89.DOC"));  // shown as CAFÉ.DOC
  t.send_text("Caf\xC3\xA9 cr\xC3\xA8me");           // Café crème
  ASSERT_TRUE(t.press("Enter",
                      "\xC3\x9C"
                      "BERSI~1.TXT"));
  ASSERT_TRUE(t.press("Enter", "8. End Program"));

  // Option 7, Edit Specific File: the name typed in UTF-8, then the comment.
  ASSERT_TRUE(t.press("7", "Enter QUIT as filename to Exit"));
  ASSERT_TRUE(t.answer("dskidc01", "Your Choice (E,R):"));
  ASSERT_TRUE(t.answer("e", "Enter Filename to edit:"));
  ASSERT_TRUE(
      t.answer("\xC3\x9C"
               "bersi",
               "found on disk DSKIDC01"));
  ASSERT_TRUE(t.answer("y", "BERSI~1.TXT"));
  ASSERT_TRUE(t.answer("Tante \xC3\x9Cmmi", "8. End Program"));  // Tante Ümmi
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));

  std::vector<std::string> filed;
  for (const catalog::CatalogEntry& e : live_entries(cats))
    filed.push_back(trimmed(e.file_name) + ":" + trimmed(e.comments));
  std::sort(filed.begin(), filed.end());
  EXPECT_EQ(filed, (std::vector<std::string>{"CAF\x90.DOC:Caf\x82 cr\x8A"
                                             "me",
                                             "DSKIDC01.:",
                                             "\x9A"
                                             "BERSI~1.TXT:Tante \x9A"
                                             "mmi"}));
}

}  // namespace
}  // namespace tallivo::testing
