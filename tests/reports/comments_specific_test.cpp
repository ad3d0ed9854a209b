// The diskette prompt (QUIT, an unknown identifier, the E/R choice, the colours of the bottom
// rows) and Edit Specific File: candidates of the diskette in key order, both not-found screens,
// and the chosen file's comment written back.
#include <gtest/gtest.h>

#include "comments_catalog.h"
#include "console/keyboard.h"
#include "console/text.h"

namespace tallivo::reports::testing {
namespace {

// Shared by the tests that come back to the first question. The last line of the prompt has 44
// characters from column 11, so the cursor waits on column 55.
void expect_diskette_prompt(EditorRun& run) {
  EXPECT_TRUE(run.r().shows(25, 20, "Enter QUIT as filename to Exit"));
  EXPECT_TRUE(run.r().shows(20, 10, "Enter Disk ID or Volume Name which has "));
  EXPECT_TRUE(run.r().shows(11, 12, "Filename that you wish to edit comments on: "));
  EXPECT_EQ(run.r().screen().where_x(), 55);
  EXPECT_EQ(run.r().screen().where_y(), 12);
  EXPECT_TRUE(run.outcome.waiting()) << run.outcome;
}

// The order matters: entries take records 1 to 6 as listed, so TESTS.DOC is record 5. By name, D1
// runs TEA.TXT, TEST.TXT, TESTS.DOC, XTES.C, which differs from record order, and TEST.TXT is on
// both diskettes so that a match on the name alone would show.
const std::vector<Filed> k_files = {
    file_of("D1", "XTES.C"),   file_of("D1", "TEST.TXT", "A:\\DOCS\\OLD"), file_of("D1", "TEA.TXT"),
    file_of("D2", "TEST.TXT"), file_of("D1", "TESTS.DOC", "A:\\"),         file_of("D2", "TESTA.TXT"),
};

TEST(DiskettePrompt, QuitInAnyCaseAndAnyTextBeginningWithIt) {
  for (const char* quit : {"QUIT", "quit", "Quitting", "QUIT ME"}) {
    EditorRun run = run_editor(k_files, std::string(quit) + "{ENTER}");
    // Returning, rather than waiting, shows that the word was not looked up as a diskette. Both
    // files must be closed on this way out too.
    EXPECT_TRUE(run.outcome.returned) << quit << ": " << run.outcome;
    EXPECT_FALSE(run.r().program().catalog.data_file.is_open);
    EXPECT_FALSE(run.r().program().catalog.volume_index.file.is_open);
  }
}

TEST(DiskettePrompt, UnknownIdentifierAndBack) {
  // "QUI" is no QUIT; the volume index's own last key names no diskette with entries.
  for (const char* id : {"qui", "D3", "~~~~~~~~~~~~"}) {
    const std::string shown = console::upper_case(id);
    // The tildes match a key in the volume index, so the E/R choice comes first and needs an R
    // before the message appears. The other two fail at the lookup itself.
    const std::string keys = std::string(id) + "{ENTER}" + (shown[0] == '~' ? "R{ENTER}" : "");
    EditorRun run = run_editor(k_files, keys);
    EXPECT_TRUE(run.r().shows(20, 10, "Disk " + shown + " NOT found in the catalog!")) << id;
    EXPECT_TRUE(run.r().shows(20, 15, "     Press <ENTER> to continue......"));

    // A run ends where the editor waits and cannot be resumed, so the next step is checked by a
    // new run that replays the same keys with one more ENTER.
    EditorRun back = run_editor(k_files, keys + "{ENTER}");
    expect_diskette_prompt(back);
    EXPECT_EQ(back.r().row(15), "");
  }
}

TEST(DiskettePrompt, ChoiceAskedUntilEOrR) {
  // Both x and an empty answer must be refused, leaving the same question on the screen.
  EditorRun run = run_editor(k_files, "d1{ENTER}x{ENTER}{ENTER}");
  EXPECT_TRUE(run.r().shows(20, 10, "Do you wish to: "));
  EXPECT_TRUE(run.r().shows(25, 12, "<E>dit Specific File "));
  EXPECT_TRUE(run.r().shows(25, 14, "<R>eview all Files "));
  EXPECT_TRUE(run.r().shows(25, 16, "Your Choice (E,R):    "));
  // The question has 22 characters from column 25 and so ends before column 47; two back is 45.
  EXPECT_EQ(run.r().screen().where_x(), 45);  // two back from the end
  EXPECT_EQ(run.r().screen().where_y(), 16);
}

TEST(DiskettePrompt, BottomRowsOnRedInColour) {
  EditorRun run;
  run.start(
      [](Program& p) {
        file_entries(p, k_files);
        // start runs this set-up before the editor, so the colour setting is in place when the
        // bottom rows are drawn. The text put on row 24 makes the empty-row check below prove a
        // clearing.
        p.settings.monitor = 'C';
        p.machine.console().goto_xy(1, 24);
        p.machine.console().write_text("options bar");
      },
      "D1{ENTER}E{ENTER}");
  auto& r = run.r();
  EXPECT_EQ(r.row(24), "");
  // In a text attribute the high digit is the background and the low one the foreground: 4F is
  // white on red, 1F white on blue.
  EXPECT_TRUE(r.attrs(1, 23, 80, 0x4F));
  EXPECT_TRUE(r.attrs(1, 25, 80, 0x4F));
  EXPECT_TRUE(r.shows(6, 23, "ENTER ENTIRE FILENAME or FIRST CHARACTERS IN NAME (ie TEST.TXT or TES)"));
  EXPECT_TRUE(r.attrs(6, 23, 70, 0x4F));
  EXPECT_TRUE(r.shows(20, 15, "Enter Filename to edit: "));
  EXPECT_TRUE(r.attrs(20, 15, 24, 0x1F));
}

// The candidate screen for an entry.
void expect_offer(EditorRun& run, const std::string& name, const std::string& directory) {
  EXPECT_TRUE(run.r().shows(18, 12, "File " + console::pad_text(name, 12) + " found on disk D1          "));
  // The directory is shown without drive and leading backslash: A:\DOCS\OLD gives DOCS\OLD, and
  // the root gives nothing, in which case only the label is checked.
  EXPECT_TRUE(run.r().shows(20, 14, "in directory " + directory)) << name;
  EXPECT_TRUE(run.r().shows(21, 16, "Is this the file you wish to edit (Y/N) "));
}

TEST(EditSpecificFile, OffersTheDiskettesMatchesInKeyOrder) {
  // The walk starts at the first key not below TES, so TEA.TXT is passed over, and the lower-case
  // entry still matches. The x typed at the second offer refuses it just as n does.
  const std::string ask = "D1{ENTER}e{ENTER}tes{ENTER}";
  EditorRun first = run_editor(k_files, ask);
  expect_offer(first, "TEST.TXT", "DOCS\\OLD");
  EditorRun second = run_editor(k_files, ask + "n{ENTER}");
  expect_offer(second, "TESTS.DOC", "");
  // XTES.C and the other diskette's TEST.TXT and TESTA.TXT are never offered; the walk passes
  // XTES.C last, so the screen takes the position for a last key that was no candidate.
  EditorRun none = run_editor(k_files, ask + "n{ENTER}x{ENTER}");
  EXPECT_TRUE(none.r().shows(15, 15, "Filename TES on Disk D1 not found."));
  EXPECT_TRUE(none.r().shows(24, 17, "             Press <ENTER> to Continue"));
  EditorRun back = run_editor(k_files, ask + "n{ENTER}x{ENTER}{ENTER}");
  expect_diskette_prompt(back);
}

TEST(EditSpecificFile, RefusingTheLastKeyMovesTheContinueText) {
  // Here TESTS.DOC is the last key in the index, so the walk ends on a refused candidate, unlike
  // k_files, where XTES.C follows. The text then starts at column 27 with columns 1 to 26 blank.
  const std::vector<Filed> files = {file_of("D1", "TEST.TXT"), file_of("D1", "TESTS.DOC")};
  EditorRun run = run_editor(files, "D1{ENTER}E{ENTER}TEST{ENTER}N{ENTER}N{ENTER}");
  EXPECT_TRUE(run.r().shows(15, 15, "Filename TEST on Disk D1 not found."));
  EXPECT_TRUE(run.r().shows(27, 17, "Press <ENTER> to Continue"));
  EXPECT_TRUE(run.r().shows(1, 17, std::string(26, ' ')));
}

TEST(EditSpecificFile, NoKeyAtOrAfterTheName) {
  // Tildes sort after the letters, so no filed name is at or after this one. The message then
  // leaves out the diskette, unlike the one after refused candidates.
  EditorRun run = run_editor(k_files, "D1{ENTER}E{ENTER}~~~~~~~~~{ENTER}");
  EXPECT_TRUE(run.r().shows(24, 15, "Filename ~~~~~~~~~ not found."));
  EXPECT_TRUE(run.r().shows(24, 17, "      Press <ENTER> to Continue"));
  EditorRun back = run_editor(k_files, "D1{ENTER}E{ENTER}~~~~~~~~~{ENTER}{ENTER}");
  expect_diskette_prompt(back);
  // An empty name gives no message: a single ENTER leads straight back to the diskette prompt.
  EditorRun empty = run_editor(k_files, "D1{ENTER}E{ENTER}{ENTER}");
  expect_diskette_prompt(empty);
}

TEST(EditSpecificFile, TheChosenFilesCommentIsWrittenBack) {
  // TESTS starts the walk past TEST.TXT, so the first offer is already TESTS.DOC. Its blank
  // comment is overwritten in place, which is why 22 blanks follow the 8 typed characters.
  EditorRun run = run_editor(k_files, "D1{ENTER}E{ENTER}TESTS{ENTER}y{ENTER}DOC FILE{ENTER}");
  EXPECT_TRUE(run.outcome.returned) << run.outcome;
  EXPECT_TRUE(run.r().shows(5, 10, "TESTS.DOC   "));
  EXPECT_TRUE(run.r().shows(30, 10, "DOC FILE" + std::string(22, ' ')));
  EXPECT_EQ(run.stored_comment(5), "DOC FILE" + std::string(22, ' '));
  // Catches a write that lands on a neighbouring record.
  for (int other : {1, 2, 3, 4, 6}) EXPECT_EQ(run.stored_comment(other), std::string(30, ' '));
  EXPECT_FALSE(run.r().program().catalog.data_file.is_open);

  // ESC also ends the editor after this one file, and the typed GONE must not reach the data file.
  EditorRun esc = run_editor(k_files, "D1{ENTER}E{ENTER}TESTS{ENTER}Y{ENTER}GONE{ESC}");
  EXPECT_TRUE(esc.outcome.returned) << esc.outcome;
  EXPECT_EQ(esc.stored_comment(5), std::string(30, ' '));
}

}  // namespace
}  // namespace tallivo::reports::testing
