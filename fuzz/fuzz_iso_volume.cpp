// Arbitrary bytes as a disc image in an ISO 9660 drive: every directory it can reach is listed
// (bounded), every file read, the free space taken and every write tried (each must be refused),
// then the tree walked again; bytes that pass for a raw image of a CD's sectors are walked as
// one too. Whatever the bytes, no operation may crash, hang, leak or write.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/testing/memory_image.h"
#include "platform/volumes/iso_volume.h"
#include "volume_walk.h"

namespace tallivo {

namespace {

using platform::DosPath;
using platform::Volume;

constexpr int max_depth = 8;

void walk_all(Volume& volume) {
  fuzzing::walk_volume(volume, max_depth);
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
  // The same bytes as a raw image of a CD's sectors, when they pass for one.
  if (auto user_data = platform::raw_cd_user_data(std::make_shared<platform::MemoryImage>(bytes, true))) {
    auto raw = platform::make_iso_volume(std::move(user_data), "fuzz.bin");
    walk_all(*raw);
    try_writes(*raw);
  }
  return 0;
}

}  // namespace tallivo
