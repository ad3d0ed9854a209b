/*
 * Serves a FAT image as a Volume: lists directories, opens files for reading, and creates marker
 * files, renames files and sets labels in the root directory. An operation that needs the file
 * system mounts it afresh, reads the directory concerned into a Directory of 32-byte slots and
 * works on that copy. Changes go back slot by slot through Mount::write_slot, a label also into
 * the boot sector, and a flush of the source ends a successful change. Between calls a volume
 * keeps only its source, its description and the held directory names, which root_for_write
 * clears.
 */
#include "platform/volumes/fat_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/dos/dos_names.h"
#include "platform/volumes/fat_boot.h"
#include "platform/volumes/fat_dir.h"
#include "platform/volumes/fat_mount.h"

namespace tallivo::platform {

namespace {

using fat::Directory;
using fat::DirRef;
using fat::Geometry;
using fat::HeldNames;
using fat::Mount;
using fat::Name11;
using fat::Slot;
using fat::SlotKind;

// The names of the marker files, the only files created on an image.

fat::DosStamp host_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The year has seven bits counted from 1980, so 2107 is the last it can hold; a host clock
  // outside that range keeps its month and day and gets the nearest year.
  int year = std::clamp(t.tm_year + 1900, 1980, 2107);
  fat::DosStamp stamp;
  // 17 May 2024 gives 44 << 9 | 5 << 5 | 17 = 22705. tm_mon counts from 0, the stamp's month from
  // 1.
  stamp.date = static_cast<std::uint16_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  // Seconds are stored halved: 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 28079. A leap second 60
  // would be stored as 30, which entry_written_seconds rejects as out of range, hence the limit of
  // 59.
  stamp.time = static_cast<std::uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | std::min(t.tm_sec, 59) / 2);
  return stamp;
}

// An open file as it stood at open: the size and the cluster chain are fixed then and not read
// again. It shares ownership of the source, so it stays usable after its volume is gone. read_at
// indexes chain by position, so the chain must have an entry for each cluster that size reaches
// into; an empty chain goes with size 0.
class FatFile : public VolumeFile {
 public:
  FatFile(std::shared_ptr<ImageSource> source, const Geometry& g, std::vector<std::uint32_t> chain, std::uint32_t size)
      : source_(std::move(source)), g_(g), chain_(std::move(chain)), size_(size) {}

