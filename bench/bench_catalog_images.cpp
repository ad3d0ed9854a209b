// Identifying and cataloguing whole images with option 2's pass (into a new, empty catalog on a
// folder drive each time), against the field's own lister reading the same image as the floor:
// `mdir -/` for a full 1.44 MB floppy, a 64 MB FAT32 image of 3000 files, and a 128 MB FAT32
// image whose root holds 20 000 files and 290 subdirectories of 10 files each (every
// subdirectory walked lies in a directory of 20 000 entries); `isoinfo -l -R` for an ISO 9660 CD
// image of the same 3000 files as the FAT32 one; and a hostile CD image whose root holds 20 000
// files and 300 directories, each the top of a chain of four levels (300 directories on each
// level, every one of them reached through the wide root). Every file of the floppy, the FAT32 image and
// the CD lies within the three levels a pass walks, so both sides see the same entries; of the
// wide root a pass lists the first 298. The images are built once with mkfs.fat, mlabel and
// mcopy, and genisoimage, in a temporary directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/volumes/media.h"
#include "scan/disk_identity.h"
#include "scan/drive_steps.h"

namespace tallivo {

namespace {

namespace fs = std::filesystem;
using namespace tallivo;
using bench::run_shell;

const std::string k_mtools = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null ";
const std::vector<std::string> k_mtools_env = {"MTOOLS_SKIP_CHECK=1", "MTOOLSRC=/dev/null"};

// A diskette's shape: top directories, each with files and a SUB\DEEP chain holding as many.
struct Shape {
  const char* name;
  const char* mkfs_options;
  int kib;
  int tops, files_per_dir;
  std::size_t file_bytes;
};

constexpr Shape k_floppy{"floppy.img", "", 1440, 8, 10, 5600};       // 240 files, ~1.34 MB
constexpr Shape k_fat32{"fat32.img", "-F 32", 65536, 20, 50, 1024};  // 3000 files

constexpr Shape k_cd{"cd.iso", "", 0, 20, 50, 1024};  // 3000 files

class ImageSet {
 public:
  ImageSet() {
    if (dir_.path().empty()) return;
    floppy_ = make(k_floppy);
    fat32_ = make(k_fat32);
    wide_ = make_wide();
    cd_ = make_disc(k_cd);
    hostile_ = make_hostile_disc();
  }
  const std::string& floppy() const { return floppy_; }
  const std::string& fat32() const { return fat32_; }
  const std::string& wide() const { return wide_; }
  const std::string& cd() const { return cd_; }
  const std::string& hostile() const { return hostile_; }
  fs::path folder(const std::string& name) const { return dir_.path() / name; }

 private:
  fs::path make_tree(const Shape& s) const {
    const fs::path tree = folder(std::string(s.name) + ".files");
    const std::string data(s.file_bytes, 'c');
    for (int t = 0; t < s.tops; ++t) {
      const fs::path top = tree / ("T" + std::to_string(t));
      for (const fs::path& dir : {top, top / "SUB", top / "SUB" / "DEEP"}) {
        fs::create_directories(dir);
        for (int f = 0; f < s.files_per_dir; ++f) std::ofstream(dir / ("F" + std::to_string(f) + ".BIN")) << data;
      }
    }
    return tree;
  }

  std::string make(const Shape& s) const {
    const fs::path tree = make_tree(s);
    const std::string image = folder(s.name).string();
    const bool made = run_shell("mkfs.fat -C " + std::string(s.mkfs_options) + " '" + image + "' " +
                                std::to_string(s.kib) + " >/dev/null") &&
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

  // With Rock Ridge records, which the reference reads and the drive passes over.
  std::string make_disc(const Shape& s) const {
    const fs::path tree = make_tree(s);
    const std::string image = folder(s.name).string();
    if (!run_shell("genisoimage -quiet -R -V BENCH -o '" + image + "' '" + tree.string() + "'"))
      std::fprintf(stderr, "could not build %s\n", image.c_str());
    return image;
  }

  std::string make_hostile_disc() const {
    const fs::path tree = folder("hostile.files");
    char name[32];
    for (int d = 0; d < 300; ++d) {
      std::snprintf(name, sizeof name, "D%03d", d);
      fs::create_directories(tree / name / "L2" / "L3" / "L4");
      std::ofstream(tree / name / "L2" / "L3" / "L4" / "F.BIN");
    }
    for (int f = 0; f < 20000; ++f) {
      std::snprintf(name, sizeof name, "F%05d.BIN", f);
      std::ofstream(tree / name);
    }
    const std::string image = folder("hostile.iso").string();
    if (!run_shell("genisoimage -quiet -V HOSTILE -o '" + image + "' '" + tree.string() + "'"))
      std::fprintf(stderr, "could not build %s\n", image.c_str());
    return image;
  }

  bench::BenchDir dir_{"images"};
  std::string floppy_, fat32_, wide_, cd_, hostile_;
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
  for (auto _ : state) {
    if (!bench::run_program({"mdir", "-/", "-i", image, "::/"}, k_mtools_env)) {
      return state.SkipWithError("mdir failed");
    }
  }
}

// The drive's part of a pass alone: every directory of the three levels listed through the
// volume, as the pass's find first / find next lists them, nothing filed.
void walk_volume(benchmark::State& state, const std::string& image) {
  platform::Medium medium;
  std::string error;
  if (!platform::open_medium(image, medium, error)) return state.SkipWithError(error.c_str());
  std::int64_t listed = 0;
  for (auto _ : state) {
    listed = 0;
    std::vector<platform::DosPath> level = {{}};
    for (int depth = 0; depth <= 3 && !level.empty(); ++depth) {
      std::vector<platform::DosPath> next;
      for (const platform::DosPath& dir : level) {
        std::vector<platform::DirEntry> entries;
        if (medium.volume->list(dir, entries) != platform::dos_ok) return state.SkipWithError("list failed");
        for (const platform::DirEntry& e : entries) {
          if (e.name == "." || e.name == ".." || (e.attr & platform::attr_volume_label)) continue;
          ++listed;
          if (e.attr == platform::attr_directory) {
            next.push_back(dir);
            next.back().push_back(e.name);
          }
        }
      }
      level = std::move(next);
    }
  }
  state.counters["entries"] = static_cast<double>(listed);
}

void isoinfo_listing(benchmark::State& state, const std::string& image) {
  for (auto _ : state) {
    if (!bench::run_program({"isoinfo", "-l", "-R", "-i", image})) return state.SkipWithError("isoinfo failed");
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
void BM_Identify_Cd(benchmark::State& s) { identify(s, image_set().cd()); }
void BM_Catalog_Cd(benchmark::State& s) { catalog_image(s, image_set().cd()); }
void BM_Walk_Cd(benchmark::State& s) { walk_volume(s, image_set().cd()); }
void BM_IsoinfoListing_Cd(benchmark::State& s) { isoinfo_listing(s, image_set().cd()); }
void BM_Catalog_HostileCd(benchmark::State& s) { catalog_image(s, image_set().hostile()); }
void BM_IsoinfoListing_HostileCd(benchmark::State& s) { isoinfo_listing(s, image_set().hostile()); }

BENCHMARK(BM_Identify_Floppy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Catalog_Floppy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MdirRecursive_Floppy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Identify_Fat32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Catalog_Fat32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MdirRecursive_Fat32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Catalog_WideRoot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MdirRecursive_WideRoot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Identify_Cd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Catalog_Cd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk_Cd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsoinfoListing_Cd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Catalog_HostileCd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsoinfoListing_HostileCd)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tallivo
