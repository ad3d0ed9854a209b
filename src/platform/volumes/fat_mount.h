// The reading side of a FAT image drive: one operation's view of a mounted file system (the
// boot sector found, the FAT read through a window, cluster chains and directories walked with
// bounds) and the slots of a directory as they lie in the image. fat_image.cpp builds the
// Volume and its few writes on it. For the FAT drive's own files only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/volumes/fat_boot.h"
#include "platform/volumes/fat_dir.h"
#include "platform/volumes/fat_image.h"
#include "platform/volumes/volume.h"

namespace tallivo::platform::fat {

// Where a directory's slots lie: the fixed root of FAT12/16, or a cluster chain.
struct DirRef {
  bool fixed_root = false;
  bool is_root = false;
  std::uint32_t first_cluster = 0;
};

struct Slot {
  std::uint64_t offset = 0;  // in the image
  std::array<std::uint8_t, dir_entry_bytes> bytes{};
};

// The slots of one directory up to its end marker, in on-disk order.
struct Directory {
  std::vector<Slot> slots;                // every slot before the end marker
  std::optional<std::uint64_t> end_slot;  // the 00h slot, when the directory has room left
};

Name11 upper_name(const Slot& s);
// The file or directory of that name (labels, long-name pieces and deleted slots never match).
Slot* find_entry(Directory& d, const Name11& name);
Slot* find_label(Directory& d);
// The first slot a new entry may take: a deleted one, or the end marker.
std::optional<std::uint64_t> free_slot(const Directory& d);

// Finds the file system: a bare boot sector, or the first MBR partition whose boot sector
// validates.
DosError mount(ImageSource& source, Geometry& g);

// While the directory names are held: what the directories read so far hold, so that a path
// below them is found without reading them again. Keys are paths as their components' 11-byte
// names, one after the other ("" for the root). Every entry is kept with its kind, the first of
// a name only, as find_entry finds it.
struct HeldNames {
  struct Entry {
    bool directory = false;
    std::uint32_t first_cluster = 0;
  };
  std::unordered_set<std::string> read;            // directories whose entries are kept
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

}  // namespace tallivo::platform::fat
