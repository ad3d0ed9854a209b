#include "platform/fat_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/fat_boot.h"
#include "platform/fat_dir.h"

namespace platform {

namespace {

using fat::Geometry;
using fat::Name11;
using fat::SlotKind;

// A FAT directory holds at most 65536 slots; a chain that goes on beyond that never ends.
constexpr std::uint64_t max_directory_bytes = 65536 * fat::dir_entry_bytes;
// The names of the marker files, the only files created on an image.
constexpr std::string_view marker_prefix = "DSKID";
// The FAT is read through a window of this many bytes.
constexpr std::size_t fat_window_bytes = 4096;

// Where a directory's slots lie: the fixed root of FAT12/16, or a cluster chain.
struct DirRef {
  bool fixed_root = false;
  bool is_root = false;
  std::uint32_t first_cluster = 0;
};

struct Slot {
  std::uint64_t offset = 0;  // in the image
  std::array<std::uint8_t, fat::dir_entry_bytes> bytes{};
};

// The slots of one directory up to its end marker, in on-disk order.
struct Directory {
  std::vector<Slot> slots;                 // every slot before the end marker
  std::optional<std::uint64_t> end_slot;   // the 00h slot, when the directory has room left
};

Name11 upper_name(const Slot& s) {
  Name11 name = fat::entry_name11(s.bytes.data());
  for (auto& c : name) c = c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
  return name;
}

// The file or directory of that name (labels, long-name pieces and deleted slots never match).
Slot* find_entry(Directory& d, const Name11& name) {
  for (auto& s : d.slots) {
    if (fat::slot_kind(s.bytes.data()) == SlotKind::entry && upper_name(s) == name) return &s;
  }
  return nullptr;
}

Slot* find_label(Directory& d) {
  for (auto& s : d.slots) {
    if (fat::slot_kind(s.bytes.data()) == SlotKind::label) return &s;
  }
  return nullptr;
}

// The first slot a new entry may take: a deleted one, or the end marker.
std::optional<std::uint64_t> free_slot(const Directory& d) {
  for (const auto& s : d.slots) {
    if (fat::slot_kind(s.bytes.data()) == SlotKind::deleted) return s.offset;
  }
  return d.end_slot;
}

// The date field has 7 bits for the year, so the year is clamped to 1980 to 2107; 15 March 2024
// packs as 44 << 9 | 3 << 5 | 15 = 22639. Seconds are stored halved, and capping them at 59 keeps
// a leap second (60) from giving 30, one past the largest valid value of 29.
fat::DosStamp host_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  int year = std::clamp(t.tm_year + 1900, 1980, 2107);
  fat::DosStamp stamp;
  stamp.date = static_cast<std::uint16_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  stamp.time = static_cast<std::uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | std::min(t.tm_sec, 59) / 2);
  return stamp;
}

// Finds the file system: a bare boot sector, or the first MBR partition whose boot sector
// validates.
DosError mount(ImageSource& source, Geometry& g) {
  std::array<std::uint8_t, fat::boot_sector_bytes> sector{};
  if (DosError e = source.read(0, sector.data(), sector.size())) return e;
  if (fat::decode_boot_sector(sector.data(), 0, source.size(), g)) return dos_ok;
  for (std::uint64_t offset : fat::mbr_partition_offsets(sector.data())) {
    std::array<std::uint8_t, fat::boot_sector_bytes> boot{};
    if (source.read(offset, boot.data(), boot.size()) != dos_ok) continue;
    if (fat::decode_boot_sector(boot.data(), offset, source.size(), g)) return dos_ok;
  }
  return dos_general_failure;
}

// While the directory names are held: what the directories read so far hold, so that a path
// below them is found without reading them again. Keys are paths as their components' 11-byte
// names, one after the other ("" for the root). Every entry is kept with its kind, the first of
// a name only, as find_entry finds it.
struct HeldNames {
  struct Entry {
    bool directory = false;
    std::uint32_t first_cluster = 0;
  };
  std::unordered_set<std::string> read;             // directories whose entries are kept
  std::unordered_map<std::string, Entry> entries;  // by the path of the entry

