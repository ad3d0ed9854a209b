// The companion store beside a catalog: its schema as readers rely on it, and the fingerprint
// that keeps a diskette's rows from being read once its seed entries have changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "catalog/catalog.h"
#include "catalog/companion.h"
#include "program.h"
#include "store/store_fixture.h"
#include "support/companion_check.h"

namespace tallivo::catalog {
namespace {

// Checks the companion store against a catalog built on a simulated machine: its schema, when a
// diskette's rows count as stale, how the fingerprint is computed, and the UTC time format. The
// fixture's helpers run in a fixed order: the seed entries are filed, the companion rows are
// written with the fingerprints those entries give, and a view then compares the two. A test that
// changes the seed does so between the writing and the view. The helpers open the catalog
// themselves and leave it closed or released, so tests pair their own open_catalog calls the same
// way.
struct CompanionTest : ::testing::Test {
  testing::StoreMachine m;
  // Must stay below m: members are constructed in declaration order and this one is built from
  // m.machine.
  Program program{m.machine};

  void SetUp() override {
    program.shell.start_directory = "C:\\";
    ASSERT_TRUE(create_catalog(program));
  }

  // Static because the capture-less lambdas in the fingerprint cases call it without a fixture
  // object.
  static CatalogEntry entry(const std::string& name, const std::string& disk, std::int32_t size) {
    CatalogEntry e;
    e.file_name = name;
    e.size = size;
    e.disk_id = disk;
    e.comments = "";
    e.directory = "A:\\";
    return e;
  }

  // Record numbers as file_entry returned them. They are set anew whenever the two diskettes are
  // filed, so they belong to the catalog filed last.
  std::int16_t readme = 0, game = 0;
  // Two diskettes of two entries each, filed in turn.
  void file_two_diskettes() {
    open_catalog(program);
    readme = file_entry(program, entry("README.TXT", "DISK1", 100));
    game = file_entry(program, entry("GAME.EXE", "DISK2", 2000));
    // Filing in turn leaves neither diskette's entries next to each other: DISK1 gets the first
    // and third, DISK2 the second and fourth.
    file_entry(program, entry("NOTES.TXT", "DISK1", 300));
    file_entry(program, entry("DOS.<D>", "DISK2", 0));
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_TRUE(close_catalog(program));
  }

  // Rows of both diskettes written with the fingerprints of the seed as it is now.
  void record_both() {
    open_catalog(program);
    // Needs entries of both diskettes in the catalog, since the loop below looks up each
    // identifier with at().
    const auto prints = seed_fingerprints(program);
    release_catalog(program);
    CompanionWriter writer;
    ASSERT_TRUE(writer.open(program)) << writer.problem();
    for (const char* disk : {"DISK1", "DISK2"}) {
      CompanionDisk d;
      d.disk_id = disk;
      d.label = std::string("Long label of ") + disk;
      d.filesystem = "FAT12";
      d.catalogued = iso_utc(0);
      d.complete = true;
      d.fingerprint = prints.at(disk);
      // This row matches no seed entry, and its diskette still reads as fresh: freshness rests on
      // the diskette's fingerprint, not on comparing rows.
      CompanionEntry e;
      e.long_name = "Meeting notes.txt";
      e.path = e.long_name;
      e.short_name = "MEETIN~1.TXT";
      e.dos_directory = "A:\\";
      // Past 32 bits on purpose: cut to 32 bits, 5000000000 would come back as 705032704.
      e.size = 5000000000;
      d.entries.push_back(e);
      ASSERT_TRUE(writer.write_disk(d)) << writer.problem();
    }
  }

