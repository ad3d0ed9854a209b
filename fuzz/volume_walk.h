// The read side shared by the drive fuzz targets: every directory a volume can reach is listed
// (bounded in depth and count), each subdirectory checked as a change of directory would, and
// every file read in chunks up to a bound. Nothing here writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/volumes/volume.h"

namespace tallivo::fuzzing {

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

// What a medium says beside the 8.3 name is always text to show and join into paths: valid
// UTF-8 with no control character and no "/", whatever the bytes it came from.
inline void check_text(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F || c == '/') std::abort();
    if (c < 0x80) continue;
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || c > 0xF4 || at + length > text.size()) std::abort();
    for (std::size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) std::abort();
    at += length - 1;
  }
}

inline void check_entry(const platform::DirEntry& entry) {
  check_text(entry.long_name);
  if (entry.exact_size < 0 || ((entry.attr & platform::attr_directory) != 0 && entry.exact_size != 0)) std::abort();
  if (entry.size != std::min<std::int64_t>(entry.exact_size, platform::size_limit) &&
      !(entry.attr & platform::attr_volume_label))
    std::abort();
}

inline void walk(platform::Volume& volume, const platform::DosPath& dir, int depth, int max_depth, int& directories) {
  std::vector<platform::DirEntry> entries;
  if (++directories > max_directories || volume.list(dir, entries) != platform::dos_ok) return;
  for (const auto& entry : entries) {
    check_entry(entry);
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

// Walks the whole volume from its root, at most max_depth levels below it, and asks what the
// medium says of itself.
inline void walk_volume(platform::Volume& volume, int max_depth) {
  const platform::Volume::Facts facts = volume.facts();
  check_text(facts.label);
  int directories = 0;
  walk(volume, {}, 0, max_depth, directories);
}

}  // namespace tallivo::fuzzing
