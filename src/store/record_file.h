// A RecordFile: a DOS file of fixed-length records numbered from 0, record 0 its header, freed
// records kept on a chain (a stack) through their first two bytes and handed out again before the
// file grows. Each record operation is one positioned transfer through the DOS services, or, for
// a file an open-close span covers (span.h), a transfer to and from the span's copy of it, which
// reaches the file at the span's commit; every failure but the few the operations describe ends
// the program with the fatal report (check_io).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "store/store.h"

namespace tallivo::store {

// Header record (record 0); the fields are loaded at open and written back only at close:
//   OFFSET  WIDTH              FIELD         MEANING
//   0       2                  free_head     record freed last; -1 when none is free
//   2       2                  free_count    records on the free chain
//   4       2                  user_word     kept for the file's user (a key index's root page)
//   6       2                  closed_count  slot_count at the last close; nothing reads it
//   8       record_length - 8  -             no meaning: what the scratch record held
// Freed record:
//   0       2                  link          the record freed before it; -1 ends the chain
//   2       record_length - 2  -             no meaning: what the scratch record held
inline constexpr std::size_t header_free_head_at = 0;
inline constexpr std::size_t header_free_count_at = 2;
inline constexpr std::size_t header_user_word_at = 4;
inline constexpr std::size_t header_closed_count_at = 6;
inline constexpr std::size_t header_bytes = 8;
inline constexpr std::size_t free_link_at = 0;

inline constexpr std::size_t max_name_length = 64;
// Record numbers are 16-bit: a file holds at most this many records after its header.
inline constexpr std::int32_t max_records = 32767;
// The largest a record file can be: its header and max_records records. A longer file is
// damaged (open refuses it), and nothing reads a file past this size.
constexpr std::int64_t largest_file_bytes(std::size_t record_length) {
  return static_cast<std::int64_t>(max_records + 1) * static_cast<std::int64_t>(record_length);
}

struct RecordFile {
  std::string name;  // the name bound at create or open, cut to 64 characters
  platform::FileHandle handle = 0;
  bool is_open = false;
  std::uint16_t record_length = 0;
  std::int16_t free_head = -1;
  std::int16_t free_count = 0;
  std::int16_t user_word = 0;
  std::int16_t closed_count = 0;
  // Record slots, header included: the number the next appended record gets. At most
  // max_records + 1; records a larger file holds past that are not part of it.
  std::int32_t slot_count = 0;
  // Within an open-close span (span.h) its transfers go through the span; the header fields as
  // they stand on disk let a close that changed nothing write nothing.
  bool in_span = false;
  bool header_known = false;
  std::array<std::int16_t, 4> header_on_disk{};
};

// Creates name (or empties it) and writes a fresh header. ok false, with io_status 241 and
// nothing shown, when DOS denies access; the file then stays closed.
bool create_record_file(Store& store, RecordFile& file, std::string_view name, std::uint16_t record_length);
// Opens an existing file for reading and writing and loads its header. ok false, with io_status
// 1 and nothing shown, when the file or its path does not exist. The record length is the
// caller's; it is never compared with the file. A file longer than largest_file_bytes ends the
// program with the fatal report for a damaged file (status 255, the first record past the limit).
bool open_record_file(Store& store, RecordFile& file, std::string_view name, std::uint16_t record_length);
// Writes the header back (closed_count = slot_count) and closes the file. Within a span a
// header that did not change is not written again, and the file reaches the disk at the commit.
void close_record_file(Store& store, RecordFile& file);
// Closes a file that was only read, writing nothing, not even the header.
void release_record_file(Store& store, RecordFile& file);
// Writes the header back as close does, keeping the file open (a commit in mid-operation).
void flush_record_file(Store& store, RecordFile& file);

// A record number for a new record: the record freed last, else a new slot at the end (written
// by its first write). Past max_records the program ends with the fatal report, status 240.
std::int16_t allocate_record(Store& store, RecordFile& file);
// allocate_record, then writes data (at least record_length bytes) there.
std::int16_t add_record(Store& store, RecordFile& file, std::span<const std::uint8_t> data);
// Puts live record n on the free chain.
void delete_record(Store& store, RecordFile& file, std::int16_t n);
// Transfer one whole record: buffer and data hold at least record_length bytes. Reading at or
// past the end ends the program with status 153; a negative record number, or a write past the
// slots allocated, with status 255.
void read_record(Store& store, RecordFile& file, std::int16_t n, std::span<std::uint8_t> buffer);
void write_record(Store& store, RecordFile& file, std::int16_t n, std::span<const std::uint8_t> data);
// Records 0 to record_count(file) - 1, header included, as read_record gives them one by one,
// read at once: record_count * record_length bytes, the file's own in one transfer (with the
// records a span holds laid over them). A failing or short read ends the program with the fatal
// report, as read_record's would.
void read_every_record(Store& store, RecordFile& file, std::vector<std::uint8_t>& bytes);
// read_record without a copy where the store holds the record already (a file of a span): the
// record's record_length bytes, valid until the next record operation. For records of at most
// max_index_record_length bytes (the key index's pages).
std::span<const std::uint8_t> view_record(Store& store, RecordFile& file, std::int16_t n);
// The key index's pages, unpacked once per change rather than once per reading: the page kept
// beside record n's bytes as the span holds them, or nullptr (none kept, no span, or the bytes
// changed since), and keeping page as what record n's bytes unpack to. The object is shared,
// not copied: the page buffer that holds the page works on the span's own.
std::shared_ptr<IndexPage> held_page(Store& store, RecordFile& file, std::int16_t n);
void hold_page(Store& store, RecordFile& file, std::int16_t n, const std::shared_ptr<IndexPage>& page);
// write_record of page packed with key_length, where the packing waits, within a span, until
// the record's bytes are read or committed: a page written back many times in one operation is
// packed once. Outside a span it is packed and written at once.
void write_page(Store& store, RecordFile& file, std::int16_t n, const std::shared_ptr<IndexPage>& page, int key_length);

// slot_count: one more than the highest record number (32768 for a full file).
inline std::int32_t record_count(const RecordFile& file) { return file.slot_count; }
inline std::int32_t used_record_count(const RecordFile& file) { return file.slot_count - file.free_count - 1; }
// How many more records add_record can still give before the file is full: the free records
// plus the record numbers left up to max_records.
inline std::int32_t records_available(const RecordFile& file) {
  return file.free_count + (max_records + 1 - file.slot_count);
}

// A look at an existing file before it is opened as a record file, for a check of what it
// holds: its size in bytes and its first start.size() bytes (read receives how many there were,
// fewer for a shorter file), through one handle that is closed again at once. Nothing is
// written, and io_status, ok and the scratch record stay as they were; no failure ends the
// program. Answers the DOS error of the open or the read (2 when the file does not exist).
platform::DosError look_at_file(Store& store, std::string_view name, std::span<std::uint8_t> start, std::size_t& read,
                                std::int64_t& bytes);
// Exit code of the fatal report: an I/O error.
inline constexpr int fatal_report_exit = 74;

// The fatal report, run after every DOS file call: returns when io_status is 0 or 243; else
// rolls the open span's files back (nothing half-written stays), writes the report on the
// console and ends the program with exit code 74.
void check_io(Store& store, const RecordFile& file, std::int32_t record_number);
// Ends the program with the fatal report for status (a damaged file or a broken limit).
[[noreturn]] void fail_io(Store& store, const RecordFile& file, std::int16_t status, std::int32_t record_number);
// The same for a file known by name only (the journal, a file the span writes).
[[noreturn]] void fail_named(Store& store, std::string_view name, std::int16_t status, std::int32_t record_number);

}  // namespace tallivo::store