  // The result reflects the seed at the moment of the call. After a change to the catalog or the
  // companion, take a new view.
  CompanionView view() {
    open_catalog(program);
    CompanionView v = open_companion_view(program);
    release_catalog(program);
    return v;
  }
};

TEST_F(CompanionTest, SchemaHasTheAgreedTablesColumnsAndVersion) {
  file_two_diskettes();
  record_both();
  CompanionView v = view();
  ASSERT_TRUE(v.present) << v.problem;
  platform::SqlDatabase& db = v.db();
  // Gives the column names in table order with a space after each, hence the trailing space in the
  // expected strings. Adding, renaming or reordering a column fails the comparison.
  const auto columns = [&db](const std::string& table) {
    std::string names;
    platform::SqlStatement s = db.prepare("SELECT name FROM pragma_table_info('" + table + "')");
    while (s.step() == platform::SqlStep::row) names += s.column_text(0) + " ";
    return names;
  };
  EXPECT_EQ(columns("disk"), "disk_id label source filesystem capacity free catalogued complete fingerprint ");
  EXPECT_EQ(columns("entry"),
            "id disk_id parent long_name path short_name dos_directory is_directory size modified attributes record "
            "hash ");
  platform::SqlStatement version = db.prepare("PRAGMA user_version");
  ASSERT_EQ(version.step(), platform::SqlStep::row);
  EXPECT_EQ(version.column_int64(0), 2);
  // Substring search over long names through the trigram index, and exact sizes past 32 bits.
  platform::SqlStatement found = db.prepare(
      "SELECT e.disk_id, e.size FROM entry_text t JOIN entry e ON e.id = t.rowid WHERE entry_text MATCH 'ting no' "
      "ORDER BY e.disk_id");
  // Both diskettes hold the same long name, so exactly two rows are due, DISK1 first by the ORDER
  // BY, and the third step must report done.
  ASSERT_EQ(found.step(), platform::SqlStep::row);
  EXPECT_EQ(found.column_text(0), "DISK1");
  EXPECT_EQ(found.column_int64(1), 5000000000);
  EXPECT_EQ(found.step(), platform::SqlStep::row);
  EXPECT_EQ(found.step(), platform::SqlStep::done);
  // The file is where the catalog is, and the transaction's journal is gone.
  EXPECT_TRUE(m.volume->exists("CATALOG.TDB"));
  EXPECT_FALSE(m.volume->exists("CATALOG.TDJ"));
}

// What changes a diskette's fingerprint: a name or a size of one of its entries, an entry more
// or less; what does not: a comment, another diskette's entries.
TEST_F(CompanionTest, FingerprintFollowsNamesAndSizesNotComments) {
  struct Case {
    const char* what;
    // Runs with the catalog open, after the rows were recorded. It takes the fixture as an
    // argument because readme and game are set later, once per case; values copied while the table
    // is built would still be 0.
    std::function<void(CompanionTest&, Program&)> change;
    std::vector<std::string> stale;
  };
  const std::vector<Case> cases = {
      {"nothing", [](CompanionTest&, Program&) {}, {}},
      {"a comment of DISK1",
       [](CompanionTest& t, Program& p) {
         // The whole entry is read and written back with one field altered, so nothing but that
         // field can account for the result.
         CatalogEntry e = read_entry(p, t.readme);
         e.comments = "edited in option 7";
         write_entry(p, t.readme, e);
       },
       {}},
      {"the size of DISK1's README.TXT",
       [](CompanionTest& t, Program& p) {
         CatalogEntry e = read_entry(p, t.readme);
         // One more than the 100 filed: the smallest change of size has to show.
         e.size = 101;
         write_entry(p, t.readme, e);
       },
       {"DISK1"}},
      {"the name of DISK2's GAME.EXE",
       [](CompanionTest& t, Program& p) {
         CatalogEntry e = read_entry(p, t.game);
         // Same length as GAME.EXE, so the characters of the name must count, not just its length.
         e.file_name = "GAME.COM";
         write_entry(p, t.game, e);
       },
       {"DISK2"}},
      {"an entry more for DISK2",
       [](CompanionTest&, Program& p) { file_entry(p, entry("NEW.TXT", "DISK2", 1)); },
       {"DISK2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case over, so that an entry changed or added by one case cannot colour the next.
    m.volume->restore({});
    ASSERT_TRUE(create_catalog(program));
    file_two_diskettes();
    record_both();
    open_catalog(program);
    // Has to follow record_both: a change made earlier would be part of the recorded fingerprints
    // and nothing would be stale.
    c.change(*this, program);
    ASSERT_TRUE(close_catalog(program));
    const CompanionView v = view();
    EXPECT_TRUE(v.present);
    // Compares the whole list, so a diskette wrongly reported stale fails as surely as one missed.
    EXPECT_EQ(v.stale, c.stale);
    for (const char* disk : {"DISK1", "DISK2"}) {
      const bool is_stale = std::find(c.stale.begin(), c.stale.end(), disk) != c.stale.end();
      EXPECT_EQ(v.fresh(disk), !is_stale) << disk;
    }
  }
}

// A companion of the first version (its text index over long names and paths): every
// diskette's rows read as stale, check says so, and the next writer makes it anew.
TEST_F(CompanionTest, AFirstVersionCompanionIsStaleUntilMadeAnew) {
  file_two_diskettes();
  {
    // The inner block ends this connection before view() opens the store.
    platform::SqlDatabase db;
    ASSERT_TRUE(db.open(m.machine.dos(), "C:\\CATALOG.TDB", "TDJ", platform::SqlOpen::read_write));
    ASSERT_TRUE(db.exec(R"sql(
CREATE TABLE disk(
  disk_id     TEXT PRIMARY KEY,
  label       TEXT NOT NULL,
  source      TEXT NOT NULL,
  filesystem  TEXT NOT NULL,
  capacity    INTEGER,
  free        INTEGER,
  catalogued  TEXT NOT NULL,
  complete    INTEGER NOT NULL,
  fingerprint BLOB NOT NULL
);
CREATE TABLE entry(
  id            INTEGER PRIMARY KEY,
  disk_id       TEXT NOT NULL REFERENCES disk(disk_id) ON DELETE CASCADE,
  parent        INTEGER,
  long_name     TEXT NOT NULL,
  path          TEXT NOT NULL,
  short_name    TEXT NOT NULL,
  dos_directory TEXT NOT NULL,
  is_directory  INTEGER NOT NULL,
  size          INTEGER NOT NULL,
  modified      INTEGER,
  attributes    INTEGER NOT NULL,
  record        INTEGER,
  hash          BLOB
);
CREATE INDEX entry_by_disk ON entry(disk_id, parent);
CREATE INDEX entry_by_record ON entry(record);
CREATE VIRTUAL TABLE entry_text USING fts5(long_name, path, content='entry', content_rowid='id',
                                           tokenize='trigram');
CREATE TRIGGER entry_ai AFTER INSERT ON entry BEGIN
  INSERT INTO entry_text(rowid, long_name, path) VALUES (new.id, new.long_name, new.path);
END;
CREATE TRIGGER entry_ad AFTER DELETE ON entry BEGIN
  INSERT INTO entry_text(entry_text, rowid, long_name, path) VALUES ('delete', old.id, old.long_name, old.path);
END;
CREATE TRIGGER entry_au AFTER UPDATE ON entry BEGIN
  INSERT INTO entry_text(entry_text, rowid, long_name, path) VALUES ('delete', old.id, old.long_name, old.path);
  INSERT INTO entry_text(rowid, long_name, path) VALUES (new.id, new.long_name, new.path);
END;
PRAGMA user_version = 1;
INSERT INTO disk VALUES ('DISK1', '', '', 'FAT12', NULL, NULL, '2027-01-01T00:00:00Z', 1, zeroblob(16));
INSERT INTO entry(disk_id, long_name, path, short_name, dos_directory, is_directory, size, attributes, record)
  VALUES ('DISK1', 'Read me first.txt', 'Read me first.txt', 'README.TXT', 'A:\', 0, 100, 32, 1);
)sql")) << db.error();
  }
  CompanionView v = view();
  EXPECT_TRUE(v.present);
  EXPECT_FALSE(v.damaged) << v.problem;
  // DISK2 is listed although the old store has no row for it: a diskette of the catalog without
  // usable rows counts as stale.
  EXPECT_EQ(v.stale, (std::vector<std::string>{"DISK1", "DISK2"}));
  EXPECT_FALSE(v.fresh("DISK1"));
  open_catalog(program);
  const CompanionCheck c = check_companion(program);
  release_catalog(program);
  // Being out of date is not damage: the check passes and still lists the stale diskettes.
  EXPECT_TRUE(c.ok()) << c.damage;
  EXPECT_EQ(c.stale, (std::vector<std::string>{"DISK1", "DISK2"}));
  record_both();
  v = view();
  EXPECT_TRUE(v.stale.empty());
  EXPECT_TRUE(v.fresh("DISK1"));
  platform::SqlStatement version = v.db().prepare("PRAGMA user_version");
  ASSERT_EQ(version.step(), platform::SqlStep::row);
  EXPECT_EQ(version.column_int64(0), 2);
  // One new row for each diskette, both with the same name, so the order of joining does not
  // matter; a surviving "Read me first.txt" would show up here.
  platform::SqlStatement rows = v.db().prepare("SELECT group_concat(long_name, '|') FROM entry");
  ASSERT_EQ(rows.step(), platform::SqlStep::row);
  EXPECT_EQ(rows.column_text(0), "Meeting notes.txt|Meeting notes.txt") << "the old rows are gone";
}

TEST_F(CompanionTest, NoCompanionIsNotPresentAndNothingIsFresh) {
  file_two_diskettes();
  const CompanionView v = view();
  EXPECT_FALSE(v.present);
  EXPECT_FALSE(v.fresh("DISK1"));
  // An empty stale list alone does not mean the rows can be used: without a companion it is empty
  // too, while fresh() is false.
  EXPECT_TRUE(v.stale.empty());
  EXPECT_FALSE(m.volume->exists("CATALOG.TDB")) << "a reader never makes one";
}

// Spells out the bytes of one entry: the number given to add() in 2 bytes, the name padded to 12,
// the directory padded to 29 and the size in 4, 47 in all. Numbers go low byte first; 0x01020304
// has four different bytes so that a swapped order shows. Identifier and comment are not among
// them.
TEST_F(CompanionTest, FingerprintIsXxh3OverTheFieldsAsLaidOut) {
  FingerprintBuilder b;
  b.add(2, entry("README.TXT", "DISK1", 0x01020304));
  std::vector<std::uint8_t> part = {2, 0};
  for (char c : std::string("README.TXT  ")) part.push_back(static_cast<std::uint8_t>(c));
  for (char c : std::string("A:\\") + std::string(26, ' ')) part.push_back(static_cast<std::uint8_t>(c));
  for (std::uint8_t byte : {0x04, 0x03, 0x02, 0x01}) part.push_back(byte);
  ASSERT_EQ(part.size(), fingerprint_part_bytes);
  EXPECT_EQ(b.finish(), platform::canonical(platform::hash_of(part)));
  // Pins the hash function itself. The comparison above uses the platform's hash on both sides and
  // would pass with another one.
  EXPECT_EQ(platform::hash_hex(platform::hash_of({})), "99aa06d3014798d86001c324468d497f")
      << "XXH3-128 of nothing, as xxhsum -H2 prints it";
}

// The readers' check that the crash tests rely on finds a row filed as another entry's record.
TEST_F(CompanionTest, TheRowCheckFindsARowOfAnotherEntry) {
  file_two_diskettes();
  open_catalog(program);
  const auto prints = seed_fingerprints(program);
  release_catalog(program);
  CompanionWriter writer;
  ASSERT_TRUE(writer.open(program)) << writer.problem();
  CompanionDisk d;
  d.disk_id = "DISK1";
  d.catalogued = iso_utc(0);
  d.fingerprint = prints.at("DISK1");
  CompanionEntry e;
  e.long_name = e.path = "Read me first.txt";
  e.short_name = "README.TXT";
  e.dos_directory = "A:\\";
  e.size = 100;
  e.record = readme;
  d.entries.push_back(e);
  ASSERT_TRUE(writer.write_disk(d));
  open_catalog(program);
  // The sound case first, so that the problem found later can come only from the changed record.
  // DISK2 has no rows here, and that is no problem either.
  EXPECT_TRUE(testing::companion_problems(program).empty());
  release_catalog(program);
  // Changes the copy held in d, since push_back copied e. The fingerprint stays right, so only a
  // check of the row against its record can notice.
  d.entries[0].record = game;  // DISK2's GAME.EXE
  ASSERT_TRUE(writer.write_disk(d));
  open_catalog(program);
  const std::vector<std::string> problems = testing::companion_problems(program);
  release_catalog(program);
  // ASSERT rather than EXPECT, because problems[0] is read next.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("belongs to DISK2"), std::string::npos) << problems[0];
}

TEST(IsoTime, SecondsSince1970AsUtc) {
  EXPECT_EQ(iso_utc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(iso_utc(1798246800), "2026-12-26T01:00:00Z");
  // A leap day in a century year: 2000 is divisible by 400 and so has a 29 February.
  EXPECT_EQ(iso_utc(951782400), "2000-02-29T00:00:00Z");
  // Before 1970 the division into days must round down: -1 is day -1 and second 86399, where plain
  // integer division would give day 0 and second -1.
  EXPECT_EQ(iso_utc(-1), "1969-12-31T23:59:59Z");
}

}  // namespace
}  // namespace tallivo::catalog
