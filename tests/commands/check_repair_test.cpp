// check and repair: check passes the catalogs the subcommands and the menus make, and finds each
// damage of the store's damage table and of the data file; repair brings each repairable one
// back to a catalog check passes, keeping every live entry, after a backup of the damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalog/catalog_entry.h"
#include "commands/commands_fixture.h"
#include "scan/scan_fixture.h"
#include "store/field_codec.h"
#include "store/index_damage.h"

namespace tallivo::testing {
namespace {

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> live_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const catalog::CatalogEntry& e : live_entries(folder)) names.push_back(e.disk_id + e.directory + e.file_name);
  std::sort(names.begin(), names.end());
  return names;
}

// Two folder diskettes of 150 files each, so the name index has more than one page.
class CheckRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* marker : {"DSKIDA01", "DSKIDB02"}) {
      const std::string disk = dir.folder(marker);
      put_file(disk, marker);
      for (int i = 0; i < 150; ++i)
        put_file(disk, "F" + std::to_string(1000 + i) + ".TXT", static_cast<std::size_t>(i));
      ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
    }
    sound = catalog_files(cats);
    entries = live_names(cats);
  }

  // check says damaged with the problem; repair makes a backup of the damaged files and leaves
  // a sound catalog with every live entry.
  void expect_found_and_repaired(const std::string& problem, const std::vector<std::string>& kept) {
    const CatalogFiles damaged = catalog_files(cats);
    const CommandResult check = run_command({"check", "--dir", cats});
    EXPECT_EQ(check.exit_code, 1) << check.out;
    EXPECT_NE(check.out.find(problem), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("CATALOG: damaged, "), std::string::npos) << check.out;
    EXPECT_TRUE(catalog_files(cats) == damaged) << "check changed the files";
    const CommandResult repair = run_command({"repair", "--dir", cats});
    EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("CATALOG: sound, "), std::string::npos) << repair.out;
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
    EXPECT_EQ(live_names(cats), kept);
    const std::string backup = repair.out.substr(8, repair.out.find('\n') - 8);  // "backup: PATH"
    EXPECT_TRUE(catalog_files(backup) == damaged) << backup;
  }

  TempDir dir;
  std::string cats = dir.folder("cats");
  CatalogFiles sound;
  std::vector<std::string> entries;
};

TEST_F(CheckRepair, CheckPassesWhatTheSubcommandsAndTheMenusMake) {
  const CommandResult r = run_command({"check", "--dir", cats});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "CATALOG: sound, 302 entries on 2 diskettes\n");
  // A diskette catalogued anew and one with new files only leave sound catalogs too.
  put_file(dir.path() + "/DSKIDA01", "EXTRA.TXT", 4);
  for (const char* known : {"new", "recatalog", "update"}) {
    EXPECT_EQ(run_command({"catalog", "--dir", cats, "--known", known, dir.path() + "/DSKIDA01"}).exit_code, 0);
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0) << known;
  }
  // The menus' own catalog, fresh from option 1, and after option 2.
  ProgramRunner menus;
  put_file(menus.add_folder('A'), "DSKIDM01");
  menus.keys("x1Y");
  ASSERT_TRUE(menus.run().waiting());
  EXPECT_EQ(run_command({"check", "--dir", menus.c_folder()}).out, "CATALOG: sound, 0 entries on 0 diskettes\n");
  menus.keys("x2{ENTER}");
  ASSERT_TRUE(menus.run().waiting());
  EXPECT_EQ(run_command({"check", "--dir", menus.c_folder()}).out, "CATALOG: sound, 1 entries on 1 diskettes\n");
  const CommandResult nothing = run_command({"repair", "--dir", cats});
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_NE(nothing.out.find("nothing to repair"), std::string::npos);
}

TEST_F(CheckRepair, EachDamageOfTheIndexDamageTableIsFoundAndRepaired) {
  const std::map<std::string, std::string> found = {
      {"root outside the file", "CATALON.IXN: page 9: outside the file"},
      {"item count above 100", "CATALON.IXN: page 1: holds 101 items"},
      {"key length byte above the key length", "CATALON.IXN: page 1: item 2 key longer than the key length"},
      {"a page that is its own child", "CATALON.IXN: page 1: used twice"},
      {"a negative child page", "CATALON.IXN: page -4: outside the file"},
      {"a root without items", "CATALON.IXN: page 1: holds 0 items"},
      {"a free chain leading outside the file", "CATALON.IXN: free chain broken at record 40"},
      {"a fourth level", "CATALON.IXN: page 2: item 1 above its bound"},
  };
  for (Damage& damage : damaged_files()) {
    SCOPED_TRACE(damage.what);
    // Closed as a close leaves it, so the damage itself is what check must find.
    store::put_int16(damage.file, 6, static_cast<std::int16_t>(damage.file.size() / k_record));
    write_bytes(cats + "/CATALON.IXN", damage.file);
    expect_found_and_repaired(found.at(damage.what), entries);
  }
}

