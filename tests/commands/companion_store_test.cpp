// The companion store NAME.TDB beside a catalog, filled by `catalog` and by option 2: the
// catalog's own files byte for byte the same with it and without it, the whole tree of a medium
// recorded, the fingerprint table (what leaves a diskette's rows stale or orphaned, and what
// check and repair then say), a symlink in its place refused, a damaged store set aside, an
// interrupted pass catalogued again by --known skip, and content hashes as xxhsum gives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/commands_fixture.h"
#include "platform/host/sqlite_db.h"
#include "support/program_runner.h"

namespace tallivo::testing {
namespace {

namespace fs = std::filesystem;

void put_file(const std::string& folder, const std::string& name, const std::string& text = "") {
  fs::create_directories(fs::path(folder + "/" + name).parent_path());
  std::ofstream(folder + "/" + name, std::ios::binary) << text;
}

// One answer of a query on the store, its columns joined by '|', rows by '\n'.
std::string query(const std::string& folder, const std::string& sql) {
  platform::SqlDatabase db;
  if (!db.open_host(folder + "/CATALOG.TDB", platform::SqlOpen::read_only)) return "(no store: " + db.error() + ")";
  platform::SqlStatement s = db.prepare(sql);
  if (!s.valid()) return "(bad query: " + db.error() + ")";
  std::string out;
  while (s.step() == platform::SqlStep::row) {
    std::string row;
    for (int c = 0; c < s.column_count(); ++c) row += (c ? "|" : "") + s.column_text(c);
    out += row + "\n";
  }
  return out;
}

void exec(const std::string& folder, const std::string& sql) {
  platform::SqlDatabase db;
  ASSERT_TRUE(db.open_host(folder + "/CATALOG.TDB", platform::SqlOpen::read_write)) << db.error();
  ASSERT_TRUE(db.exec(sql)) << db.error();
}

// The text index holds exactly the rows' long names and paths (FTS5's own check, which fails on
// a row missing from it or one it holds too many).
void expect_text_index_in_step(const std::string& folder) {
  exec(folder, "INSERT INTO entry_text(entry_text, rank) VALUES ('integrity-check', 1)");
}

// A tree deeper than the walk goes, wider than one listing holds: 310 files in one folder, six
// levels, a hidden file, a directory with an extension.
std::string deep_tree(TempDir& dir) {
  const std::string tree = dir.folder("tree");
  put_file(tree, "DSKIDT01");
  for (int i = 0; i < 310; ++i) put_file(tree, "WIDE/F" + std::to_string(i) + ".TXT", "x");
  std::string path = "L1";
  for (int depth = 1; depth <= 6; ++depth) {
    put_file(tree, path + "/AT" + std::to_string(depth) + ".DAT", std::string(static_cast<std::size_t>(depth), 'd'));
    path += "/L" + std::to_string(depth + 1);
  }
  put_file(tree, "SRC.OLD/KEPT.C", "int x;");
  return tree;
}

TEST(CompanionStore, TheCatalogFilesAreTheSameWithAndWithoutIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  Samples s;
  TempDir dir;
  const std::string tree = deep_tree(dir);
  const std::vector<std::vector<std::string>> runs = {
      {s.image("WORK.IMG"), s.image("GAMES.IMG"), s.image("SHARE.ISO")},
      {tree},
      {s.image("WORK.IMG"), tree, s.image("WORK.IMG")},
  };
  for (const std::vector<std::string>& disks : runs) {
    SCOPED_TRACE(disks.front());
    const std::string with = dir.folder("with" + std::to_string(&disks - runs.data()));
    const std::string without = with + "-without";
    fs::create_directories(without);
    // A symlink in the store's place: refused, never followed, so no store is made.
    fs::create_symlink(dir.path() + "/nowhere", without + "/CATALOG.TDB");
    for (const std::string& folder : {with, without}) {
      std::vector<std::string> words = {"catalog", "--create", "--known", "recatalog", "--dir", folder};
      words.insert(words.end(), disks.begin(), disks.end());
      const CommandResult r = run_command(words);
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    EXPECT_TRUE(catalog_files(with) == catalog_files(without));
    EXPECT_TRUE(fs::exists(with + "/CATALOG.TDB"));
    EXPECT_FALSE(fs::exists(dir.path() + "/nowhere")) << "the symlink was followed";
    EXPECT_TRUE(fs::is_symlink(without + "/CATALOG.TDB"));
  }
}

TEST(CompanionStore, ASymlinkInItsPlaceIsRefusedInOneLineAndTheCatalogGoesOn) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk"), target = dir.write("target", "keep");
  put_file(disk, "DSKIDA01");
  put_file(disk, "README.TXT", "hello");
  fs::create_symlink(target, cats + "/CATALOG.TDB");
  const CommandResult r = run_command({"catalog", "--create", "--dir", cats, disk});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\ntallivo catalog: CATALOG.TDB is a symbolic link: refused (only a plain file is used); long "
                       "names are not recorded\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;  // made, the refusal, the diskette, the summary
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_FALSE(catalog_files(cats).data.empty());
  const CommandResult check = run_command({"check", "--dir", cats});
  EXPECT_EQ(check.out,
            "CATALOG: sound, 2 entries on 1 diskettes\nCATALOG.TDB is a symbolic link: refused (only a plain file is "
            "used)\n");
  EXPECT_EQ(check.exit_code, 1);
}

TEST(CompanionStore, RecordsTheWholeTreeAndTheRecordEachEntryIsFiledAs) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), tree = deep_tree(dir);
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, tree}).exit_code, 0);
  std::size_t on_host = 0;
  for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it) ++on_host;
  EXPECT_EQ(query(cats, "SELECT count(*) FROM entry"), std::to_string(on_host) + "\n");
  EXPECT_EQ(query(cats, "SELECT disk_id, complete, length(fingerprint), source = '" + tree + "' FROM disk"),
            "DSKIDT01|1|16|1\n");
  // What the menus' walk files has its record; what it leaves out has none.
  EXPECT_EQ(query(cats,
                  "SELECT path, short_name, dos_directory, size, record IS NOT NULL FROM entry WHERE long_name "
                  "LIKE 'AT%' ORDER BY path"),
            "L1/AT1.DAT|AT1.DAT|A:\\L1|1|1\n"
            "L1/L2/AT2.DAT|AT2.DAT|A:\\L1\\L2|2|1\n"
            "L1/L2/L3/AT3.DAT|AT3.DAT|A:\\L1\\L2\\L3|3|1\n"
            "L1/L2/L3/L4/AT4.DAT|AT4.DAT|A:\\L1\\L2\\L3\\L4|4|0\n"
            "L1/L2/L3/L4/L5/AT5.DAT|AT5.DAT|A:\\L1\\L2\\L3\\L4\\L5|5|0\n"
            "L1/L2/L3/L4/L5/L6/AT6.DAT|AT6.DAT|A:\\L1\\L2\\L3\\L4\\L5\\L6|6|0\n");
  EXPECT_EQ(query(cats, "SELECT count(*), count(record) FROM entry WHERE dos_directory = 'A:\\WIDE'"), "310|298\n");
  EXPECT_EQ(query(cats, "SELECT path, record IS NOT NULL FROM entry WHERE path LIKE 'SRC.OLD%' ORDER BY path"),
            "SRC.OLD|1\nSRC.OLD/KEPT.C|0\n");
  // Each record is named once, and every live entry of the catalog by one row.
  EXPECT_EQ(query(cats, "SELECT count(DISTINCT record) = count(record) FROM entry"), "1\n");
  // Filed anew over itself: the text index follows the rows replaced.
  ASSERT_EQ(run_command({"catalog", "--known", "recatalog", "--dir", cats, tree}).exit_code, 0);
  expect_text_index_in_step(cats);
  EXPECT_EQ(query(cats, "SELECT count(*) FROM entry_text WHERE entry_text MATCH '\"AT4.D\"'"), "1\n");
  // list gives the files the walk left out too (in_menus no): the catalog's entries are its rows
  // that end in yes.
  const CommandResult list = run_command({"list", "--dir", cats, "--format", "csv"});
  std::size_t in_menus = 0;
  for (std::size_t at = list.out.find(",yes\r\n"); at != std::string::npos; at = list.out.find(",yes\r\n", at + 1))
    ++in_menus;
  EXPECT_EQ(query(cats, "SELECT count(record) FROM entry"), std::to_string(in_menus) + "\n");
}

