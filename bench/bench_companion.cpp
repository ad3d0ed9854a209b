// What the companion store beside the catalog costs: option 2's pass over the 20 000-file tree
// and the catalog subcommand filing 109 folder diskettes of 300 entries, each with the store
// (its rows written in one transaction per diskette after the catalog's commit) and without it
// (a symlink in its place, refused, so the pass files the catalog alone); the store's bytes per
// entry; and catalog --hash over the tree, every file read whole.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "catalog/catalog.h"
#include "commands/request.h"
#include "commands/run.h"
#include "platform/host/sqlite_db.h"
#include "platform/volumes/host_directory.h"

namespace tallivo {

namespace {

namespace fs = std::filesystem;
using namespace tallivo;

const bench::Tree& tree() {
  static const bench::Tree t("companion-tree");
  return t;
}

// Rows of the store in folder, and its bytes per row.
void count_store(benchmark::State& state, const fs::path& folder) {
  const fs::path store = folder / "CATALOG.TDB";
  if (!fs::is_regular_file(fs::symlink_status(store))) return;
  platform::SqlDatabase db;
  if (!db.open_host(store.string(), platform::SqlOpen::read_only)) return;
  platform::SqlStatement rows = db.prepare("SELECT count(*) FROM entry");
  if (!rows.valid() || rows.step() != platform::SqlStep::row) return;
  const auto n = static_cast<double>(rows.column_int64(0));
  state.counters["rows"] = n;
  if (n > 0) state.counters["bytes_per_row"] = static_cast<double>(fs::file_size(store)) / n;
}

void BM_TreeOption2(benchmark::State& state, bool companion) {
  bench::BenchProgram rig(true, platform::make_host_directory_volume(tree().dir.path().string()));
  if (!companion) fs::create_symlink(rig.catalogs.path() / "nowhere", rig.catalogs.path() / "CATALOG.TDB");
  std::int32_t filed = 0;
  for (auto _ : state) filed = rig.catalog_diskette();
  state.counters["entries"] = filed;
  count_store(state, rig.catalogs.path());
}
BENCHMARK_CAPTURE(BM_TreeOption2, with_companion, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TreeOption2, without_companion, false)->Unit(benchmark::kMillisecond)->Iterations(3);

// The tree by the catalog subcommand, whole, with and without --hash.
void BM_TreeCommand(benchmark::State& state, bool companion, bool hash) {
  bench::BenchDir cats{"companion-cats"};
  if (!companion) fs::create_symlink(cats.path() / "nowhere", cats.path() / "CATALOG.TDB");
  std::vector<std::string> words = {"--create", "--known", "recatalog", "--quiet", "--dir", cats.path().string()};
  if (hash) words.push_back("--hash");
  words.push_back(tree().dir.path().string());
  for (auto _ : state) {
    commands::Request request;
    std::string error, help;
    commands::parse_subcommand("catalog", words, request, error, help);
    std::ostringstream out, err;
    if (commands::run_subcommand(request, out, err) != 0) state.SkipWithError(err.str().c_str());
  }
  count_store(state, cats.path());
}
BENCHMARK_CAPTURE(BM_TreeCommand, with_companion, true, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TreeCommand, without_companion, false, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TreeCommand, with_hash, true, true)->Unit(benchmark::kMillisecond)->Iterations(3);

const bench::Diskettes& diskettes() {
  static const bench::Diskettes d{"companion-disks"};
  return d;
}

void BM_Diskettes(benchmark::State& state, bool companion) {
  bench::BenchDir cats{"companion-cats"};
  std::vector<std::string> words = {"--create", "--dir", cats.path().string()};
  words.insert(words.end(), diskettes().folders.begin(), diskettes().folders.end());
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* f : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN", "CATALOG.TDB"}) fs::remove(cats.path() / f);
    if (!companion) fs::create_symlink(cats.path() / "nowhere", cats.path() / "CATALOG.TDB");
    state.ResumeTiming();
    commands::Request request;
    std::string error, help;
    commands::parse_subcommand("catalog", words, request, error, help);
    std::ostringstream out, err;
    if (commands::run_subcommand(request, out, err) != 0) state.SkipWithError(err.str().c_str());
  }
  count_store(state, cats.path());
}
BENCHMARK_CAPTURE(BM_Diskettes, with_companion, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Diskettes, without_companion, false)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

}  // namespace tallivo
