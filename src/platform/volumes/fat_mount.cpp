/*
 * Locates a FAT file system in an image and answers questions about its free clusters, file chains
 * and directories. mount settles the geometry first, and a Mount built on it then turns cluster
 * numbers into FAT bytes through a small cached window, and directory regions into slots. Each
 * slot keeps its image offset, so a changed one can be put back where it came from by patch.
 * Single-entry lookups share the window, while count_free reads the FAT through a buffer of its
 * own. patch does not refresh the window, so it suits directory and boot sectors, not the FAT.
 */
#include "platform/volumes/fat_mount.h"

#include <algorithm>
#include <cstring>

#include "platform/volumes/partitions.h"

namespace tallivo::platform::fat {

namespace {

// A FAT directory holds at most 65536 slots; a chain that goes on beyond that never ends.
constexpr std::uint64_t max_directory_bytes = 65536 * dir_entry_bytes;
// The FAT is read through a window of this many bytes.
constexpr std::size_t fat_window_bytes = 4096;

// Counts the free entries among those decoded from a block of the FAT that starts with entry
// number entry; only entries 2 .. end - 1 are clusters.
std::uint64_t free_in_block(const std::uint8_t* b, std::size_t n, int bits, std::uint64_t entry, std::uint64_t end) {
  std::uint64_t free = 0;
  // entry advances for every decoded value, counted or not, so the reserved entries 0 and 1 and
  // padding past the end keep their numbers without adding to the total.
  auto count = [&](std::uint32_t v) {
    if (entry >= 2 && entry < end && v == 0) ++free;
    ++entry;
  };
  if (bits == 12) {
    for (std::size_t i = 0; i + 3 <= n; i += 3) {  // two entries in three bytes
      // The bytes 23h 61h 45h give 123h (23h with the low half of 61h on top) and then 456h (the
      // high half of 61h below 45h).
      count(static_cast<std::uint32_t>(b[i] | (b[i + 1] & 0x0F) << 8));
      count(static_cast<std::uint32_t>(b[i + 1] >> 4 | b[i + 2] << 4));
    }
  } else {
    for (std::size_t i = 0; i + fat_entry_bytes(bits) <= n; i += fat_entry_bytes(bits))
      count(bits == 16 ? le16(b + i) : le32(b + i) & 0x0FFFFFFF);
  }
  return free;
}

}  // namespace

// Folds only a to z and leaves bytes above 7Fh alone. The slot itself is unchanged, so writing it
// back keeps its spelling on disk.
Name11 upper_name(const Slot& s) {
  Name11 name = entry_name11(s.bytes.data());
  for (auto& c : name) c = c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
  return name;
}

// name must already be upper case, as only the slot's side is folded. Of duplicates the first
// wins, and the pointer lies inside d.slots, so it lasts only until that vector changes.
Slot* find_entry(Directory& d, const Name11& name) {
  for (auto& s : d.slots) {
    if (slot_kind(s.bytes.data()) == SlotKind::entry && upper_name(s) == name) return &s;
  }
  return nullptr;
}

Slot* find_label(Directory& d) {
  for (auto& s : d.slots) {
    if (slot_kind(s.bytes.data()) == SlotKind::label) return &s;
  }
  return nullptr;
}

// Preferring a deleted slot leaves the end marker where it is. With neither, the result is empty:
// the directory has no room in the space it occupies.
std::optional<std::uint64_t> free_slot(const Directory& d) {
  for (const auto& s : d.slots) {
    if (slot_kind(s.bytes.data()) == SlotKind::deleted) return s.offset;
  }
  return d.end_slot;
}

DosError mount(ImageSource& source, Geometry& g) {
  std::array<std::uint8_t, boot_sector_bytes> sector{};
  if (DosError e = source.read(0, sector.data(), sector.size())) return e;
  if (decode_boot_sector(sector.data(), 0, source.size(), g)) return dos_ok;
  // Else the first partition holding one: MBR primaries, then logical ones, or GPT entries.
  std::vector<Partition> partitions;
  list_partitions(source, partitions);
  for (const Partition& p : partitions) {
    std::array<std::uint8_t, boot_sector_bytes> boot{};
    // One unreadable partition is passed over so that a later one can still be found; only a
    // failure to read sector 0 ends the search at once.
    if (source.read(p.offset, boot.data(), boot.size()) != dos_ok) continue;
    if (decode_boot_sector(boot.data(), p.offset, p.offset + p.bytes, g)) return dos_ok;
  }
  return dos_general_failure;
}

// Loads the aligned window that holds the byte: index 5000 loads from 4096 and takes byte 904 of
// it.
DosError Mount::fat_byte(std::uint64_t index, std::uint8_t& byte) {
  if (index >= g_.fat_bytes()) return dos_general_failure;
  std::uint64_t start = index / fat_window_bytes * fat_window_bytes;
  if (start != window_start_) {
    window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fat_window_bytes, g_.fat_bytes() - start)));
    // Marked empty before the read, since a failed read may leave the buffer half overwritten and
    // the old start would then vouch for wrong bytes.
    window_start_ = UINT64_MAX;
    if (DosError e = source_.read(g_.fat_offset() + start, window_.data(), window_.size())) return e;
    window_start_ = start;
  }
  byte = window_[static_cast<std::size_t>(index - start)];
  return dos_ok;
}

