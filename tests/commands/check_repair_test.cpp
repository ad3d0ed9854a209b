// check and repair: check passes the catalogs the subcommands and the menus make, and finds each
// damage of the store's damage table and of the data file; repair brings each repairable one
// back to a catalog check passes, keeping every live entry, after a backup of the damaged files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "catalog/catalog_entry.h"
#include "commands/commands_fixture.h"
#include "platform/testing/fault_volume.h"
#include "scan/scan_fixture.h"
#include "store/field_codec.h"
#include "store/index_damage.h"

namespace tallivo::testing {
namespace {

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
    write_host_file(cats + "/CATALON.IXN", damage.file);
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
    write_host_file(cats + "/CATALOG.DAT", sound.data);
    write_host_file(cats + "/CATALON.IXN", sound.names);
    write_host_file(cats + "/CATALOV.IXN", sound.volumes);
    std::vector<std::uint8_t> bytes = sound.data;
    c.damage(bytes);
    write_host_file(cats + "/CATALOG.DAT", bytes);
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
  write_host_file(cats + "/CATALOG.DAT", std::vector<std::uint8_t>(50, 0xEE));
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

// The folder's entries that are not the catalog's three files, by name.
std::set<std::string> others_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // The companion store beside the three files is the catalog's own too.
    if (name != "CATALOG.DAT" && name != "CATALOV.IXN" && name != "CATALON.IXN" && name != "CATALOG.TDB")
      names.insert(name);
  }
  return names;
}