  void keep(const std::string& dir_key, const Directory& d, bool fat32) {
    if (!read.insert(dir_key).second) return;
    for (const Slot& s : d.slots) {
      if (fat::slot_kind(s.bytes.data()) != SlotKind::entry) continue;
      const Name11 name = upper_name(s);
      const bool directory = (fat::entry_attr(s.bytes.data()) & attr_directory) != 0;
      entries.emplace(dir_key + std::string(name.begin(), name.end()),
                      Entry{directory, fat::entry_first_cluster(s.bytes.data(), fat32)});
    }
  }
  void clear() {
    read.clear();
    entries.clear();
  }
};

// One operation's view of a mounted file system: the FAT, cluster chains and directories, and
// the in-place patching of directory and boot sectors. Every walk is bounded.
class Mount {
 public:
  Mount(ImageSource& source, const Geometry& g) : source_(source), g_(g) {}
  const Geometry& geometry() const { return g_; }

  DosError next_cluster(std::uint32_t cluster, std::uint32_t& next, bool& end);
  DosError count_free(std::uint64_t& clusters);
  // The clusters that hold size bytes from first on; a chain that ends early, leaves the disk
  // or uses a cluster twice is damage.
  DosError file_chain(std::uint32_t first, std::uint32_t size, std::vector<std::uint32_t>& chain);
  DosError read_directory(const DirRef& dir, Directory& out);
  // The directory that path names, component by component from the root. With held names,
  // the directories on the way are read only when they were not read before, and kept; key
  // (when given) receives the path's key.
  DosError find_directory(const DosPath& path, DirRef& out, HeldNames* held = nullptr, std::string* key = nullptr);
  // Rewrites n bytes at offset (all within one sector) by writing that whole sector back.
  DosError patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n);
  DosError write_slot(const Slot& s) { return patch(s.offset, s.bytes.data(), s.bytes.size()); }

 private:
  DosError fat_byte(std::uint64_t index, std::uint8_t& byte);
  DosError fat_entry(std::uint32_t cluster, std::uint32_t& value);
  DosError read_region(std::uint64_t offset, std::uint64_t bytes, Directory& out, bool& ended);

  ImageSource& source_;
  Geometry g_;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = UINT64_MAX;
};

DosError Mount::fat_byte(std::uint64_t index, std::uint8_t& byte) {
  if (index >= g_.fat_bytes()) return dos_general_failure;
  std::uint64_t start = index / fat_window_bytes * fat_window_bytes;
  if (start != window_start_) {
    window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fat_window_bytes, g_.fat_bytes() - start)));
    window_start_ = UINT64_MAX;
    if (DosError e = source_.read(g_.fat_offset() + start, window_.data(), window_.size())) return e;
    window_start_ = start;
  }
  byte = window_[static_cast<std::size_t>(index - start)];
  return dos_ok;
}

DosError Mount::fat_entry(std::uint32_t cluster, std::uint32_t& value) {
  std::uint64_t width = g_.fat_bits == 12 ? 2 : static_cast<std::uint64_t>(g_.fat_bits / 8);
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
  end = v >= g_.end_of_chain();
  if (!end && !g_.valid_cluster(v)) return dos_general_failure;  // free, bad or off the disk
  next = v;
  return dos_ok;
}

// Counts the free entries among those decoded from a block of the FAT that starts with entry
// number entry; only entries 2 .. end - 1 are clusters.
std::uint64_t free_in_block(const std::uint8_t* b, std::size_t n, int bits, std::uint64_t entry,
                            std::uint64_t end) {
  std::uint64_t free = 0;
  auto count = [&](std::uint32_t v) {
    if (entry >= 2 && entry < end && v == 0) ++free;
    ++entry;
  };
  if (bits == 12) {
    for (std::size_t i = 0; i + 3 <= n; i += 3) {  // two entries in three bytes
      count(static_cast<std::uint32_t>(b[i] | (b[i + 1] & 0x0F) << 8));
      count(static_cast<std::uint32_t>(b[i + 1] >> 4 | b[i + 2] << 4));
    }
  } else {
    for (std::size_t i = 0; i + bits / 8 <= n; i += static_cast<std::size_t>(bits / 8))
      count(bits == 16 ? fat::le16(b + i) : fat::le32(b + i) & 0x0FFFFFFF);
  }
  return free;
}

