// The rows `catalog` and option 2 write beside the catalog in every way a diskette is filed (new,
// filed anew on records another diskette freed, new files only, update, an incomplete one caught
// by --known skip, several in one run): each diskette's fingerprint and the record of each row
// are those a read of the whole data file gives, and check finds every diskette fresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/companion.h"
#include "commands/commands_fixture.h"
#include "commands/medium_fixture.h"
#include "platform/host/sqlite_db.h"
#include "scan/scan_fixture.h"
#include "store/record_file.h"
#include "support/program_runner.h"

namespace tallivo::testing {
namespace {

namespace fs = std::filesystem;

void put_file(const std::string& folder, const std::string& name) {
  fs::create_directories(fs::path(folder + "/" + name).parent_path());
  std::ofstream(folder + "/" + name, std::ios::binary) << name;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) (out += digits[b >> 4]) += digits[b & 15];
  return out;
}

// The store's rows: "DISK fingerprint" per diskette, then "DISK directory name record" per row in
// the order written.
std::string stored_rows(const std::string& cats) {
  platform::SqlDatabase db;
  if (!db.open_host(cats + "/CATALOG.TDB", platform::SqlOpen::read_only)) return "(no store: " + db.error() + ")";
  std::string out;
  platform::SqlStatement disks = db.prepare("SELECT disk_id, fingerprint FROM disk ORDER BY disk_id");
  while (disks.step() == platform::SqlStep::row) out += disks.column_text(0) + " " + hex(disks.column_blob(1)) + "\n";
  platform::SqlStatement rows =
      db.prepare("SELECT disk_id, dos_directory, short_name, record FROM entry ORDER BY disk_id, id");
  while (rows.step() == platform::SqlStep::row)
    out += rows.column_text(0) + " " + rows.column_text(1) + " " + rows.column_text(2) + " " +
           (rows.column_is_null(3) ? "-" : rows.column_text(3)) + "\n";
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The same as a read of the whole data file makes them: the readers' fingerprint of each
// diskette, and for each row (in the order written) the lowest record of its diskette,
// directory and short name that no row before it took.
std::string rows_from_whole_file(const std::string& cats) {
  FolderProgram fp(cats);
  Program& p = *fp.program;
  if (!catalog::open_existing_catalog(p)) return "(no catalog)";
  std::map<std::string, catalog::Fingerprint> prints = catalog::seed_fingerprints(p);
  std::map<std::vector<std::string>, std::vector<std::int64_t>> records;
  for (std::int32_t r = 1; r < store::record_count(p.catalog.data_file); ++r) {
    const catalog::CatalogEntry e = catalog::read_entry(p, static_cast<std::int16_t>(r));
    if (e.status == catalog::status_live)
      records[{trimmed(e.disk_id), trimmed(e.directory), trimmed(e.file_name)}].push_back(r);
  }
  catalog::release_catalog(p);
  std::string out;
  platform::SqlDatabase db;
  if (!db.open_host(cats + "/CATALOG.TDB", platform::SqlOpen::read_only)) return "(no store: " + db.error() + ")";
  platform::SqlStatement disks = db.prepare("SELECT disk_id FROM disk ORDER BY disk_id");
  while (disks.step() == platform::SqlStep::row)
    out += disks.column_text(0) + " " + hex(prints[disks.column_text(0)]) + "\n";
  platform::SqlStatement rows = db.prepare("SELECT disk_id, dos_directory, short_name FROM entry ORDER BY disk_id, id");
  while (rows.step() == platform::SqlStep::row) {
    const std::string directory = rows.column_text(1).substr(0, catalog::directory_capacity);
    std::vector<std::int64_t>& left = records[{rows.column_text(0), directory, rows.column_text(2)}];
    out += rows.column_text(0) + " " + rows.column_text(1) + " " + rows.column_text(2) + " " +
           (left.empty() ? "-" : std::to_string(left.front())) + "\n";
    if (!left.empty()) left.erase(left.begin());
  }
  return out;
}

void set_incomplete(const std::string& cats, const std::string& disk) {
  platform::SqlDatabase db;
  ASSERT_TRUE(db.open_host(cats + "/CATALOG.TDB", platform::SqlOpen::read_write)) << db.error();
  ASSERT_TRUE(db.exec("UPDATE disk SET complete = 0 WHERE disk_id = '" + disk + "'")) << db.error();
}

TEST(CompanionRecords, EveryWayOfFilingGivesTheRowsOfAWholeRead) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  std::map<char, std::string> disk;
  for (const char c : {'A', 'B', 'C'}) {
    disk[c] = dir.folder(std::string("disk") + c);
    put_file(disk[c], std::string("DSKID") + c + "01");
    // Names that repeat in each directory of a diskette and across diskettes.
    for (int i = 0; i < (c == 'A' ? 12 : 5); ++i) {
      put_file(disk[c], "F" + std::to_string(i) + ".TXT");
      put_file(disk[c], "SUB/F" + std::to_string(i) + ".TXT");
    }
  }
  struct Step {
    const char* what;
    std::vector<std::string> words;
    std::function<void()> before;
    std::string said = "";  // a line the run must say
  };
  const std::vector<Step> steps = {
      {"three new diskettes in one run", {"catalog", "--create", "--dir", cats, disk['A'], disk['B'], disk['C']}, {}},
      {"one removed", {"remove", "--dir", cats, "DSKIDB01"}, {}},
      // Filed on the records the two removals freed, the last freed first.
      {"filed anew, grown",
       {"catalog", "--known", "recatalog", "--dir", cats, disk['A']},
       [&] {
         put_file(disk['A'], "NEW1.TXT");
         put_file(disk['A'], "SUB/DEEP/NEW2.TXT");
       }},
      {"new files only",
       {"catalog", "--known", "new", "--dir", cats, disk['C']},
       [&] { put_file(disk['C'], "SUB/LATE.TXT"); }},
      // The second diskette of each run is read and written with the first one's writer open.
      {"another new, then an update, in one run",
       {"catalog", "--known", "update", "--dir", cats, disk['B'], disk['A']},
       [&] { fs::remove(disk['A'] + "/F3.TXT"); },
       "DSKIDA01 catalogued, 28 entries filed; comments: 0 kept, 0 dropped"},
      {"two incomplete ones again in one run",
       {"catalog", "--dir", cats, disk['A'], disk['C']},
       [&] {
         set_incomplete(cats, "DSKIDA01");
         set_incomplete(cats, "DSKIDC01");
       },
       "DSKIDC01 is in the catalog, but its last pass did not go over the whole medium: catalogued again"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.before) step.before();
    const CommandResult r = run_command(step.words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(step.said), std::string::npos) << r.err;
    EXPECT_EQ(stored_rows(cats), rows_from_whole_file(cats));
    const CommandResult check = run_command({"check", "--dir", cats});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_TRUE(check.out.starts_with("CATALOG: sound")) << check.out;
  }
  EXPECT_NE(stored_rows(cats).find("DSKIDA01 A:\\SUB\\DEEP NEW2.TXT "), std::string::npos);
}

// An entry of the diskette whose identifier is stored without its trailing blanks is no
// entry of it for a removal, but is one for its fingerprint: filed anew, the diskette's
// fingerprint holds it beside the entries filed, as a whole read finds it.
TEST(CompanionRecords, AnEntryTheRemovalLeavesIsInTheFingerprint) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), a = dir.folder("a");
  put_file(a, "DSKIDA01");
  put_file(a, "ONE.TXT");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, a}).exit_code, 0);
  {
    FolderProgram fp(cats);
    Program& p = *fp.program;
    ASSERT_TRUE(catalog::open_existing_catalog(p));
    catalog::CatalogEntry e;
    e.file_name = "ONE.TXT";
    e.disk_id = "DSKIDA01";  // no trailing blanks
    e.directory = "A:\\";
    e.comments = std::string(catalog::comments_capacity, ' ');
    e.size = 7;
    catalog::add_entry(p, e);
    ASSERT_TRUE(catalog::close_catalog(p));
  }
  const CommandResult r = run_command({"catalog", "--known", "recatalog", "--dir", cats, a});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(stored_rows(cats), rows_from_whole_file(cats));
}