// The path of "backup: PATH", the first line of repair's output that begins so.
std::string backup_path(const std::string& out) {
  const std::size_t at = out.find("backup: ");
  if (at == std::string::npos) return {};
  return out.substr(at + 8, out.find('\n', at) - at - 8);
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A stop as kill -9 makes it: thrown from the medium before a change, caught only by the test.
struct Killed {};

// Damage of each kind repair mends at once: an index page used twice, a free count that
// disagrees, and a data file cut inside its last record (so the data file is made anew from
// its whole records).
TEST_F(CheckRepair, RepairStoppedOrFailingAtEveryChangeLeavesTheCatalogAsItWasOrRepaired) {
  Damage index = damaged_files().at(3);
  ASSERT_EQ(std::string(index.what), "a page that is its own child");
  store::put_int16(index.file, 6, static_cast<std::int16_t>(index.file.size() / k_record));
  std::vector<std::uint8_t> data = sound.data;
  store::put_int16(data, 2, 5);
  data.resize(data.size() - 40);
  const auto damage = [&] {
    for (const std::string& other : others_in(cats)) std::filesystem::remove_all(cats + "/" + other);
    write_host_file(cats + "/CATALOG.DAT", data);
    write_host_file(cats + "/CATALON.IXN", index.file);
    write_host_file(cats + "/CATALOV.IXN", sound.volumes);
  };
  damage();
  const CatalogFiles damaged = catalog_files(cats);
  std::vector<std::string> kept = live_names(cats);
  ASSERT_EQ(kept.size() + 1, entries.size()) << "the cut record is no entry";

  for (const bool sync : {false, true}) {
    std::vector<std::string> words = {"repair", "--dir", cats};
    if (sync) words.push_back("--sync");
    // The run without faults: the repaired files, and how many changes the medium receives.
    damage();
    auto counted = std::make_shared<platform::FaultPlan>();
    const auto wrap_with = [](std::shared_ptr<platform::FaultPlan> plan) -> commands::FolderWrap {
      return [plan](std::unique_ptr<platform::Volume> folder) {
        return platform::make_fault_volume(std::move(folder), plan);
      };
    };
    const CommandResult clean = run_command(words, wrap_with(counted));
    ASSERT_EQ(clean.exit_code, 0) << clean.out << clean.err;
    const CatalogFiles repaired = catalog_files(cats);
    ASSERT_EQ(live_names(cats), kept);
    const int changes = counted->changes();
    ASSERT_GT(changes, 10);

    enum class Fault { kill, full_disk, io_error_once, io_error_on };
    int as_before = 0, as_repaired = 0;
    for (Fault fault : {Fault::kill, Fault::full_disk, Fault::io_error_once, Fault::io_error_on}) {
      for (int n = 1; n <= changes; ++n) {
        SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)) + " at change " + std::to_string(n) +
                     (sync ? " with --sync" : ""));
        damage();
        auto plan = std::make_shared<platform::FaultPlan>();
        plan->set_change_hook([&, plan = plan.get()](int change, platform::FaultOp) {
          if (change != n) return;
          if (fault == Fault::kill) throw Killed{};
          if (fault == Fault::full_disk) plan->set_space(0);
          if (fault == Fault::io_error_once || fault == Fault::io_error_on) {
            const bool on = fault == Fault::io_error_on;
            for (platform::FaultOp op :
                 {platform::FaultOp::write, platform::FaultOp::remove, platform::FaultOp::create})
              plan->fail_at(op, plan->calls(op) + 1, platform::dos_general_failure, on);
          }
        });
        CommandResult r;
        bool killed = false;
        try {
          r = run_command(words, wrap_with(plan));
        } catch (const Killed&) {
          killed = true;
        }
        // A backup that was not finished is gone, or the message says what is left of it.
        const std::set<std::string> left = others_in(cats);
        if (!killed && backup_path(r.out).empty() && !left.empty()) {
          ASSERT_EQ(left, std::set<std::string>{"CATALOG.001"});
          const std::size_t at = r.err.find(cats + "/CATALOG.001 is left");
          ASSERT_NE(at, std::string::npos) << r.err;
          const std::string said = r.err.substr(at);
          std::size_t held = 0;
          for (const auto& e : std::filesystem::directory_iterator(cats + "/CATALOG.001")) {
            EXPECT_NE(said.find(e.path().filename().string()), std::string::npos) << r.err;
            ++held;
          }
          EXPECT_EQ(said.find(held == 0 ? " is left empty" : " is left holding "), cats.size() + 12) << r.err;
        }
        // The next command settles whatever journal was left; the catalog is then the damaged
        // one or the repaired one, nothing in between.
        const CommandResult next = run_command({"check", "--dir", cats});
        const CatalogFiles now = catalog_files(cats);
        EXPECT_FALSE(std::filesystem::exists(cats + "/CATALOG.JNL"));
        if (now == repaired) {
          ++as_repaired;
          EXPECT_EQ(next.exit_code, 0) << next.out;
        } else {
          ++as_before;
          EXPECT_TRUE(now == damaged) << "half a repair:\n" << next.out;
          EXPECT_NE(r.exit_code, 0) << r.out;
        }
      }
    }
    std::cout << "repair" << (sync ? " --sync" : "") << ": " << changes << " changes, 4 faults each: " << as_before
              << " left as before, " << as_repaired << " repaired\n";
    EXPECT_GT(as_repaired, 0);
  }
}

TEST_F(CheckRepair, ADataFileCutInsideARecordKeepsItsWholeRecords) {
  std::vector<std::uint8_t> data = sound.data;
  const std::size_t cut = 200 * catalog::slot_bytes + 40;  // record 200 loses all but 40 bytes
  data.resize(cut);
  write_host_file(cats + "/CATALOG.DAT", data);
  const std::vector<std::string> kept = live_names(cats);  // records 1 to 199
  ASSERT_EQ(kept.size(), 199u);
  const CommandResult check = run_command({"check", "--dir", cats});
  EXPECT_NE(check.out.find("CATALOG.DAT: 40 bytes past the last whole record"), std::string::npos) << check.out;
  const CommandResult repair = run_command({"repair", "--dir", cats});
  EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("CATALOG.DAT: cut after its last whole record: 40 bytes dropped\n"), std::string::npos)
      << repair.out;
  EXPECT_NE(repair.out.find("CATALOG: sound, 199 entries on 2 diskettes\n"), std::string::npos) << repair.out;
  const std::vector<std::uint8_t> now = read_host_file(cats + "/CATALOG.DAT");
  ASSERT_EQ(now.size(), 200 * catalog::slot_bytes);
  // The whole records are kept byte for byte; the header is the close's own.
  EXPECT_TRUE(std::equal(now.begin() + catalog::slot_bytes, now.end(), data.begin() + catalog::slot_bytes));
  EXPECT_EQ(live_names(cats), kept);
  EXPECT_TRUE(read_host_file(backup_path(repair.out) + "/CATALOG.DAT") == data);
  // Once repaired it stays so: no second backup.
  const CommandResult again = run_command({"repair", "--dir", cats});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_NE(again.out.find("nothing to repair"), std::string::npos) << again.out;
  EXPECT_EQ(others_in(cats), std::set<std::string>{"CATALOG.001"});
}

