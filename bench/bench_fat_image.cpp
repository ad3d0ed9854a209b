// Reading whole FAT images through the FAT image drive, against mdir on the same images: a full
// 1.44 MB floppy and a 64 MB FAT32 image with a few thousand files. Each walk lists every
// directory (as a cataloguing pass does) and counts the free space. The images are built once,
// with mkfs.fat and mtools, in a temporary directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "platform/volumes/fat_image.h"

namespace tallivo {

namespace {

namespace fs = std::filesystem;
using tallivo::bench::run_shell;

// Writes dirs directories of files_per_dir files of file_bytes each below root.
void write_tree(const fs::path& root, int dirs, int files_per_dir, std::size_t file_bytes) {
  std::string data(file_bytes, 'x');
  for (int d = 0; d < dirs; ++d) {
    fs::path dir = root / ("DIR" + std::to_string(d)) / "SUB";
    fs::create_directories(dir);
    for (int f = 0; f < files_per_dir; ++f) {
      fs::path at = (f % 2 ? dir : dir.parent_path()) / ("FILE" + std::to_string(f) + ".DAT");
      std::ofstream(at, std::ios::binary) << data;
    }
  }
}

class Images {
 public:
  Images() {
    if (dir_.path().empty()) return;
    floppy_ = build("floppy.img", "", 1440, 16, 12, 7000);      // about 1.36 MB of files
    fat32_ = build("fat32.img", "-F 32", 65536, 60, 50, 1024);  // 3000 files
  }
  const std::string& floppy() const { return floppy_; }
  const std::string& fat32() const { return fat32_; }

 private:
  std::string build(const std::string& name, const std::string& options, int kib, int dirs, int files,
                    std::size_t bytes) {
    fs::path tree = dir_.path() / (name + ".tree");
    write_tree(tree, dirs, files, bytes);
    std::string image = (dir_.path() / name).string();
    std::string env = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null ";
    run_shell("mkfs.fat -C " + options + " '" + image + "' " + std::to_string(kib) + " >/dev/null");
    run_shell("cd '" + tree.string() + "' && " + env + "mcopy -s -i '" + image + "' ./* ::/ >/dev/null");
    return image;
  }

  tallivo::bench::BenchDir dir_{"fat"};
  std::string floppy_, fat32_;
};

const Images& images() {
  static const Images built;
  return built;
}

std::size_t walk(platform::Volume& volume, const platform::DosPath& dir) {
  std::vector<platform::DirEntry> entries;
  if (volume.list(dir, entries) != platform::dos_ok) return 0;
  std::size_t count = entries.size();
  for (const auto& e : entries) {
    if (!(e.attr & platform::attr_directory) || e.name == "." || e.name == "..") continue;
    platform::DosPath sub = dir;
    sub.push_back(e.name);
    count += walk(volume, sub);
  }
  return count;
}

void fat_volume_walk(benchmark::State& state, const std::string& image) {
  std::unique_ptr<platform::Volume> volume;
  std::string error;
  if (!platform::open_fat_image(image, volume, error, true)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    entries = walk(*volume, {});
    std::int64_t free = 0;
    volume->free_space(free);
    benchmark::DoNotOptimize(free);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void mdir_walk(benchmark::State& state, const std::string& image) {
  for (auto _ : state) {
    if (!tallivo::bench::run_program({"mdir", "-/", "-a", "-i", image, "::/"},
                                     {"MTOOLS_SKIP_CHECK=1", "MTOOLSRC=/dev/null"})) {
      state.SkipWithError("mdir failed");
      return;
    }
  }
}

void BM_FatVolume_Floppy(benchmark::State& s) { fat_volume_walk(s, images().floppy()); }
void BM_Mdir_Floppy(benchmark::State& s) { mdir_walk(s, images().floppy()); }
void BM_FatVolume_Fat32(benchmark::State& s) { fat_volume_walk(s, images().fat32()); }
void BM_Mdir_Fat32(benchmark::State& s) { mdir_walk(s, images().fat32()); }

BENCHMARK(BM_FatVolume_Floppy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mdir_Floppy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FatVolume_Fat32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mdir_Fat32)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tallivo
