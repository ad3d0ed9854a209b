// The catalog entry codec, field by field.
#include "catalog/catalog_entry.h"

#include <algorithm>
#include <cassert>

#include "store/field_codec.h"

namespace tallivo::catalog {

using store::get_counted;
using store::get_int16;
using store::get_int32;
using store::put_counted;
using store::put_int16;
using store::put_int32;

// A buffer that is too short is left untouched when asserts are off. The blank fill must precede
// the fields, which it would otherwise erase; in a 99-byte slot it also sets the two bytes after
// the entry.
void encode_entry(const CatalogEntry& entry, std::span<std::uint8_t> out) {
  assert(out.size() >= entry_bytes);
  if (out.size() < entry_bytes) return;
  std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(' '));
  put_int16(out, entry_status_at, entry.status);
  put_counted(out, entry_file_name_at, entry.file_name, file_name_capacity);
  put_int32(out, entry_size_at, entry.size);
  put_counted(out, entry_disk_id_at, entry.disk_id, disk_id_capacity);
  put_counted(out, entry_comments_at, entry.comments, comments_capacity);
  put_counted(out, entry_directory_at, entry.directory, directory_capacity);
  put_int32(out, entry_disk_free_at, entry.disk_free);
}

// Short input is copied over a blank slot and decoded from there; the slot's 99 bytes pass the
// length test, so the recursion ends after one step. Empty input gives status 8224 (two blanks,
// 0x2020), which is not live.
CatalogEntry decode_entry(std::span<const std::uint8_t> in) {
  assert(in.size() >= entry_bytes);
  if (in.size() < entry_bytes) {  // never read past the caller's bytes
    Slot padded;
    padded.fill(static_cast<std::uint8_t>(' '));
    std::copy(in.begin(), in.end(), padded.begin());
    return decode_entry(padded);
  }
  CatalogEntry entry;
  entry.status = entry_status(in);
  entry.file_name = entry_file_name(in);
  entry.size = entry_size(in);
  entry.disk_id = get_counted(in, entry_disk_id_at, disk_id_capacity);
  entry.comments = get_counted(in, entry_comments_at, comments_capacity);
  entry.directory = get_counted(in, entry_directory_at, directory_capacity);
  entry.disk_free = get_int32(in, entry_disk_free_at);
  return entry;
}

std::int16_t entry_status(std::span<const std::uint8_t> record) { return get_int16(record, entry_status_at); }

// The view is valid only as long as the record's bytes; decode_entry copies it into a string.
std::string_view entry_file_name(std::span<const std::uint8_t> record) {
  return store::get_counted_view(record, entry_file_name_at, file_name_capacity);
}

std::int32_t entry_size(std::span<const std::uint8_t> record) { return get_int32(record, entry_size_at); }

// The length is tested before the status is read. Only the first 97 bytes are searched, so stray
// values in a slot's last two bytes cannot turn a hole into an entry.
bool is_live_record(std::span<const std::uint8_t> record) {
  if (record.size() < entry_bytes || entry_status(record) != status_live) return false;
  const std::span<const std::uint8_t> entry = record.first(entry_bytes);
  return std::any_of(entry.begin(), entry.end(), [](std::uint8_t b) { return b != 0; });
}

// Its status -1 keeps it from passing is_live_record, so it is not counted among the entries; size
// and disk_free stay 0.
CatalogEntry sentinel_entry() {
  CatalogEntry entry;
  entry.status = status_sentinel;
  entry.file_name = name_sentinel;
  entry.disk_id = volume_sentinel;
  entry.comments = std::string(25, '~');
  entry.directory = std::string(directory_capacity, '~');
  return entry;
}

}  // namespace tallivo::catalog
