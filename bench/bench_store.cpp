// The record store against SQLite on the catalog's workload: 32767 entries filed as the catalog
// files them (one data record, a key in the name index and one in the volume index), in
// ascending and in random name order; find_key at random; a full walk of the name index;
// deleting every key. SQLite runs the same workload on a table with two indexes, the filing in
// one transaction, in its default rollback-journal mode. The filing runs at both durabilities:
// without sync (--no-sync; SQLite's synchronous OFF) and with it (the store's default; SQLite's
// synchronous FULL); the other workloads run without. Both write to files in the same temporary
// directory. bench_durability.cpp sets the default against --no-sync on more workloads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "catalog/catalog.h"
#include "program.h"

namespace {

using namespace tallivo;

// This is also the largest std::int16_t, the type of the record numbers that find_key, next_key
// and delete_key work with.
constexpr int k_entries = 32767;
constexpr int k_lookups = 10000;

// Pads the name to the 12 characters of a file-name key: 42 gives "F00042.TXT  ". The zeros make
// text order equal number order, so filing by ascending i inserts ascending keys.
std::string name_of(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "F%05d.TXT  ", i);
  return text;
}

// The fixed shuffle seed gives the store and SQLite the same random sequence.
std::vector<int> order(bool random) { return bench::entry_order(k_entries, random); }

// Puts 300 entries on each disk name: 299 gives DISK000 and 300 gives DISK001. The last, DISK109,
// gets the remaining 67.
catalog::CatalogEntry entry_for(int i) {
  catalog::CatalogEntry e;
  e.file_name = name_of(i);
  e.size = i * 17;
  char disk[32];
  std::snprintf(disk, sizeof disk, "DISK%03d     ", i / 300);
  e.disk_id = disk;
  e.comments = "benchmark entry";
  e.directory = "A:\\SUB";
  e.disk_free = 100000;
  return e;
}

// A program over a folder drive C:, the catalog files there (no start-up: the store alone).
struct StoreRig : bench::BenchProgram {
  // The durability is set before file_all creates the catalog, so the whole filing runs under it.
  explicit StoreRig(bool sync = false) : BenchProgram(false) { program->store.sync_writes = sync; }
  // Leaves the catalog closed, so a benchmark that uses the name index must call open_catalog
  // first.
  void file_all(bool random) { bench::file_catalog(*program, order(random), entry_for); }
};

// Every iteration needs an empty catalog, so the rig is built and torn down inside the timed loop;
// its temporary folder and program are part of the measured time.
void BM_StoreFile(benchmark::State& state) {
  for (auto _ : state) {
    StoreRig rig(state.range(1) != 0);
    rig.file_all(state.range(0) != 0);
  }
  state.SetItemsProcessed(state.iterations() * k_entries);
}
BENCHMARK(BM_StoreFile)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"random", "sync"})->Unit(benchmark::kMillisecond);

void BM_StoreFindRandom(benchmark::State& state) {
  StoreRig rig;
  rig.file_all(true);
  catalog::open_catalog(*rig.program);
  // Seeded as in BM_SqliteFindRandom, so both look up the same keys in the same sequence. The
  // remainder keeps each number below k_entries, so every key sought was filed.
  std::mt19937 random(7);
  for (auto _ : state) {
    for (int i = 0; i < k_lookups; ++i) {
      std::string key = name_of(static_cast<int>(random() % k_entries));
      std::int16_t r = 0;
      benchmark::DoNotOptimize(store::find_key(rig.program->store, rig.program->catalog.name_index, r, key));
    }
  }
  catalog::close_catalog(*rig.program);
  state.SetItemsProcessed(state.iterations() * k_lookups);
}
BENCHMARK(BM_StoreFindRandom)->Unit(benchmark::kMillisecond);

void BM_StoreWalk(benchmark::State& state) {
  StoreRig rig;
  rig.file_all(true);
  catalog::open_catalog(*rig.program);
  for (auto _ : state) {
    // Each pass has to start again at the first key.
    store::reset_index(rig.program->catalog.name_index);
    std::int16_t r = 0;
    std::string key;
    int n = 0;
    while (store::next_key(rig.program->store, rig.program->catalog.name_index, r, key)) ++n;
    benchmark::DoNotOptimize(n);
  }
  catalog::close_catalog(*rig.program);
  state.SetItemsProcessed(state.iterations() * k_entries);
}
BENCHMARK(BM_StoreWalk)->Unit(benchmark::kMillisecond);

// Only building and filing are untimed. The clock covers the deletions, closing the catalog and
// the rig's destruction at the end of the iteration.
void BM_StoreDeleteAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    StoreRig rig;
    rig.file_all(true);
    catalog::open_catalog(*rig.program);
    state.ResumeTiming();
    // Same seed as file_all(true), so keys go in the order they were filed.
    for (int i : order(true)) {
      std::string key = name_of(i);
      std::int16_t r = static_cast<std::int16_t>(0);
      // The name index has duplicates: the record number picks the key; find it first.
      store::find_key(rig.program->store, rig.program->catalog.name_index, r, key);
      store::delete_key(rig.program->store, rig.program->catalog.name_index, r, key);
    }
    catalog::close_catalog(*rig.program);
  }
  state.SetItemsProcessed(state.iterations() * k_entries);
}
BENCHMARK(BM_StoreDeleteAll)->Unit(benchmark::kMillisecond);

