// Cataloguing a generated diskette of 20 000 files in three levels (10 directories, 10 below
// each, 200 files in each of those) into an empty catalog with option 2's pass, against `find`
// walking the same tree as the floor: what reading the tree costs without filing anything.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "catalog/catalog.h"
#include "platform/headless_terminal.h"
#include "platform/host_directory.h"
#include "program.h"
#include "scan/catalog_disks.h"
#include "shell/start_up.h"

namespace {

namespace fs = std::filesystem;
using namespace tallivo;

constexpr int k_top = 10, k_middle = 10, k_files = 200;  // 20 000 files

fs::path fresh_directory(const char* what) {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("tallivo-bench-" + std::string(what) + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

// The diskette: a marker file, then TOPnn\MIDnn\Fnnnnn.DAT files of a few bytes each.
struct Tree {
  fs::path root = fresh_directory("tree");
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
  ~Tree() { fs::remove_all(root); }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

// A program with the catalog on C: and the tree in A:, past start-up.
struct ScanRig {
  fs::path catalogs = fresh_directory("cat");
  platform::HeadlessTerminal terminal;
  platform::Machine machine{terminal, std::make_unique<platform::MemoryPrinter>()};
  std::unique_ptr<Program> program;

  ScanRig() {
    machine.dos().add_medium(0, platform::make_host_directory_volume(tree().root.string()), false);
    machine.dos().add_medium(2, platform::make_host_directory_volume(catalogs.string()), false);
    machine.dos().set_start("C:\\");
    program = std::make_unique<Program>(machine);
    shell::start_up(*program);
  }
  ~ScanRig() { fs::remove_all(catalogs); }

  // One pass of option 2 into a new empty catalog; the number of entries filed.
  std::int32_t catalog_tree() {
    catalog::create_catalog(*program);
    program->shell.used_entries = 0;
    terminal.type("{ENTER}");
    try {
      scan::catalog_disks(*program);
    } catch (const platform::ProgramEnded& end) {
      std::fprintf(stderr, "the pass ended the program: %s\n", end.report.c_str());
      std::abort();
    }
    return program->settings.entry_count;
  }
};

void BM_CatalogTree(benchmark::State& state) {
  ScanRig rig;
  std::int32_t filed = 0;
  for (auto _ : state) filed = rig.catalog_tree();
  state.counters["entries"] = filed;
  state.counters["entries_per_s"] = benchmark::Counter(filed, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CatalogTree)->Unit(benchmark::kMillisecond);

void BM_FindWalk(benchmark::State& state) {
  const std::string command = "find '" + tree().root.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindWalk)->Unit(benchmark::kMillisecond);

}  // namespace
