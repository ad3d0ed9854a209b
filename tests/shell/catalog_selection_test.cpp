// Selecting, initialising and checking the catalog through the screen: the S dialogue and its
// name rules, option 1 with both questions, the refusals before options 2 to 7, and the catalog
// files closed after each of them; signals close an open catalog before the program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/catalog.h"
#include "console/keyboard.h"
#include "shell/catalog_selection.h"
#include "shell/main_screen.h"
#include "shell_catalogs.h"
#include "store/index_checker.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace tallivo::shell {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRunner;

std::uintmax_t size_of(const ProgramRunner& r, const std::string& name) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(r.c_folder() + "/" + name, ec);
  return ec ? 0 : size;
}

bool exists_in_c(const ProgramRunner& r, const std::string& name) { return fs::exists(r.c_folder() + "/" + name); }

void expect_catalog_closed(ProgramRunner& r) {
  const catalog::Catalog& c = r.program().catalog;
  EXPECT_FALSE(c.data_file.is_open);
  EXPECT_FALSE(c.volume_index.file.is_open);
  EXPECT_FALSE(c.name_index.file.is_open);
  EXPECT_FALSE(c.catalog_missing);
}

// "x" passes the title screen; "1Y" creates the default catalog when none exists.
constexpr const char* k_create_catalog = "x1Y";

TEST(CatalogSelection, TypedNamesSelectTheirFilesOrKeepTheSelection) {
  struct Case {
    const char* typed;
    const char *data, *volume, *name, *bar;
  } cases[] = {
      {"mycat", "MYCAT.DAT", "MYCAV.IXN", "MYCAN.IXN", "MYCAT   "},
      {"ABCDEFGH", "ABCDEFGH.DAT", "ABCDEFGV.IXN", "ABCDEFGN.IXN", "ABCDEFGH"},
      {"q", "CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN", "CATALOG "},
      {"", "CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN", "CATALOG "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ProgramRunner r;
    r.keys(std::string("xS") + c.typed + "{ENTER}");
    EXPECT_TRUE(r.run().waiting());
    EXPECT_EQ(r.program().settings.data_file_name(), c.data);
    EXPECT_EQ(r.program().settings.volume_index_name(), c.volume);
    EXPECT_EQ(r.program().settings.name_index_name(), c.name);
    EXPECT_TRUE(r.shows(44, 24, c.bar));
    EXPECT_TRUE(r.shows(55, 24, "Files:    0"));
    expect_catalog_closed(r);
  }
}

TEST(CatalogSelection, TooLongAndUnsafeNamesAreAskedAgain) {
  const std::string length = "Catalog Name MUST be 8 Characters or Less";
  const std::string unsafe = "Catalog Name MUST be letters, digits or $%'-_@~`!(){}^#&";
  struct Case {
    const char* typed;
    const std::string& message;
  } cases[] = {
      {"ABCDEFGHI", length}, {"ABCDEFGHIJKL", length}, {"ABCDEFGHIJKLMNOP", length}, {"..\\EVIL", unsafe},
      {"A.B", unsafe},       {"C:X", unsafe},          {"MY CAT", unsafe},           {"*?", unsafe},
      {"A/B", unsafe},       {"CAT\x84", unsafe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ProgramRunner r;
    r.keys(std::string("xS") + c.typed + "{ENTER}");
    EXPECT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(19, 17, c.message));
    EXPECT_EQ(r.row(17).size(), 18 + c.message.size()) << "nothing of an earlier message is left";
    EXPECT_EQ(r.row(19), "                   Enter Name of Catalog to Use:");  // asked again, blanked
    EXPECT_EQ(r.program().settings.data_file_name(), "CATALOG.DAT");
  }
  // A refused name, then a good one: the good one is taken.
  ProgramRunner r;
  r.keys("xSA.B{ENTER}ABCDEFGHIJ{ENTER}$%'-_@~`{ENTER}");
  EXPECT_TRUE(r.run().waiting());
  EXPECT_EQ(r.program().settings.data_file_name(), "$%'-_@~`.DAT");
  ProgramRunner rest;
  rest.keys("xS!(){{}^#&{ENTER}");
  EXPECT_TRUE(rest.run().waiting());
  EXPECT_EQ(rest.program().settings.data_file_name(), "!(){}^#&.DAT");
}

TEST(CatalogSelection, TwentyCatalogsFillTwoColumnsAndOverwriteTheSecond) {
  ProgramRunner r;
  for (int i = 1; i <= 20; ++i) {
    const std::string name = std::string("CAT") + (i < 10 ? "0" : "") + std::to_string(i);
    std::ofstream(r.c_folder() + "/" + name + ".DAT").put('x');
  }
  std::ofstream(r.c_folder() + "/NOTES.TXT").put('x');
  fs::create_directory(r.c_folder() + "/DIR.DAT");
  r.keys("xS");
  EXPECT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(10, 8, "Existing Catalogs are: "));
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(r.shows(20, 9 + i, "CAT0" + std::to_string(i)));
  const char* second[] = {"CAT17", "CAT18", "CAT19", "CAT20", "CAT13", "CAT14", "CAT15", "CAT16"};
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(r.shows(40, 10 + i, std::string(second[i]) + "   "));
  EXPECT_FALSE(r.row_has(10, "NOTES"));
  EXPECT_FALSE(r.row_has(18, "CAT"));
}

