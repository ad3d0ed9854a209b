// Each workload where cataloguing was seen to fall behind its floor, beside that floor, with the
// ratio of the two printed at the end (the median of the repetitions of each, ours over the
// reference) against the ratio aimed at:
// - option 2 with the catalog on the diskette's own drive (started in A:\) against the catalog
//   on C:, the diskette a root of 20 000 files and 290 folders;
// - option 2 with the catalog folder holding 5 000 other files (long names, then 8.3 names)
//   against an empty catalog folder, the diskette the 20 000-file tree;
// - option 2 over the 20 000-file tree and over the wide root against a C walk of the same tree
//   (readdir and one fstatat per entry: cwalk.c, run as a program of its own, no shell between),
//   and the listing of each alone, with no filing, against the same walk;
// - the catalog subcommand filing 109 diskettes into one new catalog against SQLite committing
//   once per directory (and once per diskette, a second reference);
// - re-cataloguing one diskette of 300 entries in that catalog against SQLite deleting that
//   diskette's rows and inserting them again in one transaction;
// - check of a catalog of 32767 entries against SQLite's integrity_check on the same rows.
// The tree, the wide root, the 109 diskettes and the re-catalog run again with the companion
// store refused, which tells the catalog's own work from the store's.
// Nothing is synced (--no-sync, SQLite's synchronous OFF): the figures are the work, not the
// disk's flushes. Every fixture is built before its timing starts, each catalog made anew with
// its companion store (making a catalog leaves the store empty).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "catalog/catalog.h"
#include "commands/request.h"
#include "commands/run.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/host_directory.h"
#include "scan/companion_rows.h"