// Records of zeros, as a file extended without writing holds them: status 0, yet no entry.
TEST_F(CheckRepair, RecordsOfZerosAreNeverLiveEntries) {
  std::vector<std::uint8_t> data = sound.data;
  data.resize(data.size() + 20 * catalog::slot_bytes, 0);
  store::put_int16(data, 6, static_cast<std::int16_t>(data.size() / catalog::slot_bytes));
  write_host_file(cats + "/CATALOG.DAT", data);
  const CommandResult check = run_command({"check", "--dir", cats});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("CATALOG.DAT: record 303 is neither live nor on the free chain\n"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("CATALOG: damaged, 20 problems\n"), std::string::npos) << check.out;
  const CommandResult repair = run_command({"repair", "--dir", cats});
  EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("free chain rebuilt: 20 free records\n"
                            "indexes rebuilt: CATALON.IXN and CATALOV.IXN from 302 live entries\n"
                            "CATALOG: sound, 302 entries on 2 diskettes\n"),
            std::string::npos)
      << repair.out;
  EXPECT_EQ(live_names(cats), entries);
}

// A file longer than a full catalog file of its kind is damage: check says so without reading
// it whole (8 TB of a sparse file would not fit in memory), queries refuse it, repair keeps what
// a catalog can hold.
TEST_F(CheckRepair, AFileLongerThanAnyCatalogFileIsDamageAndNeverReadWhole) {
  constexpr std::int64_t k_huge = std::int64_t{1} << 43;
  const std::string names = cats + "/CATALON.IXN", data = cats + "/CATALOG.DAT";
  ASSERT_EQ(::truncate(names.c_str(), k_huge), 0);
  CommandResult check = run_command({"check", "--dir", cats});
  EXPECT_EQ(check.exit_code, 1) << check.err;
  EXPECT_NE(check.out.find("CATALON.IXN: 8796093022208 bytes, past the 55803904 of a full file (its header and "
                           "32767 records)\n"),
            std::string::npos)
      << check.out;
  CommandResult list = run_command({"list", "--dir", cats});
  EXPECT_EQ(list.exit_code, 1);
  EXPECT_EQ(list.err, "tallivo list: Record store I/O error 255\nFile CATALON.IXN Record 32768\nProgram aborted\n");
  write_host_file(names, sound.names);

  ASSERT_EQ(::truncate(data.c_str(), k_huge), 0);
  check = run_command({"check", "--dir", cats});
  EXPECT_EQ(check.exit_code, 1) << check.err;
  EXPECT_NE(check.out.find("CATALOG.DAT: 8796093022208 bytes, past the 3244032 of a full file"), std::string::npos)
      << check.out;
  list = run_command({"list", "--dir", cats});
  EXPECT_EQ(list.exit_code, 1);
  EXPECT_NE(list.err.find("CATALOG.DAT in " + cats + " is not a catalog's data file"), std::string::npos) << list.err;
  const CommandResult repair = run_command({"repair", "--dir", cats});
  EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("backup: CATALOG.DAT: 8796093022208 bytes; the backup holds its first 3244032, all a "
                            "catalog file of its kind can hold\n"
                            "CATALOG.DAT: cut to 3244032 bytes, the largest a catalog file of its kind can be\n"),
            std::string::npos)
      << repair.out;
  EXPECT_NE(repair.out.find("free chain rebuilt: 32465 free records\n"), std::string::npos) << repair.out;
  EXPECT_EQ(std::filesystem::file_size(data), 3244032u);
  EXPECT_EQ(std::filesystem::file_size(backup_path(repair.out) + "/CATALOG.DAT"), 3244032u);
  EXPECT_EQ(live_names(cats), entries);
  EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
}

