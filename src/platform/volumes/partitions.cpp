#include "platform/volumes/partitions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/volumes/fat_boot.h"

namespace tallivo::platform {

namespace {

// --- MBR and extended boot records --------------------------------------------------------------
//
// Sector 0 (and each extended boot record) holds, from 1BEh, four entries of 16 bytes and the
// signature 55h AAh at 1FEh:
//   +00h  1  status      00h, or 80h for the partition booted from
//   +04h  1  type        00h unused; 05h, 0Fh, 85h extended; EEh protective (a GPT follows)
//   +08h  4  first LBA   512-byte sectors from the start of the disk (of the extended
//                        partition for an EBR's link, of the EBR itself for its logical one)
//   +0Ch  4  sectors
// --- GUID partition table -----------------------------------------------------------------------
//
// Sector 1 holds the header: "EFI PART" at 0, the entries' first LBA at 72 (8 bytes), their
// count at 80 (4) and the size of one at 84 (4). An entry: its type GUID at 0 (all zero for an
// unused one), first LBA at 32 (8), last LBA at 40 (8, inclusive).
constexpr std::uint64_t sector = 512;
constexpr std::size_t table_at = 0x1BE;
constexpr std::size_t entry_bytes = 16;
constexpr std::size_t most_logical = 128;  // logical partitions followed in one chain
constexpr std::uint32_t most_gpt_entries = 1024;
constexpr std::string_view gpt_signature = "EFI PART";

bool is_extended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(fat::le32(p)) | static_cast<std::uint64_t>(fat::le32(p + 4)) << 32;
}

bool read_sector(ImageSource& source, std::uint64_t offset, std::array<std::uint8_t, sector>& out) {
  return source.read(offset, out.data(), out.size()) == dos_ok;
}

bool has_signature(const std::array<std::uint8_t, sector>& s) { return s[0x1FE] == 0x55 && s[0x1FF] == 0xAA; }

// A partition of first_lba and count sectors, cut to the image; false when it begins outside.
bool place(ImageSource& source, std::uint64_t first_lba, std::uint64_t count, Partition& p) {
  const std::uint64_t size = source.size();
  if (first_lba == 0 || first_lba > size / sector) return false;
  p.offset = first_lba * sector;
  p.bytes = std::min(count, (size - p.offset) / sector) * sector;
  return p.bytes > 0;
}

// The logical partitions of the extended partition at ext_lba, numbered from 5.
void add_logical(ImageSource& source, std::uint64_t ext_lba, std::vector<Partition>& out) {
  std::set<std::uint64_t> seen;
  std::uint64_t ebr = ext_lba;
  for (std::size_t n = 0; n < most_logical && seen.insert(ebr).second; ++n) {
    std::array<std::uint8_t, sector> s{};
    if (!read_sector(source, ebr * sector, s) || !has_signature(s)) return;
    const std::uint8_t* first = &s[table_at];
    const std::uint8_t* link = &s[table_at + entry_bytes];
    Partition p;
    p.number = 5 + static_cast<int>(n);
    p.mbr_type = first[4];
    if (p.mbr_type != 0 && place(source, ebr + fat::le32(first + 8), fat::le32(first + 12), p)) out.push_back(p);
    if (!is_extended(link[4]) || fat::le32(link + 8) == 0) return;
    ebr = ext_lba + fat::le32(link + 8);
  }
}

bool add_gpt(ImageSource& source, std::vector<Partition>& out) {
  std::array<std::uint8_t, sector> h{};
  if (!read_sector(source, sector, h) || std::memcmp(h.data(), gpt_signature.data(), gpt_signature.size()) != 0)
    return false;
  const std::uint64_t entries_lba = le64(&h[72]);
  const std::uint32_t count = std::min(fat::le32(&h[80]), most_gpt_entries);
  const std::uint32_t size = fat::le32(&h[84]);
  if (size < 128 || size > 4096 || size % 8 != 0 || entries_lba == 0) return false;
  std::vector<std::uint8_t> entry(size);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = entries_lba * sector + std::uint64_t{i} * size;
    if (source.read(at, entry.data(), entry.size()) != dos_ok) break;
    if (std::all_of(entry.begin(), entry.begin() + 16, [](std::uint8_t b) { return b == 0; })) continue;
    const std::uint64_t first = le64(&entry[32]), last = le64(&entry[40]);
    Partition p;
    p.number = static_cast<int>(i) + 1;
    if (last >= first && place(source, first, last - first + 1, p)) out.push_back(p);
  }
  return true;
}