// S opens nothing it cannot read as a catalog: a data file that is there but is not a catalog's
// is refused on row 17, the name asked again, the selection and the file as they were.
TEST(CatalogSelection, ADataFileThatIsNoCatalogIsRefused) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"short text", "Meeting at ten.\r\n"},
      {"long text", std::string(300, 'x')},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRunner r;
    std::ofstream(r.c_folder() + "/NOTES.DAT", std::ios::binary) << c.bytes;
    r.keys("xSnotes{ENTER}");
    EXPECT_TRUE(r.run().waiting());
    EXPECT_EQ(r.row(17), "                  NOTES is not a catalog");
    EXPECT_EQ(r.row(19), "                   Enter Name of Catalog to Use:");  // asked again
    EXPECT_EQ(r.program().settings.data_file_name(), "CATALOG.DAT");
    EXPECT_EQ(size_of(r, "NOTES.DAT"), c.bytes.size());
    EXPECT_FALSE(exists_in_c(r, "NOTEV.IXN"));
    expect_catalog_closed(r);
  }
  // An index file under a data file's name is no catalog either; a real catalog is selected.
  ProgramRunner r;
  on_disk::make_catalog(r, "NOTES", 2);
  fs::copy_file(r.c_folder() + "/NOTEN.IXN", r.c_folder() + "/INDEX.DAT");
  r.keys("xSindex{ENTER}notes{ENTER}");
  EXPECT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(44, 24, "NOTES "));
  EXPECT_TRUE(r.shows(55, 24, "Files:    2"));
  ProgramRunner index;
  on_disk::make_catalog(index, "NOTES", 2);
  fs::copy_file(index.c_folder() + "/NOTEN.IXN", index.c_folder() + "/INDEX.DAT");
  index.keys("xSindex{ENTER}");
  EXPECT_TRUE(index.run().waiting());
  EXPECT_EQ(index.row(17), "                  INDEX is not a catalog");
}