// The backup: a new folder made for it alone (never one that is there, whatever it is), its
// owner's only, holding copies of the files the catalog itself opens with their own modes; the
// path printed absolute.
TEST_F(CheckRepair, TheBackupIsANewPrivateFolderOfTheCatalogsOwnFiles) {
  put_file(cats, "CATALOG.001/KEEP.ME", 3);  // a folder of that name
  put_file(cats, "CATALOG.002", 1);          // a file of that name
  const std::string secret = dir.path() + "/secret";
  put_file(dir.path(), "secret", 5);
  std::filesystem::create_symlink(secret, cats + "/CATALOG.003");  // a symlink of that name
  std::filesystem::create_symlink(secret, cats + "/catalog.dat");  // look-alikes of the data file
  std::filesystem::create_symlink(secret, cats + "/Catalog.dat");
  ASSERT_EQ(::chmod((cats + "/CATALOG.DAT").c_str(), 0640), 0);
  write_host_file(cats + "/CATALON.IXN", damaged_files().at(1).file);
  const CatalogFiles damaged = catalog_files(cats);
  const std::string relative = std::filesystem::relative(cats).string();
  const CommandResult repair = run_command({"repair", "--dir", relative});
  EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
  const std::string backup = backup_path(repair.out);
  EXPECT_EQ(backup, std::filesystem::path(cats).lexically_normal().string() + "/CATALOG.004");
  EXPECT_EQ(mode_of(backup), 0700u);
  EXPECT_EQ(mode_of(backup + "/CATALOG.DAT"), 0640u);
  EXPECT_EQ(mode_of(backup + "/CATALON.IXN"), mode_of(cats + "/CATALON.IXN"));
  EXPECT_TRUE(catalog_files(backup) == damaged);
  std::set<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(backup)) copies.insert(e.path().filename().string());
  EXPECT_EQ(copies, (std::set<std::string>{"CATALOG.DAT", "CATALON.IXN", "CATALOV.IXN"}));
  EXPECT_EQ(read_host_file(cats + "/CATALOG.001/KEEP.ME").size(), 3u);
  EXPECT_EQ(read_host_file(secret).size(), 5u);
  EXPECT_TRUE(std::filesystem::is_regular_file(cats + "/CATALOG.002"));
}

// A journal left by an operation that did not finish is settled before repair looks: the
// catalog it judges is the one every other command will see.
TEST_F(CheckRepair, RepairSettlesAJournalLeftBesideTheCatalogFirst) {
  // A catalogue run killed after its journal and one changed file: the files hold half of it.
  const std::string disk = dir.folder("DSKIDC03");
  put_file(disk, "DSKIDC03");
  put_file(disk, "NEW.TXT", 9);
  auto plan = std::make_shared<platform::FaultPlan>();
  int writes_behind_journal = 0;  // the journal's own first, then the files'
  plan->set_change_hook([&](int, platform::FaultOp op) {
    if (op == platform::FaultOp::write && std::filesystem::exists(cats + "/CATALOG.JNL") &&
        writes_behind_journal++ == 2)
      throw Killed{};
  });
  EXPECT_THROW(run_command({"catalog", "--dir", cats, disk},
                           [plan](std::unique_ptr<platform::Volume> folder) {
                             return platform::make_fault_volume(std::move(folder), plan);
                           }),
               Killed);
  ASSERT_TRUE(std::filesystem::exists(cats + "/CATALOG.JNL"));
  ASSERT_FALSE(catalog_files(cats) == sound);
  const CommandResult repair = run_command({"repair", "--dir", cats});
  EXPECT_EQ(repair.exit_code, 0) << repair.err;
  EXPECT_EQ(repair.out,
            "CATALOG.JNL: an operation left unfinished; it was rolled back before the check\n"
            "CATALOG: sound, 302 entries on 2 diskettes; nothing to repair\n");
  EXPECT_FALSE(std::filesystem::exists(cats + "/CATALOG.JNL"));
  EXPECT_TRUE(catalog_files(cats) == sound);
}