// Option 2's passes, each directory committed as it is filed: two new diskettes stacked in A:,
// then the first one again, new files only and then anew.
TEST(CompanionRecords, Option2GivesTheRowsOfAWholeRead) {
  ProgramRunner r;
  const std::string a01 = marked_diskette(r, 'A', "DSKIDA01");
  const std::string b01 = marked_diskette(r, 'A', "DSKIDB01");
  for (const char* name : {"OLD1", "OLD2", "SUB/S1", "SUB/S2"}) put_file(a01, name);
  put_file(b01, "SUB/S1");
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"x1Y2{ENTER}{F12}2{ENTER}{F12}", {}},
      {"x2{ENTER}y{ENTER}n{ENTER}", [&] { put_file(a01, "SUB/NEW1"); }},
      {"x2{ENTER}Y{ENTER}r{ENTER}", [&] { fs::remove(a01 + "/OLD1"); }},
  };
  for (const auto& [keys, before] : steps) {
    SCOPED_TRACE(keys);
    if (before) before();
    r.keys(keys);
    ASSERT_TRUE(r.run().waiting());
    EXPECT_EQ(stored_rows(r.c_folder()), rows_from_whole_file(r.c_folder()));
    const CommandResult check = run_command({"check", "--dir", r.c_folder()});
    EXPECT_TRUE(check.out.starts_with("CATALOG: sound")) << check.out << check.err;
  }
  EXPECT_NE(stored_rows(r.c_folder()).find("DSKIDA01 A:\\SUB NEW1. "), std::string::npos) << stored_rows(r.c_folder());
}

}  // namespace
}  // namespace tallivo::testing
