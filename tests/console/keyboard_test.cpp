// Key reading: extended keys as ESC or 0 and then their scan code, key_pressed with a pending
// scan code, the BIOS form, and the echoed line input.
#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "support/program_runner.h"

namespace tallivo::console {
namespace {

using testing::ProgramRunner;

TEST(ReadKey, ExtendedKeysGiveAMarkThenTheirScanCode) {
  ProgramRunner r;
  r.keys("{RIGHT}{RIGHT}a{ALT_N}{F1}{ENTER}{CTRL_C}");
  r.run([](Program& p) {
    EXPECT_EQ(read_key(p), 27);
    EXPECT_TRUE(key_pressed(p));  // the scan code is waiting
    EXPECT_EQ(read_key(p), 'M');  // 4Dh
    EXPECT_EQ(read_raw_key(p), 0);
    EXPECT_EQ(read_key(p), 0x4D);  // the pending scan code goes to whichever read comes next
    EXPECT_EQ(read_key(p), 'a');
    EXPECT_EQ(read_key(p), 27);
    EXPECT_EQ(read_raw_key(p), 0x31);
    EXPECT_EQ(read_bios_key(p), 0x3B00);
    EXPECT_EQ(read_key(p), 13);
    EXPECT_EQ(read_raw_key(p), 3);
  });
}

TEST(ReadBiosKey, LeavesAPendingScanCodeToTheReadThatLeftIt) {
  ProgramRunner r;
  r.keys("{LEFT}a{DEL}");
  r.run([](Program& p) {
    EXPECT_EQ(read_key(p), 27);        // Left: its scan code 4Bh now pending
    EXPECT_EQ(read_bios_key(p), 'a');  // the next key from the keyboard, not 4Bh as a letter
    EXPECT_EQ(read_bios_key(p), 0x5300);
    EXPECT_EQ(read_key(p), 0x4B);  // still there for read_key
    EXPECT_FALSE(key_pressed(p));
  });
}

struct LineCase {
  const char* name;
  const char* keys;
  std::size_t capacity;
  const char* expected;
  const char* on_screen;  // what stays at the prompt, 16 cells
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class ReadLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLine, EchoEditingAndCapacity) {
  const LineCase& c = GetParam();
  ProgramRunner r;
  r.keys(c.keys);
  std::string line;
  r.run([&](Program& p) {
    p.machine.console().goto_xy(10, 12);
    line = read_line(p, c.capacity);
  });
  EXPECT_EQ(line, c.expected);
  EXPECT_TRUE(r.shows(10, 12, c.on_screen));
  EXPECT_EQ(r.screen().where_y(), 13);  // ENTER ends the line
  EXPECT_EQ(r.terminal().keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLine,
    ::testing::Values(LineCase{"echo", "Hello{ENTER}", 12, "Hello", "Hello           "},
                      LineCase{"backspace", "abcd{BS}{BS}x{ENTER}", 12, "abx", "abx             "},
                      LineCase{"backspace_on_empty", "{BS}{BS}q{ENTER}", 12, "q", "q               "},
                      LineCase{"escape_clears", "wrong{ESC}right{ENTER}", 12, "right", "right           "},
                      LineCase{"capacity_cut", "ABCDEFGHIJKLMNO{ENTER}", 12, "ABCDEFGHIJKL", "ABCDEFGHIJKLMNO "},
                      LineCase{"ignored_keys", "a{LEFT}{TAB}{F5}{CTRL_C}b{ENTER}", 12, "ab", "ab              "},
                      LineCase{"empty", "{ENTER}", 12, "", "                "}),
    [](const auto& info) { return info.param.name; });

TEST(ReadLine, AtMost126CharactersOnTheLine) {
  ProgramRunner r;
  r.keys(std::string(130, 'z') + "{BS}{ENTER}");
  std::string line;
  r.run([&](Program& p) { line = read_line(p, 255); });
  EXPECT_EQ(line, std::string(125, 'z'));
}

TEST(ReadLine, AOneCharacterAnswerIsTheFirstCharacterOr13) {
  ProgramRunner r;
  r.keys("yes{ENTER}{ENTER}{RIGHT}n{ENTER}");
  std::vector<int> answers;
  r.run([&](Program& p) {
    answers.push_back(read_answer(p));
    answers.push_back(read_answer(p));
    read_key(p);  // leaves the arrow's scan code pending: line input drops it
    answers.push_back(read_answer(p));
  });
  EXPECT_EQ(answers, (std::vector<int>{'y', 13, 'n'}));
}

TEST(UpperCase, OnlyLettersAToZChange) {
  EXPECT_EQ(upper_case("abc xyz 09 {}\x82\xE1"), "ABC XYZ 09 {}\x82\xE1");
  EXPECT_EQ(upper_char('q'), 'Q');
  EXPECT_EQ(upper_char('`'), '`');
}

}  // namespace
}  // namespace tallivo::console
