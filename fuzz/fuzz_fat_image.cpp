// Arbitrary bytes as a disk image in a FAT image drive: every directory it can reach is listed
// (bounded), every file read, the free space taken, and each write the drive allows tried, then
// the tree walked again. Whatever the bytes, no operation may crash, hang or leak.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/testing/memory_image.h"
#include "platform/volumes/fat_image.h"
#include "volume_walk.h"

namespace tallivo {

namespace {

using platform::DosPath;
using platform::Volume;

constexpr int max_depth = 6;

void walk_all(Volume& volume) {
  fuzzing::walk_volume(volume, max_depth);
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

}  // namespace tallivo