DosError Mount::count_free(std::uint64_t& clusters) {
  // The whole FAT is read in blocks of whole entry groups (12 bytes hold 8, 6 or 3 entries).
  constexpr std::size_t block_bytes = 12 * 4096;
  const std::uint64_t end = std::uint64_t{g_.cluster_count} + 2;
  const std::uint64_t bytes = g_.fat_bits == 12 ? (end * 3 + 1) / 2 : end * (g_.fat_bits / 8);
  const std::uint64_t group = g_.fat_bits == 12 ? 3 : static_cast<std::uint64_t>(g_.fat_bits / 8);
  std::vector<std::uint8_t> block(block_bytes);
  clusters = 0;
  for (std::uint64_t at = 0; at < bytes; at += block_bytes) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes, bytes - at));
    if (DosError e = source_.read(g_.fat_offset() + at, block.data(), n)) return e;
    std::size_t padded = static_cast<std::size_t>((n + group - 1) / group * group);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(n), block.begin() + static_cast<std::ptrdiff_t>(padded), 0);
    std::uint64_t first = g_.fat_bits == 12 ? at / 3 * 2 : at / group;
    clusters += free_in_block(block.data(), padded, g_.fat_bits, first, end);
  }
  return dos_ok;
}

DosError Mount::file_chain(std::uint32_t first, std::uint32_t size, std::vector<std::uint32_t>& chain) {
  chain.clear();
  std::uint64_t needed = (std::uint64_t{size} + g_.bytes_per_cluster - 1) / g_.bytes_per_cluster;
  if (needed == 0) return dos_ok;
  if (needed > g_.cluster_count || !g_.valid_cluster(first)) return dos_general_failure;
  chain.push_back(first);
  while (chain.size() < needed) {
    std::uint32_t next = 0;
    bool end = false;
    if (DosError e = next_cluster(chain.back(), next, end)) return e;
    if (end) return dos_general_failure;
    chain.push_back(next);
  }
  std::vector<std::uint32_t> sorted = chain;
  std::sort(sorted.begin(), sorted.end());
  bool loops = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  return loops ? dos_general_failure : dos_ok;
}

DosError Mount::read_region(std::uint64_t offset, std::uint64_t bytes, Directory& out, bool& ended) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytes));
  if (DosError e = source_.read(offset, buffer.data(), buffer.size())) return e;
  for (std::size_t at = 0; at + fat::dir_entry_bytes <= buffer.size(); at += fat::dir_entry_bytes) {
    if (fat::slot_kind(&buffer[at]) == SlotKind::end) {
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
  std::uint64_t bound = std::max<std::uint64_t>(1, max_directory_bytes / g_.bytes_per_cluster);
  std::uint32_t cluster = dir.first_cluster;
  if (!g_.valid_cluster(cluster)) return dos_general_failure;
  for (std::uint64_t read = 0;; ++read) {
    if (read == bound) return dos_general_failure;  // loops, or longer than any directory
    if (DosError e = read_region(g_.cluster_offset(cluster), g_.bytes_per_cluster, out, ended)) return e;
    bool end = false;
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
    if (!fat::name11_from_component(component, name)) return dos_path_not_found;
    const std::string entry_key = dir_key + std::string(name.begin(), name.end());
    if (held != nullptr && held->read.contains(dir_key)) {
      auto found = held->entries.find(entry_key);
      if (found == held->entries.end() || !found->second.directory) return dos_path_not_found;
      dir = DirRef{false, false, found->second.first_cluster};
    } else {
      Directory d;
      if (DosError e = read_directory(dir, d)) return e;
      if (held != nullptr) held->keep(dir_key, d, fat32);
      const Slot* s = find_entry(d, name);
      if (s == nullptr || (fat::entry_attr(s->bytes.data()) & attr_directory) == 0) return dos_path_not_found;
      dir = DirRef{false, false, fat::entry_first_cluster(s->bytes.data(), fat32)};
    }
    dir_key = entry_key;
  }
  out = dir;
  if (key != nullptr) *key = dir_key;
  return dos_ok;
}

DosError Mount::patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t sector = g_.volume_offset +
                         (offset - g_.volume_offset) / g_.bytes_per_sector * g_.bytes_per_sector;
  std::vector<std::uint8_t> buffer(g_.bytes_per_sector);
  if (offset + n > sector + buffer.size()) return dos_general_failure;
  if (DosError e = source_.read(sector, buffer.data(), buffer.size())) return e;
  std::memcpy(&buffer[static_cast<std::size_t>(offset - sector)], bytes, n);
  return source_.write(sector, buffer.data(), buffer.size());
}

