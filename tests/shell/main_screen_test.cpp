// The program as the user meets it: title screen, main screen in both schemes, the menu keys,
// the settings changed in place, the options not built yet, and the endings.
#include <filesystem>
#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "console/screen.h"
#include "shell/main_screen.h"
#include "support/program_runner.h"

namespace tallivo::shell {
namespace {

using testing::Outcome;
using testing::ProgramRunner;

const std::string k_rule = "    " + std::string(71, '=');

TEST(TitleScreen, NameSpacedOutAndWaitsForAKey) {
  ProgramRunner r;
  EXPECT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(20, 4, "T A L L I V O"));
  EXPECT_TRUE(r.shows(20, 6, "        Disk Cataloging Program"));
  EXPECT_TRUE(r.shows(20, 23, "        Press any key to begin!"));
  EXPECT_EQ(r.row(1), "");
}

TEST(MainScreen, MonoTextAtItsPlaces) {
  ProgramRunner r;
  r.keys(" ");
  EXPECT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(1, 1, " Wednesday "));
  EXPECT_TRUE(r.shows(68, 1, "Jan 4, 1995"));
  EXPECT_TRUE(r.shows(29, 2, "***** TALLIVO *****"));
  EXPECT_TRUE(r.shows(34, 3, "Version 3.1"));
  EXPECT_EQ(r.row(5), k_rule);
  EXPECT_EQ(r.row(9), "                          1. Initialize New Catalog Files");
  EXPECT_EQ(r.row(14), "                          6. Create Disk ID");
  EXPECT_EQ(r.row(16), "                          8. End Program");
  EXPECT_EQ(r.row(17), "");
  EXPECT_EQ(r.row(18), "                         Your Choice:");
  EXPECT_EQ(r.row(22), k_rule);
  EXPECT_EQ(r.row(23), "    [D]rive to Catalog: A      [M]onitor: Mono       [F]ile Comments: OFF");
  EXPECT_EQ(r.row(24), "                       [S]elected Catalog: CATALOG    Files:    0");
  EXPECT_EQ(r.row(25), "         Enter [F]irst Letter to Change Defaults or Option Number to Run");
  EXPECT_TRUE(r.attrs(1, 1, 80, 0x07));
  EXPECT_TRUE(r.attrs(1, 23, 80, 0x07));
  EXPECT_EQ(r.screen().where_x(), 41);  // after the prompt's three blanks
  EXPECT_EQ(r.screen().where_y(), 18);
}

TEST(MainScreen, ColourSchemeAttributes) {
  ProgramRunner r;
  r.keys(" M");
  EXPECT_TRUE(r.run().waiting());
  for (int row = 1; row <= 4; ++row)
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(r.attr(col, row) & 0xF0, 0x40) << col << ", " << row;  // red
  EXPECT_TRUE(r.attrs(2, 1, 10, 0x4F));   // "Wednesday " white on red
  EXPECT_TRUE(r.attrs(68, 1, 11, 0x4F));  // "Jan 4, 1995"
  EXPECT_TRUE(r.attrs(34, 3, 11, 0x4F));  // "Version 3.1"
  EXPECT_TRUE(r.attrs(29, 2, 6, 0x40));   // "***** " black on red
  EXPECT_TRUE(r.attrs(35, 2, 7, 0x4F));   // "TALLIVO"
  EXPECT_TRUE(r.attrs(42, 2, 6, 0x40));   // " *****"
  for (int row = 5; row <= 22; ++row) EXPECT_TRUE(r.attrs(1, row, 80, 0x1F)) << row;
  for (int row = 23; row <= 25; ++row) EXPECT_TRUE(r.attrs(1, row, 80, 0x4F)) << row;
  EXPECT_EQ(r.row(5), "");  // no rule lines in colour
  EXPECT_EQ(r.row(22), "");
  EXPECT_EQ(r.row(9), "                          1. Initialize New Catalog Files");
  EXPECT_TRUE(r.shows(32, 23, "[M]onitor: Color      [F]ile Comments: OFF"));
  EXPECT_EQ(r.screen().text_attr(), 0x1F);
}

TEST(MainScreen, MBackToMonoLeavesNoColour) {
  ProgramRunner r;
  r.keys(" Mm");
  EXPECT_TRUE(r.run().waiting());
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(r.attrs(1, row, 80, 0x07)) << row;
  EXPECT_EQ(r.row(5), k_rule);
  EXPECT_EQ(r.program().settings.monitor, 'M');
}