  // Reading at or past the end is no error: it gives dos_ok with count 0, and a read across the
  // end gives a short count. When the source fails midway, count tells how many bytes were read
  // before.
  DosError read_at(std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) override {
    count = 0;
    if (offset < 0) return dos_access_denied;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t pos = static_cast<std::uint64_t>(offset);
    while (count < n && pos < size_) {
      // One pass reads within one cluster, as the next in the chain may lie anywhere in the image.
      // With clusters of 1024 bytes, size 3000, offset 1000 and n 4096, the passes take 24, 1024
      // and 952 bytes from chain entries 0, 1 and 2, and count ends at 2000.
      std::uint64_t in_cluster = pos % g_.bytes_per_cluster;
      std::uint64_t take = std::min<std::uint64_t>({n - count, g_.bytes_per_cluster - in_cluster, size_ - pos});
      std::uint64_t at = g_.cluster_offset(chain_[static_cast<std::size_t>(pos / g_.bytes_per_cluster)]) + in_cluster;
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
  bool read_only() const override { return source_->read_only(); }

  DosError list(const DosPath& dir, std::vector<DirEntry>& entries) override;
  DosError open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) override;
  DosError create(const DosPath& file, std::unique_ptr<VolumeFile>& out) override;
  DosError rename(const DosPath& from, const DosPath& to) override;
  DosError free_space(std::int64_t& bytes) override;
  Facts facts() override;
  // Every write of the image is flushed as it is made; flushing once more costs little.
  DosError sync_directory(const DosPath&) override { return source_->read_only() ? dos_ok : source_->flush(); }
  DosError create_label(const std::string& label11) override;
  DosError rename_label(const std::string& label11) override;
  std::string description() const override { return description_; }
  // Switching either way drops the names, so a new hold starts empty and cannot answer from an
  // earlier one.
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

  // Shared with each FatFile the volume hands out.
  std::shared_ptr<ImageSource> source_;
  std::string description_;
  bool held_ = false;
  HeldNames held_names_;
};

// The caller owns m, so it can go on using the mount after the directory is read; m stays empty
// when mounting fails. For A, B.TXT the parent is A; an empty path is its own parent, the root.
DosError FatVolume::parent_directory(const DosPath& path, std::optional<Mount>& m, Directory& d, bool& in_root) {
  Geometry g;
  if (DosError e = mount(*source_, g)) return e;
  m.emplace(*source_, g);
  DosPath parent(path.begin(), path.end() - (path.empty() ? 0 : 1));
  DirRef ref;
  if (DosError e = m->find_directory(parent, ref, held_names())) return e;
  in_root = ref.is_root;
  return m->read_directory(ref, d);
}

// Mounting comes before the read-only check, so an image without a usable file system reports the
// mount's error, not write protection.
DosError FatVolume::root_for_write(std::optional<Mount>& m, Directory& root) {
  Geometry g;
  if (DosError e = mount(*source_, g)) return e;
  if (source_->read_only()) return dos_write_protected;
  held_names_.clear();  // the root is about to change
  m.emplace(*source_, g);
  DirRef ref;
  if (DosError e = m->find_directory({}, ref)) return e;
  return m->read_directory(ref, root);
}

// Never returns dos_ok. A path whose directory cannot be reached reports that error, and one whose
// directory exists is denied, so the program can tell a wrong path from a forbidden one.
DosError FatVolume::refuse_outside_root(const DosPath& path) {
  std::optional<Mount> m;
  Directory d;
  bool in_root = false;
  DosError e = parent_directory(path, m, d, in_root);
  return e != dos_ok ? e : dos_access_denied;
}

// On an error entries is left as it was; it is cleared only once the directory has been read.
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
  fat::LongNameReader long_names;
  for (const auto& s : d.slots) {
    const std::uint8_t* e = s.bytes.data();
    SlotKind kind = fat::slot_kind(e);
    // The reader must see every slot in disk order, deleted ones too, since they break off a run
    // of pieces. Moving this call below the kind checks would lose long names or join pieces that
    // do not belong together.
    std::string long_name = long_names.take(e);
    // Label slots outside the root are left out of the listing.
    if (kind == SlotKind::label && ref.is_root) {
      entries.push_back(
          {fat::display_name(e), attr_volume_label, 0, std::move(long_name), 0, fat::entry_written_seconds(e)});
    } else if (kind == SlotKind::entry) {
      bool is_dir = (fat::entry_attr(e) & attr_directory) != 0;
      std::uint32_t size = is_dir ? 0 : fat::entry_size(e);
      if (long_name.empty()) long_name = fat::case_flagged_name(e);
      // The first size is capped at size_limit to fit a signed 32-bit field; the second is passed
      // uncapped.
      entries.push_back({fat::display_name(e), fat::entry_attr(e),
                         static_cast<std::int32_t>(std::min<std::uint32_t>(size, size_limit)), std::move(long_name),
                         size, fat::entry_written_seconds(e)});
    }
  }
  return dos_ok;
}

DosError FatVolume::open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) {
  std::optional<Mount> m;
  Directory d;
  bool in_root = false;
  Name11 name;
  // file.back() below needs at least one component.
  if (file.empty()) return dos_access_denied;
  // A name that DOS could not hold cannot be in the directory, so it is reported as missing
  // without reading the image.
  if (!fat::name11_from_component(file.back(), name)) return dos_file_not_found;
  if (DosError e = parent_directory(file, m, d, in_root)) return e;
  const Slot* s = find_entry(d, name);
  if (s == nullptr) return dos_file_not_found;
  // Write access is refused only after the lookup, so a missing file reports dos_file_not_found
  // whichever access was asked for.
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
  // Size 0 alone is not enough: an entry can have size 0 and still name a first cluster, which
  // truncating would have to free.
  const std::uint8_t* e = s.bytes.data();
  return (fat::entry_attr(e) & (attr_directory | attr_read_only)) == 0 && fat::entry_size(e) == 0 &&
         fat::entry_first_cluster(e, fat32) == 0;
}

