#include "platform/volumes/iso_volume.h"

#include <cdio/iso9660.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/volumes/fat_boot.h"
#include "platform/volumes/medium_fields.h"
#include "platform/volumes/short_names.h"

namespace tallivo::platform {

namespace {

// --- On-disc layout ----------------------------------------------------------------------------
//
// Volume descriptor, one 2048-byte sector each from sector 16 on, the set ended by a terminator:
//   OFFSET  SIZE  FIELD                  MEANING
//      0      1   type                   1 primary, 2 supplementary (Joliet), 255 terminator
//      1      5   standard identifier    "CD001"
//     40     32   volume identifier      d-characters, blank-padded: the label
//     80      8   volume space size      blocks of the volume, 32 bits little- then big-endian
//     88     32   escape sequences       supplementary: "%/@", "%/C" or "%/E" for Joliet (UCS-2)
//    128      4   logical block size     16 bits, little- then big-endian; 2048 on every disc
//    156     34   root directory record  a directory record (below) naming the root's extent
// A Joliet descriptor has the same layout; its volume identifier and names are UCS-2, big-endian.
//
// Directory record, packed in a directory's sectors, never crossing a sector's end (a length of
// 0 pads the rest of a sector):
//   OFFSET  SIZE  FIELD                  MEANING
//      0      1   length                 bytes of this record, at least 33 + name length
//      1      1   extended attr length   blocks before the data that hold extended attributes
//      2      8   extent                 first block, 32 bits little- then big-endian
//     10      8   data length            bytes, 32 bits little- then big-endian
//     18      7   recording date         years since 1900, month, day, hour, minute, second,
//                                        offset from GMT in 15 minutes (signed)
//     25      1   flags                  01h hidden, 02h directory, 04h associated, 80h more extents
//     32      1   name length
//     33      n   name                   "NAME.EXT;1"; 00h names the directory itself, 01h its parent
//  33+n(+1)       system use area        to the record's end, after a pad byte when n is even:
//                                        Rock Ridge entries (below)
//
// The offsets are those of libiso9660's declarations of the two records.
constexpr std::size_t sector_bytes = ISO_BLOCKSIZE;
constexpr std::uint64_t first_descriptor = 16;
constexpr std::size_t vd_type = offsetof(iso9660_pvd_t, type);
constexpr std::size_t vd_id = offsetof(iso9660_pvd_t, id);
constexpr std::size_t vd_volume_id = offsetof(iso9660_pvd_t, volume_id);
constexpr std::size_t vd_block_size = offsetof(iso9660_pvd_t, logical_block_size);
constexpr std::size_t vd_root = offsetof(iso9660_pvd_t, root_directory_record);
constexpr std::size_t rec_length = offsetof(iso9660_dir_t, length);
constexpr std::size_t rec_ear_length = offsetof(iso9660_dir_t, xa_length);
constexpr std::size_t rec_extent = offsetof(iso9660_dir_t, extent);
constexpr std::size_t rec_size = offsetof(iso9660_dir_t, size);
constexpr std::size_t rec_flags = offsetof(iso9660_dir_t, file_flags);
constexpr std::size_t rec_name_length = offsetof(iso9660_dir_t, filename);
constexpr std::size_t rec_name = rec_name_length + 1;
constexpr std::size_t vd_space_size = offsetof(iso9660_pvd_t, volume_space_size);
constexpr std::size_t vd_escapes = offsetof(iso9660_svd_t, escape_sequences);
constexpr std::size_t rec_recorded = offsetof(iso9660_dir_t, recording_time);
static_assert(vd_volume_id == 40 && vd_block_size == 128 && vd_root == 156);
static_assert(vd_space_size == 80 && vd_escapes == 88 && rec_recorded == 18);
static_assert(rec_extent == 2 && rec_size == 10 && rec_flags == 25 && rec_name == 33);

constexpr std::uint8_t vd_primary = ISO_VD_PRIMARY;
constexpr std::uint8_t vd_terminator = ISO_VD_END;
constexpr std::uint8_t vd_supplementary = ISO_VD_SUPPLEMENTARY;
constexpr std::uint8_t flag_hidden = ISO_EXISTENCE;
constexpr std::uint8_t flag_directory = ISO_DIRECTORY;
constexpr std::uint8_t flag_associated = ISO_ASSOCIATED;
constexpr std::uint8_t flag_more_extents = ISO_MULTIEXTENT;
constexpr std::string_view standard_id = ISO_STANDARD_ID;

// Bounds that no real disc reaches; beyond them the image is damaged.
constexpr std::uint64_t max_descriptors = 64;            // descriptors before the primary one
constexpr std::uint64_t max_directory_bytes = 16 << 20;  // ~300,000 records in one directory
constexpr std::size_t max_depth = 64;                    // directories below the root
constexpr std::size_t max_extents = 4096;                // extents of one file (16 TiB and more)

// --- Records -----------------------------------------------------------------------------------

struct Extent {
  std::uint64_t offset = 0;  // in the image, past any extended attributes
  std::uint64_t bytes = 0;
};

// One entry of a directory as the disc holds it: a file's extents joined into one.
struct IsoEntry {
  std::string iso_name;  // version and trailing dot removed
  std::string dos_name;
  bool is_directory = false;
  bool hidden = false;
  bool associated = false;  // a file's companion (e.g. a resource fork): never shown
  std::vector<Extent> extents;
  std::uint64_t size = 0;                // all extents together
  std::string long_name;                 // UTF-8: the Rock Ridge or Joliet name; "" when the disc has none
  std::int64_t modified = unknown_time;  // Rock Ridge's modification time, else the recording date
};

// A directory read: its entries in on-disc order, and whether it had the records of itself and
// its parent (every subdirectory does; they are shown as "." and "..").
struct IsoDirectory {
  std::vector<IsoEntry> entries;
  bool has_dot_entries = false;
};

struct Mounted {
  std::uint64_t session = 0;  // the first sector of the session read
  Extent root;
  std::string label;  // upper case, blanks trimmed, at most 11 characters; "" for none
  std::uint64_t image_bytes = 0;
  std::array<std::uint8_t, sector_bytes> descriptor{};  // the primary descriptor as read
};

// "README.TXT;1" is README.TXT, "README.;1" is README: the version and a trailing dot go.
std::string iso_display_name(std::string_view raw) {
  std::size_t semicolon = raw.rfind(';');
  if (semicolon != std::string_view::npos) raw = raw.substr(0, semicolon);
  if (!raw.empty() && raw.back() == '.') raw.remove_suffix(1);
  return std::string(raw);
}

// The label as DOS can show it: blanks trimmed, upper case, cut to eleven characters; characters
// a DOS label cannot hold (the dot among them, which would split it) become "_".
std::string label_from_volume_id(const std::uint8_t* field, std::size_t n) {
  std::string text(reinterpret_cast<const char*>(field), n);
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  text = dos_upper(text.substr(0, std::min(text.size(), dos_label_width)));
  for (char& c : text) {
    std::string probe(dos_label_width, ' ');
    probe[0] = c;
    if (c != ' ' && !is_valid_label(probe)) c = '_';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The label's directory entry name: its eleven characters split 8 + "." + 3, blanks trimmed.
std::string label_entry_name(const std::string& label) {
  std::string padded = label;
  padded.resize(dos_label_width, ' ');
  std::string base = padded.substr(0, dos_name_width), ext = padded.substr(dos_name_width);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

// The extent a record names, as it names it.
Extent extent_of(const std::uint8_t* rec) {
  std::uint64_t block = fat::le32(rec + rec_extent) + std::uint64_t{rec[rec_ear_length]};
  return Extent{block * sector_bytes, fat::le32(rec + rec_size)};
}

bool within_image(const Extent& x, std::uint64_t image_bytes) {
  return x.offset <= image_bytes && x.bytes <= image_bytes - x.offset;
}

// The extent a record names, checked to lie within the image.
DosError record_extent(const std::uint8_t* rec, std::uint64_t image_bytes, Extent& out) {
  out = extent_of(rec);
  return within_image(out, image_bytes) ? dos_ok : dos_general_failure;
}

// Reads the descriptor set of the session beginning at sector session (0 for the first): its
// first primary descriptor gives the root and the label.
DosError mount_session(ImageSource& source, std::uint64_t session, Mounted& m) {
  std::array<std::uint8_t, sector_bytes> vd{};
  m.image_bytes = source.size();
  for (std::uint64_t n = 0;; ++n) {
    if (n == max_descriptors) return dos_general_failure;
    if (DosError e = source.read((session + first_descriptor + n) * sector_bytes, vd.data(), vd.size())) return e;
    if (std::memcmp(&vd[vd_id], standard_id.data(), standard_id.size()) != 0) return dos_general_failure;
    if (vd[vd_type] == vd_terminator) return dos_general_failure;  // no primary descriptor
    if (vd[vd_type] == vd_primary) break;
  }
  if (fat::le16(&vd[vd_block_size]) != sector_bytes) return dos_general_failure;
  m.descriptor = vd;
  m.session = session;
  const std::uint8_t* root = &vd[vd_root];
  if (root[rec_length] < rec_name + 1 || (root[rec_flags] & flag_directory) == 0) return dos_general_failure;
  if (DosError e = record_extent(root, m.image_bytes, m.root)) return e;
  m.label = label_from_volume_id(&vd[vd_volume_id], ISO_MAX_VOLUME_ID);
  return dos_ok;
}

// The descriptors of the last session when the medium names one and it holds them, else those
// of the first.
DosError mount(ImageSource& source, const LastSession& last_session, Mounted& m) {
  const std::uint64_t session = last_session ? last_session() : 0;
  if (session != 0 && session < source.size() / sector_bytes && mount_session(source, session, m) == dos_ok)
    return dos_ok;
  return mount_session(source, 0, m);
}

// Adds one record to the directory being read. A record flagged as having more extents is
// continued by the next record of the same name; the last one has the flag clear. A record whose
// extent lies outside the image (one cut short) still names its entry and size: it is listed,
// and only reading the file (or entering the directory) fails.
DosError add_record(const std::uint8_t* rec, IsoDirectory& dir, bool& continues) {
  std::string_view raw(reinterpret_cast<const char*>(rec + rec_name), rec[rec_name_length]);
  const std::uint8_t flags = rec[rec_flags];
  const Extent extent = extent_of(rec);
  std::string name = iso_display_name(raw);
  const bool dot_entry = raw.size() == 1 && (raw[0] == '\0' || raw[0] == '\1');
  if (continues) {
    IsoEntry& entry = dir.entries.back();
    if (entry.iso_name != name || entry.extents.size() == max_extents) return dos_general_failure;
    entry.extents.push_back(extent);
    entry.size += extent.bytes;
  } else if (dot_entry) {
    dir.has_dot_entries = true;
  } else {
    IsoEntry entry;
    entry.iso_name = std::move(name);
    entry.is_directory = (flags & flag_directory) != 0;
    entry.hidden = (flags & flag_hidden) != 0;
    entry.associated = (flags & flag_associated) != 0;
    entry.extents.push_back(extent);
    entry.size = extent.bytes;
    dir.entries.push_back(std::move(entry));
  }
  continues = (flags & flag_more_extents) != 0;
  // Only files are recorded in several extents.
  if (continues && (dot_entry || dir.entries.back().is_directory)) return dos_general_failure;
  return dos_ok;
}

// Short names for the entries that need them, made from the names in byte order so that they are
// the same whatever order the disc lists them in.
void assign_names(IsoDirectory& dir) {
  std::vector<std::size_t> order(dir.entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return dir.entries[a].iso_name < dir.entries[b].iso_name; });
  std::vector<std::string> sorted;
  for (std::size_t i : order) sorted.push_back(dir.entries[i].iso_name);
  std::vector<std::string> dos = assign_dos_names(sorted);
  for (std::size_t k = 0; k < order.size(); ++k) dir.entries[order[k]].dos_name = std::move(dos[k]);
  std::erase_if(dir.entries, [](const IsoEntry& e) { return e.dos_name.empty(); });
}

// --- Dates and Rock Ridge ----------------------------------------------------------------------

// A date in the 7-byte form (years since 1900, month, day, hour, minute, second, and the offset
// from GMT in 15-minute steps, -48 to +52) as seconds since 1970; unknown_time when it is all
// zeros (not recorded) or a field is out of range.
std::int64_t seconds_of_short_date(const std::uint8_t* d) {
  if (std::all_of(d, d + 6, [](std::uint8_t b) { return b == 0; })) return unknown_time;
  const int year = 1900 + d[0], month = d[1], day = d[2], hour = d[3], minute = d[4], second = d[5];
  const int offset = d[6] < 0x80 ? d[6] : d[6] - 0x100;  // signed
  if (!valid_day(year, month, day) || hour > 23 || minute > 59 || second > 59 || offset < -48 || offset > 52)
    return unknown_time;
  return seconds_from_civil(year, month, day, hour, minute, second) - std::int64_t{offset} * 15 * 60;
}

// A date in the 17-byte form: "YYYYMMDDHHMMSScc" in digits and the offset byte. All zeros (or
// all "0" digits) is no date.
std::int64_t seconds_of_long_date(const std::uint8_t* d) {
  int fields[6] = {};
  static constexpr int widths[6] = {4, 2, 2, 2, 2, 2};
  std::size_t at = 0;
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < widths[f]; ++i, ++at) {
      if (d[at] < '0' || d[at] > '9') return unknown_time;
      fields[f] = fields[f] * 10 + (d[at] - '0');
    }
  }
  const int offset = d[16] < 0x80 ? d[16] : d[16] - 0x100;  // signed
  const auto [year, month, day, hour, minute, second] = fields;
  if (year == 0 || !valid_day(year, month, day) || hour > 23 || minute > 59 || second > 59 || offset < -48 ||
      offset > 52)
    return unknown_time;
  return seconds_from_civil(year, month, day, hour, minute, second) - std::int64_t{offset} * 15 * 60;
}

// Rock Ridge entries in a record's system use area (the System Use Sharing Protocol): each
// entry a two-letter signature, its length, a version, then its data.
//   SP  first entry of the root's "." record: BEh EFh, then the bytes to skip at the start of
//       every other system use area
//   CE  the area goes on elsewhere: block, offset and length, each 32 bits little- then big-endian
//   ST  the area ends here
//   NM  the name, in pieces: flags (01h the name goes on in the next NM, 02h ".", 04h ".."), bytes
//   TF  times: flags (01h creation, 02h modification, 04h access, 08h attributes, 10h backup,
//       20h expiration, 40h effective; 80h each in the 17-byte form), the times in that order
constexpr std::size_t susp_header = 4;
constexpr std::size_t most_continuations = 16;  // CE areas one record may chain
constexpr std::size_t most_name_bytes = 1024;   // a Rock Ridge name put together
constexpr std::uint8_t nm_continue = 0x01, nm_current = 0x02, nm_parent = 0x04;
constexpr std::uint8_t tf_modify = 0x02, tf_long_form = 0x80;

// Where a record's system use area begins: after its name and the pad byte that keeps it even.
std::size_t system_use_start(const std::uint8_t* rec) {
  const std::size_t name_length = rec[rec_name_length];
  return rec_name + name_length + (name_length % 2 == 0 ? 1 : 0);
}

// Whether the disc uses Rock Ridge, as the root's own record (its first, of length bytes at
// most) tells: its system use area begins with SP. skip receives the bytes each other area
// begins with that are no entries.
bool sp_in_root_record(const std::uint8_t* rec, std::size_t length, std::size_t& skip) {
  if (length < rec_name + 1 || rec[rec_length] > length || rec[rec_name_length] != 1 || rec[rec_name] != 0)
    return false;
  const std::size_t at = system_use_start(rec);
  if (at + 7 > rec[rec_length]) return false;
  const std::uint8_t* sp = rec + at;
  if (sp[0] != 'S' || sp[1] != 'P' || sp[2] < 7 || sp[4] != 0xBE || sp[5] != 0xEF) return false;
  skip = sp[6];
  return true;
}

// Whether the disc uses Rock Ridge: found when the root is read (so that a listing costs no read
// more than before), else by reading the root's first sector.
struct RockRidge {
  bool known = false;
  bool present = false;
  std::size_t skip = 0;

