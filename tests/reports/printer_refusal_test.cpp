// What reaches the printer from a catalog's fields, and a printer that refuses a listing: a
// control byte filed inside a name, a label, a directory or a comment is printed as "?", never
// as a control; a printer command that fails stops the listing, its own first error line is
// shown on the work area with a key wait, and the print menu comes back with the catalog closed.
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "platform/output/printer.h"
#include "reports/listings.h"
#include "reports/print_menu.h"
#include "support/program_runner.h"

namespace tallivo::reports {
namespace {

using namespace testing;
using tallivo::testing::Outcome;
using tallivo::testing::ProgramRunner;

const std::string k_free_space_title =
    std::string(23, ' ') + "Disk Directory  CATALOG.DAT" + std::string(6, ' ') + "Wednesday Jan 4, 1995";

// A comment with an escape sequence, a line feed and a carriage return, a name with a bell, a
// label with an escape and a directory with a form feed: each comes out with "?" in its place,
// columns as for any other entry.
TEST(PrintedFields, ControlBytesInsideFieldsArePrintedAsQuestionMarks) {
  const std::vector<Filed> hostile = {
      {"BE\aL.TXT", 7, "DI\x1bSK", "A:\\SUB\x0c", "A\x1b[2JB\nC\rD\x7f", 1000},
  };
  {
    ProgramRunner r;
    r.keys("{ENTER}");
    ASSERT_TRUE(r.run_started([&](Program& p) {
                   file_entries(p, hostile);
                   p.settings.comments_in_listings = true;
                   p.settings.directory_details = true;
                   print_by_name(p);
                 }).returned);
    const std::string line = "  " + std::string(6, ' ') + "BE?L    " + "  TXT" + "       7" + " " + "DI?SK       " +
                             "   " + "A?[2JB?C?D?" + std::string(24, ' ') + "  " + "\\SUB?" + std::string(29, ' ');
    const std::string got = r.printer().bytes();
    EXPECT_NE(got.find(CRLF + line + CRLF + DC2 + FF + CRLF), std::string::npos) << got;
    EXPECT_EQ(got.find('\x1b'), std::string::npos);
    EXPECT_EQ(got.find('\a'), std::string::npos);
    EXPECT_EQ(got.find('\x7f'), std::string::npos);
  }
  {
    ProgramRunner r;
    r.keys("{ENTER}");
    ASSERT_TRUE(r.run_started([&](Program& p) {
                   file_entries(p, hostile);
                   print_free_space(p);
                 }).returned);
    EXPECT_TRUE(
        same_printout(r.printer().bytes(),
                      crlf_lines({k_free_space_title, "                          Free Space Listing", "",
                                  "     Disk          Free        Disk          Free        Disk          Free",
                                  "     " + std::string(73, '='), "     DI?SK" + std::string(11, ' ') + "1000" + FF})));
  }
}

// Each listing, to a command that takes nothing and fails with a line on its standard error.
TEST(PrinterRefusal, AFailingCommandStopsTheListingShowsItsErrorLineAndTheMenuComesBack) {
  const char* keys[] = {"c1{ENTER}", "2ODD{ENTER}{ENTER}", "3{ENTER}"};
  for (const char* k : keys) {
    SCOPED_TRACE(k);
    ProgramRunner r;
    std::vector<Filed> entries;
    for (int i = 0; i < 300; ++i) entries.push_back({"F" + std::to_string(i) + ".TXT", i, "ODD"});
    ASSERT_TRUE(r.run_started([&](Program& p) { file_entries(p, entries); }).returned);
    r.machine().set_printer(platform::make_printer(
        "|echo 'lp: Error - no default destination available.' >&2; echo second line >&2; exit 1"));
    r.keys(k);
    const Outcome waiting = r.run([](Program& p) { print_menu(p); });
    ASSERT_TRUE(waiting.waiting()) << waiting;
    EXPECT_TRUE(r.shows(15, 10, "The printer did not take the listing!"));
    EXPECT_EQ(r.row(12), "  lp: Error - no default destination available.");
    EXPECT_TRUE(r.shows(15, 14, "The listing has stopped.  Press any key to continue......"));

    r.keys(std::string(k) + " ");
    const Outcome back = r.run([](Program& p) { print_menu(p); });
    ASSERT_TRUE(back.waiting()) << back;
    EXPECT_TRUE(r.shows(26, 10, "Catalog Print Routine")) << r.dump();
    const catalog::Catalog& cat = r.program().catalog;
    EXPECT_FALSE(cat.data_file.is_open || cat.name_index.file.is_open || cat.volume_index.file.is_open);
  }
}

// No error line: how the command ended says it.
TEST(PrinterRefusal, ACommandThatSaysNothingIsNamedByHowItEnded) {
  ProgramRunner r;
  ASSERT_TRUE(r.run_started([&](Program& p) { file_entries(p, {{"ONE.TXT", 1, "DISK1"}}); }).returned);
  r.machine().set_printer(platform::make_printer("|cat >/dev/null; exit 3"));
  r.keys("3{ENTER}");
  ASSERT_TRUE(r.run([](Program& p) { print_menu(p); }).waiting());
  EXPECT_EQ(r.row(12), "  the printer command ended with exit status 3") << r.dump();
}

}  // namespace
}  // namespace tallivo::reports