// Leaves the flush to the caller. The new entry is not added to root, so a search of the same
// Directory afterwards will not find it.
DosError FatVolume::add_root_entry(Mount& m, const Directory& root, const Name11& name, std::uint8_t attr) {
  std::optional<std::uint64_t> at = free_slot(root);
  if (!at) return dos_access_denied;  // the root directory is full
  Slot s;
  s.offset = *at;
  fat::make_entry(s.bytes.data(), name, attr, host_now());
  return m.write_slot(s);
}

DosError FatVolume::create(const DosPath& file, std::unique_ptr<VolumeFile>& out) {
  // An empty path ends up here too and is refused once the root has been read.
  if (file.size() != 1) return refuse_outside_root(file);
  Name11 name;
  if (!fat::name11_from_component(file[0], name)) return dos_access_denied;
  // The one file the program makes on a diskette is its empty marker file; any other (a catalog
  // file, whose data could never be written here) is refused before it leaves an empty entry.
  if (!std::equal(disk_marker_prefix.begin(), disk_marker_prefix.end(), name.begin())) return dos_access_denied;
  std::optional<Mount> m;
  Directory root;
  if (DosError e = root_for_write(m, root)) return e;
  // An existing empty marker is handed out as it is: nothing is written, and its times stay.
  if (const Slot* existing = find_entry(root, name)) {
    if (!truncates_to_nothing(*existing, m->geometry().fat_bits == 32)) return dos_access_denied;
  } else {
    if (DosError e = add_root_entry(*m, root, name, attr_archive)) return e;
    if (DosError e = source_->flush()) return e;
  }
  out = std::make_unique<FatFile>(source_, m->geometry(), std::vector<std::uint32_t>{}, 0);
  return dos_ok;
}

// Pieces lie in front of their entry with number 1 nearest, so the walk goes backwards: with slots
// 42h, 01h, entry, it deletes 01h, then 42h. It stops at the first slot that is no piece or has
// another checksum, which spares a neighbour's long name. The entry must be one of d's slots, as
// the walk starts from its offset there.
DosError FatVolume::drop_long_name(Mount& m, Directory& d, const Slot& entry, const Name11& old_raw) {
  std::uint8_t checksum = fat::long_name_checksum(old_raw);
  auto it = std::find_if(d.slots.begin(), d.slots.end(), [&](const Slot& s) { return s.offset == entry.offset; });
  while (it != d.slots.begin()) {
    --it;
    std::uint8_t* e = it->bytes.data();
    if (fat::slot_kind(e) != SlotKind::long_name || fat::long_name_piece_checksum(e) != checksum) break;
    fat::mark_deleted(e);
    if (DosError err = m.write_slot(*it)) return err;
  }
  return dos_ok;
}

// s must be a slot of d. The name is written before the pieces are deleted; should a later write
// fail, pieces left over still carry the old name's checksum, by which LongNameReader tells that
// they belong to another name.
DosError FatVolume::rename_slot(Mount& m, Directory& d, Slot& s, const Name11& name) {
  Name11 old_raw;
  // Copied raw and not through entry_name11, which turns a first byte 05h into E5h: the checksum
  // is over the bytes as stored.
  std::memcpy(old_raw.data(), s.bytes.data(), old_raw.size());
  fat::set_entry_name(s.bytes.data(), name);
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
  // Must come before the search for new_name, which would find the file itself and refuse. Both
  // names are upper-cased by now, so a change of letter case alone counts as no change. A missing
  // file has already been reported.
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
  bytes = static_cast<std::int64_t>(clusters * g.bytes_per_cluster);
  return dos_ok;
}