// A diskette filed anew among others: its rows replaced whether it holds most of the rows (the
// text index made again from the others'), a few of them (its rows taken out one by one) or all
// that are left; the index holds every remaining row's names, no more.
TEST(CompanionStore, ADisketteFiledAnewAmongOthersKeepsTheTextIndexInStep) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  const std::map<std::string, int> sizes = {{"DSKIDA01", 40}, {"DSKIDB01", 3}, {"DSKIDC01", 5}};
  std::map<std::string, std::string> folders;
  std::vector<std::string> words = {"catalog", "--create", "--dir", cats};
  for (const auto& [disk, files] : sizes) {
    folders[disk] = dir.folder(disk);
    put_file(folders[disk], disk);
    for (int f = 0; f < files; ++f)
      put_file(folders[disk], disk.substr(5, 1) + "Long name " + std::to_string(f) + ".txt");
    words.push_back(folders[disk]);
  }
  ASSERT_EQ(run_command(words).exit_code, 0);
  const auto matches = [&cats](const std::string& text) {
    return query(cats, "SELECT count(*) FROM entry_text WHERE entry_text MATCH '\"" + text + "\"'");
  };
  for (const char* disk : {"DSKIDA01", "DSKIDB01", "DSKIDA01", "DSKIDC01"}) {
    SCOPED_TRACE(disk);
    ASSERT_EQ(run_command({"catalog", "--known", "recatalog", "--dir", cats, folders[disk]}).exit_code, 0);
    expect_text_index_in_step(cats);
    EXPECT_EQ(matches("ALong name"), "40\n");
    EXPECT_EQ(matches("BLong name"), "3\n");
    EXPECT_EQ(matches("CLong name"), "5\n");
    EXPECT_EQ(matches("DSKIDB"), "1\n") << "short names are in the index";
  }
  ASSERT_EQ(run_command({"remove", "--dir", cats, "DSKIDA01", "DSKIDB01"}).exit_code, 0);
  ASSERT_EQ(run_command({"catalog", "--known", "recatalog", "--dir", cats, folders["DSKIDC01"]}).exit_code, 0);
  expect_text_index_in_step(cats);
  EXPECT_EQ(matches("Long name"), "5\n");
  EXPECT_EQ(query(cats, "SELECT count(*) FROM entry"), "6\n");
}

