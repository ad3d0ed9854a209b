// --catalog NAME for the menu program: the run starts on that catalog as if S had selected it,
// and a name S would refuse is refused on the command line.
#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "catalog/catalog_names.h"
#include "shell/command_line.h"
#include "shell/main_screen.h"
#include "support/program_runner.h"

namespace tallivo::shell {
namespace {

TEST(CatalogOption, NamesTheCatalogTheMenusStartOn) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse_command_line({"--catalog", "games"}, line, error)) << error;
  EXPECT_EQ(line.catalog, "GAMES");
  for (const char* bad : {"G", "TOOLONGNAME", "A.B", "A B", "*X"}) {
    CommandLine refused;
    EXPECT_FALSE(parse_command_line({"--catalog", bad}, refused, error)) << bad;
    EXPECT_NE(error.find("--catalog"), std::string::npos) << error;
  }
  CommandLine twice;
  EXPECT_FALSE(parse_command_line({"--catalog", "AB", "--catalog", "CD"}, twice, error));
  EXPECT_EQ(error, "--catalog given twice");

  // A catalog GAMES with one entry; the run starts on it with its count on the options bar.
  testing::ProgramRunner r;
  r.keys("x");
  const testing::Outcome made = r.run_started([](Program& p) {
    catalog::set_catalog_names(p.settings, "GAMES");
    catalog::create_catalog(p);
    catalog::open_catalog(p);
    catalog::CatalogEntry e;
    e.file_name = "CHESS.EXE   ";
    e.disk_id = "DSKIDG01    ";
    e.directory = "A:\\";
    catalog::file_entry(p, e);
    catalog::close_catalog(p);
  });
  ASSERT_TRUE(made.returned) << made;
  const testing::Outcome run = r.run([](Program& p) { run_program(p, "GAMES"); });
  EXPECT_TRUE(run.waiting()) << run;
  EXPECT_TRUE(r.shows(24, 24, "[S]elected Catalog: GAMES")) << r.dump();
  EXPECT_TRUE(r.row_has(24, "Files:    1"));
}

}  // namespace
}  // namespace tallivo::shell
