#include "platform/volumes/fat_boot.h"

namespace tallivo::platform::fat {

namespace {

// The boot sector, as far as the volume reads it. Offsets in bytes.
//
// OFFSET  WIDTH  FIELD                MEANING
// 00h     1      jump                 EBh or E9h: the first byte of a jump over the parameters
// 0Bh     2      bytes_per_sector     512, 1024, 2048 or 4096
// 0Dh     1      sectors_per_cluster  a power of two, 1 .. 128
// 0Eh     2      reserved_sectors     sectors before the first FAT, at least 1 (the boot sector)
// 10h     1      fat_count            copies of the FAT, at least 1
// 11h     2      root_entries         FAT12/16: slots of the fixed root directory; FAT32: 0
// 13h     2      total_sectors_16     sectors of the volume, or 0 when the 32-bit field holds it
// 15h     1      media                F0h or F8h .. FFh
// 16h     2      fat_sectors_16       sectors of one FAT; 0 on FAT32
// 20h     4      total_sectors_32     sectors of the volume when total_sectors_16 is 0
// FAT12/16 only:
// 26h     1      boot_signature       29h when serial number, label and type follow
// 2Bh     11     label                the volume label as the boot sector keeps it
// FAT32 only:
// 24h     4      fat_sectors_32       sectors of one FAT
// 28h     2      ext_flags            bit 7: only one FAT is active, bits 0-3: which one
// 2Ch     4      root_cluster         first cluster of the root directory
// 32h     2      backup_boot_sector   sector of the boot sector's copy (0: none)
// 42h     1      boot_signature_32    29h when serial number, label and type follow
// 47h     11     label_32             the volume label as the boot sector keeps it
constexpr std::size_t off_jump = 0x00;
constexpr std::size_t off_bytes_per_sector = 0x0B;
constexpr std::size_t off_sectors_per_cluster = 0x0D;
constexpr std::size_t off_reserved_sectors = 0x0E;
constexpr std::size_t off_fat_count = 0x10;
constexpr std::size_t off_root_entries = 0x11;
constexpr std::size_t off_total_sectors_16 = 0x13;
constexpr std::size_t off_media = 0x15;
constexpr std::size_t off_fat_sectors_16 = 0x16;
constexpr std::size_t off_total_sectors_32 = 0x20;
constexpr std::size_t off_boot_signature = 0x26;
constexpr std::size_t off_label = 0x2B;
constexpr std::size_t off_fat_sectors_32 = 0x24;
constexpr std::size_t off_ext_flags = 0x28;
constexpr std::size_t off_root_cluster = 0x2C;
constexpr std::size_t off_backup_boot_sector = 0x32;
constexpr std::size_t off_boot_signature_32 = 0x42;
constexpr std::size_t off_label_32 = 0x47;
constexpr std::uint8_t extended_boot_signature = 0x29;

// The cluster counts at which the FAT rules change the entry width.
constexpr std::uint32_t fat16_min_clusters = 4085;
constexpr std::uint32_t fat32_min_clusters = 65525;
constexpr std::uint32_t fat32_max_clusters = 0x0FFFFFF5;

bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The fields every kind of FAT shares, each checked against its rule.
bool decode_common(const std::uint8_t* s, Geometry& g) {
  if (s[off_jump] != 0xEB && s[off_jump] != 0xE9) return false;
  g.bytes_per_sector = le16(s + off_bytes_per_sector);
  if (!power_of_two(g.bytes_per_sector) || g.bytes_per_sector < 512 || g.bytes_per_sector > 4096) return false;
  std::uint32_t per_cluster = s[off_sectors_per_cluster];
  if (!power_of_two(per_cluster)) return false;  // 1 .. 128 as a byte
  g.bytes_per_cluster = per_cluster * g.bytes_per_sector;
  g.reserved_sectors = le16(s + off_reserved_sectors);
  g.fat_count = s[off_fat_count];
  if (g.reserved_sectors < 1 || g.fat_count < 1) return false;
  std::uint8_t media = s[off_media];
  if (media != 0xF0 && media < 0xF8) return false;
  g.root_entries = le16(s + off_root_entries);
  std::uint16_t total16 = le16(s + off_total_sectors_16);
  g.total_sectors = total16 != 0 ? total16 : le32(s + off_total_sectors_32);
  std::uint16_t fat16_sectors = le16(s + off_fat_sectors_16);
  g.fat_sectors = fat16_sectors != 0 ? fat16_sectors : le32(s + off_fat_sectors_32);
  return g.total_sectors != 0 && g.fat_sectors != 0;
}

// Counts the clusters and decides the FAT kind from the count, as the FAT rules do.
bool decide_kind(const std::uint8_t* s, Geometry& g) {
  std::uint64_t root_sectors = (std::uint64_t{g.root_entries} * 32 + g.bytes_per_sector - 1) / g.bytes_per_sector;
  std::uint64_t data_start = g.reserved_sectors + std::uint64_t{g.fat_count} * g.fat_sectors + root_sectors;
  if (data_start >= g.total_sectors) return false;
  std::uint64_t clusters = (g.total_sectors - data_start) / (g.bytes_per_cluster / g.bytes_per_sector);
  if (clusters < 1 || clusters > fat32_max_clusters) return false;
  g.cluster_count = static_cast<std::uint32_t>(clusters);
  g.fat_bits = clusters < fat16_min_clusters ? 12 : clusters < fat32_min_clusters ? 16 : 32;
  // FAT32 keeps its FAT size in the 32-bit field and has no fixed root; FAT12/16 the opposite.
  bool fat32_layout = le16(s + off_fat_sectors_16) == 0;
  if ((g.fat_bits == 32) != fat32_layout || (g.root_entries == 0) != fat32_layout) return false;
  std::uint64_t entries = std::uint64_t{g.cluster_count} + 2;
  std::uint64_t needed = g.fat_bits == 12 ? (entries * 3 + 1) / 2 : entries * fat_entry_bytes(g.fat_bits);
  return needed <= std::uint64_t{g.fat_sectors} * g.bytes_per_sector;
}

bool decode_fat32_fields(const std::uint8_t* s, Geometry& g) {
  g.root_cluster = le32(s + off_root_cluster);
  if (!g.valid_cluster(g.root_cluster)) return false;
  std::uint16_t flags = le16(s + off_ext_flags);
  g.active_fat = (flags & 0x80) != 0 ? flags & 0x0F : 0;
  if (g.active_fat >= g.fat_count) return false;
  std::uint16_t backup = le16(s + off_backup_boot_sector);
  g.backup_boot_sector = backup != 0 && backup < g.reserved_sectors ? backup : 0;
  g.label_field = s[off_boot_signature_32] == extended_boot_signature ? off_label_32 : 0;
  return true;
}

}  // namespace

std::uint64_t Geometry::fat_offset() const {
  return volume_offset + (std::uint64_t{reserved_sectors} + std::uint64_t{active_fat} * fat_sectors) * bytes_per_sector;
}

std::uint64_t Geometry::fat_bytes() const { return std::uint64_t{fat_sectors} * bytes_per_sector; }

std::uint64_t Geometry::root_offset() const {
  return volume_offset + (std::uint64_t{reserved_sectors} + std::uint64_t{fat_count} * fat_sectors) * bytes_per_sector;
}

std::uint64_t Geometry::root_bytes() const { return std::uint64_t{root_entries} * 32; }

std::uint64_t Geometry::data_offset() const {
  std::uint64_t root_sectors = (root_bytes() + bytes_per_sector - 1) / bytes_per_sector;
  return root_offset() + root_sectors * bytes_per_sector;
}

std::uint64_t Geometry::cluster_offset(std::uint32_t cluster) const {
  return data_offset() + std::uint64_t{cluster - 2} * bytes_per_cluster;
}

std::uint32_t Geometry::end_of_chain() const { return fat_bits == 12 ? 0xFF8 : fat_bits == 16 ? 0xFFF8 : 0x0FFFFFF8; }

bool decode_boot_sector(const std::uint8_t* sector, std::uint64_t volume_offset, std::uint64_t image_size,
                        Geometry& geometry) {
  Geometry g;
  g.volume_offset = volume_offset;
  if (!decode_common(sector, g) || !decide_kind(sector, g)) return false;
  if (g.fat_bits == 32) {
    if (!decode_fat32_fields(sector, g)) return false;
  } else {
    g.label_field = sector[off_boot_signature] == extended_boot_signature ? off_label : 0;
  }
  // The system area must be there; data clusters past the end of a cut image fail when read.
  if (volume_offset > image_size || g.data_offset() - volume_offset > image_size - volume_offset) return false;
  geometry = g;
  return true;
}

}  // namespace tallivo::platform::fat
