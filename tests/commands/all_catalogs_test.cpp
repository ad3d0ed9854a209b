// --all of search, list, disks and duplicates over a folder of two catalogs, a data file that is
// no catalog's and a symlink in a catalog's place: the rows of each catalog after a catalog
// column, duplicates grouped across catalogs, the others left out with one line each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/commands_fixture.h"
#include "commands/medium_fixture.h"
#include "scan/scan_fixture.h"

namespace tallivo::testing {
namespace {

class AllCatalogs : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string a = dir.folder("a"), b = dir.folder("b");
    put_file(a, "DSKIDA01");
    put_file(a, "README", 10);
    put_file(a, "NOTES.TXT", 100);
    put_file(b, "DSKIDB02");
    put_file(b, "README", 10);
    put_file(b, "GAME.EXE", 500);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, a}).exit_code, 0);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, "--catalog", "GAMES", b}).exit_code, 0);
    without_companion(cats);
    without_companion(cats, "GAMES");
    std::ofstream(cats + "/NOTES.DAT") << "not a catalog\n";
    std::filesystem::create_symlink(cats + "/GAMES.DAT", cats + "/LINKED.DAT");
  }

  CommandResult query(std::vector<std::string> words) {
    words.insert(words.begin() + 1, {"--dir", cats, "--all"});
    return run_command(words);
  }

  TempDir dir;
  std::string cats = dir.folder("cats");
};

TEST_F(AllCatalogs, EachQueryGivesEveryCatalogsRowsAfterItsName) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {{"search", "--format", "csv", "readme"},
       0,
       "catalog,name,size,disk,directory,comment\r\n"
       "CATALOG,README.,10,DSKIDA01,A:\\,\r\n"
       "GAMES,README.,10,DSKIDB02,A:\\,\r\n"},
      {{"search", "--format", "csv", "nothing"}, 1, "catalog,name,size,disk,directory,comment\r\n"},
      {{"list", "--disk", "dskidb02"},
       0,
       "CATALOG  NAME       SIZE  DISK      DIRECTORY  COMMENT\n"
       "GAMES    DSKIDB02.     0  DSKIDB02  A:\\\n"
       "GAMES    GAME.EXE    500  DSKIDB02  A:\\\n"
       "GAMES    README.      10  DSKIDB02  A:\\\n"},
      {{"duplicates", "--format", "csv"},
       0,
       "catalog,group,name,size,disk,directory,comment\r\n"
       "CATALOG,1,README.,10,DSKIDA01,A:\\,\r\n"
       "GAMES,1,README.,10,DSKIDB02,A:\\,\r\n"},
      {{"list", "--disk", "NOPE"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front() + " " + c.words.back());
    const CommandResult r = query(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    // The symlink and the text file are left out, said once each; nothing else is said.
    EXPECT_NE(r.err.find("LINKED.DAT is a symbolic link: refused"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("NOTES.DAT in " + cats + " is not a catalog's data file"), std::string::npos) << r.err;
  }
  const CommandResult disks = query({"disks", "--format", "json"});
  EXPECT_NE(disks.out.find("\"catalog\": \"GAMES\",\n    \"disk\": \"DSKIDB02\",\n    \"entries\": 3,"),
            std::string::npos)
      << disks.out;
  EXPECT_NE(query({"list", "--disk", "NOPE"}).err.find("no diskette NOPE in any catalog of"), std::string::npos);
  // Without --all a query reads the one catalog, as before.
  EXPECT_EQ(run_command({"search", "--dir", cats, "--format", "csv", "readme"}).out,
            "name,size,disk,directory,comment\r\nREADME.,10,DSKIDA01,A:\\,\r\n");
}

// One catalog with a companion, one without: the companion's columns for all, empty where a
// catalog has none.
TEST_F(AllCatalogs, CatalogsWithAndWithoutACompanionShareOneTable) {
  MediumDisk games = medium_from_seed(cats, "DSKIDB02", "GAMES.DAT");
  games.at("A:\\GAME.EXE").long_name = "The Game.exe";
  write_medium(cats, {games}, "GAMES");
  const CommandResult r = query({"search", "--format", "csv", "game", "readme"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "catalog,name,size,disk,directory,comment,long_name,path,modified,in_menus\r\n"
            "CATALOG,README.,10,DSKIDA01,A:\\,,,,,\r\n"
            "GAMES,GAME.EXE,500,DSKIDB02,A:\\,,The Game.exe,GAME.EXE,,yes\r\n"
            "GAMES,README.,10,DSKIDB02,A:\\,,README,README,,yes\r\n");
  const CommandResult disks = query({"disks", "--format", "json"});
  EXPECT_NE(disks.out.find("\"free\": 2147483647,\n    \"label\": \"\",\n    \"source\": \"\",\n    "
                           "\"filesystem\": \"\",\n    \"capacity\": null,"),
            std::string::npos)
      << disks.out;
}

TEST_F(AllCatalogs, AFolderWithoutCatalogsIsSaidSo) {
  const std::string empty = dir.folder("empty");
  const CommandResult r = run_command({"list", "--dir", empty, "--all"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("no catalog in " + empty), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tallivo::testing
