// The record store's shared state: the status of the last file operation (io_status), the
// success flag (ok), the scratch record and the three page buffers every key index shares. One
// Store serves the whole program (Program::store); it is not re-entrant. Relies on the Machine
// for the DOS file services and for the fatal report; nothing in the store writes on destruction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/machine.h"
#include "store/index_page.h"

namespace tallivo::store {

// io_status values.
inline constexpr std::int16_t status_ok = 0;
inline constexpr std::int16_t status_missing = 1;           // no such file or path, bad name
inline constexpr std::int16_t status_not_open = 4;          // not open, or never bound to a name
inline constexpr std::int16_t status_short_read = 153;      // less than one whole record read
inline constexpr std::int16_t status_short_write = 240;     // less than one whole record written
inline constexpr std::int16_t status_access_denied = 241;   // DOS error 5
inline constexpr std::int16_t status_too_many_files = 243;  // DOS error 4
inline constexpr std::int16_t status_other = 255;           // anything else, damaged files

// The status a DOS error maps to (dos_ok gives status_ok).
std::int16_t io_status_from_dos(platform::DosError error);

inline constexpr std::size_t scratch_record_size = 1810;
inline constexpr int page_buffer_count = 3;

struct KeyIndex;
struct RecordFile;

// One record slot of a file in the open-close span, as the span holds it.
struct SpanSlot {
  std::vector<std::uint8_t> bytes;     // the slot now (empty: not held)
  std::vector<std::uint8_t> original;  // its bytes on disk before the first change, when read
  bool dirty = false;                  // changed in the span: written at the commit
  // The record as a key index's page, when the index unpacked it or wrote it: the same object
  // as the page buffer holding that page, if one does. Gone with any other change of bytes.
  std::shared_ptr<IndexPage> page;
  // Nonzero: the index wrote page without packing it, and bytes (sized, content stale) become
  // page packed with this key length before anything reads them (span.cpp's packed_bytes).
  std::uint8_t unpacked_key_length = 0;
};

// One of the files an open-close span covers (see span.h).
struct SpanFile {
  std::string name;
  bool joined = false;      // opened or created in the span (since the last commit)
  bool exists = false;      // on disk, or created in the span
  bool has_handle = false;  // a file created in the span appears on disk only at the commit
  platform::FileHandle handle = 0;
  std::int64_t start_length = -1;  // bytes at the span's start (the last commit); -1: no file
  std::int64_t length = 0;         // bytes as the span sees them
  bool emptied = false;            // created anew in the span: every byte it had may change
  std::uint16_t record_length = 0;
  std::unordered_map<std::int32_t, SpanSlot> slots;  // by record number
  std::vector<std::int32_t> changed;                 // the dirty records, in the order first changed
  RecordFile* attached = nullptr;                    // the open RecordFile bound to it, if any
};

// One file a rollback journal may put back, by its place in the journal's list: the name the
// store binds it by, the most bytes it can ever hold, and the shortest record it is written
// in (which bounds how many records a journal can hold for it).
struct JournalTarget {
  std::string name;
  std::int64_t max_bytes = 0;
  std::uint16_t record_length = 1;
};

// Why a journal found beside its files was not applied.
enum class JournalFault {
  none,
  not_a_journal,  // its bytes are no journal this program writes
  other_files,    // it names other files than the ones it lies beside
  beyond_limits,  // a length or a place past what the files can hold, or a record no commit writes
  missing_file,   // a file it would put bytes back into is gone (a rollback creates no file)
  too_large,      // larger than any journal of these files can be
  unreadable,     // not a regular file that can be opened and read
};

// A journal that was not applied and was renamed aside, kept for inspection: for the user to
// be told (the shell, the subcommands) once the operation that found it allows.
struct SetAsideJournal {
  std::string journal;  // the name it had
  std::string aside;    // the name it has now
  JournalFault why = JournalFault::none;
};

// The open-close span: the changes of one operation on a set of files, held in memory until
// the commit writes them behind a rollback journal.
struct Span {
  std::string journal_name;
  std::vector<SpanFile> files;
  std::vector<JournalTarget> journal_files;  // the files a rollback of its journal may put back
};

// A buffer's page is an object it may share with the span's slot of that record (SpanSlot::page),
// so that a page going out of the buffers and coming back costs no copy and no unpacking. What
// the buffer held last stays its own when it lets go of its page (privatize_buffer): a new page
// begins with those bytes, which reach the file past its items in use.
struct PageBuffer {
  std::shared_ptr<IndexPage> content = std::make_shared<IndexPage>();
  IndexPage& page() { return *content; }
  const IndexPage& page() const { return *content; }
  KeyIndex* owner = nullptr;  // none when the buffer is free
  std::int16_t page_number = 0;
  bool dirty = false;  // changed since read: written back before the buffer is reused
#ifndef NDEBUG
  // Debug builds only: moves on each time the buffer takes another page or is freed, so a
  // reference held past that point is caught at use (see HeldPage).
  std::uint32_t generation = 0;
#endif
};

// Called wherever a buffer is given another page or freed.
inline void retire_buffer([[maybe_unused]] PageBuffer& buffer) {
#ifndef NDEBUG
  ++buffer.generation;
#endif
}

// Makes the buffer's page an object of its own, the same items, when a span's slot shares it:
// before the buffer changes it for another page, or keeps it after letting go of its page.
inline void privatize_buffer(PageBuffer& buffer) {
  if (buffer.content.use_count() > 1) buffer.content = std::make_shared<IndexPage>(*buffer.content);
}

// The buffer free and clean, keeping what it held last as its own.
inline void free_buffer(PageBuffer& buffer) {
  retire_buffer(buffer);
  buffer.owner = nullptr;
  buffer.dirty = false;
  privatize_buffer(buffer);
}

// This program's part of the lock between programs on the files of its spans (file_lock.h).
struct LockState {
  platform::FileHandle handle = 0;  // the first file opened for its locks alone; 0: none held
  platform::FileHandle folder = 0;  // the folder, held exclusively while files are made
  bool writable = false;            // the handle may write (a writer's byte can be taken)
  bool writer = false;              // the writer's byte is held: no other writer can begin
  bool exclusive = false;           // the whole-file lock is exclusive: a commit or a rollback
  int wait_ms = 0;                  // how long a lock another program holds is waited for
  int commit_wait_ms = 5000;        // how long a commit waits for the readers at work to finish
  bool busy = false;                // the last commit gave up waiting for them: nothing written
};

struct Store {
  explicit Store(platform::Machine& m) : machine(m) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  platform::Machine& machine;
  std::int16_t io_status = status_ok;
  bool ok = false;
  // Header records and free-chain links pass through here; the bytes a header or freed record
  // carries past its own fields are whatever this area holds.
  std::array<std::uint8_t, scratch_record_size> scratch_record{};
  std::array<PageBuffer, page_buffer_count> buffers{};
  std::array<int, page_buffer_count> use_order{0, 1, 2};  // buffer indexes, least recently used first
  // The file form of the page being read or written.
  std::array<std::uint8_t, max_index_record_length> page_record{};
  // The journal and its directory entry reach the medium itself before the first change, the
  // files before the journal goes, and the journal's deletion before a commit counts as done:
  // a power cut then loses at most the operation under way. Off only when asked (--no-sync).
  bool sync_writes = true;
  std::unique_ptr<Span> span;  // the open-close span under way, if any
  // Set by hold_spans (span.h): the open-close spans that follow are one operation.
  bool spans_held = false;
  // Journals set aside since the user was last told (who tells, clears it).
  std::vector<SetAsideJournal> set_aside_journals;
  LockState lock;
  // The clean records of the last span's files, kept past its end while this program holds the
  // writer's lock, so that no other program can change those files meanwhile: the next span of
  // the same journal starts with them instead of reading them again (span.cpp). Let go of with
  // the lock, and by anything that changes the files otherwise.
  std::string kept_journal;
  std::vector<SpanFile> kept_files;
  // Set by keep_journal_file (span.h) for a pass of many commits under the writer's lock: the
  // journal's own file is then kept open and emptied after each commit instead of deleted, and
  // the next commit writes it again from its start (span.cpp). An empty journal holds nothing to
  // roll back. drop_kept_journal deletes it at the pass's end; 0 when none is kept.
  bool keep_journal = false;
  // The nonce of the last journal written, from which the next one's is stepped (span.cpp).
  std::uint64_t journal_nonce = 0;
  platform::FileHandle journal_handle = 0;
  std::string journal_handle_name;
  // Files are opened for reading only and a commit writes nothing: a reader, which must be
  // able to read a catalog it may not write (read-only files, a CD).
  bool read_only = false;
};

// The plain line said after the fatal report of status on the file name: what it means on the
// host and, for damage, which commands tell and mend it.
std::string plain_reason(std::string_view name, std::int16_t status);

// Every buffer free and clean, use_order 0, 1, 2: the pool as the program starts with it
// (page_buffers.cpp).
void init_page_buffers(Store& store);

}  // namespace tallivo::store
