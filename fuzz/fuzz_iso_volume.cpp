// Arbitrary bytes as a disc image in an ISO 9660 drive: every directory it can reach is listed
// (bounded), every file read, the free space taken and every write tried (each must be refused),
// then the tree walked again. Whatever the bytes, no operation may crash, hang, leak or write.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/iso_volume.h"
#include "platform/testing/memory_image.h"

namespace {

using platform::DosPath;
using platform::Volume;

constexpr int max_depth = 8;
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
      (void)volume.check_directory(path);
      walk(volume, path, depth + 1, directories);
    }
  }
}

void walk_all(Volume& volume) {
  int directories = 0;
  walk(volume, {}, 0, directories);
  std::int64_t free = 0;
  if (volume.free_space(free) == platform::dos_ok && free != 0) std::abort();
}

// A disc is never written: each write is refused.
void try_writes(Volume& volume) {
  std::unique_ptr<platform::VolumeFile> file;
  if (volume.create({"DSKIDF01"}, file) == platform::dos_ok) std::abort();
  std::vector<platform::DirEntry> root;
  if (volume.list({}, root) == platform::dos_ok && !root.empty() &&
      volume.rename({root.back().name}, {"RENAMED.X"}) == platform::dos_ok)
    std::abort();
  if (volume.create_label("Fuzz disk  ") == platform::dos_ok || volume.rename_label("Fuzz disk  ") == platform::dos_ok)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  // Read-only memory: a write that got through would fail the image, not change it.
  auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(bytes, true), "fuzz");
  walk_all(*volume);
  try_writes(*volume);
  walk_all(*volume);
  return 0;
}
