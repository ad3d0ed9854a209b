// The catalog entry: the 97-byte record of one catalogued file or directory, its codec, and the
// keys and sentinel texts of the catalog's two indexes. Entries live in 99-byte slots of the data
// file (the entry, then 2 bytes without meaning); every buffer receiving a slot holds 99 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tallivo::catalog {

// CatalogEntry as stored (little-endian):
//   OFFSET  WIDTH  FIELD       MEANING
//   0       2      status      0 live; -1 the sentinel; a freed record's chain link (never 0)
//   2       13     file_name   text[12]: name, dot, extension, blank-filled to 12
//   15      4      size        file size in bytes
//   19      13     disk_id     text[12]: the diskette's identifier, blank-filled to 12
//   32      31     comments    text[30]: the user's comment
//   63      30     directory   text[29]: the directory holding the file, from "A:\"
//   93      4      disk_free   free bytes on the diskette when it was catalogued
inline constexpr std::size_t entry_status_at = 0;
inline constexpr std::size_t entry_file_name_at = 2;
inline constexpr std::size_t entry_size_at = 15;
inline constexpr std::size_t entry_disk_id_at = 19;
inline constexpr std::size_t entry_comments_at = 32;
inline constexpr std::size_t entry_directory_at = 63;
inline constexpr std::size_t entry_disk_free_at = 93;
inline constexpr std::size_t entry_bytes = 97;
inline constexpr std::size_t slot_bytes = 99;  // record length of the data file when opened

inline constexpr std::size_t file_name_capacity = 12;
inline constexpr std::size_t disk_id_capacity = 12;
inline constexpr std::size_t comments_capacity = 30;
inline constexpr std::size_t directory_capacity = 29;

inline constexpr std::int16_t status_live = 0;
inline constexpr std::int16_t status_sentinel = -1;

inline constexpr int key_length = 12;  // both indexes
// The last keys of the name and volume index: the tilde sorts after every printable character.
inline constexpr std::string_view name_sentinel = "~~~~~~~~.~~~";
inline constexpr std::string_view volume_sentinel = "~~~~~~~~~~~~";

using Slot = std::array<std::uint8_t, slot_bytes>;

// Text fields hold at most their capacity; encode_entry cuts longer values.
struct CatalogEntry {
  std::int16_t status = status_live;
  std::string file_name;
  std::int32_t size = 0;
  std::string disk_id;
  std::string comments;
  std::string directory;
  std::int32_t disk_free = 0;
};

// Fills all of out (at least 97 bytes) with blanks, then writes the fields one by one.
void encode_entry(const CatalogEntry& entry, std::span<std::uint8_t> out);
// Reads the fields from in (at least 97 bytes); a length byte above its field's capacity reads
// as the capacity.
CatalogEntry decode_entry(std::span<const std::uint8_t> in);

// Single fields of a stored entry (at least its 97 bytes), read as decode_entry reads them, for
// passes over many records that need one or two fields of each: the status, the file name (a
// view of the record's own bytes) and the size.
std::int16_t entry_status(std::span<const std::uint8_t> record);
std::string_view entry_file_name(std::span<const std::uint8_t> record);
std::int32_t entry_size(std::span<const std::uint8_t> record);

// Whether a record (at least its 97 entry bytes) holds a live entry: status 0 and not all
// zero. encode_entry blank-fills every field, so no entry ever written is all zero; a record of
// zeros is a hole in the file (one extended without writing), never a live entry.
bool is_live_record(std::span<const std::uint8_t> record);

// The entry create_catalog writes once: blanks, then tildes in every text field.
CatalogEntry sentinel_entry();

}  // namespace tallivo::catalog
