// The real binary in a real terminal (tmux): two folder diskettes catalogued with options 1 and
// 2, all three listings printed into a printer file, a search, the end; and a printer that cannot
// be written, which ends the program with the I/O error report after the terminal is restored.
#include <filesystem>
#include <gtest/gtest.h>

#include "reports/catalog_fixture.h"
#include "scan/scan_fixture.h"
#include "support/processes.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

std::string start_command(const std::string& cats, const std::string& printer, const std::string& more = "") {
  return program_command("--drive C=" + shell_quote(cats) + more + " --printer " + shell_quote(printer));
}

// From the print menu: a choice, the identifier it asks for, ENTER at the printer question, and
// the menu drawn again once the listing has printed.
::testing::AssertionResult print_listing(TmuxSession& t, const std::string& choice, const std::string& typed) {
  ::testing::AssertionResult ready =
      t.press(choice, typed.empty() ? "Be Sure Printer Is Ready!" : "Enter Disk Identifier to Print:");
  if (ready && !typed.empty()) ready = t.answer(typed, "Be Sure Printer Is Ready!");
  return ready ? t.press("Enter", "Catalog Print Routine") : ready;
}

TEST(RealTerminal, CatalogTwoDiskettesPrintAllThreeListingsSearchAndQuit) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), printer = dir.file("listings.prn");
  const std::string disk1 = dir.folder("disk1"), disk2 = dir.folder("disk2");
  put_file(disk1, "DSKIDA01");
  put_file(disk1, "README.TXT", 1200);
  put_file(disk1, "GAMES/GAME.EXE", 64000);
  put_file(disk2, "DSKIDB01");
  put_file(disk2, "README.TXT", 800);
  put_file(disk2, "WORK/NOTES.DOC", 4096);
  TmuxSession t(start_command(cats, printer, " --drive A=" + shell_quote(disk1) + " --drive A=" + shell_quote(disk2)),
                dir.path());
  ASSERT_TRUE(start_with_new_catalog(t));
  ASSERT_TRUE(catalog_diskette(t, "Files:    4"));
  ASSERT_TRUE(t.press("F12", "disk2"));  // the status line names the diskette in A:
  ASSERT_TRUE(catalog_diskette(t, "Files:    8"));

  ASSERT_TRUE(t.press("4", "Catalog Print Routine"));
  ASSERT_TRUE(print_listing(t, "1", ""));
  ASSERT_TRUE(print_listing(t, "2", "dskidb01"));
  ASSERT_TRUE(print_listing(t, "3", ""));
  ASSERT_TRUE(t.press("4", "8. End Program"));
  ASSERT_TRUE(t.press("5", "Enter Filename to Search for:"));
  ASSERT_TRUE(t.answer("notes", "File NOTES.DOC    found on disk DSKIDB01"));
  EXPECT_TRUE(t.shows("in directory WORK"));
  ASSERT_TRUE(t.answer("n", "Enter QUIT as filename to Exit"));
  ASSERT_TRUE(t.answer("quit", "8. End Program"));
  t.send_keys("8");
  ASSERT_TRUE(t.ended_with(0));

  // Eight entries in name order, four lines of two; the free space is the host's, so only the
  // identifiers of the last two listings are looked at.
  const std::string printed = read_file(printer);
  EXPECT_NE(printed.find("      GAME      EXE   64000 DSKIDA01     :  README    TXT    800 DSKIDB01    \r\n"
                         "      GAMES     <D>       0 DSKIDA01     :  WORK      <D>      0 DSKIDB01    \r\n\x0c\r\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("\r\n\x0f\r\n   DSKIDB01          0   NOTES    DOC   4096   README   TXT    800"
                         "   WORK     <D>      0\r\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("Directory - Volume:DSKIDB01 (Free: "), std::string::npos);
  EXPECT_NE(printed.find("\r\n     DSKIDA01    "), std::string::npos) << printed;
  EXPECT_NE(printed.find("      DSKIDB01    "), std::string::npos) << printed;
  EXPECT_EQ(printed.substr(printed.size() - 3), "\x0c\r\n");
}

// A catalog of two diskettes, filed in a headless run and copied into folder.
void make_catalog(const std::string& folder) {
  ProgramRunner r;
  using reports::testing::Filed;
  const std::vector<Filed> entries = {{"README.TXT", 1200, "DISK1", "A:\\", "", 360000},
                                      {"NOTES.DOC", 4096, "DISK2", "A:\\WORK", "", 12000}};
  ASSERT_TRUE(r.run_started([&](Program& p) { reports::testing::file_entries(p, entries); }).returned);
  for (const char* name : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"})
    std::filesystem::copy_file(r.c_folder() + "/" + name, folder + "/" + name);
}

TEST(RealTerminal, APrinterThatCannotBeWrittenEndsWithTheIoErrorReport) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  make_catalog(cats);
  const std::string before = read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN");
  TmuxSession t(start_command(cats, "/dev/full"), dir.path());
  ASSERT_TRUE(open_main_menu(t));
  ASSERT_TRUE(t.press("4", "Catalog Print Routine"));
  ASSERT_TRUE(t.press("3", "Be Sure Printer Is Ready!"));
  t.send_keys("Enter");
  ASSERT_TRUE(t.ended_with(29));
  EXPECT_TRUE(t.shows("Runtime error 29 at free space listing: printer."));
  EXPECT_EQ(read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN"), before);
  EXPECT_TRUE(t.shell_answers());
}

}  // namespace
}  // namespace tallivo::testing