// Gathers the entry byte by byte, lowest first, so it may straddle two windows: FAT12 cluster 2730
// starts at 2730 + 1365 = 4095 and ends in byte 4096. Odd FAT12 clusters take the upper 12 bits of
// the pair, even ones the lower.
DosError Mount::fat_entry(std::uint32_t cluster, std::uint32_t& value) {
  std::uint64_t width = g_.fat_bits == 12 ? 2 : fat_entry_bytes(g_.fat_bits);
  std::uint64_t index = g_.fat_bits == 12 ? cluster + cluster / 2ull : cluster * width;
  std::uint32_t v = 0;
  for (std::uint64_t i = 0; i < width; ++i) {
    std::uint8_t b = 0;
    if (DosError e = fat_byte(index + i, b)) return e;
    v |= static_cast<std::uint32_t>(b) << (8 * i);
  }
  if (g_.fat_bits == 12) v = (cluster & 1) != 0 ? v >> 4 : v & 0xFFF;
  if (g_.fat_bits == 32) v &= 0x0FFFFFFF;
  value = v;
  return dos_ok;
}

DosError Mount::next_cluster(std::uint32_t cluster, std::uint32_t& next, bool& end) {
  std::uint32_t v = 0;
  if (DosError e = fat_entry(cluster, v)) return e;
  // An end mark is no cluster number, so it must be recognised before the validity check. next
  // then receives the mark itself and must not be used as a cluster.
  end = v >= g_.end_of_chain();
  if (!end && !g_.valid_cluster(v)) return dos_general_failure;  // free, bad or off the disk
  next = v;
  return dos_ok;
}

DosError Mount::count_free(std::uint64_t& clusters) {
  // The whole FAT is read in blocks of whole entry groups (12 bytes hold 8, 6 or 3 entries).
  constexpr std::size_t block_bytes = 12 * 4096;
  // Clusters are numbered from 2, so the FAT has two entries more than there are clusters.
  const std::uint64_t end = std::uint64_t{g_.cluster_count} + 2;
  const std::uint64_t bytes = g_.fat_bits == 12 ? (end * 3 + 1) / 2 : end * fat_entry_bytes(g_.fat_bits);
  const std::uint64_t group = g_.fat_bits == 12 ? 3 : fat_entry_bytes(g_.fat_bits);
  std::vector<std::uint8_t> block(block_bytes);
  clusters = 0;
  for (std::uint64_t at = 0; at < bytes; at += block_bytes) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes, bytes - at));
    if (DosError e = source_.read(g_.fat_offset() + at, block.data(), n)) return e;
    // Three FAT12 clusters make end 5 and 8 bytes; padding to 9 completes the last group. The
    // extra entry is number 5, which is not below end and so is not counted.
    std::size_t padded = static_cast<std::size_t>((n + group - 1) / group * group);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(n), block.begin() + static_cast<std::ptrdiff_t>(padded), 0);
    std::uint64_t first = g_.fat_bits == 12 ? at / 3 * 2 : at / group;
    clusters += free_in_block(block.data(), padded, g_.fat_bits, first, end);
  }
  return dos_ok;
}

// Follows only as many links as size needs: 5000 bytes in clusters of 2048 take 3. A size of 0
// gives an empty chain without looking at first, and links beyond the last needed cluster are not
// examined.
DosError Mount::file_chain(std::uint32_t first, std::uint32_t size, std::vector<std::uint32_t>& chain) {
  chain.clear();
  std::uint64_t needed = (std::uint64_t{size} + g_.bytes_per_cluster - 1) / g_.bytes_per_cluster;
  if (needed == 0) return dos_ok;
  // More clusters than the disk has could only come from repeats, so this also bounds the walk and
  // the memory it takes.
  if (needed > g_.cluster_count || !g_.valid_cluster(first)) return dos_general_failure;
  chain.push_back(first);
  while (chain.size() < needed) {
    std::uint32_t next = 0;
    bool end = false;
    if (DosError e = next_cluster(chain.back(), next, end)) return e;
    if (end) return dos_general_failure;
    chain.push_back(next);
  }
  // A copy is sorted because chain must stay in file order. Sorting brings repeats together: 5, 9,
  // 5 becomes 5, 5, 9.
  std::vector<std::uint32_t> sorted = chain;
  std::sort(sorted.begin(), sorted.end());
  bool loops = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  return loops ? dos_general_failure : dos_ok;
}

