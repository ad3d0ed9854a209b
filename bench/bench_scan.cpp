// Cataloguing generated diskettes into an empty catalog with option 2's pass, against `find`
// walking the same tree as the floor: what reading the tree costs without filing anything. The
// deep tree holds 20 000 files in three levels (10 directories, 10 below each, 200 files in each
// of those); the wide one holds 20 000 files and 290 subdirectories of 10 files each in its root,
// so that every subdirectory walked lies in a directory of 20 000 entries.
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

void catalog_tree(benchmark::State& state, const fs::path& root) {
  ScanRig rig(root);
  std::int32_t filed = 0;
  for (auto _ : state) filed = rig.catalog_diskette();
  state.counters["entries"] = filed;
  state.counters["entries_per_s"] = benchmark::Counter(filed, benchmark::Counter::kIsIterationInvariantRate);
}

void find_walk(benchmark::State& state, const fs::path& root) {
  const std::string command = "find '" + root.string() + "' > /dev/null";
  for (auto _ : state) {
    if (!bench::run_shell(command)) state.SkipWithError("find failed");
  }
}

void BM_CatalogTree(benchmark::State& state) { catalog_tree(state, tree().root); }
void BM_FindWalk(benchmark::State& state) { find_walk(state, tree().root); }
void BM_CatalogWideRoot(benchmark::State& state) { catalog_tree(state, wide_tree().root); }
void BM_FindWideRoot(benchmark::State& state) { find_walk(state, wide_tree().root); }
BENCHMARK(BM_CatalogTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogWideRoot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWideRoot)->Unit(benchmark::kMillisecond);

}  // namespace