// What leaves a diskette's rows unusable, and what check and repair say of it. Each case starts
// from WORK and GAMES catalogued with the store, then changes something.
TEST(CompanionStore, StaleAndOrphanRowsAreToldNeverReadAndDroppedByRepair) {
  TempDir dir;
  const std::string one = dir.folder("one"), two = dir.folder("two"), three = dir.folder("three");
  put_file(one, "DSKIDW01");
  put_file(one, "NOTES.TXT", "first");
  put_file(two, "DSKIDG01");
  put_file(two, "GAME.EXE", "mz");
  put_file(three, "DSKIDX01");
  struct Case {
    const char* what;
    std::function<void(const std::string& cats)> change;
    std::string check;   // check's lines after the catalog's own
    std::string repair;  // repair's lines after the catalog's own
    std::string kept;    // the diskettes with rows after the repair
  };
  const auto catalog_again = [&](const std::string& cats, const char* known) {
    ASSERT_EQ(run_command({"catalog", "--known", known, "--dir", cats, one}).exit_code, 0);
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, "", "", "DSKIDG01\nDSKIDW01\n"},
      {"a crash between the two commits: the store as it was before the re-catalog",
       [&](const std::string& cats) {
         fs::copy_file(cats + "/CATALOG.TDB", cats + "/SAVED");
         put_file(one, "MORE.TXT", "added");
         catalog_again(cats, "recatalog");
         fs::rename(cats + "/SAVED", cats + "/CATALOG.TDB");
       },
       "CATALOG.TDB: the long names of DSKIDW01 are stale (their catalog entries changed since; never read): "
       "repair drops them, `catalog --known update` brings them back\n",
       "CATALOG.TDB: stale long names dropped; catalogue again to bring them back (`catalog --known update`): "
       "DSKIDW01\n",
       "DSKIDG01\n"},
      {"re-catalogued by a program without the store (moved away meanwhile)",
       [&](const std::string& cats) {
         fs::rename(cats + "/CATALOG.TDB", cats + "/AWAY");
         put_file(one, "MORE.TXT", "added");
         catalog_again(cats, "new");
         fs::rename(cats + "/AWAY", cats + "/CATALOG.TDB");
       },
       "CATALOG.TDB: the long names of DSKIDW01 are stale (their catalog entries changed since; never read): "
       "repair drops them, `catalog --known update` brings them back\n",
       "CATALOG.TDB: stale long names dropped; catalogue again to bring them back (`catalog --known update`): "
       "DSKIDW01\n",
       "DSKIDG01\n"},
      {"rows of a diskette the catalog no longer holds (a store copied from a catalog with one more)",
       [&](const std::string& cats) {
         const std::string other = dir.folder(fs::path(cats).filename().string() + "-other");
         ASSERT_EQ(run_command({"catalog", "--create", "--dir", other, one, two, three}).exit_code, 0);
         fs::copy_file(other + "/CATALOG.TDB", cats + "/CATALOG.TDB", fs::copy_options::overwrite_existing);
       },
       "CATALOG.TDB: rows of 1 diskette the catalog does not hold (never read): repair drops them\n",
       "CATALOG.TDB: rows of diskettes the catalog does not hold dropped: DSKIDX01\n", "DSKIDG01\nDSKIDW01\n"},
      {"a comment changed: the rows still hold",
       [&](const std::string& cats) {
         // The comment field of the last entry, as option 7 would write it.
         const auto size = static_cast<std::streamoff>(fs::file_size(cats + "/CATALOG.DAT"));
         std::fstream data(cats + "/CATALOG.DAT", std::ios::in | std::ios::out | std::ios::binary);
         data.seekp(size - 99 + 32);
         data.write("\x05HELLO", 6);
       },
       "", "", "DSKIDG01\nDSKIDW01\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cats = dir.folder(std::string("cats-") + std::to_string(&c - cases));
    fs::remove(one + "/MORE.TXT");
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one, two}).exit_code, 0);
    c.change(cats);
    const CommandResult check = run_command({"check", "--dir", cats});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(check.out.substr(check.out.find('\n') + 1), c.check);
    const CommandResult repair = run_command({"repair", "--dir", cats});
    EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
    EXPECT_EQ(repair.out.substr(repair.out.find('\n') + 1), c.repair);
    const CommandResult again = run_command({"check", "--dir", cats});
    EXPECT_EQ(again.out.find('\n') + 1, again.out.size()) << "repaired, check says nothing more: " << again.out;
    expect_text_index_in_step(cats);
    EXPECT_EQ(query(cats, "SELECT disk_id FROM disk ORDER BY disk_id"), c.kept);
  }
}

