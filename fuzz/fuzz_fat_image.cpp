// Arbitrary bytes as a disk image in a FAT image drive: every directory it can reach is listed
// (bounded), every file read, the free space taken, and each write the drive allows tried, then
// the tree walked again. Whatever the bytes, no operation may crash, hang or leak.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fat_image.h"
#include "platform/testing/memory_image.h"

namespace {

using platform::DosPath;
using platform::Volume;

constexpr int max_depth = 6;
constexpr int max_directories = 64;
constexpr std::size_t read_chunk = 16384;
constexpr std::int64_t max_read = 4 * read_chunk;

void read_file(Volume& volume, const DosPath& path) {
  std::unique_ptr<platform::VolumeFile> file;
  if (volume.open(path, true, file) != platform::dos_ok) return;
  std::vector<std::uint8_t> buffer(read_chunk);
  std::size_t count = 0;
  for (std::int64_t at = 0; at < max_read; at += read_chunk) {
    if (file->read_at(at, buffer.data(), buffer.size(), count) != platform::dos_ok || count == 0) return;
  }
}

void walk(Volume& volume, const DosPath& dir, int depth, int& directories) {
  std::vector<platform::DirEntry> entries;
  if (++directories > max_directories || volume.list(dir, entries) != platform::dos_ok) return;
  for (const auto& entry : entries) {
    if (entry.name == "." || entry.name == ".." || (entry.attr & platform::attr_volume_label)) continue;
    DosPath path = dir;
    path.push_back(entry.name);
    if ((entry.attr & platform::attr_directory) == 0) {
      read_file(volume, path);
    } else if (depth < max_depth) {
      walk(volume, path, depth + 1, directories);
    }
  }
}

void walk_all(Volume& volume) {
  int directories = 0;
  walk(volume, {}, 0, directories);
  std::int64_t free = 0;
  (void)volume.free_space(free);
}

void try_writes(Volume& volume) {
  std::unique_ptr<platform::VolumeFile> file;
  (void)volume.create({"DSKIDF01"}, file);
  std::vector<platform::DirEntry> root;
  if (volume.list({}, root) == platform::dos_ok && !root.empty())
    (void)volume.rename({root.front().name}, {"RENAMED.X"});
  if (volume.create_label("Fuzz disk  ") != platform::dos_ok) (void)volume.rename_label("Fuzz disk  ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto volume = platform::make_fat_volume(
      std::make_unique<platform::MemoryImage>(std::vector<std::uint8_t>(data, data + size)), "fuzz");
  walk_all(*volume);
  try_writes(*volume);
  walk_all(*volume);
  return 0;
}