// Appends to out, so successive clusters build up one directory. ended is only ever set, never
// cleared, so the caller starts it at false.
DosError Mount::read_region(std::uint64_t offset, std::uint64_t bytes, Directory& out, bool& ended) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytes));
  if (DosError e = source_.read(offset, buffer.data(), buffer.size())) return e;
  for (std::size_t at = 0; at + dir_entry_bytes <= buffer.size(); at += dir_entry_bytes) {
    if (slot_kind(&buffer[at]) == SlotKind::end) {
      out.end_slot = offset + at;
      ended = true;
      return dos_ok;
    }
    Slot s;
    s.offset = offset + at;
    std::memcpy(s.bytes.data(), &buffer[at], s.bytes.size());
    out.slots.push_back(s);
  }
  return dos_ok;
}

DosError Mount::read_directory(const DirRef& dir, Directory& out) {
  out = Directory{};
  bool ended = false;
  if (dir.fixed_root) return read_region(g_.root_offset(), g_.root_bytes(), out, ended);
  // With clusters of 4096 bytes the bound is 512 reads; the minimum of 1 covers a cluster larger
  // than the whole limit.
  std::uint64_t bound = std::max<std::uint64_t>(1, max_directory_bytes / g_.bytes_per_cluster);
  std::uint32_t cluster = dir.first_cluster;
  if (!g_.valid_cluster(cluster)) return dos_general_failure;
  for (std::uint64_t read = 0;; ++read) {
    if (read == bound) return dos_general_failure;  // loops, or longer than any directory
    if (DosError e = read_region(g_.cluster_offset(cluster), g_.bytes_per_cluster, out, ended)) return e;
    bool end = false;
    // Tested before the FAT is asked, so a damaged link after the end marker does no harm.
    if (ended) return dos_ok;
    if (DosError e = next_cluster(cluster, cluster, end)) return e;
    if (end) return dos_ok;
  }
}

DosError Mount::find_directory(const DosPath& path, DirRef& out, HeldNames* held, std::string* key) {
  const bool fat32 = g_.fat_bits == 32;
  DirRef dir;
  dir.is_root = true;
  dir.fixed_root = !fat32;
  dir.first_cluster = fat32 ? g_.root_cluster : 0;
  std::string dir_key;
  for (const auto& component : path) {
    Name11 name;
    if (!name11_from_component(component, name)) return dos_path_not_found;
    // Each component adds exactly 11 padded bytes, so two different paths cannot run together into
    // the same key.
    const std::string entry_key = dir_key + std::string(name.begin(), name.end());
    if (held != nullptr && held->read.contains(dir_key)) {
      auto found = held->entries.find(entry_key);
      if (found == held->entries.end() || !found->second.directory) return dos_path_not_found;
      dir = DirRef{false, false, found->second.first_cluster};
    } else {
      Directory d;
      if (DosError e = read_directory(dir, d)) return e;
      // Kept before the name is looked up, so a later search for a missing name is also answered
      // without a reading.
      if (held != nullptr) held->keep(dir_key, d, fat32);
      const Slot* s = find_entry(d, name);
      if (s == nullptr || (entry_attr(s->bytes.data()) & attr_directory) == 0) return dos_path_not_found;
      dir = DirRef{false, false, entry_first_cluster(s->bytes.data(), fat32)};
    }
    dir_key = entry_key;
  }
  out = dir;
  if (key != nullptr) *key = dir_key;
  return dos_ok;
}

DosError Mount::patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) {
  // Sectors are counted from the volume's start, which need not be a multiple of the sector size.
  // With the volume at 1000 and 512-byte sectors, offset 1600 lies in the sector at 1512, 88 bytes
  // in.
  std::uint64_t sector = g_.volume_offset + (offset - g_.volume_offset) / g_.bytes_per_sector * g_.bytes_per_sector;
  std::vector<std::uint8_t> buffer(g_.bytes_per_sector);
  if (offset + n > sector + buffer.size()) return dos_general_failure;
  // The sector is read first so that the neighbouring bytes go back unchanged.
  if (DosError e = source_.read(sector, buffer.data(), buffer.size())) return e;
  std::memcpy(&buffer[static_cast<std::size_t>(offset - sector)], bytes, n);
  return source_.write(sector, buffer.data(), buffer.size());
}

// A file opened for reading: its clusters, taken when it was opened.

}  // namespace tallivo::platform::fat