TEST(CompanionStore, ADamagedStoreIsSetAsideAndMadeAnew) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one");
  put_file(one, "DSKIDW01");
  put_file(one, "NOTES.TXT", "first");
  const struct {
    const char* what;
    std::string bytes;
    std::string why;
  } cases[] = {
      {"no SQLite database", std::string(4096, 'x'), "file is not a database"},
      {"another program's database", "", "no companion of a catalog"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cats);
    fs::create_directories(cats);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
    if (c.bytes.empty()) {
      fs::remove(cats + "/CATALOG.TDB");
      platform::SqlDatabase other;
      ASSERT_TRUE(other.open_host(cats + "/CATALOG.TDB", platform::SqlOpen::read_write));
      ASSERT_TRUE(other.exec("CREATE TABLE disk(x); INSERT INTO disk VALUES (1);"));
    } else {
      std::ofstream(cats + "/CATALOG.TDB", std::ios::binary | std::ios::trunc) << c.bytes;
    }
    const CommandResult check = run_command({"check", "--dir", cats});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_EQ(check.out, "CATALOG: sound, 2 entries on 1 diskettes\nCATALOG.TDB: damaged (" + c.why +
                             "): repair sets it aside and makes a new one\n");
    const CommandResult repair = run_command({"repair", "--dir", cats});
    EXPECT_EQ(repair.exit_code, 0) << repair.err;
    EXPECT_EQ(repair.out, "CATALOG: sound, 2 entries on 1 diskettes\nCATALOG.TDB: damaged (" + c.why +
                              ")\nCATALOG.TDB: set aside as CATALOG.T00\nCATALOG.TDB: made anew, empty\n"
                              "catalogue again to bring their long names back (`catalog --known update`): DSKIDW01\n");
    EXPECT_TRUE(fs::exists(cats + "/CATALOG.T00"));
    EXPECT_EQ(run_command({"check", "--dir", cats}).out, "CATALOG: sound, 2 entries on 1 diskettes\n");
    ASSERT_EQ(run_command({"catalog", "--known", "update", "--dir", cats, one}).exit_code, 0);
    EXPECT_EQ(query(cats, "SELECT disk_id, complete FROM disk"), "DSKIDW01|1\n");
    fs::remove(cats + "/CATALOG.T00");
  }
}