// Catalogs whose names differ only in their last character share their index files (CATALOG
// and CATALOX both use CATALOV.IXN and CATALON.IXN). S warns of it; option 1 refuses to make
// the files anew, whether or not the typed catalog's own data file is there, so the other
// catalog keeps its keys.
TEST(CatalogSelection, SharedIndexFilesAreWarnedOfAndNeverEmptied) {
  const std::vector<std::string> files = {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN", "CATALOX.DAT"};
  for (bool own_data_file : {false, true}) {
    SCOPED_TRACE(own_data_file ? "CATALOX.DAT there too" : "CATALOX not made");
    ProgramRunner r;
    on_disk::make_catalog(r, "CATALOG", 3);
    if (own_data_file) {
      const auto kept = on_disk::c_files(r, {"CATALOV.IXN", "CATALON.IXN"});
      on_disk::make_catalog(r, "CATALOX", 1);  // made before the check existed: same index files
      std::ofstream(r.c_folder() + "/CATALOV.IXN", std::ios::binary)
          .write(reinterpret_cast<const char*>(kept[0].data()), static_cast<std::streamsize>(kept[0].size()));
      std::ofstream(r.c_folder() + "/CATALON.IXN", std::ios::binary)
          .write(reinterpret_cast<const char*>(kept[1].data()), static_cast<std::streamsize>(kept[1].size()));
    }
    const auto before = on_disk::c_files(r, files);
    r.keys("xScatalox{ENTER}");
    EXPECT_TRUE(r.run().waiting());
    EXPECT_EQ(r.row(10), "         Warning: catalog CATALOX shares its index files.");
    EXPECT_EQ(r.row(12), "         Its index files, CATALOV.IXN and CATALON.IXN,");
    EXPECT_EQ(r.row(13), "         are also those of the catalog CATALOG, whose entries rely on them.");
    EXPECT_EQ(r.row(15), "         Use a name that differs from CATALOG before its last character.");
    EXPECT_EQ(r.row(17), "                           Press any key to continue");
    r.keys("{RIGHT}1Y");  // the whole key goes on to the main screen; then option 1
    EXPECT_TRUE(r.run_started([](Program& p) {
                   set_catalog_names(p.settings, "CATALOX");
                   main_loop(p);
                 }).waiting());
    EXPECT_EQ(r.row(10), "         Catalog CATALOX cannot be initialized; nothing was changed.");
    EXPECT_EQ(r.row(13), "         are also those of the catalog CATALOG, whose entries rely on them.");
    EXPECT_EQ(r.row(17), "                           Press any key to continue");
    r.keys("x");
    EXPECT_TRUE(r.run_started([](Program& p) {
                   set_catalog_names(p.settings, "CATALOX");
                   main_loop(p);
                 }).waiting());
    EXPECT_EQ(on_disk::c_files(r, files), before) << "no file of either catalog changed";
    expect_catalog_closed(r);
  }
}

// Without another catalog's data file, index files of the name are not another's: option 1
// makes them anew, and S selects the name without a warning.
TEST(CatalogInitialisation, IndexFilesOfNoOtherCatalogAreMadeAnew) {
  ProgramRunner r;
  on_disk::make_catalog(r, "CATALOG", 3);
  fs::remove(r.c_folder() + "/CATALOG.DAT");
  r.keys("xScatalox{ENTER}1Y");
  EXPECT_TRUE(r.run().waiting());
  EXPECT_EQ(size_of(r, "CATALOX.DAT"), 194u);
  EXPECT_EQ(size_of(r, "CATALON.IXN"), 3406u);
  EXPECT_TRUE(r.shows(44, 24, "CATALOX "));
}

TEST(CatalogInitialisation, RightAfterOptionOneTheFilesAreEmptyCatalogs) {
  ProgramRunner r;
  r.keys(k_create_catalog);
  EXPECT_TRUE(r.run().waiting());
  EXPECT_EQ(size_of(r, "CATALOG.DAT"), 194u);
  EXPECT_EQ(size_of(r, "CATALOV.IXN"), 3406u);
  EXPECT_EQ(size_of(r, "CATALON.IXN"), 3406u);
  EXPECT_TRUE(r.shows(55, 24, "Files:    0"));
  expect_catalog_closed(r);
  const auto names = testing::check_index_file(testing::read_host_file(r.c_folder() + "/CATALON.IXN"), 12, true);
  EXPECT_TRUE(names.ok()) << names.report();
  ASSERT_EQ(names.keys.size(), 1u);
  EXPECT_EQ(names.keys[0], (testing::IndexKey{"~~~~~~~~.~~~", 1}));
}

TEST(CatalogInitialisation, TheQuestionsDecideWhetherFilesAreMade) {
  {  // N to the first question: nothing is made.
    ProgramRunner r;
    r.keys("x1N");
    EXPECT_TRUE(r.run().waiting());
    EXPECT_FALSE(exists_in_c(r, "CATALOG.DAT"));
    EXPECT_TRUE(r.shows(27, 9, "1. Initialize New Catalog Files"));
  }
  // An existing catalog of one entry: the second question; N keeps it, Y makes it anew.
  struct Case {
    const char* answer;
    std::uintmax_t size;
  } cases[] = {{"no", 198}, {"{ENTER}", 198}, {"y", 194}, {"Yes", 194}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ProgramRunner r;
    r.keys(std::string("1y") + c.answer + (std::string(c.answer) == "{ENTER}" ? "" : "{ENTER}"));
    EXPECT_TRUE(r.run_started([](Program& p) {
                   catalog::create_catalog(p);
                   catalog::open_catalog(p);
                   catalog::add_entry(p, catalog::CatalogEntry{});
                   catalog::close_catalog(p);
                   main_loop(p);
                 }).waiting());
    EXPECT_TRUE(r.shows(27, 9, "1. Initialize New Catalog Files")) << "back at the main screen";
    EXPECT_EQ(size_of(r, "CATALOG.DAT"), c.size);
    expect_catalog_closed(r);
  }
  ProgramRunner r;  // the catalog stays open while the second question waits
  r.keys("1y");
  EXPECT_TRUE(r.run_started([](Program& p) {
                 catalog::create_catalog(p);
                 main_loop(p);
               }).waiting());
  EXPECT_TRUE(r.shows(10, 10, "CATALOG ALREADY EXITS ......."));
  EXPECT_TRUE(r.shows(10, 13, "DO YOU WANT TO RE-INITIALIZE THIS CATALOG FILE (Y/N): "));
  EXPECT_TRUE(r.program().catalog.data_file.is_open);
}

TEST(CatalogCheck, OptionsRefusedWithoutACatalogOrEntries) {
  const std::string not_initialised = "You have not initialized the Catalog files!";
  const std::string empty = "The Catalog files are empty";
  struct Case {
    bool create;
    char option;
    const std::string* refusal;  // none: the option passes the check
  } cases[] = {
      {false, '2', &not_initialised},
      {false, '3', &not_initialised},
      {false, '4', &not_initialised},
      {false, '5', &not_initialised},
      {false, '7', &not_initialised},
      {true, '3', &empty},
      {true, '4', &empty},
      {true, '5', &empty},
      {true, '7', &empty},
      {true, '2', nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.option) + (c.create ? " with an empty catalog" : " without a catalog"));
    ProgramRunner r;
    r.keys(std::string(c.create ? k_create_catalog : "x") + c.option);
    EXPECT_TRUE(r.run().waiting());
    if (c.refusal == nullptr) {
      EXPECT_TRUE(r.shows(23, 10, "PLACE DISK TO CATALOG IN DRIVE A "));
    } else if (c.refusal == &empty) {
      EXPECT_TRUE(r.shows(27, 10, empty));
      EXPECT_TRUE(r.shows(28, 12, "Press any key to continue"));
    } else {
      EXPECT_TRUE(r.shows(18, 10, not_initialised));
      EXPECT_TRUE(r.shows(18, 13, "   Please use choice # 1 to initialize."));
      EXPECT_TRUE(r.shows(18, 16, "       Press Any Key to Continue"));
    }
    expect_catalog_closed(r);
    if (c.refusal == nullptr) continue;
    ProgramRunner back;  // any key, an extended one too, goes back to the main screen
    back.keys(std::string(c.create ? k_create_catalog : "x") + c.option + "{F1}");
    EXPECT_TRUE(back.run().waiting());
    EXPECT_TRUE(back.shows(27, 16, "8. End Program"));
    expect_catalog_closed(back);
  }
}

