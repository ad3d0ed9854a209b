// Cataloguing generated diskettes into an empty catalog with option 2's pass, against `find`
// walking the same tree as the floor: what reading the tree costs without filing anything. The
// deep tree holds 20 000 files in three levels (10 directories, 10 below each, 200 files in each
// of those); the wide one holds 20 000 files and 290 subdirectories of 10 files each in its root,
// so that every subdirectory walked lies in a directory of 20 000 entries. Both are catalogued
// without sync (--no-sync), the deep tree also with it (the default), and filed into SQLite by
// the same walk, one transaction per directory as the pass commits one directory at a time, with
// synchronous OFF and FULL.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "platform/volumes/host_directory.h"

namespace tallivo {

namespace {

namespace fs = std::filesystem;
using namespace tallivo;

// The diskette: the shared 20 000-file tree.
struct Tree : bench::Tree {
  Tree() : bench::Tree("tree") {}
  const fs::path& root = dir.path();
};

const Tree& tree() {
  static const Tree t;
  return t;
}

constexpr int k_wide_files = 20000, k_wide_folders = 290, k_folder_files = 10;

// The wide diskette: D000 to D289 (listed first: they sort before the marker and the files),
// each with ten files, then the marker file and F00000.DAT to F19999.DAT.
struct WideTree {
  bench::BenchDir dir{"wide"};
  const fs::path& root = dir.path();
  WideTree() {
    std::ofstream(root / "DSKIDB02");
    char name[32];
    for (int d = 0; d < k_wide_folders; ++d) {
      std::snprintf(name, sizeof name, "D%03d", d);
      fs::create_directory(root / name);
      for (int f = 0; f < k_folder_files; ++f) {
        std::snprintf(name, sizeof name, "D%03d/G%02d.DAT", d, f);
        std::ofstream(root / name) << "x";
      }
    }
    for (int f = 0; f < k_wide_files; ++f) {
      std::snprintf(name, sizeof name, "F%05d.DAT", f);
      std::ofstream(root / name) << "x";
    }
  }
};

const WideTree& wide_tree() {
  static const WideTree t;
  return t;
}

// A started program with the catalog on C: and the tree in A:.
struct ScanRig : bench::BenchProgram {
  explicit ScanRig(const fs::path& root) : BenchProgram(true, platform::make_host_directory_volume(root.string())) {}
};

void catalog_tree(benchmark::State& state, const fs::path& root, bool sync = false) {
  ScanRig rig(root);
  rig.program->store.sync_writes = sync;
  std::int32_t filed = 0;
  const std::uint64_t transfers_before = rig.machine->dos().file_transfers();
  for (auto _ : state) filed = rig.catalog_diskette();
  state.counters["entries"] = filed;
  state.counters["entries_per_s"] = benchmark::Counter(filed, benchmark::Counter::kIsIterationInvariantRate);
  // Reads and writes of every file, the diskette's listings' files included, per pass.
  state.counters["transfers"] = benchmark::Counter(
      static_cast<double>(rig.machine->dos().file_transfers() - transfers_before), benchmark::Counter::kAvgIterations);
}

// The deep tree's walk (root, then each level, breadth first) filed into SQLite's table of
// entries with its two indexes, one transaction per directory.
void BM_SqliteCatalogTree(benchmark::State& state) {
  for (auto _ : state) {
    bench::BenchDir dir{"sqlite-tree"};
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() / "catalog.db").string().c_str(), &db);
    const auto exec = [&](const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    exec(state.range(0) != 0 ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
    exec(
        "CREATE TABLE entries (id INTEGER PRIMARY KEY, status INTEGER, file_name TEXT, size INTEGER,"
        " disk_id TEXT, comments TEXT, directory TEXT, disk_free INTEGER)");
    exec("CREATE INDEX name_index ON entries (file_name, id)");
    exec("CREATE INDEX volume_index ON entries (disk_id, id)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO entries VALUES (NULL, 0, ?, ?, 'DSKIDB01', '', ?, 0)", -1, &insert, nullptr);
    std::vector<fs::path> level{tree().root};
    while (!level.empty()) {
      std::vector<fs::path> next;
      for (const fs::path& d : level) {
        exec("BEGIN");
        for (const fs::directory_entry& e : fs::directory_iterator(d)) {
          const std::string name = e.path().filename().string();
          sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int64(insert, 2, e.is_directory() ? 0 : static_cast<sqlite3_int64>(e.file_size()));
          const std::string where = d.string();
          sqlite3_bind_text(insert, 3, where.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_step(insert);
          sqlite3_reset(insert);
          if (e.is_directory()) next.push_back(e.path());
        }
        exec("COMMIT");
      }
      level = std::move(next);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_SqliteCatalogTree)->Arg(0)->Arg(1)->ArgNames({"sync"})->Unit(benchmark::kMillisecond);

void find_walk(benchmark::State& state, const fs::path& root) {
  for (auto _ : state) {
    if (!bench::run_program({"find", root.string()})) state.SkipWithError("find failed");
  }
}

void BM_CatalogTree(benchmark::State& state) { catalog_tree(state, tree().root, state.range(0) != 0); }
void BM_FindWalk(benchmark::State& state) { find_walk(state, tree().root); }
void BM_CatalogWideRoot(benchmark::State& state) { catalog_tree(state, wide_tree().root); }
void BM_FindWideRoot(benchmark::State& state) { find_walk(state, wide_tree().root); }
BENCHMARK(BM_CatalogTree)->Arg(0)->Arg(1)->ArgNames({"sync"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogWideRoot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWideRoot)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tallivo
