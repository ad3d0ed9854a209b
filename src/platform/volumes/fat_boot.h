// The FAT boot sector: decoding, and the validation of every field the
// FAT volume relies on, before any of them is used. Pure functions over a buffer of
// boot_sector_bytes; no I/O. Private to the FAT image drive (fat_image.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tallivo::platform::fat {

inline constexpr std::size_t boot_sector_bytes = 512;

// Little-endian fields, read and written one by one.
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void put_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The bytes of one FAT16 or FAT32 entry; FAT12 packs two entries in three bytes.
inline std::size_t fat_entry_bytes(int fat_bits) { return static_cast<std::size_t>(fat_bits / 8); }

// Where everything of one FAT file system lies, in bytes from the start of the image.
struct Geometry {
  int fat_bits = 0;                 // 12, 16 or 32, decided by the cluster count
  std::uint64_t volume_offset = 0;  // the boot sector
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t bytes_per_cluster = 0;
  std::uint32_t reserved_sectors = 0;
  std::uint32_t fat_count = 0;
  std::uint32_t fat_sectors = 0;   // sectors of one FAT
  std::uint32_t active_fat = 0;    // the FAT that is read (FAT32 with mirroring off)
  std::uint32_t root_entries = 0;  // FAT12/16: slots of the fixed root directory
  std::uint32_t root_cluster = 0;  // FAT32: first cluster of the root directory
  std::uint32_t total_sectors = 0;
  std::uint32_t cluster_count = 0;       // data clusters, numbered 2 .. cluster_count + 1
  std::uint32_t backup_boot_sector = 0;  // FAT32: sector of the boot sector's copy, 0 if none
  std::uint32_t label_field = 0;         // offset of the label in the boot sector, 0 if none

  std::uint64_t fat_offset() const;  // the active FAT
  std::uint64_t fat_bytes() const;
  std::uint64_t root_offset() const;  // FAT12/16 fixed root directory
  std::uint64_t root_bytes() const;
  std::uint64_t data_offset() const;  // cluster 2
  std::uint64_t cluster_offset(std::uint32_t cluster) const;
  bool valid_cluster(std::uint32_t cluster) const { return cluster >= 2 && cluster - 2 < cluster_count; }
  std::uint32_t end_of_chain() const;  // FAT values from here on end a chain
};

// Decodes the boot sector found at volume_offset of an image of image_size bytes. False when a
// field is out of range, the sizes contradict each other, or the system area (reserved sectors,
// FATs, fixed root directory) does not fit in the image.
bool decode_boot_sector(const std::uint8_t* sector, std::uint64_t volume_offset, std::uint64_t image_size,
                        Geometry& geometry);

}  // namespace tallivo::platform::fat