TEST(CatalogCheck, AMissingIndexEndsWithTheFatalReport) {
  ProgramRunner r;
  r.keys("2");
  const testing::Outcome out = r.run_started([&](Program& p) {
    catalog::create_catalog(p);
    fs::remove(r.c_folder() + "/CATALON.IXN");
    main_loop(p);
  });
  ASSERT_TRUE(out.ended) << out;
  EXPECT_EQ(out.exit_code, 74);
  EXPECT_NE(out.report.find("Record store I/O error 4"), std::string::npos) << out.report;
}

TEST(CatalogSignals, ASignalAtAKeyWaitClosesTheOpenCatalogFirst) {
  ProgramRunner r;
  r.keys(k_create_catalog);
  EXPECT_TRUE(r.run().waiting());
  r.keys("{SIGTERM}");
  const testing::Outcome out = r.run_started([](Program& p) {
    catalog::open_catalog(p);
    catalog::CatalogEntry e;
    e.file_name = "README.     ";
    e.disk_id = "DISK1       ";
    e.directory = "A:\\";
    catalog::file_entry(p, e);
    console::read_key(p);
  });
  ASSERT_TRUE(out.ended) << out;
  EXPECT_EQ(out.exit_code, 128 + 15);
  expect_catalog_closed(r);
  EXPECT_EQ(size_of(r, "CATALOG.DAT"), 198u);
  const auto names = testing::check_index_file(testing::read_host_file(r.c_folder() + "/CATALON.IXN"), 12, true);
  EXPECT_TRUE(names.ok()) << names.report();
  EXPECT_EQ(names.keys, (std::vector<testing::IndexKey>{{"README.     ", 1}, {"~~~~~~~~.~~~", 1}}));
  // The data file's header was written back: two slots at the close (header and entry).
  const std::vector<std::uint8_t> data = testing::read_host_file(r.c_folder() + "/CATALOG.DAT");
  ASSERT_GE(data.size(), 8u);
  EXPECT_EQ(data[6] | (data[7] << 8), 2);
}

}  // namespace
}  // namespace tallivo::shell
