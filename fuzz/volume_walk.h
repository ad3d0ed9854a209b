// The read side shared by the drive fuzz targets: every directory a volume can reach is listed
// (bounded in depth and count), each subdirectory checked as a change of directory would, and
// every file read in chunks up to a bound. Nothing here writes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/volume.h"

namespace fuzzing {

constexpr int max_directories = 64;
constexpr std::size_t read_chunk = 16384;
constexpr std::int64_t max_read = 4 * read_chunk;

inline void read_file(platform::Volume& volume, const platform::DosPath& path) {
  std::unique_ptr<platform::VolumeFile> file;
  if (volume.open(path, true, file) != platform::dos_ok) return;
  std::vector<std::uint8_t> buffer(read_chunk);
  std::size_t count = 0;
  for (std::int64_t at = 0; at < max_read; at += read_chunk) {
    if (file->read_at(at, buffer.data(), buffer.size(), count) != platform::dos_ok || count == 0) return;
  }
}

inline void walk(platform::Volume& volume, const platform::DosPath& dir, int depth, int max_depth, int& directories) {
  std::vector<platform::DirEntry> entries;
  if (++directories > max_directories || volume.list(dir, entries) != platform::dos_ok) return;
  for (const auto& entry : entries) {
    if (entry.name == "." || entry.name == ".." || (entry.attr & platform::attr_volume_label)) continue;
    platform::DosPath path = dir;
    path.push_back(entry.name);
    if ((entry.attr & platform::attr_directory) == 0) {
      read_file(volume, path);
    } else if (depth < max_depth) {
      (void)volume.check_directory(path);
      walk(volume, path, depth + 1, max_depth, directories);
    }
  }
}

// Walks the whole volume from its root, at most max_depth levels below it.
inline void walk_volume(platform::Volume& volume, int max_depth) {
  int directories = 0;
  walk(volume, {}, 0, max_depth, directories);
}

}  // namespace fuzzing