// A file opened for reading: its clusters, taken when it was opened.
class FatFile : public VolumeFile {
 public:
  FatFile(std::shared_ptr<ImageSource> source, const Geometry& g, std::vector<std::uint32_t> chain,
          std::uint32_t size)
      : source_(std::move(source)), g_(g), chain_(std::move(chain)), size_(size) {}

  // Copies cluster by cluster, since neighbouring clusters of a file need not be adjacent in the
  // image. With 1024-byte clusters and a 3000-byte file, 1000 bytes at offset 1500 come as 548
  // bytes from position 476 of chain_[1], then 452 from the start of chain_[2]. At or past the end
  // of the file the result is dos_ok with count 0.
  DosError read_at(std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) override {
    count = 0;
    if (offset < 0) return dos_access_denied;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t pos = static_cast<std::uint64_t>(offset);
    while (count < n && pos < size_) {
      std::uint64_t in_cluster = pos % g_.bytes_per_cluster;
      // The smallest of three limits: what the caller still wants, what is left of this cluster,
      // and what is left of the file. The last keeps the unused tail of the final cluster from
      // being returned.
      std::uint64_t take = std::min<std::uint64_t>({n - count, g_.bytes_per_cluster - in_cluster, size_ - pos});
      std::uint64_t at = g_.cluster_offset(chain_[static_cast<std::size_t>(pos / g_.bytes_per_cluster)]) + in_cluster;
      // When a later piece fails, count still tells how many bytes were delivered before it.
      if (DosError e = source_->read(at, out + count, static_cast<std::size_t>(take))) return e;
      count += static_cast<std::size_t>(take);
      pos += take;
    }
    return dos_ok;
  }
  DosError write_at(std::int64_t, const void*, std::size_t n, std::size_t& count) override {
    count = 0;
    return n == 0 ? dos_ok : dos_access_denied;  // file data is never written
  }
  DosError size(std::int64_t& bytes) override {
    bytes = size_;
    return dos_ok;
  }

 private:
  std::shared_ptr<ImageSource> source_;
  Geometry g_;
  std::vector<std::uint32_t> chain_;
  std::uint32_t size_;
};

class FatVolume : public Volume {
 public:
  FatVolume(std::unique_ptr<ImageSource> source, std::string description)
      : source_(std::move(source)), description_(std::move(description)) {}

  DosError list(const DosPath& dir, std::vector<DirEntry>& entries) override;
  DosError open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) override;
  DosError create(const DosPath& file, std::unique_ptr<VolumeFile>& out) override;
  DosError rename(const DosPath& from, const DosPath& to) override;
  DosError free_space(std::int64_t& bytes) override;
  DosError create_label(const std::string& label11) override;
  DosError rename_label(const std::string& label11) override;
  std::string description() const override { return description_; }
  // The names are cleared on switching either way, so a new holding period starts empty and
  // nothing from an earlier one is reused.
  void hold_directory_names(bool held) override {
    held_ = held;
    held_names_.clear();
  }

 private:
  HeldNames* held_names() { return held_ ? &held_names_ : nullptr; }
  // Mounts the file system afresh and reads the directory that holds path's last component.
  DosError parent_directory(const DosPath& path, std::optional<Mount>& m, Directory& d, bool& in_root);
  // Mounts for a write to the root directory and reads it; refuses a read-only image.
  DosError root_for_write(std::optional<Mount>& m, Directory& root);
  DosError refuse_outside_root(const DosPath& path);
  // Writes a new entry into the first free slot of the root; dos_access_denied when it is full.
  DosError add_root_entry(Mount& m, const Directory& root, const Name11& name, std::uint8_t attr);
  // Reads the root for a label write: dos_access_denied for a label the file system cannot hold.
  DosError root_for_label(const std::string& text, Name11& label, std::optional<Mount>& m, Directory& root);
  // Gives the entry in s a new name in place. The long-name pieces of its old name, which no
  // longer belong to it, are deleted, so that no system shows them for it.
  DosError rename_slot(Mount& m, Directory& d, Slot& s, const Name11& name);
  // Deletes the long-name pieces just before entry that belong to its former name old_raw.
  DosError drop_long_name(Mount& m, Directory& d, const Slot& entry, const Name11& old_raw);
  DosError write_boot_label(Mount& m, const Name11& label);

  // Shared with each FatFile, so an open file keeps the image usable even after the volume is
  // destroyed.
  std::shared_ptr<ImageSource> source_;
  std::string description_;
  bool held_ = false;
  HeldNames held_names_;
};