  void look(ImageSource& source, const Mounted& m) {
    std::array<std::uint8_t, sector_bytes> sector{};
    known = true;
    present = m.root.bytes >= sector_bytes && source.read(m.root.offset, sector.data(), sector.size()) == dos_ok &&
              sp_in_root_record(sector.data(), sector.size(), skip);
  }
};

// The Rock Ridge name and modification time of one record, from its system use area and the
// continuation areas it names (each within the image, a block at most, a few at most). A name
// whose pieces are cut off, or that names "." or "..", is no name.
void read_rock_ridge(ImageSource& source, const Mounted& m, const std::uint8_t* rec, std::size_t skip,
                     std::size_t& areas_left, IsoEntry& entry) {
  const std::size_t length = rec[rec_length];
  const std::size_t start = system_use_start(rec) + skip;
  if (start >= length) return;
  std::vector<std::uint8_t> area(rec + start, rec + length);
  std::string name;
  bool name_open = false, name_done = false;
  for (std::size_t continuations = 0;;) {
    std::optional<Extent> next;
    for (std::size_t at = 0; at + susp_header <= area.size();) {
      const std::uint8_t* e = &area[at];
      const std::size_t n = e[2];
      if (n < susp_header || n > area.size() - at) break;
      const std::string_view signature(reinterpret_cast<const char*>(e), 2);
      if (signature == "ST") break;
      if (signature == "CE" && n >= 28) {
        const std::uint64_t offset = std::uint64_t{fat::le32(e + 4)} * sector_bytes + fat::le32(e + 12);
        next = Extent{offset, fat::le32(e + 20)};
      } else if (signature == "NM" && n >= 5 && !name_done) {
        const std::uint8_t flags = e[4];
        if ((flags & (nm_current | nm_parent)) != 0) {
          name_done = true;
          name.clear();
        } else if (name.size() + (n - 5) <= most_name_bytes) {
          name.append(reinterpret_cast<const char*>(e + 5), n - 5);
          name_open = (flags & nm_continue) != 0;
          name_done = !name_open;
        }
      } else if (signature == "TF" && n >= 5) {
        const std::uint8_t flags = e[4];
        const std::size_t width = (flags & tf_long_form) != 0 ? 17 : 7;
        // The modification time follows the creation time when that is recorded too.
        const std::size_t at_time = 5 + ((flags & 0x01) != 0 ? width : 0);
        if ((flags & tf_modify) != 0 && at_time + width <= n) {
          entry.modified = width == 17 ? seconds_of_long_date(e + at_time) : seconds_of_short_date(e + at_time);
        }
      }
      at += n;
    }
    if (!next || ++continuations > most_continuations || areas_left == 0 || next->bytes == 0 ||
        next->bytes > sector_bytes || !within_image(*next, m.image_bytes))
      break;
    --areas_left;
    area.assign(static_cast<std::size_t>(next->bytes), 0);
    if (source.read(next->offset, area.data(), area.size()) != dos_ok) break;
  }
  if (name_done && !name.empty()) entry.long_name = name_from_bytes(name);
}

// The records of the directory at where, read whole (bounded by its size and the image) and
// taken sector by sector: a record never crosses a sector, what follows a zero length byte is
// the sector's padding, and each record must hold its fixed part and its name or the directory
// is damaged. visit(rec, length, at) sees each, at its offset in the directory; an error it
// gives ends the walk.
template <typename Visit>
DosError for_each_record(ImageSource& source, const Mounted& m, const Extent& where, Visit visit) {
  if (where.bytes == 0 || where.bytes > max_directory_bytes || !within_image(where, m.image_bytes))
    return dos_general_failure;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(where.bytes));
  if (DosError e = source.read(where.offset, bytes.data(), bytes.size())) return e;
  for (std::size_t sector = 0; sector < bytes.size(); sector += sector_bytes) {
    const std::size_t end = std::min(bytes.size(), sector + sector_bytes);
    for (std::size_t at = sector; at < end && bytes[at + rec_length] != 0;) {
      const std::uint8_t* rec = &bytes[at];
      const std::size_t length = rec[rec_length];
      if (length < rec_name + 1 || at + length > end || rec_name + rec[rec_name_length] > length)
        return dos_general_failure;
      if (DosError e = visit(rec, length, at)) return e;
      at += length;
    }
  }
  return dos_ok;
}

// Reads the records of the directory at where. With rock_ridge: the root tells whether the disc
// uses it, and with names each entry's Rock Ridge name and time are read too.
DosError read_directory(ImageSource& source, const Mounted& m, const Extent& where, IsoDirectory& out,
                        RockRidge* rock_ridge = nullptr, bool names = false) {
  out = IsoDirectory{};
  bool continues = false;
  // Continuation areas read for the whole directory: a few a record on any real disc, so that
  // a damaged one cannot make each of its records read many.
  std::size_t continuation_areas = 64 + static_cast<std::size_t>(where.bytes) / 16;
  const DosError walked =
      for_each_record(source, m, where, [&](const std::uint8_t* rec, std::size_t length, std::size_t at) -> DosError {
        if (rock_ridge && !rock_ridge->known && at == 0 && where.offset == m.root.offset) {
          rock_ridge->known = true;
          rock_ridge->present = sp_in_root_record(rec, length, rock_ridge->skip);
        }
        const bool first_record = !continues;
        const std::size_t entries_before = out.entries.size();
        if (DosError e = add_record(rec, out, continues)) return e;
        if (first_record && out.entries.size() > entries_before) {
          IsoEntry& entry = out.entries.back();
          entry.modified = seconds_of_short_date(rec + rec_recorded);
          if (names && rock_ridge && rock_ridge->present)
            read_rock_ridge(source, m, rec, rock_ridge->skip, continuation_areas, entry);
        }
        return dos_ok;
      });
  if (walked != dos_ok) return walked;
  if (continues) return dos_general_failure;  // the last extent of a file is missing
  std::erase_if(out.entries, [](const IsoEntry& e) { return e.associated; });
  assign_names(out);
  return dos_ok;
}

const IsoEntry* find_entry(const IsoDirectory& dir, const std::string& dos_name) {
  for (const IsoEntry& e : dir.entries) {
    if (e.dos_name == dos_name) return &e;
  }
  return nullptr;
}

// While the directory names are held: the subdirectories of every directory read so far, by the
// path of that directory ("" for the root, "DOCS\\OLD" below it), for the disc whose root they
// were read under; a path is then resolved from memory down to the deepest directory kept.
struct HeldDirectories {
  std::array<std::uint8_t, sector_bytes> descriptor{};  // of the disc they were read on
  std::uint64_t image_bytes = 0;
  std::map<std::string, std::map<std::string, Extent>> subdirectories;