// A window onto another source.
class PartitionSource : public ImageSource {
 public:
  PartitionSource(std::shared_ptr<ImageSource> whole, std::uint64_t offset, std::uint64_t length)
      : whole_(std::move(whole)), offset_(offset), length_(length) {}

  DosError read(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (offset > size() || n > size() - offset) return dos_general_failure;
    return whole_->read(offset_ + offset, buffer, n);
  }
  DosError write(std::uint64_t offset, const void* data, std::size_t n) override {
    if (whole_->read_only()) return dos_write_protected;
    if (offset > size() || n > size() - offset) return dos_write_fault;
    return whole_->write(offset_ + offset, data, n);
  }
  DosError flush() override { return whole_->flush(); }
  // The whole source may have shrunk (a medium changed): the window never reaches past it.
  std::uint64_t size() const override {
    const std::uint64_t whole = whole_->size();
    return offset_ >= whole ? 0 : std::min(length_, whole - offset_);
  }
  bool read_only() const override { return whole_->read_only(); }

 private:
  std::shared_ptr<ImageSource> whole_;
  std::uint64_t offset_, length_;
};

}  // namespace

PartitionScheme list_partitions(ImageSource& source, std::vector<Partition>& out) {
  out.clear();
  std::array<std::uint8_t, sector> mbr{};
  if (!read_sector(source, 0, mbr) || !has_signature(mbr)) return PartitionScheme::none;
  bool protective = false;
  for (std::size_t i = 0; i < 4; ++i) protective = protective || mbr[table_at + i * entry_bytes + 4] == 0xEE;
  if (protective && add_gpt(source, out)) return PartitionScheme::gpt;
  std::vector<std::uint64_t> extended;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t* e = &mbr[table_at + i * entry_bytes];
    if ((e[0] != 0x00 && e[0] != 0x80) || e[4] == 0 || e[4] == 0xEE) continue;
    if (is_extended(e[4])) {
      if (fat::le32(e + 8) != 0) extended.push_back(fat::le32(e + 8));
      continue;
    }
    Partition p;
    p.number = static_cast<int>(i) + 1;
    p.mbr_type = e[4];
    if (place(source, fat::le32(e + 8), fat::le32(e + 12), p)) out.push_back(p);
  }
  // One extended partition is the rule; the first one is followed.
  if (!extended.empty()) add_logical(source, extended.front(), out);
  return PartitionScheme::mbr;
}

std::unique_ptr<ImageSource> partition_source(std::shared_ptr<ImageSource> whole, std::uint64_t offset,
                                              std::uint64_t length) {
  return std::make_unique<PartitionSource>(std::move(whole), offset, length);
}

std::string foreign_file_system(ImageSource& source, std::uint64_t offset) {
  std::array<std::uint8_t, sector> boot{};
  if (read_sector(source, offset, boot)) {
    if (std::memcmp(&boot[3], "EXFAT   ", 8) == 0) return "an exFAT file system";
    if (std::memcmp(&boot[3], "NTFS    ", 8) == 0) return "an NTFS file system";
  }
  // UDF: a volume recognition sequence from 32 KiB on ("BEA01", then "NSR02" or "NSR03").
  constexpr std::uint64_t vrs_at = 16 * 2048;
  for (std::uint64_t n = 0; n < 16; ++n) {
    std::array<std::uint8_t, 6> id{};
    if (source.read(offset + vrs_at + n * 2048, id.data(), id.size()) != dos_ok) break;
    if (std::memcmp(&id[1], "NSR02", 5) == 0 || std::memcmp(&id[1], "NSR03", 5) == 0) return "a UDF file system";
  }
  // ext2/3/4: the superblock's magic EF53h at 1080.
  std::array<std::uint8_t, 2> magic{};
  if (source.read(offset + 1080, magic.data(), magic.size()) == dos_ok && magic[0] == 0x53 && magic[1] == 0xEF)
    return "an ext2/3/4 file system";
  return "";
}

}  // namespace tallivo::platform
