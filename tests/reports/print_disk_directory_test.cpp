// One diskette's directory: 22 printed lines for up to 76 entries, 22-character items, entries
// of other diskettes and repeats passed over, identifiers that continue after a blank, and the
// identifier that is not catalogued.
#include <gtest/gtest.h>

#include <cstdio>

#include "catalog_fixture.h"
#include "reports/listings.h"
#include "support/program_runner.h"

namespace tallivo::reports {
namespace {

using namespace testing;
using tallivo::testing::Outcome;
using tallivo::testing::ProgramRunner;

const std::string k_closing = DC2 + std::string(52, '-');

Outcome print_disk(ProgramRunner& r, const std::vector<Filed>& entries, const std::string& keys) {
  r.keys(keys);
  return r.run_started([&](Program& p) {
    file_entries(p, entries);
    print_disk_directory(p);
  });
}

std::vector<std::string> printed_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t from = 0, at; (at = bytes.find(CRLF, from)) != std::string::npos; from = at + 2)
    lines.push_back(bytes.substr(from, at - from));
  return lines;
}

TEST(DiskDirectory, FiveEntriesMake22LinesOfFixedWidthItems) {
  ProgramRunner r;
  const std::vector<Filed> entries = {
      {"ABC.C", 17, "WORK", "A:\\", "", 360448},
      {"README.", 2048, "WORK"},
      {"SUB.<D>", 0, "WORK"},
      {"OTHER.TXT", 5, "PLAY"},
      {"LONGNAME.TXT", 1234567, "WORK"},
      {"ZZ.BAS", 99, "WORK", "A:\\SUB"},
  };
  const Outcome out = print_disk(r, entries, "work{ENTER}{ENTER}");  // lower case finds WORK
  ASSERT_TRUE(out.returned) << out;
  // Each item: three blanks, the name part, a blank, the extension, the size in 7.
  const std::string items = std::string(
                                "   ABC     "
                                " C  "
                                "     17") +
                            "   LONGNAME"
                            " TXT"
                            "1234567" +
                            "   README  "
                            "    "
                            "   2048" +
                            "   SUB     "
                            " <D>"
                            "      0";
  std::vector<std::string> want = {"Directory - Volume:WORK (Free:  360448 bytes)", SI, items,
                                   "   ZZ      "
                                   " BAS"
                                   "     99"};
  want.resize(21);  // 17 empty lines follow the two entry lines
  want.push_back(k_closing);
  EXPECT_TRUE(same_printout(r.printer().bytes(), crlf_lines(want)));
  EXPECT_EQ(printed_lines(r.printer().bytes()).size(), 22u);
  EXPECT_EQ(items.size(), 4 * 22u);
  EXPECT_FALSE(r.program().catalog.data_file.is_open);
}

TEST(DiskDirectory, StartsAtTheFirstKeyFromTheExclamationMark) {
  ProgramRunner r;
  // Names that sort below "!" (a leading blank or control byte) are never printed.
  const Outcome out =
      print_disk(r, {{" AB.TXT", 1, "WORK"}, {"\x05X.TXT", 2, "WORK"}, {"CD.TXT", 3, "WORK"}}, "WORK{ENTER}{ENTER}");
  ASSERT_TRUE(out.returned) << out;
  std::vector<std::string> want = {"Directory - Volume:WORK (Free:       0 bytes)", SI,
                                   "   CD      "
                                   " TXT"
                                   "      3"};
  want.resize(21);
  want.push_back(k_closing);
  EXPECT_TRUE(same_printout(r.printer().bytes(), crlf_lines(want)));
}

TEST(DiskDirectory, EntryLinesFillUpTo19) {
  for (int n : {76, 77}) {
    std::vector<Filed> entries;
    for (int i = 1; i <= n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.DAT", i);
      entries.push_back({name, i, "BIG"});
    }
    ProgramRunner r;
    ASSERT_TRUE(print_disk(r, entries, "BIG{ENTER}{ENTER}").returned);
    const std::vector<std::string> lines = printed_lines(r.printer().bytes());
    ASSERT_EQ(lines.size(), n == 76 ? 22u : 23u) << n;
    EXPECT_EQ(lines[20].size(), 88u) << n;  // the 19th entry line is full
    if (n == 77) {
      EXPECT_EQ(lines[21], "   F077     DAT     77");
    }
    EXPECT_EQ(lines.back(), k_closing) << n;
  }
}