  // Forgets everything when the disc is another one than the one kept: its primary descriptor
  // (label, sizes, dates, root) or its size differ.
  void check_disc(const Mounted& m) {
    if (m.descriptor == descriptor && m.image_bytes == image_bytes) return;
    subdirectories.clear();
    descriptor = m.descriptor;
    image_bytes = m.image_bytes;
  }
  void keep(const std::string& key, const IsoDirectory& dir) {
    std::map<std::string, Extent>& kept = subdirectories[key];
    kept.clear();
    for (const IsoEntry& e : dir.entries)
      if (e.is_directory) kept.emplace(e.dos_name, e.extents.front());
  }
};

std::string path_key(const std::string& key, const std::string& component) {
  return key.empty() ? component : key + "\\" + component;
}

// The directory that path names, component by component from the root. A directory that holds
// one of the directories on the way to it (or itself) would make the tree endless: damage. With
// held directories, a directory on the way already read is not read again, and each directory
// read is kept.
// With rock_ridge, the directory named is read with its Rock Ridge entries where the disc has
// them; where_found (when given) receives its extent.
DosError find_directory(ImageSource& source, const Mounted& m, const DosPath& path, IsoDirectory& out,
                        HeldDirectories* held = nullptr, RockRidge* rock_ridge = nullptr,
                        Extent* where_found = nullptr) {
  if (path.size() > max_depth) return dos_general_failure;
  if (held) held->check_disc(m);
  std::vector<std::uint64_t> chain{m.root.offset};
  Extent where = m.root;
  std::string key;
  for (const std::string& component : path) {
    Extent next;
    const std::map<std::string, Extent>* kept = nullptr;
    if (held) {
      const auto at = held->subdirectories.find(key);
      if (at != held->subdirectories.end()) kept = &at->second;
    }
    if (kept) {
      const auto found = kept->find(component);
      if (found == kept->end()) return dos_path_not_found;
      next = found->second;
    } else {
      if (DosError e = read_directory(source, m, where, out, rock_ridge)) return e;
      if (held) held->keep(key, out);
      const IsoEntry* entry = find_entry(out, component);
      if (entry == nullptr || !entry->is_directory) return dos_path_not_found;
      next = entry->extents.front();
    }
    if (std::find(chain.begin(), chain.end(), next.offset) != chain.end()) return dos_general_failure;
    chain.push_back(next.offset);
    where = next;
    key = path_key(key, component);
  }
  if (rock_ridge && !rock_ridge->known && where.offset != m.root.offset) rock_ridge->look(source, m);
  if (DosError e = read_directory(source, m, where, out, rock_ridge, true)) return e;
  if (held) held->keep(key, out);
  if (where_found) *where_found = where;
  return dos_ok;
}

// --- Joliet ------------------------------------------------------------------------------------
//
// A Joliet disc holds a second tree beside the primary one, from its own descriptor, with the
// names in UCS-2. Its directories lie elsewhere than the primary ones, but its files are the
// same extents: a file is matched to its primary record by its extent, a directory by the files
// it holds (or, holding none, by its name as the primary tree would spell it, or by being the
// only one left).

struct Joliet {
  Extent root;
  std::string label;  // the volume identifier, UTF-8, trailing blanks trimmed
};

// The Joliet descriptor of the mounted session, when it has one: read only for what needs it,
// so that reading files costs no more than before.
std::optional<Joliet> find_joliet(ImageSource& source, const Mounted& m) {
  std::array<std::uint8_t, sector_bytes> vd{};
  for (std::uint64_t n = 0; n < max_descriptors; ++n) {
    if (source.read((m.session + first_descriptor + n) * sector_bytes, vd.data(), vd.size()) != dos_ok) break;
    if (std::memcmp(&vd[vd_id], standard_id.data(), standard_id.size()) != 0 || vd[vd_type] == vd_terminator) break;
    const bool escape = vd[vd_escapes] == '%' && vd[vd_escapes + 1] == '/' &&
                        (vd[vd_escapes + 2] == '@' || vd[vd_escapes + 2] == 'C' || vd[vd_escapes + 2] == 'E');
    if (vd[vd_type] != vd_supplementary || !escape || fat::le16(&vd[vd_block_size]) != sector_bytes) continue;
    const std::uint8_t* root = &vd[vd_root];
    Joliet j;
    if (root[rec_length] < rec_name + 1 || (root[rec_flags] & flag_directory) == 0 ||
        record_extent(root, m.image_bytes, j.root) != dos_ok)
      break;
    j.label = name_from_utf16(std::span<const std::uint8_t>(&vd[vd_volume_id], ISO_MAX_VOLUME_ID), true);
    while (!j.label.empty() && j.label.back() == ' ') j.label.pop_back();
    return j;
  }
  return std::nullopt;
}

struct JolietRecord {
  std::string name;  // UTF-8, version removed
  bool is_directory = false;
  Extent extent;  // the first
  std::uint64_t size = 0;
};

// A Joliet name without its version (";1"); a file's trailing dot goes too, as in the primary
// tree.
std::string joliet_name(const std::uint8_t* raw, std::size_t n, bool directory) {
  std::string name = name_from_utf16(std::span<const std::uint8_t>(raw, n & ~std::size_t{1}), true);
  if (!directory) {
    if (std::size_t semicolon = name.rfind(';'); semicolon != std::string::npos) name.resize(semicolon);
    if (!name.empty() && name.back() == '.') name.pop_back();
  }
  return name;
}

// The records of a Joliet directory, bounded as read_directory bounds the primary ones; the
// extents of a file of several are one record.
DosError read_joliet_directory(ImageSource& source, const Mounted& m, const Extent& where,
                               std::vector<JolietRecord>& out) {
  out.clear();
  bool continues = false;
  return for_each_record(source, m, where, [&](const std::uint8_t* rec, std::size_t, std::size_t) -> DosError {
    const std::size_t name_length = rec[rec_name_length];
    const bool dot_entry = name_length == 1 && (rec[rec_name] == 0 || rec[rec_name] == 1);
    const bool directory = (rec[rec_flags] & flag_directory) != 0;
    if (continues && !out.empty()) {
      out.back().size += fat::le32(rec + rec_size);
    } else if (!dot_entry && (rec[rec_flags] & flag_associated) == 0) {
      out.push_back(
          {joliet_name(rec + rec_name, name_length, directory), directory, extent_of(rec), fat::le32(rec + rec_size)});
    }
    continues = (rec[rec_flags] & flag_more_extents) != 0 && !dot_entry;
    return dos_ok;
  });
}

// A name as a generator of the primary tree would spell it: small letters capital, and what the
// primary names cannot hold as "_", one for each character (a character of several UTF-8 bytes
// too), or, as some generators do, one for each byte.
std::string primary_spelling(std::string_view name, bool per_byte) {
  std::string out;
  for (char ch : name) {
    if (!per_byte && (static_cast<unsigned char>(ch) & 0xC0) == 0x80) continue;  // goes on a character begun
    const char c = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    out += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ? c : '_';
  }
  return out;
}

// Whether the primary name iso_name could have been made from the Joliet name: the same
// spelling, or its beginning (a name cut to fit) before the extension.
bool spelt_alike(const std::string& iso_name, const std::string& joliet, bool per_byte) {
  const std::string spelt = primary_spelling(joliet, per_byte);
  if (spelt == iso_name) return true;
  const std::size_t dot = iso_name.find('.');
  const std::string base = iso_name.substr(0, dot);
  if (base.empty() || spelt.compare(0, base.size(), base) != 0) return false;
  if (dot == std::string::npos) return true;
  const std::size_t spelt_dot = spelt.rfind('.');
  return spelt_dot != std::string::npos && spelt.substr(spelt_dot) == iso_name.substr(dot);
}

// For each primary entry, the Joliet record that is the same file or directory (an index into
// joliet, or -1). Files by their extent (only when it is one file's alone: empty files may all
// share one); those left, and the directories not matched by what they hold, by their spelling
// when only one fits, or by being the only ones left.
std::vector<long> match_records(const std::vector<IsoEntry>& primary, const std::vector<JolietRecord>& joliet,
                                const std::vector<long>& directories_matched) {
  std::vector<long> match(primary.size(), -1);
  std::vector<bool> taken(joliet.size(), false);
  std::map<std::uint64_t, long> by_extent;  // -2: more than one
  for (std::size_t j = 0; j < joliet.size(); ++j) {
    if (joliet[j].is_directory || joliet[j].size == 0) continue;
    auto [at, fresh] = by_extent.emplace(joliet[j].extent.offset, static_cast<long>(j));
    if (!fresh) at->second = -2;
  }
  for (std::size_t i = 0; i < primary.size(); ++i) {
    const IsoEntry& e = primary[i];
    long j = -1;
    if (e.is_directory) {
      j = directories_matched[i];
    } else if (e.size != 0) {
      const auto at = by_extent.find(e.extents.front().offset);
      if (at != by_extent.end() && at->second >= 0) j = at->second;
    }
    if (j >= 0 && !taken[static_cast<std::size_t>(j)]) {
      match[i] = j;
      taken[static_cast<std::size_t>(j)] = true;
    }
  }
  for (std::size_t i = 0; i < primary.size(); ++i) {
    if (match[i] >= 0) continue;
    long only = -1;
    for (std::size_t j = 0; j < joliet.size(); ++j) {
      if (taken[j] || joliet[j].is_directory != primary[i].is_directory) continue;
      if (!spelt_alike(primary[i].iso_name, joliet[j].name, false) &&
          !spelt_alike(primary[i].iso_name, joliet[j].name, true))
        continue;
      only = only == -1 ? static_cast<long>(j) : -2;
    }
    if (only >= 0) {
      match[i] = only;
      taken[static_cast<std::size_t>(only)] = true;
    }
  }
  for (const bool directories : {false, true}) {
    std::vector<std::size_t> left_primary, left_joliet;
    for (std::size_t i = 0; i < primary.size(); ++i)
      if (match[i] < 0 && primary[i].is_directory == directories) left_primary.push_back(i);
    for (std::size_t j = 0; j < joliet.size(); ++j)
      if (!taken[j] && joliet[j].is_directory == directories) left_joliet.push_back(j);
    if (left_primary.size() == 1 && left_joliet.size() == 1) {
      match[left_primary[0]] = static_cast<long>(left_joliet[0]);
      taken[left_joliet[0]] = true;
    }
  }
  return match;
}

// The extents of the files of a directory that hold something.
template <typename Records, typename Extent_of>
std::vector<std::uint64_t> file_extents(const Records& records, Extent_of extent_of_record) {
  std::vector<std::uint64_t> out;
  for (const auto& r : records)
    if (!r.is_directory && r.size != 0) out.push_back(extent_of_record(r));
  std::sort(out.begin(), out.end());
  return out;
}

// For each primary subdirectory of primary, the Joliet subdirectory of joliet that holds one of
// the same files (-1 when none does); each directory on either side is read once.
// The bytes read to match the subdirectories of one directory are bounded, whatever a damaged
// disc names (many records of one large extent), and no extent is read twice; those left
// unread are matched by their spelling alone.
std::vector<long> match_directories(ImageSource& source, const Mounted& m, const std::vector<IsoEntry>& primary,
                                    const std::vector<JolietRecord>& joliet) {
  constexpr std::uint64_t most_bytes = 64 << 20;
  std::uint64_t budget = most_bytes;
  std::set<std::uint64_t> read;
  const auto may_read = [&](const Extent& x) {
    if (x.bytes > budget || !read.insert(x.offset).second) return false;
    budget -= x.bytes;
    return true;
  };
  std::vector<long> match(primary.size(), -1);
  std::map<std::uint64_t, std::size_t> owner;  // a file's extent: the primary subdirectory holding it
  for (std::size_t i = 0; i < primary.size(); ++i) {
    if (!primary[i].is_directory || !may_read(primary[i].extents.front())) continue;
    IsoDirectory d;
    if (read_directory(source, m, primary[i].extents.front(), d) != dos_ok) continue;
    for (std::uint64_t x : file_extents(d.entries, [](const IsoEntry& e) { return e.extents.front().offset; }))
      owner.emplace(x, i);
  }
  if (owner.empty()) return match;
  std::vector<JolietRecord> inside;
  for (std::size_t j = 0; j < joliet.size(); ++j) {
    if (!joliet[j].is_directory || !may_read(joliet[j].extent) ||
        read_joliet_directory(source, m, joliet[j].extent, inside) != dos_ok)
      continue;
    for (std::uint64_t x : file_extents(inside, [](const JolietRecord& r) { return r.extent.offset; })) {
      const auto at = owner.find(x);
      if (at == owner.end() || match[at->second] >= 0) continue;
      match[at->second] = static_cast<long>(j);
      break;
    }
  }
  return match;
}

// Which names beyond the primary ones a disc has: Rock Ridge (and its skip), a Joliet tree. Found
// once for the disc in the drive (known by its primary descriptor and size, as held directories
// are), so that listing a directory reads nothing more than before on a disc without them.
struct DiscKind {
  bool known = false;
  std::array<std::uint8_t, sector_bytes> descriptor{};
  std::uint64_t image_bytes = 0;
  RockRidge rock_ridge;
  std::optional<Joliet> joliet;