TEST(MainMenu, OtherKeysAreRefusedOnRow20WithoutARedraw) {
  for (const char* key : {"x", "9", "0", "{ENTER}", "{CTRL_C}", "{ESC}"}) {
    ProgramRunner r;
    r.keys(std::string(" ") + key + "F");
    EXPECT_TRUE(r.run().waiting()) << key;
    EXPECT_TRUE(r.shows(13, 20, std::string(refusal_text))) << key;
    EXPECT_EQ(r.row(18), "                         Your Choice:") << key;
    EXPECT_TRUE(r.shows(71, 23, "ON ")) << key;  // F after it changed in place; nothing redrawn
    EXPECT_EQ(r.terminal().bells(), 0) << key;
  }
}

TEST(MainMenu, LowerCaseLettersActLikeCapitals) {
  ProgramRunner r;
  r.keys(" fd");
  EXPECT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(71, 23, "ON "));
  EXPECT_TRUE(r.shows(25, 23, "B "));
  EXPECT_EQ(r.row(20), "");

  ProgramRunner m;
  m.keys(" m");
  m.run();
  EXPECT_EQ(m.program().settings.monitor, 'C');
  ProgramRunner s;
  s.keys(" s");
  s.run();
  EXPECT_TRUE(s.shows(10, 8, "Existing Catalogs are: "));
}

TEST(MainMenu, AnExtendedKeyIsESCThenItsScanCode) {
  ProgramRunner right;
  right.keys(" {RIGHT}");
  EXPECT_TRUE(right.run().waiting());
  EXPECT_EQ(right.program().settings.monitor, 'C');  // 4Dh is "M"
  EXPECT_TRUE(right.attrs(1, 20, 80, 0x1F));         // redrawn: the refusal of the ESC is gone
  EXPECT_EQ(right.row(20), "");

  ProgramRunner alt_n;
  alt_n.keys(" {ALT_N}");
  EXPECT_TRUE(alt_n.run().waiting());
  EXPECT_TRUE(alt_n.shows(8, 10, "Do you want to reinitialize the Catalog File (Y/N) "));
}

// A wait for any key takes an extended key whole: its scan code (Right 4Dh "M", Del 53h "S",
// Alt-N 31h "1") never reaches the menu after it.
TEST(AnyKeyWaits, TakeTheWholeExtendedKey) {
  struct Case {
    const char* wait;
    const char* keys;  // up to the wait, then the extended key
  } cases[] = {
      {"title screen", "{RIGHT}"},
      {"title screen", "{DEL}"},
      {"not initialized", "x4{RIGHT}"},
      {"catalog empty", "x1Y4{DEL}"},
      {"catalog empty", "x1Y5{ALT_N}"},
      {"drive not ready", "x1Y2{ENTER}{RIGHT}"},
      {"diskette request", "x1Y2{ALT_N}{RIGHT}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wait) + ": " + c.keys);
    ProgramRunner r;
    r.keys(c.keys);
    EXPECT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(27, 9, "1. Initialize New Catalog Files"));
    EXPECT_EQ(r.row(20), "") << "no refusal of a scan code";
    EXPECT_EQ(r.program().settings.monitor, 'M');
    EXPECT_EQ(r.program().console.pending_scan, -1);
  }
}

TEST(MainMenu, FTogglesInPlace) {
  ProgramRunner r;
  r.keys(" F");
  r.run();
  EXPECT_TRUE(r.shows(71, 23, "ON "));
  EXPECT_TRUE(r.program().settings.file_comments);
  EXPECT_EQ(r.program().settings.file_comments_text(), "ON ");
  ProgramRunner twice;
  twice.keys(" MFF");
  twice.run();
  EXPECT_TRUE(twice.shows(71, 23, "OFF"));
  EXPECT_TRUE(twice.attrs(71, 23, 3, 0x4F));
  EXPECT_EQ(twice.screen().text_attr(), 0x1F);
  EXPECT_FALSE(twice.program().settings.file_comments);
}

