// The rollback journal: before the commit of an open-close span changes a file, the journal
// beside the files records each file's length and every byte range as it was. Deleting the
// journal is the commit; a journal found later means the operation did not finish, and rolling
// it back restores the files to their state before it. Owns the journal's format and the
// rollback; relies on the DOS file services only, never on the record store's fatal report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace tallivo::store {

// Journal file, little-endian:
//   OFFSET   WIDTH  FIELD        MEANING
//   0        8      magic        "TLVJRNL1"
//   8        2      file_count   files the journal covers, 1 to 8
//   10       2      names_bytes  n, the bytes of the name list
//   12       n      names        each a length byte and the file's name as bound (CATALOG.DAT)
//   12 + n   4      checksum     CRC-32 of bytes 0 to 12 + n - 1
// Records follow until the end of the file, each:
//   0        1      kind         1: the file's length before the operation; 2: bytes as they were
//   1        1      file         the file's place in the name list, from 0
//   2        8      value        kind 1: the length in bytes, -1 when the file did not exist;
//                                kind 2: the offset where the bytes lay
//   10       4      size         kind 2: bytes that follow; kind 1: 0
//   14       size   bytes        kind 2: the file's bytes at that offset before the change
//   14+size  4      checksum     CRC-32 of the record's bytes before it, continued from the
//                                checksum before it (the header's for the first record)
// A record whose checksum does not match, and everything after it, was cut short by an abort
// while the journal was written; no file had been changed then, so only complete records count.
inline constexpr char journal_magic[] = "TLVJRNL1";
inline constexpr std::size_t journal_magic_bytes = 8;
inline constexpr std::size_t journal_names_at = 12;
inline constexpr std::size_t journal_record_fixed = 14;
inline constexpr std::size_t journal_checksum_bytes = 4;
inline constexpr std::size_t journal_max_files = 8;
inline constexpr std::uint8_t journal_length_record = 1;
inline constexpr std::uint8_t journal_image_record = 2;

// CRC-32 (the IEEE polynomial) of bytes, continued from crc (0 to start).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The journal's name for a data file: its extension replaced by JNL (CATALOG.DAT -> CATALOG.JNL).
std::string journal_name_for(std::string_view data_file_name);

// Builds a journal in memory: the header, then records in the order they must be applied.
class JournalWriter {
 public:
  explicit JournalWriter(const std::vector<std::string>& names);
  void add_length(int file, std::int64_t length);
  void add_image(int file, std::int64_t offset, std::span<const std::uint8_t> bytes);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void seal_record(std::size_t start);
  std::vector<std::uint8_t> bytes_;
  std::uint32_t last_checksum_ = 0;
};

// What a journal's bytes hold: whether the header is whole, the names it covers, and its
// complete records.
struct JournalRecord {
  std::uint8_t kind = 0;
  int file = 0;
  std::int64_t value = 0;
  std::span<const std::uint8_t> bytes;
};
struct JournalContents {
  bool header_whole = false;
  std::vector<std::string> names;
  std::vector<JournalRecord> records;  // the complete ones, in order
  bool cut_short = false;              // bytes after the last complete record
};
// Decodes journal bytes; bounded by them, whatever they hold.
JournalContents read_journal(std::span<const std::uint8_t> bytes);

// How a rollback ended.
enum class Rollback {
  none,         // no journal there
  rolled_back,  // the files were put back and the journal removed
  discarded,    // a journal that changed nothing (no whole header), or one for other files: removed
  failed,       // a file could not be put back: the journal stays for the next attempt
};
// If the journal exists, rolls the files it covers back to their state before the operation
// and removes it. A journal belongs to the file it names first (a catalog's data file, whose
// name its own is made from): one whose first file is not owner is not applied. sync makes the
// restored files reach the medium before the journal goes. status receives the DOS error of a
// failure.
Rollback roll_back_journal(platform::Dos& dos, const std::string& journal_name, std::string_view owner, bool sync,
                           platform::DosError& status);

}  // namespace tallivo::store