  void check_disc(ImageSource& source, const Mounted& m) {
    if (known && m.descriptor == descriptor && m.image_bytes == image_bytes) return;
    known = true;
    descriptor = m.descriptor;
    image_bytes = m.image_bytes;
    rock_ridge = RockRidge{};
    joliet = find_joliet(source, m);
  }
};

// The Joliet directories found for primary ones, by the offset of the primary directory's
// extent, for the disc they were found on.
struct JolietDirectories {
  static constexpr std::size_t most_kept = 1 << 18;
  std::array<std::uint8_t, sector_bytes> descriptor{};
  std::uint64_t image_bytes = 0;
  std::map<std::uint64_t, Extent> by_primary;

  void check_disc(const Mounted& m) {
    if (m.descriptor == descriptor && m.image_bytes == image_bytes && by_primary.size() < most_kept) return;
    by_primary.clear();
    descriptor = m.descriptor;
    image_bytes = m.image_bytes;
  }
};

// The Joliet names (and directories) of the entries of the primary directory at where, found
// below the root and kept in found as they are matched; false when the Joliet tree has no
// directory known to be the same one.
bool joliet_names_of(ImageSource& source, const Mounted& m, const Joliet& j, const DosPath& path, const Extent& where,
                     IsoDirectory& d, JolietDirectories& found) {
  found.check_disc(m);
  found.by_primary.emplace(m.root.offset, j.root);
  auto known = found.by_primary.find(where.offset);
  if (known == found.by_primary.end()) {
    // Matched from the root down: the directories of each level on the way.
    IsoDirectory level;
    Extent at = m.root;
    for (const std::string& component : path) {
      const auto joliet_at = found.by_primary.find(at.offset);
      if (joliet_at == found.by_primary.end() || read_directory(source, m, at, level) != dos_ok) return false;
      const IsoEntry* next = find_entry(level, component);
      if (next == nullptr || !next->is_directory) return false;
      if (!found.by_primary.count(next->extents.front().offset)) {
        std::vector<JolietRecord> records;
        if (read_joliet_directory(source, m, joliet_at->second, records) != dos_ok) return false;
        const std::vector<long> match =
            match_records(level.entries, records, match_directories(source, m, level.entries, records));
        for (std::size_t i = 0; i < match.size(); ++i) {
          if (match[i] >= 0 && level.entries[i].is_directory)
            found.by_primary.emplace(level.entries[i].extents.front().offset,
                                     records[static_cast<std::size_t>(match[i])].extent);
        }
      }
      at = next->extents.front();
    }
    known = found.by_primary.find(where.offset);
    if (known == found.by_primary.end()) return false;
  }
  std::vector<JolietRecord> records;
  if (read_joliet_directory(source, m, known->second, records) != dos_ok) return false;
  // Subdirectories matched before need not be read again.
  std::vector<long> directories(d.entries.size(), -1);
  bool all_known = true;
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    if (!d.entries[i].is_directory) continue;
    const auto kept = found.by_primary.find(d.entries[i].extents.front().offset);
    for (std::size_t r = 0; kept != found.by_primary.end() && r < records.size(); ++r)
      if (records[r].is_directory && records[r].extent.offset == kept->second.offset)
        directories[i] = static_cast<long>(r);
    all_known = all_known && directories[i] >= 0;
  }
  if (!all_known) directories = match_directories(source, m, d.entries, records);
  const std::vector<long> match = match_records(d.entries, records, directories);
  for (std::size_t i = 0; i < match.size(); ++i) {
    if (match[i] < 0) continue;
    const JolietRecord& r = records[static_cast<std::size_t>(match[i])];
    d.entries[i].long_name = r.name;  // the name beyond the primary one, whichever tree gave it
    if (r.is_directory) found.by_primary.emplace(d.entries[i].extents.front().offset, r.extent);
  }
  return true;
}

