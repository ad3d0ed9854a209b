#include "platform/volumes/fat_dir.h"

#include <cstring>
#include <string_view>

#include "platform/dos/cp437.h"
#include "platform/volumes/fat_boot.h"
#include "platform/volumes/medium_fields.h"

namespace tallivo::platform::fat {

namespace {

// A directory entry.
//
// OFFSET  WIDTH  FIELD           MEANING
// 00h     8      name            blank-padded; first byte 00h: end of directory, E5h: deleted,
//                                05h: stands for a first character E5h
// 08h     3      extension       blank-padded
// 0Bh     1      attr            attribute byte; 0Fh marks a long-name piece
// 0Ch     1      case_flags      bits 3 and 4: show name / extension in lower case
// 0Dh     1      created_tenths  hundredths of a second of the creation time
// 0Eh     2      created_time    DosStamp time
// 10h     2      created_date    DosStamp date
// 12h     2      accessed_date   DosStamp date
// 14h     2      cluster_high    FAT32: high 16 bits of the first cluster
// 16h     2      written_time    DosStamp time
// 18h     2      written_date    DosStamp date
// 1Ah     2      cluster_low     first cluster (0: none)
// 1Ch     4      size            bytes; 0 for directories and labels
constexpr std::size_t off_attr = 0x0B;
constexpr std::size_t off_piece_checksum = 0x0D;  // in a long-name piece: its short name's checksum
constexpr std::size_t off_case_flags = 0x0C;
constexpr std::size_t off_created_time = 0x0E;
constexpr std::size_t off_created_date = 0x10;
constexpr std::size_t off_accessed_date = 0x12;
constexpr std::size_t off_cluster_high = 0x14;
constexpr std::size_t off_written_time = 0x16;
constexpr std::size_t off_written_date = 0x18;
constexpr std::size_t off_cluster_low = 0x1A;
constexpr std::size_t off_size = 0x1C;

constexpr std::uint8_t first_end = 0x00;
constexpr std::uint8_t first_deleted = 0xE5;
constexpr std::uint8_t first_stands_for_e5 = 0x05;
constexpr std::uint8_t attr_long_name = 0x0F;
constexpr std::uint8_t attr_label = 0x08;
constexpr std::uint8_t case_flag_bits = 0x18;

constexpr std::string_view forbidden = "\"*+,./:;<=>?[\\]|";

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

std::string trimmed(const std::uint8_t* p, std::size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

bool name_char_ok(std::uint8_t c) {
  return c > ' ' && c != 0x7F && forbidden.find(static_cast<char>(c)) == std::string_view::npos;
}

bool copy_part(std::string_view part, std::size_t width, std::uint8_t* out) {
  if (part.size() > width) return false;
  for (char ch : part) {
    auto c = static_cast<std::uint8_t>(ch);
    if (!name_char_ok(c)) return false;
    *out++ = upper(c);
  }
  return true;
}

// Code page 437 bytes of a name as UTF-8; control bytes, which name nothing, as U+FFFD.
std::string text_of_cp437(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    append_name_char(text, c < 0x20 || c == 0x7F ? replacement_char : cp437_to_unicode(c));
  }
  return text;
}

}  // namespace

SlotKind slot_kind(const std::uint8_t* e) {
  if (e[0] == first_end) return SlotKind::end;
  if (e[0] == first_deleted) return SlotKind::deleted;
  std::uint8_t attr = e[off_attr];
  if ((attr & 0x3F) == attr_long_name) return SlotKind::long_name;
  if ((attr & attr_label) != 0) return SlotKind::label;
  return SlotKind::entry;
}

std::uint8_t entry_attr(const std::uint8_t* e) { return e[off_attr]; }

std::uint32_t entry_first_cluster(const std::uint8_t* e, bool fat32) {
  std::uint32_t high = fat32 ? le16(e + off_cluster_high) : 0;
  return high << 16 | le16(e + off_cluster_low);
}

std::uint32_t entry_size(const std::uint8_t* e) { return le32(e + off_size); }

Name11 entry_name11(const std::uint8_t* e) {
  Name11 name;
  std::memcpy(name.data(), e, name_bytes);
  if (name[0] == first_stands_for_e5) name[0] = first_deleted;
  return name;
}

std::string display_name(const std::uint8_t* e) {
  Name11 name = entry_name11(e);
  if (slot_kind(e) != SlotKind::label) {
    for (auto& c : name) c = upper(c);
  }
  std::string base = trimmed(name.data(), dos_name_width);
  std::string ext = trimmed(name.data() + dos_name_width, dos_extension_width);
  return ext.empty() ? base : base + "." + ext;
}

bool name11_from_component(const std::string& component, Name11& name) {
  name.fill(' ');
  std::string_view text(component);
  std::size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (base.empty() || (dot != std::string_view::npos && ext.empty())) return false;
  if (!copy_part(base, dos_name_width, name.data()) ||
      !copy_part(ext, dos_extension_width, name.data() + dos_name_width))
    return false;
  if (name[0] == first_deleted) name[0] = first_stands_for_e5;
  return true;
}

bool label11_from_text(const std::string& text, Name11& name) {
  name.fill(' ');
  if (text.empty() || text[0] == ' ' || static_cast<std::uint8_t>(text[0]) == 0xE5) return false;
  for (std::size_t i = 0; i < text.size() && i < name_bytes; ++i) {
    auto c = static_cast<std::uint8_t>(text[i]);
    if (c < ' ' || c == 0x7F || forbidden.find(static_cast<char>(c)) != std::string_view::npos) return false;
    name[i] = c;
  }
  return true;
}

std::uint8_t long_name_checksum(const Name11& name) {
  std::uint8_t sum = 0;
  for (std::uint8_t c : name) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
  return sum;
}

std::uint8_t long_name_piece_checksum(const std::uint8_t* piece) { return piece[off_piece_checksum]; }

// A long-name piece.
//
// OFFSET  WIDTH  FIELD      MEANING
// 00h     1      sequence   1..20, 40h added in the last piece of the name (the first on disk)
// 01h     10     chars_1    characters 1-5 (UTF-16 little-endian)
// 0Bh     1      attr       0Fh
// 0Ch     1      type       0
// 0Dh     1      checksum   long_name_checksum of the short name
// 0Eh     12     chars_2    characters 6-11
// 1Ah     2      cluster    0
// 1Ch     4      chars_3    characters 12-13
// The name ends at a 0000h character (then FFFFh up to the piece's end) or with its last piece.
std::string LongNameReader::take(const std::uint8_t* e) {
  const SlotKind kind = slot_kind(e);
  if (kind == SlotKind::long_name) {
    const int sequence = e[0] & 0x1F;
    const bool last = (e[0] & 0x40) != 0;
    if (last) {
      if (sequence < 1 || sequence > most_pieces || (e[0] & 0x80) != 0) {
        forget();
        return {};
      }
      pieces_ = sequence;
      next_ = sequence;
      checksum_ = e[off_piece_checksum];
      units_.fill(0xFFFF);
    } else if (next_ <= 0 || sequence != next_ || e[off_piece_checksum] != checksum_ || (e[0] & 0xE0) != 0) {
      forget();
      return {};
    }
    static constexpr std::size_t at[piece_units] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const std::size_t base = static_cast<std::size_t>(sequence - 1) * piece_units;
    for (std::size_t i = 0; i < piece_units; ++i) units_[base + i] = le16(e + at[i]);
    --next_;
    return {};
  }
  const bool complete = next_ == 0;
  forget();
  if ((kind != SlotKind::entry && kind != SlotKind::label) || !complete) return {};
  Name11 raw;
  std::memcpy(raw.data(), e, raw.size());  // the checksum is over the name as stored
  if (long_name_checksum(raw) != checksum_) return {};
  std::size_t length = 0;
  const std::size_t most = static_cast<std::size_t>(pieces_) * piece_units;
  while (length < most && units_[length] != 0x0000 && units_[length] != 0xFFFF) ++length;
  std::array<std::uint8_t, most_pieces * piece_units * 2> bytes{};
  for (std::size_t i = 0; i < length; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(units_[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(units_[i] >> 8);
  }
  return name_from_utf16(std::span<const std::uint8_t>(bytes.data(), 2 * length), false);
}

std::string case_flagged_name(const std::uint8_t* e) {
  constexpr std::uint8_t lower_name = 0x08, lower_extension = 0x10;
  const std::uint8_t flags = e[off_case_flags];
  if ((flags & case_flag_bits) == 0 || slot_kind(e) != SlotKind::entry) return {};
  Name11 name = entry_name11(e);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool lower = (i < dos_name_width ? flags & lower_name : flags & lower_extension) != 0;
    if (lower && name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<std::uint8_t>(name[i] - 'A' + 'a');
  }
  const std::string base = trimmed(name.data(), dos_name_width);
  const std::string ext = trimmed(name.data() + dos_name_width, dos_extension_width);
  return text_of_cp437(ext.empty() ? base : base + "." + ext);
}

std::int64_t entry_written_seconds(const std::uint8_t* e) {
  const std::uint16_t date = le16(e + off_written_date), time = le16(e + off_written_time);
  const int year = 1980 + (date >> 9), month = (date >> 5) & 0x0F, day = date & 0x1F;
  const int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  if (!valid_day(year, month, day) || hour > 23 || minute > 59 || second > 59) return unknown_time;
  return seconds_from_civil(year, month, day, hour, minute, second);
}

std::string label_text(const std::uint8_t* name11) {
  std::size_t n = name_bytes;
  while (n > 0 && (name11[n - 1] == ' ' || name11[n - 1] == 0)) --n;
  return text_of_cp437(std::string_view(reinterpret_cast<const char*>(name11), n));
}

void make_entry(std::uint8_t* e, const Name11& name, std::uint8_t attr, const DosStamp& stamp) {
  std::memset(e, 0, dir_entry_bytes);
  std::memcpy(e, name.data(), name_bytes);
  e[off_attr] = attr;
  put_le16(e + off_created_time, stamp.time);
  put_le16(e + off_created_date, stamp.date);
  put_le16(e + off_accessed_date, stamp.date);
  set_entry_written(e, stamp);
}

void set_entry_name(std::uint8_t* e, const Name11& name) {
  std::memcpy(e, name.data(), name_bytes);
  e[off_case_flags] &= static_cast<std::uint8_t>(~case_flag_bits);
}

void set_entry_written(std::uint8_t* e, const DosStamp& stamp) {
  put_le16(e + off_written_time, stamp.time);
  put_le16(e + off_written_date, stamp.date);
}

void mark_deleted(std::uint8_t* e) { e[0] = first_deleted; }

}  // namespace tallivo::platform::fat
