// A disk image read through positioned reads that the host cuts short: each read and write of
// the image source moves only a few bytes at a time, some are interrupted (EINTR), as pread and
// pwrite may do. Oracle: the FAT drive over that source lists, reads and writes exactly what the
// same drive over the whole image in memory does, byte for byte.
// Input: byte 0 gives the number (0 to 15) of schedule bytes that follow, each the byte count
// of one host call in turn (0: the call is interrupted); the rest is the disk image.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/memory_image.h"
#include "platform/volumes/fat_image.h"

namespace tallivo {

namespace {

using platform::DosError;
using platform::DosPath;
using platform::Volume;

// The image in memory behind host calls that follow the schedule.
class ShortCallImage : public platform::ImageSource {
 public:
  ShortCallImage(std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> schedule)
      : bytes_(std::move(bytes)), schedule_(std::move(schedule)) {}

  DosError read(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (offset > size() || n > size() - offset) return platform::dos_general_failure;
    return platform::read_all(
        [this](void* to, std::size_t count, std::uint64_t at) -> long {
          const long moved = next_count(count);
          if (moved > 0) std::memcpy(to, bytes_.data() + at, static_cast<std::size_t>(moved));
          return moved;
        },
        offset, buffer, n);
  }
  DosError write(std::uint64_t offset, const void* data, std::size_t n) override {
    if (offset > size() || n > size() - offset) return platform::dos_write_fault;
    return platform::write_all(
        [this](const void* from, std::size_t count, std::uint64_t at) -> long {
          const long moved = next_count(count);
          if (moved > 0) std::memcpy(bytes_.data() + at, from, static_cast<std::size_t>(moved));
          return moved;
        },
        offset, data, n);
  }
  DosError flush() override { return platform::dos_ok; }
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_only() const override { return false; }

 private:
  // The byte count of the next host call, at most count; -EINTR for an interrupted one (never
  // twice in a row, so every read moves on).
  long next_count(std::size_t count) {
    if (schedule_.empty()) return static_cast<long>(count);
    const std::uint8_t step = schedule_[calls_++ % schedule_.size()];
    if (step == 0 && !interrupted_) {
      interrupted_ = true;
      return -EINTR;
    }
    interrupted_ = false;
    return static_cast<long>(std::min<std::size_t>(count, std::max<std::uint8_t>(step, 1)));
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> schedule_;
  std::size_t calls_ = 0;
  bool interrupted_ = false;
};

constexpr int k_max_depth = 4;
constexpr int k_max_directories = 32;
constexpr std::size_t k_read_chunk = 4096;
constexpr std::int64_t k_max_read = 4 * k_read_chunk;

void note(std::string& out, DosError e) { out += "[" + std::to_string(e) + "]"; }

void read_file(Volume& volume, const DosPath& path, std::string& out) {
  std::unique_ptr<platform::VolumeFile> file;
  const DosError opened = volume.open(path, true, file);
  note(out, opened);
  if (opened != platform::dos_ok) return;
  std::vector<std::uint8_t> buffer(k_read_chunk);
  for (std::int64_t at = 0; at < k_max_read; at += static_cast<std::int64_t>(k_read_chunk)) {
    std::size_t count = 0;
    const DosError e = file->read_at(at, buffer.data(), buffer.size(), count);
    note(out, e);
    if (e != platform::dos_ok || count == 0) return;
    out.append(reinterpret_cast<const char*>(buffer.data()), count);
  }
}

void walk(Volume& volume, const DosPath& dir, int depth, int& directories, std::string& out) {
  std::vector<platform::DirEntry> entries;
  if (++directories > k_max_directories) return;
  const DosError listed = volume.list(dir, entries);
  note(out, listed);
  if (listed != platform::dos_ok) return;
  for (const auto& entry : entries) {
    out += entry.name + "/" + std::to_string(entry.attr) + "/" + std::to_string(entry.size) + ";";
    if (entry.name == "." || entry.name == ".." || (entry.attr & platform::attr_volume_label)) continue;
    DosPath path = dir;
    path.push_back(entry.name);
    if ((entry.attr & platform::attr_directory) == 0) {
      read_file(volume, path, out);
    } else if (depth < k_max_depth) {
      walk(volume, path, depth + 1, directories, out);
    }
  }
}

// What the drive shows and does: the tree, the free space, the writes it allows, the tree again.
std::string transcript(Volume& volume) {
  std::string out;
  int directories = 0;
  walk(volume, {}, 0, directories, out);
  std::int64_t free = 0;
  note(out, volume.free_space(free));
  out += std::to_string(free);
  std::unique_ptr<platform::VolumeFile> file;
  note(out, volume.create({"DSKIDF01"}, file));
  file.reset();
  note(out, volume.create_label("Fuzz disk  "));
  directories = 0;
  walk(volume, {}, 0, directories, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t schedule_length = data[0] % 16;
  if (1 + schedule_length > size) return 0;
  const std::vector<std::uint8_t> schedule(data + 1, data + 1 + schedule_length);
  const std::vector<std::uint8_t> image(data + 1 + schedule_length, data + size);
  auto whole = platform::make_fat_volume(std::make_unique<platform::MemoryImage>(image), "fuzz");
  auto cut_short = platform::make_fat_volume(std::make_unique<ShortCallImage>(image, schedule), "fuzz");
  if (transcript(*whole) != transcript(*cut_short)) std::abort();
  return 0;
}

}  // namespace tallivo