// A file opened for reading: its extents, taken when it was opened.
class IsoFile : public VolumeFile {
 public:
  IsoFile(std::shared_ptr<ImageSource> source, std::vector<Extent> extents, std::uint64_t size)
      : source_(std::move(source)), extents_(std::move(extents)), size_(size) {}

  DosError read_at(std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) override {
    count = 0;
    if (offset < 0) return dos_access_denied;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t pos = static_cast<std::uint64_t>(offset);
    std::uint64_t start = 0;  // of the extent at hand, in the file
    for (const Extent& x : extents_) {
      while (count < n && pos >= start && pos < start + x.bytes) {
        std::uint64_t take = std::min<std::uint64_t>(n - count, start + x.bytes - pos);
        if (DosError e = source_->read(x.offset + (pos - start), out + count, static_cast<std::size_t>(take))) return e;
        count += static_cast<std::size_t>(take);
        pos += take;
      }
      start += x.bytes;
    }
    return dos_ok;
  }
  DosError write_at(std::int64_t, const void*, std::size_t n, std::size_t& count) override {
    count = 0;
    return n == 0 ? dos_ok : dos_write_protected;
  }
  DosError size(std::int64_t& bytes) override {
    bytes = static_cast<std::int64_t>(size_);
    return dos_ok;
  }

