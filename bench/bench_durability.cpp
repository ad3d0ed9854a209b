// What durability costs: three workloads run by TALLIVO as by default (every commit on the disk:
// the journal and its entry before the first change, the files before the journal goes, its
// deletion before the commit counts) and with --no-sync, beside SQLite doing the same work (a row
// per entry, a transaction committed where TALLIVO commits) with synchronous FULL, its default,
// and OFF, and EXTRA: FULL does not wait for its journal's deletion to reach the disk, EXTRA
// does, as TALLIVO's default does. The workloads: option 2's pass over the 20 000-file tree (a commit per directory);
// the catalog subcommand filing 109 folder diskettes of 300 entries into one new catalog (a commit
// per directory, three per diskette); and 32767 entries filed into a new catalog in one operation.
// Every file lies in the system's temporary directory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "catalog/catalog.h"
#include "commands/request.h"
#include "commands/run.h"
#include "platform/volumes/host_directory.h"

namespace tallivo {

namespace {

namespace fs = std::filesystem;
using namespace tallivo;

// --- SQLite ------------------------------------------------------------------------------------

// A new database in its own folder with the catalog's table and two indexes.
struct SqliteCatalog {
  bench::BenchDir dir{"durable-sqlite"};
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* known = nullptr;

  // synchronous: OFF, FULL or EXTRA.
  explicit SqliteCatalog(const std::string& synchronous) {
    sqlite3_open((dir.path() / "catalog.db").string().c_str(), &db);
    exec(("PRAGMA synchronous = " + synchronous).c_str());
    exec(
        "CREATE TABLE entries (id INTEGER PRIMARY KEY, status INTEGER, file_name TEXT, size INTEGER,"
        " disk_id TEXT, comments TEXT, directory TEXT, disk_free INTEGER)");
    exec("CREATE INDEX name_index ON entries (file_name, id)");
    exec("CREATE INDEX volume_index ON entries (disk_id, id)");
    sqlite3_prepare_v2(db, "INSERT INTO entries VALUES (NULL, 0, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT 1 FROM entries WHERE disk_id = ? LIMIT 1", -1, &known, nullptr);
  }
  ~SqliteCatalog() {
    sqlite3_finalize(insert);
    sqlite3_finalize(known);
    sqlite3_close(db);
  }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  void add(const std::string& name, std::int64_t size, const std::string& disk, const std::string& directory) {
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, size);
    sqlite3_bind_text(insert, 3, disk.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, "", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, directory.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 6, 0);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  bool has_disk(const std::string& disk) {
    sqlite3_bind_text(known, 1, disk.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(known) == SQLITE_ROW;
    sqlite3_reset(known);
    return found;
  }
  // The tree below root walked as the pass walks it (the root, then each level), a row per
  // entry: a transaction per directory, as the menus commit, or one for the whole diskette, as
  // the catalog subcommand commits.
  void file_tree(const fs::path& root, const std::string& disk, bool one_transaction = false) {
    if (one_transaction) exec("BEGIN");
    std::vector<fs::path> level{root};
    while (!level.empty()) {
      std::vector<fs::path> next;
      for (const fs::path& d : level) {
        if (!one_transaction) exec("BEGIN");
        for (const fs::directory_entry& e : fs::directory_iterator(d)) {
          const bool folder = e.is_directory();
          add(e.path().filename().string(), folder ? 0 : static_cast<std::int64_t>(e.file_size()), disk, d.string());
          if (folder) next.push_back(e.path());
        }
        if (!one_transaction) exec("COMMIT");
      }
      level = std::move(next);
    }
    if (one_transaction) exec("COMMIT");
  }
};

// --- The 20 000-file tree ----------------------------------------------------------------------

// The shared 20 000-file tree.
struct Tree : bench::Tree {
  Tree() : bench::Tree("durable-tree") {}
};

const Tree& tree() {
  static const Tree t;
  return t;
}

void BM_Tree(benchmark::State& state, bool sync) {
  bench::BenchProgram rig(true, platform::make_host_directory_volume(tree().dir.path().string()));
  rig.program->store.sync_writes = sync;
  std::int32_t filed = 0;
  for (auto _ : state) filed = rig.catalog_diskette();
  state.counters["entries"] = filed;
}
void BM_TreeSqlite(benchmark::State& state, const char* synchronous) {
  for (auto _ : state) {
    SqliteCatalog db(synchronous);
    db.file_tree(tree().dir.path(), "DSKIDB01");
  }
}
BENCHMARK_CAPTURE(BM_Tree, default, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Tree, no_sync, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TreeSqlite, full, "FULL")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TreeSqlite, extra, "EXTRA")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TreeSqlite, off, "OFF")->Unit(benchmark::kMillisecond)->Iterations(3);

// --- 109 diskettes -----------------------------------------------------------------------------

constexpr int k_diskettes = bench::diskette_count;

const bench::Diskettes& diskettes() {
  static const bench::Diskettes d{"durable-disks"};
  return d;
}

void BM_Diskettes(benchmark::State& state, bool sync) {
  bench::BenchDir cats{"durable-cats"};
  std::vector<std::string> words = {"--create", "--dir", cats.path().string()};
  if (!sync) words.push_back("--no-sync");
  words.insert(words.end(), diskettes().folders.begin(), diskettes().folders.end());
  double filed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* f : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"}) fs::remove(cats.path() / f);
    state.ResumeTiming();
    commands::Request request;
    std::string error, help;
    commands::parse_subcommand("catalog", words, request, error, help);
    std::ostringstream out, err;
    if (commands::run_subcommand(request, out, err) != 0) state.SkipWithError(err.str().c_str());
    filed = static_cast<double>(fs::file_size(cats.path() / "CATALOG.DAT") / catalog::slot_bytes - 1);
  }
  state.counters["entries"] = filed;
}
// The same diskettes into SQLite, a transaction a diskette, as `catalog` files each diskette as
// one operation.
void BM_DiskettesSqlite(benchmark::State& state, const char* synchronous) {
  for (auto _ : state) {
    SqliteCatalog db(synchronous);
    char disk[16];
    for (int d = 0; d < k_diskettes; ++d) {
      std::snprintf(disk, sizeof disk, "DSKID%03d", d);
      if (!db.has_disk(disk)) db.file_tree(diskettes().folders[static_cast<std::size_t>(d)], disk, true);
    }
  }
}
BENCHMARK_CAPTURE(BM_Diskettes, default, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Diskettes, no_sync, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_DiskettesSqlite, full, "FULL")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_DiskettesSqlite, extra, "EXTRA")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_DiskettesSqlite, off, "OFF")->Unit(benchmark::kMillisecond)->Iterations(2);