DosError FatVolume::parent_directory(const DosPath& path, std::optional<Mount>& m, Directory& d,
                                     bool& in_root) {
  Geometry g;
  if (DosError e = mount(*source_, g)) return e;
  m.emplace(*source_, g);
  DosPath parent(path.begin(), path.end() - (path.empty() ? 0 : 1));
  DirRef ref;
  if (DosError e = m->find_directory(parent, ref, held_names())) return e;
  in_root = ref.is_root;
  return m->read_directory(ref, d);
}

DosError FatVolume::root_for_write(std::optional<Mount>& m, Directory& root) {
  Geometry g;
  if (DosError e = mount(*source_, g)) return e;
  // Tested after mounting, so a medium without a valid file system reports that error rather than
  // write protection.
  if (source_->read_only()) return dos_write_protected;
  held_names_.clear();  // the root is about to change
  m.emplace(*source_, g);
  DirRef ref;
  if (DosError e = m->find_directory({}, ref)) return e;
  return m->read_directory(ref, root);
}

// Yields the error met on the way to the parent directory if there is one, and dos_access_denied
// otherwise, so a bad path is told apart from a forbidden place. It does not return dos_ok.
DosError FatVolume::refuse_outside_root(const DosPath& path) {
  std::optional<Mount> m;
  Directory d;
  bool in_root = false;
  DosError e = parent_directory(path, m, d, in_root);
  return e != dos_ok ? e : dos_access_denied;
}

// The caller's entries are replaced only after the directory has been read; on an error they stay
// as they were. Deleted slots and long-name pieces are left out.
DosError FatVolume::list(const DosPath& dir, std::vector<DirEntry>& entries) {
  Geometry g;
  if (DosError e = mount(*source_, g)) return e;
  Mount m(*source_, g);
  DirRef ref;
  Directory d;
  std::string key;
  if (DosError e = m.find_directory(dir, ref, held_names(), &key)) return e;
  if (DosError e = m.read_directory(ref, d)) return e;
  if (held_) held_names_.keep(key, d, g.fat_bits == 32);
  entries.clear();
  for (const auto& s : d.slots) {
    const std::uint8_t* e = s.bytes.data();
    SlotKind kind = fat::slot_kind(e);
    // A label slot counts only in the root; in a subdirectory it is skipped.
    if (kind == SlotKind::label && ref.is_root) {
      entries.push_back({fat::display_name(e), attr_volume_label, 0});
    } else if (kind == SlotKind::entry) {
      bool is_dir = (fat::entry_attr(e) & attr_directory) != 0;
      // The stored size of a directory is ignored and reported as 0. File sizes are capped at
      // size_limit below, before the unsigned 32-bit value is narrowed to a signed one.
      std::uint32_t size = is_dir ? 0 : fat::entry_size(e);
      entries.push_back({fat::display_name(e), fat::entry_attr(e),
                         static_cast<std::int32_t>(std::min<std::uint32_t>(size, size_limit))});
    }
  }
  return dos_ok;
}

DosError FatVolume::open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) {
  std::optional<Mount> m;
  Directory d;
  bool in_root = false;
  Name11 name;
  if (file.empty()) return dos_access_denied;
  // A name that cannot be stored cannot exist, so it is reported as not found before the medium is
  // read.
  if (!fat::name11_from_component(file.back(), name)) return dos_file_not_found;
  if (DosError e = parent_directory(file, m, d, in_root)) return e;
  const Slot* s = find_entry(d, name);
  if (s == nullptr) return dos_file_not_found;
  // Checked after the lookup, so opening a missing file for writing gives dos_file_not_found, not
  // dos_access_denied.
  if ((fat::entry_attr(s->bytes.data()) & attr_directory) != 0 || !read_only) return dos_access_denied;
  std::vector<std::uint32_t> chain;
  std::uint32_t size = fat::entry_size(s->bytes.data());
  std::uint32_t first = fat::entry_first_cluster(s->bytes.data(), m->geometry().fat_bits == 32);
  if (DosError e = m->file_chain(first, size, chain)) return e;
  out = std::make_unique<FatFile>(source_, m->geometry(), std::move(chain), size);
  return dos_ok;
}