// Names and keys from the files reach the terminal mapped as `list` maps them: an escape
// sequence in a file name shows as its code page 437 characters, never as control bytes.
TEST_F(CheckRepair, ControlBytesInNamesAreShownAsCharacters) {
  std::vector<std::uint8_t> data = sound.data;
  const std::string name = "A\x1b]0;X\x07.TXT";
  data[catalog::slot_bytes + catalog::entry_file_name_at] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), data.begin() + catalog::slot_bytes + catalog::entry_file_name_at + 1);
  write_host_file(cats + "/CATALOG.DAT", data);
  const CommandResult check = run_command({"check", "--dir", cats});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(check.out.find('\x07'), std::string::npos);
  EXPECT_NE(check.out.find("the entry's file_name is \"A\u2190]0;X\u2022.TXT\""), std::string::npos) << check.out;
}

// The backup's host path as repair says it: a control byte or DEL in the catalog's folder name
// shows as "?", never raw.
TEST_F(CheckRepair, ControlBytesInTheBackupsPathAreShownAsQuestionMarks) {
  const std::string odd = dir.path() + "/cats\x7f\x1b";
  std::filesystem::rename(cats, odd);
  write_host_file(odd + "/CATALON.IXN", damaged_files().at(1).file);
  const CommandResult repair = run_command({"repair", "--dir", odd});
  EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("backup: " + dir.path() +
                            "/cats?"
                            "?/CATALOG.001"),
            std::string::npos)
      << repair.out;
  EXPECT_EQ(repair.out.find('\x7f'), std::string::npos);
  EXPECT_EQ(repair.out.find('\x1b'), std::string::npos);
}

// A damaged index met by a query: the record store's own words on standard error, exit 1.
TEST_F(CheckRepair, AQueryOnADamagedCatalogGivesTheStoresReport) {
  write_host_file(cats + "/CATALON.IXN", damaged_files().at(1).file);
  const CommandResult r = run_command({"list", "--dir", cats});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tallivo list: Record store I/O error 255\nFile CATALON.IXN Record 1\nProgram aborted\n");
}

// check --format json: one object, the problems as the text shows them.
TEST(CheckJson, OneObjectWithTheProblemsAsTextShowsThem) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  put_file(disk, "DSKIDA01");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
  const CommandResult sound = run_command({"check", "--dir", cats, "--format", "json"});
  EXPECT_EQ(sound.exit_code, 0);
  EXPECT_EQ(sound.out,
            "{\n  \"catalog\": \"CATALOG\",\n  \"sound\": true,\n  \"entries\": 1,\n  \"disks\": 1,\n"
            "  \"problem_count\": 0,\n  \"problems\": []\n}\n");
  std::filesystem::resize_file(cats + "/CATALON.IXN", 10);
  const CommandResult damaged = run_command({"check", "--dir", cats, "--format", "json"});
  EXPECT_EQ(damaged.exit_code, 1);
  const nlohmann::json parsed = nlohmann::json::parse(damaged.out);
  EXPECT_EQ(parsed["sound"], false);
  EXPECT_GT(parsed["problem_count"].get<int>(), 0);
  EXPECT_FALSE(parsed["problems"].empty());
  EXPECT_EQ(run_command({"check", "--dir", cats, "--format", "csv"}).exit_code, 2);
}

}  // namespace
}  // namespace tallivo::testing