 private:
  std::shared_ptr<ImageSource> source_;
  std::vector<Extent> extents_;
  std::uint64_t size_;
};

class IsoVolume : public Volume {
 public:
  IsoVolume(std::unique_ptr<ImageSource> source, std::string description, LastSession last_session)
      : source_(std::move(source)), description_(std::move(description)), last_session_(std::move(last_session)) {}
  bool read_only() const override { return true; }

  DosError list(const DosPath& dir, std::vector<DirEntry>& entries) override;
  DosError check_directory(const DosPath& dir) override {
    Mounted m;
    IsoDirectory d;
    if (DosError e = mount(*source_, last_session_, m)) return e;
    return find_directory(*source_, m, dir, d, held());
  }
  void hold_directory_names(bool held) override {
    held_ = held;
    held_directories_ = HeldDirectories{};
  }
  DosError open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) override;
  DosError create(const DosPath&, std::unique_ptr<VolumeFile>&) override { return refuse_write(); }
  DosError rename(const DosPath&, const DosPath&) override { return refuse_write(); }
  DosError free_space(std::int64_t& bytes) override {
    Mounted m;
    if (DosError e = mount(*source_, last_session_, m)) return e;
    bytes = 0;  // a pressed disc has no room
    return dos_ok;
  }
  DosError create_label(const std::string&) override { return refuse_write(); }
  DosError rename_label(const std::string&) override { return refuse_write(); }
  std::string description() const override { return description_; }
  Facts facts() override;

 private:
  // Every write: write-protected, once the disc is known to be readable at all.
  DosError refuse_write() {
    Mounted m;
    DosError e = mount(*source_, last_session_, m);
    return e != dos_ok ? e : dos_write_protected;
  }

  HeldDirectories* held() { return held_ ? &held_directories_ : nullptr; }

  std::shared_ptr<ImageSource> source_;
  std::string description_;
  LastSession last_session_;
  bool held_ = false;
  HeldDirectories held_directories_;
  DiscKind kind_;
  JolietDirectories joliet_directories_;

  std::string full_label(const Mounted& m) const;
};

