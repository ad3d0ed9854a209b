// Identifying and cataloguing whole FAT images with option 2's pass (into a new, empty catalog
// on a folder drive each time), against `mdir -/` listing the same images recursively as the
// floor: a full 1.44 MB floppy, a 64 MB FAT32 image of 3000 files, and a 128 MB FAT32 image whose
// root holds 20 000 files and 290 subdirectories of 10 files each (every subdirectory walked lies
// in a directory of 20 000 entries). Every file of the first two lies within the three levels a
// pass walks, so both sides see the same entries; of the wide root a pass lists the first 298.
// The images are built once with mkfs.fat, mlabel and mcopy in a temporary directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bench_support.h"
#include "platform/media.h"
#include "scan/disk_identity.h"
#include "scan/drive_steps.h"

namespace {

namespace fs = std::filesystem;
using namespace tallivo;
using bench::run_shell;

const std::string k_mtools = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null ";

// A diskette's shape: top directories, each with files and a SUB\DEEP chain holding as many.
struct Shape {
  const char* name;
  const char* mkfs_options;
  int kib;
  int tops, files_per_dir;
  std::size_t file_bytes;
};

constexpr Shape k_floppy{"floppy.img", "", 1440, 8, 10, 5600};            // 240 files, ~1.34 MB
constexpr Shape k_fat32{"fat32.img", "-F 32", 65536, 20, 50, 1024};       // 3000 files

class ImageSet {
 public:
  ImageSet() {
    if (dir_.path().empty()) return;
    floppy_ = make(k_floppy);
    fat32_ = make(k_fat32);
    wide_ = make_wide();
  }
  const std::string& floppy() const { return floppy_; }
  const std::string& fat32() const { return fat32_; }
  const std::string& wide() const { return wide_; }
  fs::path folder(const std::string& name) const { return dir_.path() / name; }

 private:
  std::string make(const Shape& s) const {
    const fs::path tree = folder(std::string(s.name) + ".files");
    const std::string data(s.file_bytes, 'c');
    for (int t = 0; t < s.tops; ++t) {
      const fs::path top = tree / ("T" + std::to_string(t));
      for (const fs::path& dir : {top, top / "SUB", top / "SUB" / "DEEP"}) {
        fs::create_directories(dir);
        for (int f = 0; f < s.files_per_dir; ++f) std::ofstream(dir / ("F" + std::to_string(f) + ".BIN")) << data;
      }
    }
    const std::string image = folder(s.name).string();
    const bool made =
        run_shell("mkfs.fat -C " + std::string(s.mkfs_options) + " '" + image + "' " + std::to_string(s.kib) +
                  " >/dev/null") &&
        run_shell(k_mtools + "mlabel -i '" + image + "' ::BENCH") &&
        run_shell("cd '" + tree.string() + "' && " + k_mtools + "mcopy -s -i '" + image + "' ./* ::/");
    if (!made) std::fprintf(stderr, "could not build %s\n", image.c_str());
    return image;
  }

  // D000 to D289 come first in the root, each with ten empty files, then F00000 to F19999.
  std::string make_wide() const {
    const fs::path tree = folder("wide.files");
    char name[32];
    for (int d = 0; d < 290; ++d) {
      std::snprintf(name, sizeof name, "D%03d", d);
      fs::create_directories(tree / name);
      for (int f = 0; f < 10; ++f) std::ofstream(tree / name / ("G" + std::to_string(f) + ".BIN"));
    }
    for (int f = 0; f < 20000; ++f) {
      std::snprintf(name, sizeof name, "F%05d.BIN", f);
      std::ofstream(tree / name);
    }
    const std::string image = folder("wide.img").string();
    const bool made = run_shell("mkfs.fat -C -F 32 '" + image + "' 131072 >/dev/null") &&
                      run_shell(k_mtools + "mlabel -i '" + image + "' ::WIDE") &&
                      run_shell("cd '" + tree.string() + "' && " + k_mtools + "mcopy -s -i '" + image + "' ./D* ::/") &&
                      run_shell("cd '" + tree.string() + "' && " + k_mtools + "mcopy -i '" + image + "' ./F* ::/");
    if (!made) std::fprintf(stderr, "could not build %s\n", image.c_str());
    return image;
  }

  bench::BenchDir dir_{"images"};
  std::string floppy_, fat32_, wide_;
};

const ImageSet& image_set() {
  static const ImageSet set;
  return set;
}

// A started program: the image in A:, the catalog on C: (a folder of its own).
class Rig {
 public:
  explicit Rig(const std::string& image) {
    platform::Medium medium;
    if (platform::open_medium(image, medium, error_)) rig_.emplace(true, std::move(medium.volume), true);
  }
  const std::string& error() const { return error_; }
  Program& program() { return *rig_->program; }
  std::int32_t catalog_diskette() { return rig_->catalog_diskette(); }

 private:
  std::string error_;
  std::optional<bench::BenchProgram> rig_;
};

void identify(benchmark::State& state, const std::string& image) {
  Rig rig(image);
  if (!rig.error().empty()) return state.SkipWithError(rig.error().c_str());
  for (auto _ : state) {
    scan::change_to(rig.program(), "A:\\");
    benchmark::DoNotOptimize(scan::identify_disk(rig.program()));
  }
}

void catalog_image(benchmark::State& state, const std::string& image) {
  Rig rig(image);
  if (!rig.error().empty()) return state.SkipWithError(rig.error().c_str());
  std::int32_t filed = 0;
  for (auto _ : state) filed = rig.catalog_diskette();
  state.counters["entries"] = filed;
}

void mdir_recursive(benchmark::State& state, const std::string& image) {
  const std::string command = k_mtools + "mdir -/ -i '" + image + "' ::/ >/dev/null 2>&1";
  for (auto _ : state) {
    if (!run_shell(command)) return state.SkipWithError("mdir failed");
  }
}

void BM_Identify_Floppy(benchmark::State& s) { identify(s, image_set().floppy()); }
void BM_Catalog_Floppy(benchmark::State& s) { catalog_image(s, image_set().floppy()); }
void BM_MdirRecursive_Floppy(benchmark::State& s) { mdir_recursive(s, image_set().floppy()); }
void BM_Identify_Fat32(benchmark::State& s) { identify(s, image_set().fat32()); }
void BM_Catalog_Fat32(benchmark::State& s) { catalog_image(s, image_set().fat32()); }
void BM_MdirRecursive_Fat32(benchmark::State& s) { mdir_recursive(s, image_set().fat32()); }

void BM_Catalog_WideRoot(benchmark::State& s) { catalog_image(s, image_set().wide()); }
void BM_MdirRecursive_WideRoot(benchmark::State& s) { mdir_recursive(s, image_set().wide()); }

BENCHMARK(BM_Identify_Floppy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Catalog_Floppy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MdirRecursive_Floppy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Identify_Fat32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Catalog_Fat32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MdirRecursive_Fat32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Catalog_WideRoot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MdirRecursive_WideRoot)->Unit(benchmark::kMillisecond);

}  // namespace