namespace tallivo {

namespace {

namespace fs = std::filesystem;
using namespace tallivo;

constexpr int k_repetitions = 5;

// Every case: repeated, its median kept, in milliseconds.
void timed(benchmark::internal::Benchmark* b) {
  b->Repetitions(k_repetitions)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

// --- Diskettes ---------------------------------------------------------------------------------

struct DeepTree : bench::Tree {
  DeepTree() : bench::Tree("gaps-tree") {}
};
const DeepTree& deep_tree() {
  static const DeepTree t;
  return t;
}

// D000 to D289 (listed first), ten files in each, the marker DSKIDB02 and F00000.DAT to
// F19999.DAT, in a folder a program may write its catalog into.
struct WideTree {
  bench::BenchDir dir{"gaps-wide"};
  WideTree() {
    std::ofstream(dir.path() / "DSKIDB02");
    char name[32];
    for (int d = 0; d < 290; ++d) {
      std::snprintf(name, sizeof name, "D%03d", d);
      fs::create_directory(dir.path() / name);
      for (int f = 0; f < 10; ++f) {
        std::snprintf(name, sizeof name, "D%03d/G%02d.DAT", d, f);
        std::ofstream(dir.path() / name) << "x";
      }
    }
    for (int f = 0; f < 20000; ++f) {
      std::snprintf(name, sizeof name, "F%05d.DAT", f);
      std::ofstream(dir.path() / name) << "x";
    }
  }
};
const WideTree& wide_tree() {
  static const WideTree t;
  return t;
}

// --- Option 2 ------------------------------------------------------------------------------------

// A started program with the diskette in A: and the catalog on C: (the rig's own folder, first
// filled with count other files named by pattern), nothing synced.
struct PassRig : bench::BenchProgram {
  PassRig(const fs::path& root, int others = 0, const char* pattern = "junk_%d.txt")
      : BenchProgram(false, platform::make_host_directory_volume(root.string())) {
    char name[32];
    for (int i = 0; i < others; ++i) {
      std::snprintf(name, sizeof name, pattern, i);
      std::ofstream(catalogs.path() / name);
    }
    shell::start_up(*program);
    program->store.sync_writes = false;
  }
};

// Option 2's pass as the menus run it: under the catalog's writer lock, taken once the catalog
// is made and let go when the pass is over. False when the pass ended the program.
bool locked_pass(benchmark::State& state, Program& program) {
  catalog::lock_catalog(program, true);
  bool passed = true;
  try {
    scan::catalog_disks(program);
  } catch (const platform::ProgramEnded& end) {
    state.SkipWithError(end.report.c_str());
    passed = false;
  }
  catalog::unlock_catalog(program);
  return passed;
}

// The companion store refused (a symlink in its place, which it never follows): the pass's
// filing of the catalog's own three files alone, to tell the store's share of a figure.
void refuse_companion(const fs::path& folder) { fs::create_symlink(folder / "nowhere", folder / "CATALOG.TDB"); }

void option2(benchmark::State& state, const fs::path& root, int others = 0, const char* pattern = "junk_%d.txt",
             bool companion = true) {
  PassRig rig(root, others, pattern);
  if (!companion) refuse_companion(rig.catalogs.path());
  std::int32_t filed = 0;
  for (auto _ : state) {
    // A new catalog each time, its companion store too, as making a catalog leaves it empty.
    state.PauseTiming();
    if (companion)
      for (const char* f : {"CATALOG.TDB", "CATALOG.TDJ"}) fs::remove(rig.catalogs.path() / f);
    state.ResumeTiming();
    catalog::create_catalog(*rig.program);
    rig.program->settings.entry_count = 0;
    rig.terminal.type("{ENTER}");
    if (!locked_pass(state, *rig.program)) return;
    filed = rig.program->settings.entry_count;
  }
  state.counters["entries"] = filed;
}

// Option 2 started in A:\, the catalog in the diskette's own root: an ENTER at each of the two
// exchanges around every directory (the one medium is both disks). The catalog's files are
// removed before each pass, untimed.
void option2_on_diskette(benchmark::State& state) {
  const fs::path& root = wide_tree().dir.path();
  std::int32_t filed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* f : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN", "CATALOG.TDB", "CATALOG.TDJ"})
      fs::remove(root / f);
    auto memory = std::make_unique<platform::MemoryPrinter>();
    platform::HeadlessTerminal terminal;
    platform::Machine machine(terminal, std::move(memory));
    machine.dos().add_medium(platform::DriveNumber{0}, platform::make_host_directory_volume(root.string()), false);
    machine.dos().set_start("A:\\");
    Program program(machine);
    shell::start_up(program);
    program.store.sync_writes = false;
    catalog::create_catalog(program);
    program.settings.entry_count = 0;
    std::string keys;
    for (int i = 0; i < 2 * 300 + 20; ++i) keys += "{ENTER}";
    terminal.type(keys);
    state.ResumeTiming();
    if (!locked_pass(state, program)) return;
    filed = program.settings.entry_count;
  }
  state.counters["entries"] = filed;
}

void cwalk(benchmark::State& state, const fs::path& root) {
  for (auto _ : state) {
    if (!bench::run_program({TALLIVO_CWALK, root.string()})) return state.SkipWithError("cwalk failed");
  }
}

// The listing alone, as option 2's pass makes it and without filing anything: every directory of
// the tree searched for every entry through the folder's volume, its names held as the pass
// holds them. Beside the C walk, what the walk costs before the catalog is written.
std::int64_t list_tree(platform::Volume& volume, const platform::DosPath& dir, const std::string& template11) {
  std::vector<platform::DirEntry> entries;
  if (volume.list_found(dir, template11, scan::every_entry_mask, entries) != platform::dos_ok) return 0;
  std::int64_t count = 0;
  for (const platform::DirEntry& e : entries) {
    ++count;
    if ((e.attr & platform::attr_directory) == 0) continue;
    platform::DosPath sub = dir;
    sub.push_back(e.name);
    count += list_tree(volume, sub, template11);
  }
  return count;
}

void host_listing(benchmark::State& state, const fs::path& root) {
  const std::unique_ptr<platform::Volume> volume = platform::make_host_directory_volume(root.string());
  std::string template11;
  platform::make_search_template("*.*", template11);
  std::int64_t listed = 0;
  for (auto _ : state) {
    volume->hold_directory_names(true);
    listed = list_tree(*volume, {}, template11);
    volume->hold_directory_names(false);
  }
  state.counters["entries"] = static_cast<double>(listed);
}

void BM_Option2OnDisketteDrive(benchmark::State& s) { option2_on_diskette(s); }
void BM_Option2WideOnC(benchmark::State& s) { option2(s, wide_tree().dir.path()); }
void BM_Option2BesideLongNames(benchmark::State& s) { option2(s, deep_tree().dir.path(), 5000, "junk_%d.txt"); }
void BM_Option2BesideShortNames(benchmark::State& s) { option2(s, deep_tree().dir.path(), 5000, "JUNK%d.TXT"); }
void BM_Option2EmptyFolder(benchmark::State& s) { option2(s, deep_tree().dir.path()); }
void BM_Option2EmptyFolderSeedOnly(benchmark::State& s) { option2(s, deep_tree().dir.path(), 0, "", false); }
void BM_Option2WideOnCSeedOnly(benchmark::State& s) { option2(s, wide_tree().dir.path(), 0, "", false); }
void BM_CWalkDeepTree(benchmark::State& s) { cwalk(s, deep_tree().dir.path()); }
void BM_CWalkWideRoot(benchmark::State& s) { cwalk(s, wide_tree().dir.path()); }
void BM_HostListingDeepTree(benchmark::State& s) { host_listing(s, deep_tree().dir.path()); }
void BM_HostListingWideRoot(benchmark::State& s) { host_listing(s, wide_tree().dir.path()); }

// Each reference just before the case measured against it.
BENCHMARK(BM_CWalkDeepTree)->Iterations(5)->Apply(timed);
BENCHMARK(BM_Option2EmptyFolder)->Iterations(3)->Apply(timed);
BENCHMARK(BM_Option2BesideLongNames)->Iterations(1)->Apply(timed);
BENCHMARK(BM_Option2BesideShortNames)->Iterations(1)->Apply(timed);
BENCHMARK(BM_CWalkWideRoot)->Iterations(5)->Apply(timed);
BENCHMARK(BM_Option2WideOnC)->Iterations(3)->Apply(timed);
BENCHMARK(BM_Option2EmptyFolderSeedOnly)->Iterations(3)->Apply(timed);
BENCHMARK(BM_Option2WideOnCSeedOnly)->Iterations(3)->Apply(timed);
BENCHMARK(BM_HostListingDeepTree)->Iterations(5)->Apply(timed);
BENCHMARK(BM_HostListingWideRoot)->Iterations(5)->Apply(timed);
BENCHMARK(BM_Option2OnDisketteDrive)->Iterations(1)->Apply(timed);

// --- 109 diskettes into one catalog, and one of them again -------------------------------------

constexpr int k_diskettes = bench::diskette_count;

const bench::Diskettes& diskettes() {
  static const bench::Diskettes d{"gaps-disks"};
  return d;
}

bool catalog_command(std::vector<std::string> words, std::string& error) {
  commands::Request request;
  std::string help;
  commands::parse_subcommand("catalog", words, request, error, help);
  std::ostringstream out, err;
  const int status = commands::run_subcommand(request, out, err);
  error = err.str();
  return status == 0;
}

std::vector<std::string> all_diskettes(const fs::path& cats) {
  std::vector<std::string> words = {"--create", "--quiet", "--no-sync", "--dir", cats.string()};
  words.insert(words.end(), diskettes().folders.begin(), diskettes().folders.end());
  return words;
}

// A database of the catalog's rows with its two indexes; the diskettes filed as the pass walks
// them (the root, then each level), a transaction per directory or per diskette.
struct Sqlite {
  bench::BenchDir dir{"gaps-sqlite"};
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  Sqlite() {
    sqlite3_open((dir.path() / "catalog.db").string().c_str(), &db);
    exec("PRAGMA synchronous = OFF");
    exec(
        "CREATE TABLE entries (id INTEGER PRIMARY KEY, status INTEGER, file_name TEXT, size INTEGER,"
        " disk_id TEXT, comments TEXT, directory TEXT, disk_free INTEGER)");
    exec("CREATE INDEX name_index ON entries (file_name, id)");
    exec("CREATE INDEX volume_index ON entries (disk_id, id)");
    sqlite3_prepare_v2(db, "INSERT INTO entries VALUES (NULL, 0, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
  }
  ~Sqlite() {
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  void add(const std::string& name, std::int64_t size, const std::string& disk, const std::string& comments,
           const std::string& directory, int free) {
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, size);
    sqlite3_bind_text(insert, 3, disk.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, comments.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, directory.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 6, free);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  void file_tree(const fs::path& root, const std::string& disk, bool per_directory) {
    if (!per_directory) exec("BEGIN");
    std::vector<fs::path> level{root};
    while (!level.empty()) {
      std::vector<fs::path> next;
      for (const fs::path& d : level) {
        if (per_directory) exec("BEGIN");
        for (const fs::directory_entry& e : fs::directory_iterator(d)) {
          const bool folder = e.is_directory();
          add(e.path().filename().string(), folder ? 0 : static_cast<std::int64_t>(e.file_size()), disk, "", d.string(),
              0);
          if (folder) next.push_back(e.path());
        }
        if (per_directory) exec("COMMIT");
      }
      level = std::move(next);
    }
    if (!per_directory) exec("COMMIT");
  }
  void file_diskettes(bool per_directory) {
    char disk[16];
    for (int d = 0; d < k_diskettes; ++d) {
      std::snprintf(disk, sizeof disk, "DSKID%03d", d);
      file_tree(diskettes().folders[static_cast<std::size_t>(d)], disk, per_directory);
    }
  }
};

void diskettes109(benchmark::State& state, bool companion) {
  bench::BenchDir cats{"gaps-cats"};
  diskettes();
  if (!companion) refuse_companion(cats.path());
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* f : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"}) fs::remove(cats.path() / f);
    if (companion)
      for (const char* f : {"CATALOG.TDB", "CATALOG.TDJ"}) fs::remove(cats.path() / f);
    state.ResumeTiming();
    std::string error;
    if (!catalog_command(all_diskettes(cats.path()), error)) return state.SkipWithError(error.c_str());
  }
}
void BM_Diskettes109(benchmark::State& s) { diskettes109(s, true); }
void BM_Diskettes109SeedOnly(benchmark::State& s) { diskettes109(s, false); }
void sqlite_diskettes(benchmark::State& state, bool per_directory) {
  diskettes();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<Sqlite>();
    state.ResumeTiming();
    db->file_diskettes(per_directory);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}
void BM_SqliteDiskettesPerDirectory(benchmark::State& s) { sqlite_diskettes(s, true); }
void BM_SqliteDiskettesPerDiskette(benchmark::State& s) { sqlite_diskettes(s, false); }
BENCHMARK(BM_Diskettes109)->Iterations(1)->Apply(timed);
BENCHMARK(BM_Diskettes109SeedOnly)->Iterations(1)->Apply(timed);
BENCHMARK(BM_SqliteDiskettesPerDirectory)->Iterations(1)->Apply(timed);
BENCHMARK(BM_SqliteDiskettesPerDiskette)->Iterations(1)->Apply(timed);

constexpr int k_again = 54;  // the diskette catalogued again

// The 109 diskettes' catalog, made once for every repetition (and once with its companion store
// refused).
struct FullCatalog {
  explicit FullCatalog(bool companion) {
    if (!companion) refuse_companion(cats.path());
    made = catalog_command(all_diskettes(cats.path()), error);
  }
  bench::BenchDir cats{"gaps-recat"};
  std::string error;
  bool made = false;
};
const FullCatalog& full_catalog(bool companion) {
  static const FullCatalog with(true), without(false);
  return companion ? with : without;
}

void recatalog(benchmark::State& state, bool companion) {
  const FullCatalog& full = full_catalog(companion);
  if (!full.made) return state.SkipWithError(full.error.c_str());
  std::string error;
  const std::vector<std::string> words = {
      "--known", "recatalog", "--quiet", "--no-sync", "--dir", full.cats.path().string(), diskettes().folders[k_again]};
  for (auto _ : state) {
    if (!catalog_command(words, error)) return state.SkipWithError(error.c_str());
  }
}
void BM_Recatalog(benchmark::State& s) { recatalog(s, true); }
void BM_RecatalogSeedOnly(benchmark::State& s) { recatalog(s, false); }
void BM_SqliteRecatalog(benchmark::State& state) {
  Sqlite db;
  db.file_diskettes(false);
  char disk[16];
  std::snprintf(disk, sizeof disk, "DSKID%03d", k_again);
  sqlite3_stmt* remove = nullptr;
  sqlite3_prepare_v2(db.db, "DELETE FROM entries WHERE disk_id = ?", -1, &remove, nullptr);
  for (auto _ : state) {
    db.exec("BEGIN");
    sqlite3_bind_text(remove, 1, disk, -1, SQLITE_TRANSIENT);
    sqlite3_step(remove);
    sqlite3_reset(remove);
    db.exec("COMMIT");
    db.file_tree(diskettes().folders[k_again], disk, false);
  }
  sqlite3_finalize(remove);
}
BENCHMARK(BM_Recatalog)->Iterations(5)->Apply(timed);
BENCHMARK(BM_RecatalogSeedOnly)->Iterations(5)->Apply(timed);
BENCHMARK(BM_SqliteRecatalog)->Iterations(5)->Apply(timed);

// --- check of 32767 entries --------------------------------------------------------------------

constexpr int k_entries = 32767;

catalog::CatalogEntry entry_for(int i) {
  char text[40];
  catalog::CatalogEntry e;
  std::snprintf(text, sizeof text, "F%05d.%s", (i * 7919) % 25000, i % 3 == 0 ? "TXT" : "DAT");
  e.file_name = text;
  e.file_name.resize(12, ' ');
  e.size = (i % 25000) * 13 + 1;
  std::snprintf(text, sizeof text, "DISK%03d", i / 300);
  e.disk_id = text;
  e.disk_id.resize(12, ' ');
  e.comments = "benchmark entry";
  e.directory = "A:\\SUB\\DEEPER";
  e.disk_free = 100000 + i;
  return e;
}

void BM_Check32767(benchmark::State& state) {
  bench::BenchProgram rig(true);
  bench::file_catalog(*rig.program, bench::entry_order(k_entries, true), entry_for);
  commands::Request request;
  std::string error, help;
  commands::parse_subcommand("check", {"--dir", rig.catalogs.path().string()}, request, error, help);
  for (auto _ : state) {
    std::ostringstream out, err;
    if (commands::run_subcommand(request, out, err) != 0) return state.SkipWithError(err.str().c_str());
  }
}
void BM_SqliteIntegrityCheck32767(benchmark::State& state) {
  Sqlite db;
  db.exec("BEGIN");
  for (int i : bench::entry_order(k_entries, true)) {
    const catalog::CatalogEntry e = entry_for(i);
    db.add(e.file_name, e.size, e.disk_id, e.comments, e.directory, e.disk_free);
  }
  db.exec("COMMIT");
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(db.db, "PRAGMA integrity_check", -1, &check, nullptr);
  for (auto _ : state) {
    while (sqlite3_step(check) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(check, 0));
    sqlite3_reset(check);
  }
  sqlite3_finalize(check);
}
BENCHMARK(BM_Check32767)->Iterations(5)->Apply(timed);
BENCHMARK(BM_SqliteIntegrityCheck32767)->Iterations(5)->Apply(timed);

// --- The ratios ----------------------------------------------------------------------------------

struct Gap {
  const char* workload;
  const char* ours;
  const char* reference;
  double aim;  // the ratio aimed at, at most
};
const Gap k_gaps[] = {
    {"catalog on A:\\ vs on C: (wide root)", "BM_Option2OnDisketteDrive", "BM_Option2WideOnC", 1.5},
    {"catalog folder with 5 000 long names", "BM_Option2BesideLongNames", "BM_Option2EmptyFolder", 1.2},
    {"catalog folder with 5 000 8.3 names", "BM_Option2BesideShortNames", "BM_Option2EmptyFolder", 1.2},
    {"deep 20 000-file tree vs C walk", "BM_Option2EmptyFolder", "BM_CWalkDeepTree", 1.5},
    {"  companion store refused", "BM_Option2EmptyFolderSeedOnly", "BM_CWalkDeepTree", 1.5},
    {"  the listing alone", "BM_HostListingDeepTree", "BM_CWalkDeepTree", 1.5},
    {"wide root vs C walk", "BM_Option2WideOnC", "BM_CWalkWideRoot", 1.5},
    {"  companion store refused", "BM_Option2WideOnCSeedOnly", "BM_CWalkWideRoot", 1.5},
    {"  the listing alone", "BM_HostListingWideRoot", "BM_CWalkWideRoot", 1.5},
    {"109 diskettes vs SQLite per directory", "BM_Diskettes109", "BM_SqliteDiskettesPerDirectory", 1.0},
    {"  companion store refused", "BM_Diskettes109SeedOnly", "BM_SqliteDiskettesPerDirectory", 1.0},
    {"109 diskettes vs SQLite per diskette", "BM_Diskettes109", "BM_SqliteDiskettesPerDiskette", 1.0},
    {"re-catalog one diskette vs SQLite", "BM_Recatalog", "BM_SqliteRecatalog", 3.0},
    {"  companion store refused", "BM_RecatalogSeedOnly", "BM_SqliteRecatalog", 3.0},
    {"check of 32767 entries vs integrity_check", "BM_Check32767", "BM_SqliteIntegrityCheck32767", 1.0},
};

// The console's report, and the median of each case's repetitions (ms a pass) kept.
class Collecting : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // 0 when the case did not run.
  double median(const std::string& name) const {
    const auto found = medians_.find(name);
    return found == medians_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

}  // namespace tallivo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tallivo::Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-44s %12s %12s %8s %6s\n", "workload", "ours ms", "ref ms", "ratio", "aim");
  for (const tallivo::Gap& g : tallivo::k_gaps) {
    const double ours = reporter.median(g.ours), reference = reporter.median(g.reference);
    if (ours <= 0 || reference <= 0) continue;
    std::printf("%-44s %12.1f %12.1f %7.2fx %5.1fx\n", g.workload, ours, reference, ours / reference, g.aim);
  }
  benchmark::Shutdown();
  return 0;
}
