// Record files over the DOS file services: one positioned transfer per record operation, the
// header in memory between open and close, freed records on a stack.
#include "store/record_file.h"

#include <algorithm>
#include <cassert>

#include "store/field_codec.h"
#include "store/span.h"

namespace tallivo::store {

namespace {

platform::Dos& dos(Store& store) { return store.machine.dos(); }

// A length below the 8 header bytes would put header fields past the record's end, and one above
// the scratch size would carry a transfer past that buffer. The test after the assert keeps the
// rule in release builds.
void require_usable_length(Store& store, RecordFile& file, std::uint16_t record_length) {
  // Our own invariant: the header and every record pass through the scratch record.
  assert(record_length >= header_bytes && record_length <= scratch_record_size);
  if (record_length < header_bytes || record_length > scratch_record_size) {
    fail_io(store, file, status_other, 0);
  }
}

// Maps the outcome of one transfer of record n to io_status and checks it.
void finish_transfer(Store& store, RecordFile& file, std::int32_t n, platform::DosError error, std::size_t count,
                     std::int16_t short_status) {
  // A DOS error decides first. A transfer that succeeds but moves fewer than record_length bytes
  // becomes short_status, which each caller picks for its own direction.
  if (error != platform::dos_ok) {
    store.io_status = io_status_from_dos(error);
  } else {
    store.io_status = count < file.record_length ? short_status : status_ok;
  }
  check_io(store, file, n);
}

// The byte offset of record n, so record 3 of 128-byte records starts at 384. It also holds the
// checks for an open file and a non-negative number, which is why some callers run it and drop the
// result.
std::int64_t position_of(Store& store, RecordFile& file, std::int32_t n) {
  if (!file.is_open) fail_io(store, file, status_not_open, n);
  if (n < 0) fail_io(store, file, status_other, n);
  return static_cast<std::int64_t>(n) * file.record_length;
}

// The span's file that holds this record file's transfers; nullptr for direct transfers.
SpanFile* span_of(Store& store, const RecordFile& file) {
  // Looked up by name on each call, so no pointer into the span is kept here. A file bound outside
  // a span stays direct.
  return file.in_span ? span_file_named(store, file.name) : nullptr;
}

// One record n, exactly record_length bytes.
void read_slot(Store& store, RecordFile& file, std::int32_t n, std::uint8_t* bytes) {
  // Computed for a span file too, which is addressed by record number and not by offset, because
  // the checks in position_of are needed either way.
  const std::int64_t offset = position_of(store, file, n);
  std::size_t count = 0;
  SpanFile* span = span_of(store, file);
  const platform::DosError error = span ? span_read(store, *span, n, bytes, count)
                                        : dos(store).read_at(file.handle, offset, bytes, file.record_length, count);
  finish_transfer(store, file, n, error, count, status_short_read);
}

void write_slot(Store& store, RecordFile& file, std::int32_t n, const std::uint8_t* bytes) {
  const std::int64_t offset = position_of(store, file, n);
  std::size_t count = 0;
  SpanFile* span = span_of(store, file);
  if (span == nullptr) store.kept_files.clear();  // a change the span's records do not see
  const platform::DosError error = span ? span_write(*span, n, bytes, count)
                                        : dos(store).write_at(file.handle, offset, bytes, file.record_length, count);
  finish_transfer(store, file, n, error, count, status_short_write);
}

// The one list of fields compared to decide whether a header changed. A header field left out here
// could change within a span and still not be written by write_header.
std::array<std::int16_t, 4> header_fields(const RecordFile& file) {
  return {file.free_head, file.free_count, file.user_word, file.closed_count};
}

void write_header(Store& store, RecordFile& file) {
  // Within a span, a header as it stands on disk is not written again: a close that changed
  // nothing leaves the file as it was.
  if (file.in_span && file.header_known && header_fields(file) == file.header_on_disk) return;
  // Overwrites the first 8 bytes of the shared scratch record, and the rest of it goes to the file
  // as it stands. Nothing in the scratch record outlives a header write, a delete or the reuse of
  // a freed record.
  std::span<std::uint8_t> scratch(store.scratch_record);
  put_int16(scratch, header_free_head_at, file.free_head);
  put_int16(scratch, header_free_count_at, file.free_count);
  put_int16(scratch, header_user_word_at, file.user_word);
  put_int16(scratch, header_closed_count_at, file.closed_count);
  write_slot(store, file, 0, store.scratch_record.data());
  file.header_on_disk = header_fields(file);
  file.header_known = true;
}

// Loads the header once, at open. From then on the fields in memory are the current ones, and the
// disk's copy may lag until a flush or close. A file shorter than one record ends the program here
// as a short read.
void read_header(Store& store, RecordFile& file) {
  read_slot(store, file, 0, store.scratch_record.data());
  std::span<const std::uint8_t> scratch(store.scratch_record);
  file.free_head = get_int16(scratch, header_free_head_at);
  file.free_count = get_int16(scratch, header_free_count_at);
  file.user_word = get_int16(scratch, header_user_word_at);
  file.closed_count = get_int16(scratch, header_closed_count_at);
  file.header_on_disk = header_fields(file);
  file.header_known = true;
}

// Lets go of an earlier binding, writing nothing.
void let_go(Store& store, RecordFile& file) {
  if (file.is_open && file.in_span) {
    // The span may by now be attached to another RecordFile bound to the same name, so the link is
    // cleared only when it still points to this one.
    if (SpanFile* span = span_of(store, file); span && span->attached == &file) span->attached = nullptr;
  } else if (file.is_open) {
    dos(store).close_file(file.handle);
  }
  file.is_open = false;
  file.in_span = false;
  file.header_known = false;
}

// Slot 0 is left out because the header is never allocated or freed: with slot_count 5, numbers 1
// to 4 pass.
bool within_slots(const RecordFile& file, std::int32_t n) { return n >= 1 && n < file.slot_count; }

// Selects the DOS call and also which failure is left to the caller: access denied for create, a
// missing file for open.
enum class Binding { create, open };

// Binds the file to the name and creates or opens it. False, leaving the file closed, for the
// one status the caller reports through ok alone; any other failure ends the program.
bool bind_and_open(Store& store, RecordFile& file, std::string_view name, std::uint16_t record_length, Binding how) {
  // Must come before the name changes, since let_go finds the old span file through file.name.
  let_go(store, file);  // an earlier handle is let go, never written
  file.name = fit_text(name, max_name_length);
  store.io_status = status_ok;
  require_usable_length(store, file, record_length);
  file.record_length = record_length;
  SpanFile* span = span_file_named(store, file.name);
  platform::DosError error = platform::dos_ok;
  if (span != nullptr) {
    error = span_open(store, *span, how == Binding::create, record_length);
  } else {
    // Creating empties an existing file, so records kept from it would no longer match. Opening
    // changes nothing and leaves them.
    if (how == Binding::create) store.kept_files.clear();
    error = how == Binding::create ? dos(store).create_file(file.name, file.handle, platform::FileUse::own)
            : store.read_only      ? dos(store).open_file_read_only(file.name, file.handle, platform::FileUse::own)
                                   : dos(store).open_file(file.name, file.handle, platform::FileUse::own);
  }
  // Both flags are set from the outcome before any return, so a failed bind leaves the file closed
  // and out of the span.
  file.is_open = error == platform::dos_ok;
  file.in_span = span != nullptr && file.is_open;
  if (file.in_span) span->attached = &file;
  store.io_status = io_status_from_dos(error);
  if (store.io_status == (how == Binding::create ? status_access_denied : status_missing)) return false;
  check_io(store, file, 0);
  return true;
}

}  // namespace

void check_io(Store& store, const RecordFile& file, std::int32_t record_number) {
  // Too many open files passes like success here. A file left closed that way is stopped by
  // position_of at its next transfer.
  if (store.io_status == status_ok || store.io_status == status_too_many_files) return;
  fail_named(store, file.name, store.io_status, record_number);
}

// Takes the status as an argument, so a broken limit or damaged data can be reported when no DOS
// call has failed.
void fail_io(Store& store, const RecordFile& file, std::int16_t status, std::int32_t record_number) {
  fail_named(store, file.name, status, record_number);
}

bool create_record_file(Store& store, RecordFile& file, std::string_view name, std::uint16_t record_length) {
  // The assignment is intended: it sets store.ok and returns the same value.
  if (!bind_and_open(store, file, name, record_length, Binding::create)) return store.ok = false;
  file.free_head = -1;
  file.free_count = 0;
  file.user_word = 0;
  file.closed_count = 0;
  write_header(store, file);
  // Only the header exists, so the first record allocated gets number 1. The header just written
  // holds closed_count 0, so the first flush or close finds a difference and writes it again.
  file.slot_count = 1;
  return store.ok = true;
}

bool open_record_file(Store& store, RecordFile& file, std::string_view name, std::uint16_t record_length) {
  if (!bind_and_open(store, file, name, record_length, Binding::open)) return store.ok = false;
  read_header(store, file);
  std::int64_t bytes = 0;
  if (SpanFile* span = span_of(store, file)) {
    // The span's own length counts, as records it holds may not have reached the disk yet.
    bytes = span->length;
  } else {
    store.io_status = io_status_from_dos(dos(store).file_size(file.handle, bytes));
    check_io(store, file, 0);
  }
  // For 128-byte records the limit is 32768 * 128 = 4194304 bytes, and one byte more is refused.
  if (bytes > largest_file_bytes(record_length)) fail_io(store, file, status_other, max_records + 1);
  // The division drops a partial record at the end: 1000 bytes of 128-byte records give 7 slots,
  // numbers 0 to 6.
  file.slot_count = static_cast<std::int32_t>(std::min<std::int64_t>(bytes / record_length, max_records + 1));
  return store.ok = true;
}

void flush_record_file(Store& store, RecordFile& file) {
  // Within a span this also makes appended records count as a header change: a file opened with
  // closed_count 5 and grown to 6 slots gets its header written even if the free chain is the
  // same.
  file.closed_count = static_cast<std::int16_t>(file.slot_count);  // a full file wraps to -32768
  write_header(store, file);
}

void close_record_file(Store& store, RecordFile& file) {
  // Comes first because writing the header needs the file still open.
  flush_record_file(store, file);
  if (SpanFile* span = span_of(store, file)) {
    // The span keeps the file until its commit.
    if (span->attached == &file) span->attached = nullptr;
    file.is_open = false;
    file.in_span = false;
    return;
  }
  store.io_status = io_status_from_dos(dos(store).close_file(file.handle));
  file.is_open = false;
  check_io(store, file, 0);
}

platform::DosError look_at_file(Store& store, std::string_view name, std::span<std::uint8_t> start, std::size_t& read,
                                std::int64_t& bytes) {
  std::vector<std::uint8_t> head;
  const platform::DosError error =
      platform::read_file_start(dos(store), fit_text(name, max_name_length), platform::FileUse::own,
                                static_cast<std::int64_t>(start.size()), head, bytes);
  // After an error nothing counts as read, so the copy below moves no bytes and start keeps its
  // content.
  read = error == platform::dos_ok ? head.size() : 0;
  std::copy_n(head.begin(), read, start.begin());
  return error;
}

void release_record_file(Store& store, RecordFile& file) { let_go(store, file); }

// Takes the top of the free chain, else the next number at the end. With free_head 5 and a link of
// 2 in record 5, it gives 5 and leaves 2 as the head; a link of -1 sends the next call back to
// appending.
std::int16_t allocate_record(Store& store, RecordFile& file) {
  if (file.free_head == -1) {
    // The highest number is 32767, reached with slot_count 32767 and leaving 32768. The next call
    // fails here, so the cast below cannot overflow.
    if (file.slot_count > max_records) fail_io(store, file, status_short_write, file.slot_count);
    return static_cast<std::int16_t>(file.slot_count++);
  }
  const std::int16_t n = file.free_head;
  // A link outside the file can only come from a damaged chain.
  if (file.is_open && !within_slots(file, n)) fail_io(store, file, status_other, n);
  // The link lives only in the freed record, so it has to be read before the caller writes new
  // data there. The new head is checked when it is itself taken.
  read_slot(store, file, n, store.scratch_record.data());
  file.free_head = get_int16(std::span<const std::uint8_t>(store.scratch_record), free_link_at);
  file.free_count = static_cast<std::int16_t>(file.free_count - 1);
  return n;
}

std::int16_t add_record(Store& store, RecordFile& file, std::span<const std::uint8_t> data) {
  // May overwrite the scratch record while reading a link, so data must not lie in
  // store.scratch_record.
  const std::int16_t n = allocate_record(store, file);
  write_record(store, file, n, data);
  return n;
}

// n must not be on the chain already: freeing record 5 while it is the head would link it to
// itself, and allocate_record would then give 5 again and again.
void delete_record(Store& store, RecordFile& file, std::int16_t n) {
  if (file.is_open && !within_slots(file, n)) fail_io(store, file, status_other, n);
  // The old head must go into the record before free_head changes. With head 2, deleting 5 writes
  // link 2 into record 5 and makes 5 the head.
  put_int16(std::span<std::uint8_t>(store.scratch_record), free_link_at, file.free_head);
  write_slot(store, file, n, store.scratch_record.data());
  file.free_head = n;
  file.free_count = static_cast<std::int16_t>(file.free_count + 1);
}

void read_record(Store& store, RecordFile& file, std::int16_t n, std::span<std::uint8_t> buffer) {
  assert(buffer.size() >= file.record_length);
  if (buffer.size() < file.record_length) fail_io(store, file, status_other, n);
  read_slot(store, file, n, buffer.data());
}

void read_every_record(Store& store, RecordFile& file, std::vector<std::uint8_t>& bytes) {
  // The offset just past the last record is also the byte count of them all: 5 slots of 128 bytes
  // make 640.
  const std::int64_t wanted = position_of(store, file, file.slot_count);
  platform::DosError error = platform::dos_ok;
  if (SpanFile* span = span_of(store, file)) {
    error = span_read_records(store, *span, file.slot_count, bytes);
  } else {
    std::int64_t size = 0;
    error = platform::read_file_start(dos(store), file.handle, wanted, bytes, size);
  }
  // A short read is judged on the whole amount. If 300 of 640 bytes arrive, records 0 and 1 are
  // whole and the report names record 2.
  store.io_status = error != platform::dos_ok                          ? io_status_from_dos(error)
                    : static_cast<std::int64_t>(bytes.size()) < wanted ? status_short_read
                                                                       : status_ok;
  // The first record not read whole is the one the report names.
  check_io(store, file, static_cast<std::int32_t>(bytes.size() / file.record_length));
}

std::span<const std::uint8_t> view_record(Store& store, RecordFile& file, std::int16_t n) {
  assert(file.record_length <= store.page_record.size());
  if (file.record_length > store.page_record.size()) fail_io(store, file, status_other, n);
  SpanFile* span = span_of(store, file);
  if (span == nullptr) {
    // The view lies in store.page_record, which the next direct view or page write overwrites.
    read_slot(store, file, n, store.page_record.data());
    return std::span<const std::uint8_t>(store.page_record).first(file.record_length);
  }
  // Called for its checks alone; the span needs no offset.
  position_of(store, file, n);
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  const platform::DosError error = span_view(store, *span, n, bytes, count);
  // Must run before the view is built: a failed or short record ends the program here, so the view
  // never reaches past the bytes the span has.
  finish_transfer(store, file, n, error, count, status_short_read);
  return {bytes, file.record_length};
}

std::shared_ptr<IndexPage> held_page(Store& store, RecordFile& file, std::int16_t n) {
  SpanFile* span = span_of(store, file);
  if (span == nullptr) return nullptr;
  const auto held = span->slots.find(n);
  // A slot without bytes answers as if no page were kept, which sends get_page to view_record and
  // a fresh unpacking.
  if (held == span->slots.end() || held->second.bytes.empty()) return nullptr;
  return held->second.page;
}

void hold_page(Store& store, RecordFile& file, std::int16_t n, const std::shared_ptr<IndexPage>& page) {
  SpanFile* span = span_of(store, file);
  if (span == nullptr) return;
  const auto held = span->slots.find(n);
  // Needs the record's bytes in the span already, as they are after view_record in get_page.
  // Otherwise nothing is kept, and the page is unpacked again next time.
  if (held == span->slots.end() || held->second.bytes.empty()) return;
  held->second.page = page;
}

void write_page(Store& store, RecordFile& file, std::int16_t n, const std::shared_ptr<IndexPage>& page,
                int key_length) {
  const std::size_t length = index_record_length(key_length);
  // The packed size follows from the key length, so a mismatch means the page does not belong in
  // this file. Checked before either path, since packing within a span may come much later.
  if (length != file.record_length) fail_io(store, file, status_other, n);
  if (file.is_open && (n < 0 || n >= file.slot_count)) fail_io(store, file, status_other, n);
  SpanFile* span = span_of(store, file);
  if (span == nullptr) {
    const auto record = std::span<std::uint8_t>(store.page_record).first(length);
    pack_page(*page, key_length, record);
    write_slot(store, file, n, record.data());
    return;
  }
  position_of(store, file, n);
  std::size_t count = 0;
  // Hands over the shared page object, not packed bytes. The count it sets is judged like that of
  // any other write.
  const platform::DosError error = span_write_page(*span, n, page, key_length, count);
  finish_transfer(store, file, n, error, count, status_short_write);
}

void write_record(Store& store, RecordFile& file, std::int16_t n, std::span<const std::uint8_t> data) {
  assert(data.size() >= file.record_length);
  if (data.size() < file.record_length) fail_io(store, file, status_other, n);
  // Writing past the allocated slots would leave a hole of records nobody allocated.
  if (file.is_open && (n < 0 || n >= file.slot_count)) fail_io(store, file, status_other, n);
  write_slot(store, file, n, data.data());
}

}  // namespace tallivo::store
