// The real binary in a real terminal (tmux) over a small catalog: all three listings printed into
// a printer file, a search, the end; and a printer that cannot be written, which ends the program
// with the I/O error report after the terminal is restored.
#include <filesystem>
#include <gtest/gtest.h>

#include "reports/catalog_fixture.h"
#include "support/processes.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

using reports::testing::Filed;

// A catalog of two diskettes, filed in a headless run and copied into folder.
void make_catalog(const std::string& folder) {
  ProgramRunner r;
  const std::vector<Filed> entries = {
      {"README.TXT", 1200, "DISK1", "A:\\", "", 360000}, {"GAME.EXE", 64000, "DISK1", "A:\\GAMES", "", 360000},
      {"README.TXT", 800, "DISK2", "A:\\", "", 12000},   {"NOTES.DOC", 4096, "DISK2", "A:\\WORK", "", 12000},
  };
  ASSERT_TRUE(r.run_started([&](Program& p) { reports::testing::file_entries(p, entries); }).returned);
  for (const char* name : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"})
    std::filesystem::copy_file(r.c_folder() + "/" + name, folder + "/" + name);
}

std::string start_command(const std::string& cats, const std::string& printer) {
  return "LANG=C.UTF-8 " + shell_quote(TALLIVO_BINARY) + " --drive C=" + shell_quote(cats) + " --printer " +
         shell_quote(printer) + "; echo \"EXIT=$?\"; exec sh";
}

// Past the title screen to the print menu (option 4).
void open_print_menu(TmuxSession& t) {
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Press any key to begin!")) << t.capture();
  t.send_keys("Space");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();
  t.send_keys("4");
  ASSERT_TRUE(t.wait_for("Catalog Print Routine")) << t.capture();
}

// From the print menu: a choice, the answers it asks for, ENTER at the printer question, and
// the menu drawn again once the listing has printed.
void print_listing(TmuxSession& t, const std::string& choice, const std::string& typed) {
  t.send_keys(choice);
  if (!typed.empty()) {
    ASSERT_TRUE(t.wait_for("Enter Disk Identifier to Print:")) << t.capture();
    t.send_text(typed);
    t.send_keys("Enter");
  }
  ASSERT_TRUE(t.wait_for("Be Sure Printer Is Ready!")) << t.capture();
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("Catalog Print Routine")) << t.capture();
}

TEST(RealTerminal, PrintAllThreeListingsSearchAndQuit) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), printer = dir.file("listings.prn");
  make_catalog(cats);
  TmuxSession t(start_command(cats, printer), dir.path());
  open_print_menu(t);
  if (HasFatalFailure()) return;
  print_listing(t, "1", "");
  print_listing(t, "2", "disk2");
  print_listing(t, "3", "");
  t.send_keys("4");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();
  t.send_keys("5");
  ASSERT_TRUE(t.wait_for("Enter Filename to Search for:")) << t.capture();
  t.send_text("notes");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("File NOTES.DOC    found on disk DISK2")) << t.capture();
  EXPECT_TRUE(t.wait_for("in directory WORK")) << t.capture();
  t.send_keys("n");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter QUIT as filename to Exit")) << t.capture();
  t.send_text("quit");
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("8. End Program")) << t.capture();
  t.send_keys("8");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.capture();

  const std::string printed = read_file(printer);
  const std::string by_name = "      NOTES     DOC    4096 DISK2        :  README    TXT    800 DISK2       \r\n";
  EXPECT_NE(printed.find(by_name), std::string::npos) << printed;
  EXPECT_NE(printed.find("Directory - Volume:DISK2 (Free:   12000 bytes)\r\n\x0f\r\n"
                         "   NOTES    DOC   4096   README   TXT    800\r\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("     DISK1         360000      DISK2          12000\x0c\r\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.substr(printed.size() - 3), "\x0c\r\n");
}

TEST(RealTerminal, APrinterThatCannotBeWrittenEndsWithTheIoErrorReport) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  make_catalog(cats);
  const std::string before = read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN");
  TmuxSession t(start_command(cats, "/dev/full"), dir.path());
  open_print_menu(t);
  if (HasFatalFailure()) return;
  t.send_keys("3");
  ASSERT_TRUE(t.wait_for("Be Sure Printer Is Ready!")) << t.capture();
  t.send_keys("Enter");
  ASSERT_TRUE(t.wait_for("EXIT=29")) << t.capture();
  EXPECT_TRUE(t.wait_for("Runtime error 29 at free space listing: printer.")) << t.capture();
  EXPECT_EQ(read_file(cats + "/CATALOG.DAT") + read_file(cats + "/CATALON.IXN"), before);
  t.send_text("echo usable-$((40+2))");
  t.send_keys("Enter");
  EXPECT_TRUE(t.wait_for("usable-42")) << t.capture();
}

}  // namespace
}  // namespace tallivo::testing