// ---- SQLite ----------------------------------------------------------------------------------

struct SqliteRig {
  // Members are destroyed after the destructor's body, so the database is closed before its folder
  // is removed.
  bench::BenchDir dir{"sqlite"};
  sqlite3* db = nullptr;

  explicit SqliteRig(bool sync = true) {
    sqlite3_open((dir.path() / "catalog.db").string().c_str(), &db);
    // Must run outside a transaction, as SQLite does not change this setting inside one.
    exec(sync ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
    exec(
        "CREATE TABLE entries (id INTEGER PRIMARY KEY, status INTEGER, file_name TEXT, size INTEGER,"
        " disk_id TEXT, comments TEXT, directory TEXT, disk_free INTEGER)");
    // With id as second column, the index alone answers both the lookup of the lowest id for a
    // name and the ordered walk, without a sort.
    exec("CREATE INDEX name_index ON entries (file_name, id)");
    exec("CREATE INDEX volume_index ON entries (disk_id, id)");
  }
  // sqlite3_close refuses while a statement is unfinalized, so each caller finalizes what it
  // prepared before the rig goes.
  ~SqliteRig() { sqlite3_close(db); }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return s;
  }

  void file_all(bool random) {
    exec("BEGIN");
    // The NULL id lets SQLite number the rows from 1 in filing order, and the literal 0 is the
    // status. Parameters 1 to 6 are the remaining columns in table order.
    sqlite3_stmt* insert = prepare("INSERT INTO entries VALUES (NULL, 0, ?, ?, ?, ?, ?, ?)");
    for (int i : order(random)) {
      const catalog::CatalogEntry e = entry_for(i);
      // SQLite copies the text, because the statement keeps its bindings past a reset while e ends
      // with the iteration.
      sqlite3_bind_text(insert, 1, e.file_name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, e.size);
      sqlite3_bind_text(insert, 3, e.disk_id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, e.comments.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 5, e.directory.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 6, e.disk_free);
      sqlite3_step(insert);
      // A stepped statement must be reset before it can be bound again.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
  }
};

void BM_SqliteFile(benchmark::State& state) {
  for (auto _ : state) {
    SqliteRig rig(state.range(1) != 0);
    rig.file_all(state.range(0) != 0);
  }
  state.SetItemsProcessed(state.iterations() * k_entries);
}
BENCHMARK(BM_SqliteFile)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"random", "sync"})->Unit(benchmark::kMillisecond);

void BM_SqliteFindRandom(benchmark::State& state) {
  SqliteRig rig;
  rig.file_all(true);
  sqlite3_stmt* find = rig.prepare("SELECT id FROM entries WHERE file_name = ? ORDER BY id LIMIT 1");
  std::mt19937 random(7);
  for (auto _ : state) {
    // The lookups in one read transaction, as the store's run inside one open catalog.
    rig.exec("BEGIN");
    for (int i = 0; i < k_lookups; ++i) {
      const std::string key = name_of(static_cast<int>(random() % k_entries));
      sqlite3_bind_text(find, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      benchmark::DoNotOptimize(sqlite3_step(find));
      sqlite3_reset(find);
    }
    rig.exec("COMMIT");
  }
  sqlite3_finalize(find);
  state.SetItemsProcessed(state.iterations() * k_lookups);
}
BENCHMARK(BM_SqliteFindRandom)->Unit(benchmark::kMillisecond);

void BM_SqliteWalk(benchmark::State& state) {
  SqliteRig rig;
  rig.file_all(true);
  sqlite3_stmt* walk = rig.prepare("SELECT file_name, id FROM entries ORDER BY file_name, id");
  for (auto _ : state) {
    int n = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) ++n;
    // Rewinds the statement so that the next iteration walks from the first row.
    sqlite3_reset(walk);
    benchmark::DoNotOptimize(n);
  }
  sqlite3_finalize(walk);
  state.SetItemsProcessed(state.iterations() * k_entries);
}
BENCHMARK(BM_SqliteWalk)->Unit(benchmark::kMillisecond);

void BM_SqliteDeleteAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    SqliteRig rig;
    rig.file_all(true);
    // The same keys in the same order as BM_StoreDeleteAll: the entry of each name.
    sqlite3_stmt* remove = rig.prepare("DELETE FROM entries WHERE file_name = ?");
    state.ResumeTiming();
    rig.exec("BEGIN");
    for (int i : order(true)) {
      const std::string key = name_of(i);
      sqlite3_bind_text(remove, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(remove);
      sqlite3_reset(remove);
    }
    rig.exec("COMMIT");
    sqlite3_finalize(remove);
  }
  state.SetItemsProcessed(state.iterations() * k_entries);
}
BENCHMARK(BM_SqliteDeleteAll)->Unit(benchmark::kMillisecond);

}  // namespace
