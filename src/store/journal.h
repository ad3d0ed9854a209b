// The rollback journal: before the commit of an open-close span changes a file, the journal
// beside the files records each file's length and every byte range as it was. Deleting the
// journal is the commit; a journal found later means the operation did not finish, and rolling
// it back restores the files to their state before it. Owns the journal's format and the
// rollback; relies on the DOS file services only, never on the record store's fatal report.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace tallivo::store {

// Journal file, little-endian:
//   OFFSET   WIDTH  FIELD        MEANING
//   0        8      magic        "TLVJRNL2"
//   8        2      file_count   files the journal covers, 1 to 8
//   10       2      names_bytes  n, the bytes of the name list
//   12       8      nonce        a number drawn at random for this journal alone
//   20       n      names        each a length byte and the file's name as bound (CATALOG.DAT)
//   20 + n   4      checksum     CRC-32 of bytes 0 to 20 + n - 1
// Records follow until the end of the file, each:
//   0        1      kind         1: the file's length before the operation; 2: bytes as they were
//   1        1      file         the file's place in the name list, from 0
//   2        8      value        kind 1: the length in bytes, -1 when the file did not exist;
//                                kind 2: the offset where the bytes lay
//   10       4      size         kind 2: bytes that follow; kind 1: 0
//   14       size   bytes        kind 2: the file's bytes at that offset before the change
//   14+size  4      checksum     CRC-32 of the nonce's 8 bytes and then the record's bytes
//                                before it, continued from the checksum before it (the
//                                header's for the first record)
// A record whose checksum does not match, and everything after it, was cut short by an abort
// while the journal was written; no file had been changed then, so only complete records count.
// The nonce in every checksum keeps the blocks of an older journal, which a medium may show
// past the end of a newer one after a power cut, from ever passing as this journal's records.
// A journal of the first form ("TLVJRNL1", written by earlier versions) has no nonce: its names
// start at offset 12 and its checksums take in none; it is still rolled back.
inline constexpr char journal_magic[] = "TLVJRNL2";
inline constexpr char journal_first_form_magic[] = "TLVJRNL1";
inline constexpr std::size_t journal_magic_bytes = 8;
inline constexpr std::size_t journal_nonce_at = 12;
inline constexpr std::size_t journal_nonce_bytes = 8;
inline constexpr std::size_t journal_names_at = 20;
inline constexpr std::size_t journal_first_form_names_at = 12;
inline constexpr std::size_t journal_record_fixed = 14;
inline constexpr std::size_t journal_checksum_bytes = 4;
inline constexpr std::size_t journal_max_files = 8;
inline constexpr std::uint8_t journal_length_record = 1;
inline constexpr std::uint8_t journal_image_record = 2;

// CRC-32 (the IEEE polynomial) of bytes, continued from crc (0 to start).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The journal's name for a data file: its extension replaced by JNL (CATALOG.DAT -> CATALOG.JNL).
std::string journal_name_for(std::string_view data_file_name);

// A number for a new journal's nonce, drawn from the system's random source.
std::uint64_t fresh_journal_nonce();

// Builds a journal in memory: the header, then records in the order they must be applied.
class JournalWriter {
 public:
  explicit JournalWriter(const std::vector<std::string>& names, std::uint64_t nonce = fresh_journal_nonce());
  void add_length(int file, std::int64_t length);
  void add_image(int file, std::int64_t offset, std::span<const std::uint8_t> bytes);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void seal_record(std::size_t start);
  std::vector<std::uint8_t> bytes_;
  std::array<std::uint8_t, journal_nonce_bytes> nonce_{};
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
  // Bytes that cannot be the start of any journal: not one that an abort cut short.
  bool foreign = false;
  std::uint64_t nonce = 0;  // 0 for a journal of the first form
  std::vector<std::string> names;
  std::vector<JournalRecord> records;  // the complete ones, in order
  // A complete record (its checksum matches) that no commit writes: an unknown kind, a file
  // past the name list, a negative offset. The records stop before it.
  bool odd_record = false;
  bool cut_short = false;  // bytes after the last complete record
};
// Decodes journal bytes; bounded by them, whatever they hold.
JournalContents read_journal(std::span<const std::uint8_t> bytes);

// The most bytes a journal of these files can hold: the header, a length record for each
// file and the bytes of every record it can have, each as a record of its own.
std::int64_t journal_size_limit(const std::vector<JournalTarget>& files);
// Whether the journal may be applied to these files: its names are theirs, place by place,
// and every record lies within what its file can hold. none when it may.
JournalFault judge_journal(const JournalContents& journal, const std::vector<JournalTarget>& files);
// The words for a fault, for the messages that tell of a journal set aside.
const char* journal_fault_text(JournalFault why);
// The name a journal is set aside under: its extension replaced by J and two digits
// (CATALOG.JNL -> CATALOG.J07).
std::string set_aside_name_for(std::string_view journal_name, int number);
inline constexpr int set_aside_names = 100;

// How a rollback ended.
enum class Rollback {
  none,         // no journal there
  rolled_back,  // the files were put back and the journal removed
  discarded,    // a journal that changed nothing (no whole header): removed
  set_aside,    // a journal that could not be applied, renamed aside unapplied
  failed,       // a file could not be put back, or the journal neither read nor set aside: it stays
};
struct RollbackResult {
  Rollback outcome = Rollback::none;
  platform::DosError status = platform::dos_ok;  // failed: the DOS error
  JournalFault why = JournalFault::none;         // set_aside: why it was not applied
  std::string aside;                             // set_aside: the name it has now
};
// If the journal exists, rolls the files it covers back to their state before the operation
// and removes it. The files are files (by place: the journal's first name is files[0]), opened
// by the names given there, never by the names the journal holds; those must be the same, or
// the journal is not applied. No other file is opened, none is created, and no byte is written
// past what a file can hold. A journal that cannot be applied (judge_journal, a file gone that
// had bytes, one larger than journal_size_limit, or no regular file) is renamed aside, to the
// first free set_aside_name_for. Every change it makes reaches the medium before the next: the
// restored files, then the journal's removal or its new name (the directory is committed).
RollbackResult roll_back_journal(platform::Dos& dos, const std::string& journal_name,
                                 const std::vector<JournalTarget>& files);

}  // namespace tallivo::store