std::string IsoVolume::full_label(const Mounted& m) const {
  if (kind_.joliet && !kind_.joliet->label.empty()) return kind_.joliet->label;
  std::string_view id(reinterpret_cast<const char*>(&m.descriptor[vd_volume_id]), ISO_MAX_VOLUME_ID);
  const std::size_t first = id.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return name_from_bytes(id.substr(first, id.find_last_not_of(' ') - first + 1));
}

// The label in full: the Joliet volume identifier where the disc has one, else the primary one
// (blanks around it trimmed). The capacity is the volume's space as its descriptor gives it.
Volume::Facts IsoVolume::facts() {
  Facts facts;
  Mounted m;
  if (mount(*source_, last_session_, m) != dos_ok) return facts;
  kind_.check_disc(*source_, m);
  if (!kind_.rock_ridge.known) kind_.rock_ridge.look(*source_, m);
  facts.file_system = kind_.rock_ridge.present ? "Rock Ridge" : kind_.joliet ? "Joliet" : "ISO 9660";
  facts.label = full_label(m);
  facts.capacity = static_cast<std::int64_t>(std::uint64_t{fat::le32(&m.descriptor[vd_space_size])} * sector_bytes);
  return facts;
}

// The names beyond the primary ones come from Rock Ridge where the disc has it, else from the
// Joliet tree; where neither gives one, the primary name itself when it is not the 8.3 name.
DosError IsoVolume::list(const DosPath& dir, std::vector<DirEntry>& entries) {
  Mounted m;
  IsoDirectory d;
  if (DosError e = mount(*source_, last_session_, m)) return e;
  kind_.check_disc(*source_, m);
  Extent where;
  if (DosError e = find_directory(*source_, m, dir, d, held(), &kind_.rock_ridge, &where)) return e;
  if (!kind_.rock_ridge.present && kind_.joliet)
    joliet_names_of(*source_, m, *kind_.joliet, dir, where, d, joliet_directories_);
  entries.clear();
  if (dir.empty() && !m.label.empty())
    entries.push_back({label_entry_name(m.label), attr_volume_label, 0, full_label(m), 0, unknown_time});
  if (!dir.empty() && d.has_dot_entries) {
    entries.push_back({".", attr_directory, 0, {}, 0, unknown_time});
    entries.push_back({"..", attr_directory, 0, {}, 0, unknown_time});
  }
  for (const IsoEntry& e : d.entries) {
    std::uint8_t attr = e.is_directory ? attr_directory : attr_read_only;
    if (e.hidden) attr |= attr_hidden;
    std::int32_t size = e.is_directory ? 0 : static_cast<std::int32_t>(std::min<std::uint64_t>(e.size, size_limit));
    std::string long_name = !e.long_name.empty()       ? e.long_name
                            : e.iso_name != e.dos_name ? name_from_bytes(e.iso_name)
                                                       : "";
    entries.push_back({e.dos_name, attr, size, std::move(long_name),
                       e.is_directory ? 0 : static_cast<std::int64_t>(e.size), e.modified});
  }
  return dos_ok;
}