TEST(DiskDirectory, RepeatsPassedOverOtherDirectoriesAndLongerIdentifiersKept) {
  ProgramRunner r;
  const std::vector<Filed> entries = {
      {"A.TXT", 1, "MY"},      {"A.TXT", 2, "MY"},  {"A.TXT", 3, "MY", "A:\\SUB"},
      {"B.TXT", 4, "MY DISK"}, {"C.TXT", 5, "MYX"}, {"D.TXT", 6, "MY.X"},
  };
  ASSERT_TRUE(print_disk(r, entries, "MY{ENTER}{ENTER}").returned);
  // A.TXT again in the same directory is not printed; in A:\SUB it is; MY DISK belongs to MY.
  EXPECT_EQ(printed_lines(r.printer().bytes())[2],
            "   A        TXT      1   A        TXT      3   B        TXT      4");
}

TEST(DiskDirectory, AnIdentifierNotCataloguedIsNamedAsTyped) {
  {  // The identifier is looked up exactly: MY DISK alone does not make MY a diskette.
    ProgramRunner r;
    EXPECT_TRUE(print_disk(r, {{"A.TXT", 1, "MY DISK"}}, "MY{ENTER}").waiting());
    EXPECT_TRUE(r.shows(15, 10, "A Disk Named MY has NOT been cataloged!"));
    EXPECT_EQ(r.printer().listings(), 0);
  }
  for (const char* typed : {"", "works"}) {
    ProgramRunner r;
    EXPECT_TRUE(print_disk(r, {{"A.TXT", 1, "WORK"}}, std::string(typed) + "{ENTER}").waiting());
    EXPECT_TRUE(r.shows(15, 10, std::string("A Disk Named ") + (*typed ? "WORKS" : "") + " has NOT been cataloged!"));
    EXPECT_TRUE(r.shows(28, 12, "Press <ENTER> to Continue"));
    EXPECT_EQ(r.printer().listings(), 0);
  }
}

TEST(DiskDirectory, XAtThePrinterQuestionPrintsNothingAndClosesTheCatalog) {
  ProgramRunner r;
  ASSERT_TRUE(print_disk(r, {{"A.TXT", 1, "WORK"}}, "WORK{ENTER}x").returned);
  EXPECT_EQ(r.printer().listings(), 0);
  EXPECT_EQ(r.printer().bytes(), "");
  EXPECT_FALSE(r.program().catalog.data_file.is_open);
  EXPECT_FALSE(r.program().catalog.name_index.file.is_open);
}

// F1 at the identifier prompt lists the catalogued diskettes in a window, scrolled by the cursor
// keys; ESC puts the prompt back as it was, and the identifier typed after it is printed.
TEST(DiskDirectory, F1ListsTheCataloguedIdentifiers) {
  std::vector<Filed> entries;
  for (int n = 1; n <= 20; ++n)
    entries.push_back({"F.TXT", 1, "DISK" + std::string(n < 10 ? "0" : "") + std::to_string(n)});
  {
    ProgramRunner r;
    ASSERT_TRUE(print_disk(r, entries, "{F1}").waiting());
    EXPECT_TRUE(r.shows(23, 5, "Catalogued diskettes")) << r.dump();
    EXPECT_TRUE(r.shows(23, 7, "DISK01"));
    EXPECT_TRUE(r.shows(23, 20, "DISK14"));
    EXPECT_TRUE(r.shows(23, 21, "ESC: back"));
  }
  {
    ProgramRunner r;
    ASSERT_TRUE(print_disk(r, entries, "{F1}{DOWN}{END}").waiting());
    EXPECT_TRUE(r.shows(23, 7, "DISK07")) << r.dump();
    EXPECT_TRUE(r.shows(23, 20, "DISK20"));
  }
  {
    ProgramRunner r;
    ASSERT_TRUE(print_disk(r, entries, "dis{F1}{ESC}k0").waiting());
    EXPECT_TRUE(r.shows(10, 10, "Enter Disk Identifier to Print: disk0")) << r.dump();
    EXPECT_FALSE(r.shows(23, 5, "Catalogued diskettes"));
  }
  ProgramRunner r;
  const Outcome out = print_disk(r, entries, "{F1}{ESC}disk07{ENTER}{ENTER}");
  ASSERT_TRUE(out.returned) << out;
  EXPECT_NE(r.printer().bytes().find("DISK07"), std::string::npos);
}

}  // namespace
}  // namespace tallivo::reports
