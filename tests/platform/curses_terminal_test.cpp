// The notice a terminal smaller than the screen shows: every line fits the terminal's width, the
// words wrapped, nothing of the text lost.
#include <gtest/gtest.h>

#include "platform/terminal/curses_terminal.h"

namespace tallivo::platform {
namespace {

TEST(TooSmallNotice, WrappedToTheTerminalsWidth) {
  struct Case {
    int columns, rows;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {79,
       25,
       {"TALLIVO needs a terminal of at least 80 x 25 characters; this one is 79 x 25.", "Please make it larger.",
        "Ctrl-C ends TALLIVO."}},
      {40,
       20,
       {"TALLIVO needs a terminal of at least 80", "x 25 characters; this one is 40 x 20.", "Please make it larger.",
        "Ctrl-C ends TALLIVO."}},
      {16,
       10,
       {"TALLIVO needs a", "terminal of at", "least 80 x 25", "characters; this", "one is 16 x 10.", "Please make it",
        "larger.", "Ctrl-C ends", "TALLIVO."}},
      {6, 30, {"TALLIV", "O",      "needs", "a",      "termin", "al of",  "at",  "least",  "80 x",
               "25",     "charac", "ters;", "this",   "one is", "6 x",    "30.", "Please", "make",
               "it",     "larger", ".",     "Ctrl-C", "ends",   "TALLIV", "O."}},
  };
  for (const Case& k : cases) EXPECT_EQ(too_small_notice(k.columns, k.rows), k.lines) << k.columns;
}

}  // namespace
}  // namespace tallivo::platform