// Stores that SQLite takes but that cannot be mended in place (the two the fuzz target found: a
// first layout whose remaking fails, and one that breaks once its rows are dropped): repair sets
// each aside and makes the store anew, and check is clean after.
TEST(CompanionStore, AStoreThatCannotBeMendedInPlaceIsSetAsideByRepair) {
  for (const char* seed : {"older_store_unmakeable.tdb", "breaks_once_written.tdb"}) {
    SCOPED_TRACE(seed);
    TempDir dir;
    const std::string cats = dir.folder("cats"), one = dir.folder("one");
    put_file(one, "DSKIDW01");
    put_file(one, "NOTES.TXT", "first");
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
    fs::copy_file(std::string(TALLIVO_SOURCE_DIR) + "/fuzz/corpus/companion/" + seed, cats + "/CATALOG.TDB",
                  fs::copy_options::overwrite_existing);
    const CommandResult repair = run_command({"repair", "--dir", cats});
    EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("CATALOG.TDB: set aside as CATALOG.T00\nCATALOG.TDB: made anew, empty\n"),
              std::string::npos)
        << repair.out;
    EXPECT_EQ(run_command({"check", "--dir", cats}).out, "CATALOG: sound, 2 entries on 1 diskettes\n");
  }
}

// An old catalog (made before the store) is sound: check says what it always said.
TEST(CompanionStore, ACatalogWithoutOneIsSoundAndUpdateGivesItOne) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one");
  put_file(one, "DSKIDW01");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  fs::remove(cats + "/CATALOG.TDB");
  const CommandResult check = run_command({"check", "--dir", cats});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.out, "CATALOG: sound, 1 entries on 1 diskettes\n");
  EXPECT_EQ(run_command({"repair", "--dir", cats}).out,
            "CATALOG: sound, 1 entries on 1 diskettes; nothing to repair\n");
  EXPECT_FALSE(fs::exists(cats + "/CATALOG.TDB")) << "readers and repair make none";
  ASSERT_EQ(run_command({"catalog", "--known", "update", "--dir", cats, one}).exit_code, 0);
  EXPECT_EQ(query(cats, "SELECT disk_id FROM disk"), "DSKIDW01\n");
}

// A catalog made anew (its files gone, or option 1) leaves no rows of the entries it lost.
TEST(CompanionStore, ACatalogMadeAnewEmptiesIt) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one");
  put_file(one, "DSKIDW01");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  for (const char* file : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"}) fs::remove(cats + "/" + file);
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats}).exit_code, 0);
  EXPECT_EQ(query(cats, "SELECT count(*) FROM disk"), "0\n");
  EXPECT_EQ(query(cats, "SELECT count(*) FROM entry"), "0\n");
  expect_text_index_in_step(cats);
}