// --- 32767 entries in one operation ------------------------------------------------------------

constexpr int k_entries = 32767;

catalog::CatalogEntry entry_for(int i) {
  catalog::CatalogEntry e;
  char text[32];
  std::snprintf(text, sizeof text, "F%05d.TXT  ", i);
  e.file_name = text;
  e.size = i * 17;
  std::snprintf(text, sizeof text, "DISK%03d     ", i / 300);
  e.disk_id = text;
  e.directory = "A:\\SUB";
  return e;
}

void BM_Entries(benchmark::State& state, bool sync) {
  const std::vector<int> order = bench::entry_order(k_entries, true);
  for (auto _ : state) {
    bench::BenchProgram rig(false);
    rig.program->store.sync_writes = sync;
    bench::file_catalog(*rig.program, order, entry_for);
  }
  state.SetItemsProcessed(state.iterations() * k_entries);
}
void BM_EntriesSqlite(benchmark::State& state, const char* synchronous) {
  const std::vector<int> order = bench::entry_order(k_entries, true);
  for (auto _ : state) {
    SqliteCatalog db(synchronous);
    db.exec("BEGIN");
    for (int i : order) {
      const catalog::CatalogEntry e = entry_for(i);
      db.add(e.file_name, e.size, e.disk_id, e.directory);
    }
    db.exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * k_entries);
}
BENCHMARK_CAPTURE(BM_Entries, default, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Entries, no_sync, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_EntriesSqlite, full, "FULL")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_EntriesSqlite, extra, "EXTRA")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_EntriesSqlite, off, "OFF")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

}  // namespace tallivo