// The label is the root's label entry (its long name where it has one), else the one the boot
// sector keeps; the capacity is what the data clusters hold, as free space counts them.
Volume::Facts FatVolume::facts() {
  // Failures are not reported: what could not be read keeps its default value.
  Facts facts;
  Geometry g;
  if (mount(*source_, g) != dos_ok) return facts;
  facts.file_system = "FAT" + std::to_string(g.fat_bits);
  // Widened first, since the product can pass 32 bits: 200000 clusters of 32768 bytes are
  // 6553600000.
  facts.capacity = static_cast<std::int64_t>(std::uint64_t{g.cluster_count} * g.bytes_per_cluster);
  Mount m(*source_, g);
  DirRef ref;
  Directory root;
  if (m.find_directory({}, ref) == dos_ok && m.read_directory(ref, root) == dos_ok) {
    fat::LongNameReader long_names;
    for (const Slot& s : root.slots) {
      std::string long_name = long_names.take(s.bytes.data());
      if (fat::slot_kind(s.bytes.data()) != SlotKind::label) continue;
      // The eleven bytes are taken as one text, without the dot that display_name puts in:
      // BACKUPDISKA stays whole here, while list shows it as BACKUPDI.SKA beside any long name.
      facts.label = !long_name.empty() ? long_name : fat::label_text(fat::entry_name11(s.bytes.data()).data());
      return facts;
    }
  }
  std::array<std::uint8_t, fat::boot_sector_bytes> sector{};
  if (g.label_field != 0 && source_->read(g.volume_offset, sector.data(), sector.size()) == dos_ok) {
    facts.label = fat::label_text(sector.data() + g.label_field);
    // label_text has trimmed the blank padding, so the comparison needs none.
    if (facts.label == "NO NAME") facts.label.clear();  // what formatting leaves for no label
  }
  return facts;
}

// Runs after the root entry has been written. If it fails, the root already has the new label, and
// facts prefers that one.
DosError FatVolume::write_boot_label(Mount& m, const Name11& label) {
  const Geometry& g = m.geometry();
  if (g.label_field == 0) return dos_ok;  // a boot sector without the extended fields
  if (DosError e = m.patch(g.volume_offset + g.label_field, label.data(), label.size())) return e;
  if (g.backup_boot_sector == 0) return dos_ok;
  // The copy is kept in step only when it is a boot sector of this same file system.
  std::uint64_t copy = g.volume_offset + std::uint64_t{g.backup_boot_sector} * g.bytes_per_sector;
  // With volume_offset 32256, backup sector 6 and 512 bytes a sector, copy is 35328. A copy that
  // cannot be read or decoded is left alone and is no error, as the main sector already has the
  // label.
  std::array<std::uint8_t, fat::boot_sector_bytes> sector{};
  Geometry copy_geometry;
  if (source_->read(copy, sector.data(), sector.size()) != dos_ok ||
      !fat::decode_boot_sector(sector.data(), g.volume_offset, source_->size(), copy_geometry))
    return dos_ok;
  return m.patch(copy + g.label_field, label.data(), label.size());
}

// The text is checked before mounting, so an invalid label is denied whatever the state of the
// image.
DosError FatVolume::root_for_label(const std::string& text, Name11& label, std::optional<Mount>& m, Directory& root) {
  if (!fat::label11_from_text(text, label)) return dos_access_denied;
  return root_for_write(m, root);
}

DosError FatVolume::create_label(const std::string& label11) {
  Name11 label;
  std::optional<Mount> m;
  Directory root;
  if (DosError e = root_for_label(label11, label, m, root)) return e;
  // A root has one label at most here; changing it is left to rename_label.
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
  // Set in memory only; rename_slot writes the whole slot, so the new time and name reach the
  // image in one write. Renaming a file leaves its times alone.
  fat::set_entry_written(s->bytes.data(), host_now());
  // There is no shortcut for an unchanged label: its long-name pieces are deleted even then, so
  // facts shows the text just given and not an older long name.
  if (DosError e = rename_slot(*m, root, *s, label)) return e;
  if (DosError e = write_boot_label(*m, label)) return e;
  return source_->flush();
}

}  // namespace

// layout is filled only when the mount succeeds and is otherwise untouched.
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

// Does not look at the image: a source without a usable FAT file system still gives a volume, and
// the error comes from the first operation that mounts it.
std::unique_ptr<Volume> make_fat_volume(std::unique_ptr<ImageSource> source, std::string description) {
  return std::make_unique<FatVolume>(std::move(source), std::move(description));
}

}  // namespace tallivo::platform
