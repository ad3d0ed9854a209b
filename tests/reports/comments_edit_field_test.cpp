// The field editor: insert and overwrite modes, the editing keys in the BIOS form, ENTER and
// ESC, the room on the row, and what stays on the screen.
#include <gtest/gtest.h>

#include "reports/edit_field.h"
#include "support/program_runner.h"

namespace tallivo::reports {
namespace {

using testing::ProgramRunner;

// These blanks are real characters: the text is as long as the limit of 30 given to edit_field, so
// the field is full although it looks empty, and END goes to position 31.
const std::string k_blank30(30, ' ');
const std::string k_full30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

// One case: a start state, the keys, and the state they must leave. Cursors count from 1 and may
// stand one past the text, so 31 is the end of a 30-character field.
struct FieldCase {
  const char* name;
  std::string text;
  int column;  // where the field starts on row 12
  int cursor;  // where editing starts
  const char* keys;
  std::string expected;  // text afterwards
  bool stored;           // ENTER (true) or ESC
  int final_cursor;
  std::string on_screen;  // from the field's first cell
};

// googletest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the struct's raw bytes.
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

class EditField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EditField, KeysGiveTextCursorAndScreen) {
  const FieldCase& c = GetParam();
  ProgramRunner r;
  r.keys(c.keys);
  // The parameter is const, while edit_field changes text and cursor in place, so the test hands
  // it copies.
  std::string text = c.text;
  int cursor = c.cursor;
  bool stored = false;
  const auto out = r.run([&](Program& p) {
    p.machine.console().goto_xy(c.column, 12);
    stored = edit_field(p, text, 30, cursor);
  });
  // Each key string ends in ENTER or ESC, so the editor must have returned. If it were still
  // waiting for a key, the checks below would mean nothing.
  ASSERT_TRUE(out.returned) << out;
  EXPECT_EQ(text, c.expected);
  EXPECT_EQ(stored, c.stored);
  EXPECT_EQ(cursor, c.final_cursor);
  // A trailing blank in on_screen proves that a given-up cell is wiped: BS on ABCD must leave "ABC
  // " and not ABCD.
  EXPECT_TRUE(r.shows(c.column, 12, c.on_screen));
  EXPECT_EQ(r.screen().where_x(), c.column + c.final_cursor - 1);  // the cursor stays on it
  EXPECT_EQ(r.screen().where_y(), 12);
}

// In home_end_left_right the text grows ABCX, YABCX, ZYABCX with the cursor on 2; six RIGHTs stop
// at 7, one past the text, and W lands there. From column 75 only the five cells 75 to 79 hold
// text, so ABCDEFG is cut to ABCDE and X is refused with the cursor resting on column 80. ESC
// restores the caller's text but not the screen, which keeps NEWOLD.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditField,
    ::testing::Values(
        FieldCase{"blank_comment_starts_in_overwrite", k_blank30, 48, 1, "ABC{ENTER}", "ABC" + std::string(27, ' '),
                  true, 4, "ABC" + std::string(27, ' ')},
        FieldCase{"short_comment_starts_in_insert", "OLD", 48, 1, "X{ENTER}", "XOLD", true, 2, "XOLD"},
        FieldCase{"full_field_refuses_more_in_insert", k_full30, 48, 1, "Z{END}Y{ENTER}", k_full30, true, 31, k_full30},
        FieldCase{"insert_in_a_full_field_ending_in_blanks_drops_its_last_blank", "ABC" + std::string(27, ' '), 48, 1,
                  "XY{END}{LEFT}Z{ENTER}", "XYABC" + std::string(24, ' ') + "Z", true, 31,
                  "XYABC" + std::string(24, ' ') + "Z"},
        FieldCase{"insert_after_the_end_of_a_full_field_ending_in_a_blank_refuses", std::string(29, 'A') + " ", 48, 1,
                  "{END}Z{ENTER}", std::string(29, 'A') + " ", true, 31, std::string(29, 'A') + " "},
        FieldCase{"ins_switches_to_overwrite", k_full30, 48, 1, "{INS}XY{ENTER}", "XYCDEFGHIJKLMNOPQRSTUVWXYZ0123",
                  true, 3, "XYCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        FieldCase{"ins_twice_keeps_overwrite", "     ABC", 10, 1, "{INS}{INS}X{ENTER}", "X    ABC", true, 2,
                  "X    ABC"},
        FieldCase{"overwrite_at_the_end_of_a_short_text_appends", std::string(6, ' '), 10, 1, "{END}XY{ENTER}",
                  "      XY", true, 9, "      XY"},
        FieldCase{"overwrite_at_the_end_of_a_full_field_refuses", k_blank30, 48, 1, "{END}A{ENTER}", k_blank30, true,
                  31, k_blank30},
        FieldCase{"backspace_removes_before_the_cursor", "ABCD", 10, 1, "{END}{BS}{ENTER}", "ABC", true, 4, "ABC "},
        FieldCase{"backspace_at_the_start_does_nothing", "ABC", 10, 1, "{BS}{ENTER}", "ABC", true, 1, "ABC"},
        FieldCase{"del_removes_under_the_cursor", "ABCD", 10, 1, "{RIGHT}{DEL}{ENTER}", "ACD", true, 2, "ACD "},
        FieldCase{"del_after_the_end_does_nothing", "AB", 10, 1, "{END}{DEL}{ENTER}", "AB", true, 3, "AB"},
        FieldCase{"home_end_left_right", "ABC", 10, 1,
                  "{END}X{HOME}Y{LEFT}Z{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}W{ENTER}", "ZYABCXW", true, 8,
                  "ZYABCXW"},
        FieldCase{"other_keys_do_nothing", "AB", 10, 2, "{F1}{UP}{TAB}{CTRL_A}{ENTER}", "AB", true, 2, "AB"},
        FieldCase{"esc_leaves_the_text_as_it_was", "OLD", 10, 1, "NEW{ESC}", "OLD", false, 4, "NEWOLD"},
        FieldCase{"starting_cursor_is_kept_within_the_text", "AB", 10, 99, "C{ENTER}", "ABC", true, 4, "ABC"},
        FieldCase{"field_stops_before_the_last_column", "ABCDEFG", 75, 1, "{END}X{ENTER}", "ABCDE", true, 6,
                  "ABCDE "}));

}  // namespace
}  // namespace tallivo::reports
