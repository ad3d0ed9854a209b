// One 32-byte FAT directory entry: what kind of slot it is, its fields, the names DOS reports for
// it, and the entries the volume writes (a new empty file, a new label, a new name). Pure
// functions over the 32 bytes; no I/O. Private to the FAT image drive (fat_image.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/dos/dos_names.h"
#include "platform/volumes/volume.h"

namespace tallivo::platform::fat {

inline constexpr std::size_t dir_entry_bytes = 32;
inline constexpr std::size_t name_bytes = dos_name_width + dos_extension_width;  // both fields, blank-padded, no dot

using Name11 = std::array<std::uint8_t, name_bytes>;

enum class SlotKind {
  end,        // 00h: this slot and every one after it are unused
  deleted,    // E5h
  long_name,  // a piece of a long file name (attribute 0Fh)
  label,      // the volume label (attribute 08h)
  entry,      // a file or directory
};

SlotKind slot_kind(const std::uint8_t* e);
std::uint8_t entry_attr(const std::uint8_t* e);
std::uint32_t entry_first_cluster(const std::uint8_t* e, bool fat32);
std::uint32_t entry_size(const std::uint8_t* e);
// The stored 11 name bytes, with the 05h first byte turned back into E5h.
Name11 entry_name11(const std::uint8_t* e);

// "NAME.EXT" (no dot without an extension), trailing blanks of each part trimmed. Files and
// directories in upper case; a label keeps its letter case and is split 8 + "." + 3 the same way.
std::string display_name(const std::uint8_t* e);

// Turns one path component ("NAME.EXT", "NAME") into its stored 11 bytes, upper-cased. False when
// DOS could not hold the name: empty, too long, a second dot, a blank or a forbidden character.
bool name11_from_component(const std::string& component, Name11& name);

// A label as the program gives it (code page 437): up to 11 characters, blank-padded here. False
// for a label that the file system cannot hold validly: a leading blank or a leading E5h (the
// mark of a deleted entry), a control character, 7Fh, or one of " * + , . / : ; < = > ? [ \ ] |.
// The code page's characters 80h-FFh are held as they are (letter case kept, as for ASCII).
bool label11_from_text(const std::string& text, Name11& name);

// The checksum of a short name that each of its long-name pieces carries.
std::uint8_t long_name_checksum(const Name11& name);
// The checksum a long-name piece carries (offset 0Dh of the piece).
std::uint8_t long_name_piece_checksum(const std::uint8_t* piece);

// The long name (VFAT) of the entries of one directory, fed its slots one by one in on-disk
// order. A long name is a run of pieces (attribute 0Fh) just before its short entry: the first
// piece carries 40h | N, then N-1 down to 1, each piece the checksum of the short name that
// follows. A run that breaks off (a piece missing, out of order, with another checksum, or
// deleted), a run not followed by an entry whose checksum it carries, and pieces before a label
// entry are orphans: they name nothing, and the entry keeps its 8.3 name alone. A label may
// have a long name too (some tools write the label's letter case so).
class LongNameReader {
 public:
  // Takes one slot. For a file, directory or label entry the answer is its long name (UTF-8),
  // or "" when the slots before it hold none that belongs to it; for any other slot "".
  std::string take(const std::uint8_t* e);

 private:
  static constexpr int most_pieces = 20;  // 255 characters at most, 13 a piece
  static constexpr std::size_t piece_units = 13;
  void forget() { next_ = -1; }
  std::array<std::uint16_t, most_pieces * piece_units> units_{};
  int pieces_ = 0;
  int next_ = -1;  // the sequence number the next piece must carry; 0 complete; -1 none under way
  std::uint8_t checksum_ = 0;
};

// The name of an entry in the letter case its case flags ask for (bits 3 and 4 of offset 0Ch:
// the name, the extension in small letters), which systems use instead of a long name for names
// like "readme.txt"; "" when neither flag is set.
std::string case_flagged_name(const std::uint8_t* e);

// The entry's last-written date and time as seconds since 1970 (the local time it records read
// as UTC); unknown_time when no date is recorded or a field is out of range.
std::int64_t entry_written_seconds(const std::uint8_t* e);

// A label's eleven bytes (code page 437) as UTF-8, trailing blanks trimmed.
std::string label_text(const std::uint8_t* name11);

struct DosStamp {
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
};

// A fresh entry: name, attribute, created and written at stamp, no cluster, size 0.
void make_entry(std::uint8_t* e, const Name11& name, std::uint8_t attr, const DosStamp& stamp);
// Gives an entry a new name, keeping its attributes, times, cluster and size (the letter-case
// hints for the old name are dropped).
void set_entry_name(std::uint8_t* e, const Name11& name);
void set_entry_written(std::uint8_t* e, const DosStamp& stamp);
void mark_deleted(std::uint8_t* e);

}  // namespace tallivo::platform::fat
