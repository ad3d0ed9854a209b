// Cataloguing a generated diskette of 20 000 files in three levels (10 directories, 10 below
// each, 200 files in each of those) into an empty catalog with option 2's pass, against `find`
// walking the same tree as the floor: what reading the tree costs without filing anything.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "platform/host_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace tallivo;

constexpr int k_top = 10, k_middle = 10, k_files = 200;  // 20 000 files

// The diskette: a marker file, then TOPnn\MIDnn\Fnnnnn.DAT files of a few bytes each.
struct Tree {
  bench::BenchDir dir{"tree"};
  const fs::path& root = dir.path();
  Tree() {
    std::ofstream(root / "DSKIDB01");
    char name[32];
    for (int t = 0; t < k_top; ++t) {
      for (int m = 0; m < k_middle; ++m) {
        std::snprintf(name, sizeof name, "TOP%02d/MID%02d", t, m);
        const fs::path dir = root / name;
        fs::create_directories(dir);
        for (int f = 0; f < k_files; ++f) {
          std::snprintf(name, sizeof name, "F%05d.DAT", (t * k_middle + m) * k_files + f);
          std::ofstream(dir / name) << "x";
        }
      }
    }
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

// A started program with the catalog on C: and the tree in A:.
struct ScanRig : bench::BenchProgram {
  ScanRig() : BenchProgram(true, platform::make_host_directory_volume(tree().root.string())) {}
};

void BM_CatalogTree(benchmark::State& state) {
  ScanRig rig;
  std::int32_t filed = 0;
  for (auto _ : state) filed = rig.catalog_diskette();
  state.counters["entries"] = filed;
  state.counters["entries_per_s"] = benchmark::Counter(filed, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CatalogTree)->Unit(benchmark::kMillisecond);

void BM_FindWalk(benchmark::State& state) {
  const std::string command = "find '" + tree().root.string() + "' > /dev/null";
  for (auto _ : state) {
    if (!bench::run_shell(command)) state.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindWalk)->Unit(benchmark::kMillisecond);

}  // namespace