TEST(MainMenu, DCyclesOverTheExistingDrivesInPlace) {
  ProgramRunner r;
  r.add_folder('E');  // A, B, C, E: D does not exist
  r.keys(" DDDD");
  EXPECT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(25, 23, "A "));          // the letter alone; the blank after it is the old one
  EXPECT_TRUE(r.shows(31, 23, " [M]onitor"));  // "[M]" stays where the first bar put it
  const Settings& s = r.program().settings;
  EXPECT_EQ(s.drive_letter(), "A");
  EXPECT_EQ(s.drive_root(), "A:\\");
  EXPECT_EQ(s.drive_index.value, 1);

  const char* expected[] = {"B", "C", "E", "A", "B"};
  for (int presses = 1; presses <= 5; ++presses) {
    ProgramRunner each;
    each.add_folder('E');
    each.keys(" " + std::string(presses, 'd'));
    each.run();
    const Settings& e = each.program().settings;
    EXPECT_EQ(e.drive_letter(), expected[presses - 1]) << presses;
    EXPECT_EQ(e.drive_root(), std::string(expected[presses - 1]) + ":\\") << presses;
    EXPECT_EQ(e.drive_number().value, e.drive_index.value - 1) << presses;
    EXPECT_EQ(e.drive_code().value, e.drive_index.value) << presses;
  }
}

TEST(MainMenu, Option6RunsWithoutACatalogAndQuitsBackToTheMainScreen) {
  // Every option is built: 6, the last, asks its question before any catalog exists.
  ProgramRunner r;
  r.keys(" 6");
  EXPECT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(10, 16, "Select  <D>SKIDxxx files, <V>olume name, <Q>uit (D,V, or Q): "));
  EXPECT_FALSE(std::filesystem::exists(r.c_folder() + "/CATALOG.DAT"));

  ProgramRunner back;
  back.keys(" 6q{ENTER}");
  EXPECT_TRUE(back.run().waiting());
  EXPECT_EQ(back.row(9), "                          1. Initialize New Catalog Files");
  EXPECT_EQ(back.terminal().keys_left(), 0u);
}

TEST(MainMenu, Option8EndsWithExitCode0AndAClearedScreen) {
  ProgramRunner r;
  r.keys(" F8");
  r.terminal().watch_row(16);
  const Outcome out = r.run();
  ASSERT_TRUE(out.ended) << out;
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.report, "");
  EXPECT_TRUE(r.screen_blank()) << r.dump();
  // The terminal was shown the cleared screen, not left with the menu (a terminal without an
  // alternate screen keeps what it was shown last).
  ASSERT_FALSE(r.terminal().watched().empty());
  EXPECT_EQ(r.terminal().watched().back(), std::string(80, ' '));
  EXPECT_EQ(r.terminal().keys_left(), 0u);
}

TEST(MainLoop, AStartDirectoryThatIsGoneEndsWithTheIoErrorReport) {
  ProgramRunner r;
  std::filesystem::create_directory(r.c_folder() + "/CATS");
  r.start_in("C:\\CATS");
  r.keys(" 8");
  const Outcome out = r.run_started([&](Program& p) {
    EXPECT_EQ(p.shell.start_directory, "C:\\CATS");
    std::filesystem::remove(r.c_folder() + "/CATS");
    main_loop(p);
  });
  ASSERT_TRUE(out.ended) << out;
  EXPECT_EQ(out.exit_code, platform::dos_path_not_found);
  EXPECT_EQ(out.report, "Runtime error 3 at main loop: back to the start directory.");
}

TEST(Swapping, F12InsertsTheNextDisketteOfTheStackedDriveAndIsNeverAKey) {
  ProgramRunner r;
  r.add_folder('A');
  r.add_folder('A');
  r.add_folder('B');
  r.add_folder('B');
  std::string before, after;
  r.keys("{F12}");
  r.run_started([&](Program& p) {
    before = p.machine.dos().status_text();
    EXPECT_EQ(p.machine.swap_drive().value, 0);
    EXPECT_NE(p.machine.status_line().find("next diskette in A:"), std::string::npos) << p.machine.status_line();
  });
  r.keys("{F12}{CTRL_F4}{SHIFT_F12}x");
  r.run([&](Program& p) {
    EXPECT_EQ(p.machine.read_key().ch, 'x');
    after = p.machine.dos().status_text();
    EXPECT_EQ(p.machine.swap_drive().value, 1);  // Shift-F12 chose drive B for the swap keys
  });
  EXPECT_NE(before, after);
  EXPECT_EQ(r.terminal().bells(), 0);
}

}  // namespace
}  // namespace tallivo::shell