TEST_F(CheckRepair, DataFileDamageIsFoundAndRepaired) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* problem;
    int lost;  // live entries the damage itself took (their status no longer 0)
  };
  const auto status_at = [](std::vector<std::uint8_t>& b, int r, std::int16_t v) {
    store::put_int16(b, static_cast<std::size_t>(r) * catalog::slot_bytes, v);
  };
  const Case cases[] = {
      {"a free chain that loops",
       [&](auto& b) {
         status_at(b, 7, 7);
         store::put_int16(b, 0, 7);
         store::put_int16(b, 2, 1);
       },
       "CATALOG.DAT: the free chain comes back to record 7", 1},
      {"a live record on the free chain",
       [&](auto& b) {
         store::put_int16(b, 0, 3);
         store::put_int16(b, 2, 1);
       },
       "CATALOG.DAT: record 3 is live but on the free chain", 0},
      {"a free chain leading outside", [&](auto& b) { store::put_int16(b, 0, 900); },
       "CATALOG.DAT: the free chain leads to record 900, outside the file", 0},
      {"a freed record off the chain", [&](auto& b) { status_at(b, 12, -1); },
       "CATALOG.DAT: record 12 is neither live nor on the free chain", 1},
      {"a free count that disagrees", [&](auto& b) { store::put_int16(b, 2, 5); },
       "CATALOG.DAT: the free chain holds 0 records, the header says 5", 0},
      {"a header not written by a close", [&](auto& b) { store::put_int16(b, 6, 17); },
       "CATALOG.DAT: the header's slot count 17 is not the file's 303", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(cats + "/CATALOG.DAT", sound.data);
    write_bytes(cats + "/CATALON.IXN", sound.names);
    write_bytes(cats + "/CATALOV.IXN", sound.volumes);
    std::vector<std::uint8_t> bytes = sound.data;
    c.damage(bytes);
    write_bytes(cats + "/CATALOG.DAT", bytes);
    const std::vector<std::string> kept = live_names(cats);
    EXPECT_EQ(kept.size() + static_cast<std::size_t>(c.lost), entries.size());
    expect_found_and_repaired(c.problem, kept);
  }
}

TEST_F(CheckRepair, MissingIndexesAreFoundAndMadeAgain) {
  std::filesystem::remove(cats + "/CATALOV.IXN");
  const CommandResult check = run_command({"check", "--dir", cats});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("CATALOV.IXN: missing"), std::string::npos) << check.out;
  const CommandResult repair = run_command({"repair", "--dir", cats});
  EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
  EXPECT_EQ(live_names(cats), entries);
  EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
  // Rebuilt as the un-catalog rebuilds it: each diskette's key on its first entry, no sentinel.
  const IndexCheck volumes = check_index_file(catalog_files(cats).volumes, 12, false);
  EXPECT_EQ(volumes.keys, (std::vector<IndexKey>{{"DSKIDA01    ", 1}, {"DSKIDB02    ", 152}}));
}

TEST_F(CheckRepair, ADataFileThatIsNoCatalogIsRefusedWithNothingWritten) {
  write_bytes(cats + "/CATALOG.DAT", std::vector<std::uint8_t>(50, 0xEE));
  const CatalogFiles before = catalog_files(cats);
  const CommandResult check = run_command({"check", "--dir", cats});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("CATALOG.DAT: shorter than its header record (50 bytes)"), std::string::npos);
  const CommandResult repair = run_command({"repair", "--dir", cats});
  EXPECT_EQ(repair.exit_code, 1);
  EXPECT_NE(repair.err.find("cannot be read as a catalog; nothing written"), std::string::npos) << repair.err;
  EXPECT_TRUE(catalog_files(cats) == before);
  std::size_t folders = 0;
  for (const auto& e : std::filesystem::directory_iterator(cats)) folders += e.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 0u) << "no backup made";
  // No catalog at all: exit 2 for both, with how to make one.
  const CommandResult none = run_command({"check", "--dir", dir.folder("empty")});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_NE(none.err.find("tallivo catalog --create"), std::string::npos) << none.err;
}

// A damaged index met by a query: the record store's own words on standard error, exit 1.
TEST_F(CheckRepair, AQueryOnADamagedCatalogGivesTheStoresReport) {
  write_bytes(cats + "/CATALON.IXN", damaged_files().at(1).file);
  const CommandResult r = run_command({"list", "--dir", cats});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tallivo list: Record store I/O error 255\nFile CATALON.IXN Record 1\nProgram aborted\n");
}

}  // namespace
}  // namespace tallivo::testing