// Truncating an empty file changes nothing; any other existing entry would need its clusters
// freed or its kind changed, which this drive never does.
bool truncates_to_nothing(const Slot& s, bool fat32) {
  const std::uint8_t* e = s.bytes.data();
  return (fat::entry_attr(e) & (attr_directory | attr_read_only)) == 0 && fat::entry_size(e) == 0 &&
         fat::entry_first_cluster(e, fat32) == 0;
}

// Does not flush; the caller does so after its last write.
DosError FatVolume::add_root_entry(Mount& m, const Directory& root, const Name11& name, std::uint8_t attr) {
  std::optional<std::uint64_t> at = free_slot(root);
  if (!at) return dos_access_denied;  // the root directory is full
  Slot s;
  s.offset = *at;
  fat::make_entry(s.bytes.data(), name, attr, host_now());
  return m.write_slot(s);
}

// The marker prefix is compared with the stored form of the name, which is already in upper case,
// so "dskid1" passes as well as "DSKID1". An empty path is refused like one outside the root.
DosError FatVolume::create(const DosPath& file, std::unique_ptr<VolumeFile>& out) {
  if (file.size() != 1) return refuse_outside_root(file);
  Name11 name;
  if (!fat::name11_from_component(file[0], name)) return dos_access_denied;
  // The one file the program makes on a diskette is its empty marker file; any other (a catalog
  // file, whose data could never be written here) is refused before it leaves an empty entry.
  if (!std::equal(marker_prefix.begin(), marker_prefix.end(), name.begin())) return dos_access_denied;
  std::optional<Mount> m;
  Directory root;
  if (DosError e = root_for_write(m, root)) return e;
  // An existing empty file is handed out as it is, without any write or flush.
  if (const Slot* existing = find_entry(root, name)) {
    if (!truncates_to_nothing(*existing, m->geometry().fat_bits == 32)) return dos_access_denied;
  } else {
    if (DosError e = add_root_entry(*m, root, name, attr_archive)) return e;
    if (DosError e = source_->flush()) return e;
  }
  // No clusters and size 0: reads end at once and write_at refuses data.
  out = std::make_unique<FatFile>(source_, m->geometry(), std::vector<std::uint32_t>{}, 0);
  return dos_ok;
}

DosError FatVolume::drop_long_name(Mount& m, Directory& d, const Slot& entry, const Name11& old_raw) {
  std::uint8_t checksum = fat::long_name_checksum(old_raw);
  auto it = std::find_if(d.slots.begin(), d.slots.end(),
                         [&](const Slot& s) { return s.offset == entry.offset; });
  while (it != d.slots.begin()) {
    --it;
    std::uint8_t* e = it->bytes.data();
    if (fat::slot_kind(e) != SlotKind::long_name || fat::long_name_piece_checksum(e) != checksum) break;
    fat::mark_deleted(e);
    if (DosError err = m.write_slot(*it)) return err;
  }
  return dos_ok;
}

DosError FatVolume::rename_slot(Mount& m, Directory& d, Slot& s, const Name11& name) {
  Name11 old_raw;
  // Taken before the new name overwrites it, and as raw bytes: entry_name11 would turn a leading
  // 05h into E5h and so change the checksum the pieces are matched against.
  std::memcpy(old_raw.data(), s.bytes.data(), old_raw.size());
  fat::set_entry_name(s.bytes.data(), name);
  // The entry is written before its pieces are deleted, so if a later write fails the file already
  // has its new name.
  if (DosError e = m.write_slot(s)) return e;
  return drop_long_name(m, d, s, old_raw);
}

DosError FatVolume::rename(const DosPath& from, const DosPath& to) {
  if (from.size() != 1) return refuse_outside_root(from);
  if (to.size() != 1) return refuse_outside_root(to);
  Name11 old_name, new_name;
  if (!fat::name11_from_component(from[0], old_name)) return dos_file_not_found;
  if (!fat::name11_from_component(to[0], new_name)) return dos_access_denied;
  std::optional<Mount> m;
  Directory root;
  if (DosError e = root_for_write(m, root)) return e;
  Slot* s = find_entry(root, old_name);
  if (s == nullptr) return dos_file_not_found;
  // Names are compared in stored form, so "a.txt" to "A.TXT" is no change. This must precede the
  // next test, where the entry would find itself and be refused as a duplicate.
  if (old_name == new_name) return dos_ok;
  if (find_entry(root, new_name) != nullptr) return dos_access_denied;
  if (DosError e = rename_slot(*m, root, *s, new_name)) return e;
  return source_->flush();
}