DosError IsoVolume::open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) {
  if (file.empty()) return dos_access_denied;
  Mounted m;
  IsoDirectory d;
  if (DosError e = mount(*source_, last_session_, m)) return e;
  if (DosError e = find_directory(*source_, m, DosPath(file.begin(), file.end() - 1), d, held())) return e;
  const IsoEntry* entry = find_entry(d, file.back());
  if (entry == nullptr) return dos_file_not_found;
  if (entry->is_directory) return dos_access_denied;
  if (!read_only) return dos_write_protected;
  out = std::make_unique<IsoFile>(source_, entry->extents, entry->size);
  return dos_ok;
}

// --- Raw CD sectors ------------------------------------------------------------------------------
//
// A raw image keeps each sector whole, 2352 bytes: a sync pattern (00h, ten FFh, 00h), a header
// whose last byte is the mode, then for mode 1 the 2048 user bytes at 16; for mode 2 a subheader
// of 8 bytes (its third byte the submode, 20h set for form 2) and, in form 1, the 2048 user
// bytes at 24. The rest is error detection and correction.
constexpr std::size_t raw_sector_bytes = 2352;
constexpr std::array<std::uint8_t, 12> raw_sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t raw_mode = 15;
constexpr std::size_t raw_submode = 18;
constexpr std::uint8_t submode_form2 = 0x20;
constexpr std::size_t mode1_data = 16;
constexpr std::size_t mode2_form1_data = 24;

// The user data of a raw image's sectors as a source of 2048-byte sectors, read-only.
class RawCdSource : public ImageSource {
 public:
  RawCdSource(std::shared_ptr<ImageSource> raw, std::size_t data_at) : raw_(std::move(raw)), data_at_(data_at) {}

  DosError read(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (offset > size() || n > size() - offset) return dos_general_failure;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
      const std::uint64_t sector = offset / sector_bytes, within = offset % sector_bytes;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, sector_bytes - within));
      if (DosError e = raw_->read(sector * raw_sector_bytes + data_at_ + within, out, take)) return e;
      out += take;
      offset += take;
      n -= take;
    }
    return dos_ok;
  }
  DosError write(std::uint64_t, const void*, std::size_t) override { return dos_write_protected; }
  DosError flush() override { return dos_ok; }
  std::uint64_t size() const override { return raw_->size() / raw_sector_bytes * sector_bytes; }
  bool read_only() const override { return true; }

 private:
  std::shared_ptr<ImageSource> raw_;
  std::size_t data_at_;
};

}  // namespace

bool holds_iso9660(ImageSource& source) {
  std::array<std::uint8_t, vd_id + 5> head{};
  if (source.read(first_descriptor * sector_bytes, head.data(), head.size()) != dos_ok) return false;
  return std::memcmp(&head[vd_id], standard_id.data(), standard_id.size()) == 0;
}

std::unique_ptr<Volume> make_iso_volume(std::unique_ptr<ImageSource> source, std::string description,
                                        LastSession last_session) {
  return std::make_unique<IsoVolume>(std::move(source), std::move(description), std::move(last_session));
}

LastSession drive_last_session(const std::string& device) {
  // The drive stays open for the volume's life; the query is asked anew at every operation, so
  // a disc changed meanwhile is read from its own last session.
  const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  const std::shared_ptr<int> drive(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
  return [drive]() -> std::uint64_t {
    cdrom_multisession query{};
    query.addr_format = CDROM_LBA;
    if (::ioctl(*drive, CDROMMULTISESSION, &query) != 0 || query.xa_flag == 0) return 0;
    // The kernel answers in a union; CDROM_LBA asked for its block number.
    const int lba = query.addr.lba;  // NOLINT(cppcoreguidelines-pro-type-union-access)
    return lba <= 0 ? 0 : static_cast<std::uint64_t>(lba);
  };
}

std::unique_ptr<ImageSource> raw_cd_user_data(std::shared_ptr<ImageSource> raw) {
  std::array<std::uint8_t, raw_sector_bytes> probe{};
  if (raw->size() < (first_descriptor + 1) * raw_sector_bytes ||
      raw->read(first_descriptor * raw_sector_bytes, probe.data(), probe.size()) != dos_ok)
    return nullptr;
  if (std::memcmp(probe.data(), raw_sync.data(), raw_sync.size()) != 0) return nullptr;
  std::size_t data_at = 0;
  if (probe[raw_mode] == 1) data_at = mode1_data;
  // Mode 2: form 1 only (the submode's form bit clear), whose 2048 bytes follow the subheader.
  else if (probe[raw_mode] == 2 && (probe[raw_submode] & submode_form2) == 0)
    data_at = mode2_form1_data;
  else
    return nullptr;
  if (std::memcmp(&probe[data_at + vd_id], standard_id.data(), standard_id.size()) != 0) return nullptr;
  return std::make_unique<RawCdSource>(std::move(raw), data_at);
}

bool open_iso_image(const std::string& host_path, std::unique_ptr<Volume>& out, std::string& error) {
  std::unique_ptr<ImageSource> source;
  bool block_device = false;
  if (!open_host_image(host_path, true, source, block_device, error)) {
    if (error.rfind("not an image", 0) == 0) error = "not an ISO 9660 image: " + host_path;
    return false;
  }
  if (!holds_iso9660(*source)) {
    // A raw image of the disc's sectors (a .bin) holds the file system in their user data.
    std::unique_ptr<ImageSource> user_data = raw_cd_user_data(std::shared_ptr<ImageSource>(std::move(source)));
    if (!user_data || !holds_iso9660(*user_data)) {
      error = "not an ISO 9660 image: " + host_path;
      return false;
    }
    source = std::move(user_data);
  }
  // An image file whose descriptors or root cannot be read is no disc to show (a block device may
  // be read again once it holds a readable disc).
  Mounted m;
  if (!block_device && mount_session(*source, 0, m) != dos_ok) {
    error = "not an ISO 9660 image: " + host_path;
    return false;
  }
  out = make_iso_volume(std::move(source), image_description(host_path),
                        block_device ? drive_last_session(host_path) : LastSession{});
  return true;
}

}  // namespace tallivo::platform