TEST(CompanionStore, KnownSkipCataloguesAnIncompleteDisketteAgain) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one");
  put_file(one, "DSKIDW01");
  put_file(one, "NOTES.TXT", "first");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  const CommandResult skipped = run_command({"catalog", "--dir", cats, one});
  EXPECT_NE(skipped.err.find("DSKIDW01 is in the catalog already: skipped"), std::string::npos) << skipped.err;
  exec(cats, "UPDATE disk SET complete = 0");
  const CommandResult again = run_command({"catalog", "--dir", cats, one});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.err.find(one + ": DSKIDW01 is in the catalog, but its last pass did not go over the whole medium: "
                                 "catalogued again"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("DSKIDW01 catalogued, 2 entries filed"), std::string::npos) << again.err;
  EXPECT_EQ(query(cats, "SELECT complete FROM disk"), "1\n");
}

// Option 2 fills the store in its own pass, as `catalog` does.
TEST(CompanionStore, Option2RecordsTheDiskette) {
  ProgramRunner r;
  const std::string a = r.add_folder('A');
  put_file(a, "DSKIDW01");
  put_file(a, "SUB/INNER.TXT", "x");
  r.keys("x1Y2{ENTER}");
  const Outcome out = r.run();
  EXPECT_TRUE(out.waiting()) << out;
  EXPECT_EQ(query(r.c_folder(), "SELECT disk_id, complete FROM disk"), "DSKIDW01|1\n");
  EXPECT_EQ(query(r.c_folder(), "SELECT path, record IS NOT NULL FROM entry ORDER BY path"),
            "DSKIDW01|1\nSUB|1\nSUB/INNER.TXT|1\n");
}

// A symlink in the store's place: option 2 files the diskette all the same and says, once,
// under the menu, why no long names were recorded.
TEST(CompanionStore, Option2SaysWhyItRecordedNoLongNames) {
  ProgramRunner r;
  TempDir elsewhere;
  const std::string a = r.add_folder('A');
  put_file(a, "DSKIDW01");
  fs::create_symlink(elsewhere.path() + "/nowhere", r.c_folder() + "/CATALOG.TDB");
  r.keys("x1Y2{ENTER}");
  const Outcome out = r.run();
  EXPECT_TRUE(out.waiting()) << out;
  EXPECT_TRUE(r.shows(13, 20, "Long names not recorded: CATALOG.TDB is a symbolic link: refused (on"));
  EXPECT_FALSE(fs::exists(elsewhere.path() + "/nowhere"));
  EXPECT_EQ(catalog_files(r.c_folder()).data.size(), 2 * 99u) << "the header and the one entry filed";
}

TEST(CompanionStore, HashesAreXxh3As128BitsAsXxhsumGivesThem) {
  if (std::system("command -v xxhsum >/dev/null 2>&1") != 0) GTEST_SKIP() << "xxhsum is not installed";
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one");
  put_file(one, "DSKIDW01");
  put_file(one, "NOTES.TXT", "first");
  put_file(one, "DEEP/A/B/C/D/BIG.BIN", std::string(3 << 20, 'b') + "end");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  EXPECT_EQ(query(cats, "SELECT count(hash) FROM entry"), "0\n") << "hashing is asked for";
  ASSERT_EQ(run_command({"catalog", "--hash", "--known", "update", "--dir", cats, one}).exit_code, 0);
  for (const char* file : {"NOTES.TXT", "DEEP/A/B/C/D/BIG.BIN", "DSKIDW01"}) {
    std::string sum = fat_test::run("cd " + one + " && xxhsum -H2 " + file + " 2>/dev/null").text;
    sum = sum.substr(sum.rfind('\r') + 1);  // its progress line, wiped
    EXPECT_EQ(
        query(cats, "SELECT lower(hex(hash)) || '  ' || path FROM entry WHERE path = '" + std::string(file) + "'"), sum)
        << file;
  }
  EXPECT_EQ(query(cats, "SELECT count(*) FROM entry WHERE is_directory = 1 AND hash IS NOT NULL"), "0\n");
}

}  // namespace
}  // namespace tallivo::testing