DosError FatVolume::free_space(std::int64_t& bytes) {
  Geometry g;
  if (DosError e = mount(*source_, g)) return e;
  Mount m(*source_, g);
  std::uint64_t clusters = 0;
  if (DosError e = m.count_free(clusters)) return e;
  // The product is formed in 64 bits, as it can pass 32: 2,000,000 clusters of 4096 bytes are
  // 8,192,000,000 bytes.
  bytes = static_cast<std::int64_t>(clusters * g.bytes_per_cluster);
  return dos_ok;
}

DosError FatVolume::write_boot_label(Mount& m, const Name11& label) {
  const Geometry& g = m.geometry();
  if (g.label_field == 0) return dos_ok;  // a boot sector without the extended fields
  if (DosError e = m.patch(g.volume_offset + g.label_field, label.data(), label.size())) return e;
  if (g.backup_boot_sector == 0) return dos_ok;
  // The copy is kept in step only when it is a boot sector of this same file system.
  std::uint64_t copy = g.volume_offset + std::uint64_t{g.backup_boot_sector} * g.bytes_per_sector;
  // The copy is decoded as if it lay at volume_offset, because its fields describe the volume from
  // there and not from the copy's own place. If it cannot be read or does not decode, it is left
  // untouched and the call still succeeds.
  std::array<std::uint8_t, fat::boot_sector_bytes> sector{};
  Geometry copy_geometry;
  if (source_->read(copy, sector.data(), sector.size()) != dos_ok ||
      !fat::decode_boot_sector(sector.data(), g.volume_offset, source_->size(), copy_geometry))
    return dos_ok;
  return m.patch(copy + g.label_field, label.data(), label.size());
}

DosError FatVolume::root_for_label(const std::string& text, Name11& label, std::optional<Mount>& m,
                                   Directory& root) {
  if (!fat::label11_from_text(text, label)) return dos_access_denied;
  return root_for_write(m, root);
}

// The root entry is written before the boot sector field, so a full root directory stops the
// operation with nothing changed.
DosError FatVolume::create_label(const std::string& label11) {
  Name11 label;
  std::optional<Mount> m;
  Directory root;
  if (DosError e = root_for_label(label11, label, m, root)) return e;
  if (find_label(root) != nullptr) return dos_access_denied;
  if (DosError e = add_root_entry(*m, root, label, attr_volume_label)) return e;
  if (DosError e = write_boot_label(*m, label)) return e;
  return source_->flush();
}

DosError FatVolume::rename_label(const std::string& label11) {
  Name11 label;
  std::optional<Mount> m;
  Directory root;
  if (DosError e = root_for_label(label11, label, m, root)) return e;
  Slot* s = find_label(root);
  if (s == nullptr) return dos_file_not_found;
  // Changes only the slot in memory; the stamp reaches the image together with the new name in
  // rename_slot's single write of the slot.
  fat::set_entry_written(s->bytes.data(), host_now());
  if (DosError e = rename_slot(*m, root, *s, label)) return e;
  if (DosError e = write_boot_label(*m, label)) return e;
  return source_->flush();
}

}  // namespace

// layout is filled only on success and keeps its former contents on an error.
DosError read_fat_layout(ImageSource& source, FatLayout& layout) {
  Geometry g;
  if (DosError e = mount(source, g)) return e;
  layout.fat_bits = g.fat_bits;
  layout.volume_offset = g.volume_offset;
  layout.bytes_per_sector = g.bytes_per_sector;
  layout.bytes_per_cluster = g.bytes_per_cluster;
  layout.cluster_count = g.cluster_count;
  return dos_ok;
}

// Reads nothing from source; a medium without a file system shows up at the first operation.
std::unique_ptr<Volume> make_fat_volume(std::unique_ptr<ImageSource> source, std::string description) {
  return std::make_unique<FatVolume>(std::move(source), std::move(description));
}

}  // namespace platform
