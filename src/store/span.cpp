// The span's record cache and its commit behind the rollback journal.
#include "store/span.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "store/field_codec.h"
#include "store/file_lock.h"
#include "store/journal.h"
#include "store/record_file.h"

namespace tallivo::store {

namespace {

// Bytes written by one transfer at most: long runs of changed records go out in pieces.
constexpr std::size_t k_write_run_limit = std::size_t{1} << 20;

platform::Dos& dos(Store& store) { return store.machine.dos(); }

std::int64_t offset_of(const SpanFile& f, std::int32_t n) { return static_cast<std::int64_t>(n) * f.record_length; }

// A failure of the commit: a full disk is answered by rolling back, anything else by the report.
// A full disk shows as a write that stores less, or as a file that cannot be created with the
// write fault a host's "no space" maps to.
struct Failure {
  bool full = false;
  platform::DosError error = platform::dos_ok;
  std::string name;
  std::int32_t record = 0;
};

// A slot's bytes as a reader or the commit sees them: a page written without packing is packed
// now, once.
std::vector<std::uint8_t>& packed_bytes(SpanSlot& slot) {
  if (slot.unpacked_key_length != 0) {
    if (slot.page) pack_page(*slot.page, slot.unpacked_key_length, slot.bytes);
    slot.unpacked_key_length = 0;
  }
  return slot.bytes;
}

// Each journal's nonce differs from every other this program writes: a number drawn at random
// once, then stepped by an odd constant (which meets every 64-bit value once before repeating),
// instead of a draw from the system's random source at every commit.
std::uint64_t next_journal_nonce(Store& store) {
  if (store.journal_nonce == 0) store.journal_nonce = fresh_journal_nonce();
  do {
    store.journal_nonce += 0x9E3779B97F4A7C15u;
  } while (store.journal_nonce == 0);
  return store.journal_nonce;
}

bool is_changed(const SpanFile& f) {
  return f.joined && (f.emptied || f.length != f.start_length || !f.changed.empty());
}

// A changed record whose bytes are those it had on disk is no change. The rest in record order.
void sort_changes(SpanFile& f) {
  std::erase_if(f.changed, [&](std::int32_t n) {
    SpanSlot& slot = f.slots[n];
    if (slot.original.empty() || slot.original != packed_bytes(slot)) return false;
    slot.dirty = false;
    slot.original.clear();
    return true;
  });
  std::sort(f.changed.begin(), f.changed.end());
}

bool read_original(Store& store, SpanFile& f, std::int64_t offset, std::size_t size, std::vector<std::uint8_t>& out,
                   Failure& failure) {
  out.resize(size);
  std::size_t count = 0;
  const platform::DosError e = dos(store).read_at(f.handle, offset, out.data(), size, count);
  if (e == platform::dos_ok && count == size) return true;
  failure = {false, e == platform::dos_ok ? platform::dos_read_fault : e, f.name,
             static_cast<std::int32_t>(offset / std::max<std::uint16_t>(f.record_length, 1))};
  return false;
}

// What the journal keeps of a file's start: all of it, or for a file longer than any record
// file of its grid can be (a file made anew over a damaged one), what such a file can hold; the
// rest is no part of it, and a rollback leaves the file cut there.
std::int64_t kept_length(const SpanFile& f) {
  return std::min(f.start_length, largest_file_bytes(std::max<std::uint16_t>(f.record_length, 1)));
}

// Every file's length before the span, then the bytes each change will overwrite or cut off.
bool build_journal(Store& store, Span& span, JournalWriter& journal, Failure& failure) {
  for (std::size_t i = 0; i < span.files.size(); ++i) {
    if (is_changed(span.files[i])) journal.add_length(static_cast<int>(i), kept_length(span.files[i]));
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < span.files.size(); ++i) {
    SpanFile& f = span.files[i];
    if (!is_changed(f) || f.start_length <= 0) continue;
    if (f.emptied) {
      if (!read_original(store, f, 0, static_cast<std::size_t>(kept_length(f)), bytes, failure)) return false;
      journal.add_image(static_cast<int>(i), 0, bytes);
      continue;
    }
    // The originals not held are read a run of neighbours at a time (each record still its own
    // image); a run that cannot be read is read again record by record, so that a failure names
    // the record it met.
    const std::size_t record = f.record_length;
    for (std::size_t k = 0; k < f.changed.size(); ++k) {
      const std::int32_t n = f.changed[k];
      const SpanSlot& slot = f.slots[n];
      const std::int64_t at = offset_of(f, n);
      if (at >= f.start_length) continue;
      const auto size = static_cast<std::size_t>(std::min<std::int64_t>(f.record_length, f.start_length - at));
      if (!slot.original.empty()) {
        journal.add_image(static_cast<int>(i), at, std::span<const std::uint8_t>(slot.original).first(size));
        continue;
      }
      std::size_t last = k;  // the run's last record, by its place in changed
      std::size_t run_size = size;
      while (last + 1 < f.changed.size() && run_size % record == 0 && run_size < k_write_run_limit) {
        const std::int32_t next = f.changed[last + 1];
        const std::int64_t next_at = offset_of(f, next);
        if (next != f.changed[last] + 1 || next_at >= f.start_length || !f.slots[next].original.empty()) break;
        run_size += static_cast<std::size_t>(std::min<std::int64_t>(f.record_length, f.start_length - next_at));
        ++last;
      }
      Failure run_failure;
      if (last > k && read_original(store, f, at, run_size, bytes, run_failure)) {
        for (std::size_t j = k; j <= last; ++j) {
          const std::size_t from = (j - k) * record;
          journal.add_image(static_cast<int>(i), at + static_cast<std::int64_t>(from),
                            std::span<const std::uint8_t>(bytes).subspan(from, std::min(record, run_size - from)));
        }
        k = last;
        continue;
      }
      if (!read_original(store, f, at, size, bytes, failure)) return false;
      journal.add_image(static_cast<int>(i), at, bytes);
    }
  }
  return true;
}

bool write_bytes(Store& store, SpanFile& f, std::int64_t at, const std::vector<std::uint8_t>& run, Failure& failure) {
  std::size_t count = 0;
  const platform::DosError e = dos(store).write_at(f.handle, at, run.data(), run.size(), count);
  if (e == platform::dos_ok && count == run.size()) return true;
  failure = {e == platform::dos_ok, e, f.name, static_cast<std::int32_t>(at / f.record_length)};
  return false;
}

// The changed records in ascending order, neighbours joined into one transfer.
bool write_changes(Store& store, SpanFile& f, Failure& failure) {
  std::vector<std::uint8_t> run;
  std::int64_t run_at = 0;
  std::int32_t next = -1;
  for (std::int32_t n : f.changed) {
    SpanSlot& slot = f.slots[n];
    if (n != next || run.size() >= k_write_run_limit) {
      if (!run.empty() && !write_bytes(store, f, run_at, run, failure)) return false;
      run.clear();
      run_at = offset_of(f, n);
    }
    const std::vector<std::uint8_t>& bytes = packed_bytes(slot);
    run.insert(run.end(), bytes.begin(), bytes.end());
    next = n + 1;
  }
  return run.empty() || write_bytes(store, f, run_at, run, failure);
}

bool sync_file(Store& store, SpanFile& f, Failure& failure) {
  if (!store.sync_writes) return true;
  const platform::DosError e = dos(store).commit_file(f.handle);
  if (e == platform::dos_ok) return true;
  failure = {false, e, f.name, 0};
  return false;
}

// One file's changes written: created when new, emptied when made anew, its records written.
bool apply_file(Store& store, SpanFile& f, Failure& failure) {
  if (!f.has_handle) {
    if (const platform::DosError e = dos(store).create_file(f.name, f.handle, platform::FileUse::own);
        e != platform::dos_ok) {
      failure = {e == platform::dos_write_fault, e, f.name, 0};
      return false;
    }
    f.has_handle = true;
  } else if (f.emptied) {
    if (const platform::DosError e = dos(store).truncate_file(f.handle, 0); e != platform::dos_ok) {
      failure = {false, e, f.name, 0};
      return false;
    }
  }
  return write_changes(store, f, failure);
}

// Records read in a span stay good past its commit while this program is the only writer.
bool keeps_records(const Store& store) { return store.lock.handle != 0 && store.lock.writer && !store.read_only; }

// The journal's file is kept between commits only while no other writer can come.
bool keeps_journal(const Store& store) { return store.keep_journal && keeps_records(store); }

// The journal's file kept open let go of without touching it on the medium (a rollback finds
// it by its name).
void close_kept_journal(Store& store) {
  if (store.journal_handle != 0) dos(store).close_file(store.journal_handle);
  store.journal_handle = 0;
  store.journal_handle_name.clear();
}

// The directory a file's DOS path lies in, as the DOS layer takes a directory: "C:\CATS\" for
// "C:\CATS\CATALOG.JNL", "C:" for "C:CATALOG.JNL", "." for a bare name.
std::string directory_of(const std::string& dos_path) {
  const std::size_t end = dos_path.find_last_of("\\/:");
  return end == std::string::npos ? std::string(".") : dos_path.substr(0, end + 1);
}

// The journal written whole before any file changes; with sync, on the medium, its directory
// entry too (the file was created through this handle, whose sync makes its entry durable).
// A journal kept empty since this program's last commit is written again from its start: its
// entry reached the medium with the commit that made it.
bool write_journal(Store& store, const Span& span, const JournalWriter& journal, Failure& failure) {
  if (store.journal_handle != 0 && (store.journal_handle_name != span.journal_name || !keeps_journal(store)))
    drop_kept_journal(store);
  platform::FileHandle handle = store.journal_handle;
  store.journal_handle = 0;
  store.journal_handle_name.clear();
  platform::DosError e = platform::dos_ok;
  if (handle == 0) {
    e = dos(store).create_file(span.journal_name, handle, platform::FileUse::own);
    if (e != platform::dos_ok) {
      failure = {e == platform::dos_write_fault, e, span.journal_name, 0};
      return false;
    }
  }
  std::size_t count = 0;
  const std::vector<std::uint8_t>& bytes = journal.bytes();
  e = dos(store).write_at(handle, 0, bytes.data(), bytes.size(), count);
  if (e == platform::dos_ok && count == bytes.size() && store.sync_writes) e = dos(store).commit_file(handle);
  if (e == platform::dos_ok && count == bytes.size() && keeps_journal(store)) {
    // Kept open for the commit's end, which empties it.
    store.journal_handle = handle;
    store.journal_handle_name = span.journal_name;
    return true;
  }
  dos(store).close_file(handle);
  if (e == platform::dos_ok && count == bytes.size()) return true;
  failure = {e == platform::dos_ok, e, span.journal_name, 0};
  return false;
}

// Deleting the journal is the commit; with sync, that deletion reaches the medium (the
// directory's entries made durable) before the commit counts as done, so that a power cut
// afterwards cannot bring the journal back and with it a rollback of a finished operation.
// A journal kept open is emptied instead, and that reaches the medium the same way (the file's
// own sync): an empty journal puts nothing back. It stays for the next commit.
bool remove_journal(Store& store, const Span& span, Failure& failure) {
  platform::DosError e = platform::dos_ok;
  if (store.journal_handle != 0) {
    e = dos(store).truncate_file(store.journal_handle, 0);
    if (e == platform::dos_ok && store.sync_writes) e = dos(store).commit_file(store.journal_handle);
  } else {
    e = dos(store).delete_file(span.journal_name);
    if (e == platform::dos_ok && store.sync_writes) e = dos(store).commit_directory(directory_of(span.journal_name));
  }
  if (e == platform::dos_ok) return true;
  failure = {false, e, span.journal_name, 0};
  return false;
}

SpanFile fresh_file(const std::string& name) {
  SpanFile f;
  f.name = name;
  return f;
}

// A file let go of by the span after a commit (every record it holds is clean): closed; its
// records kept when keep says so.
SpanFile let_go(Store& store, SpanFile& f, bool keep) {
  if (f.has_handle) dos(store).close_file(f.handle);
  SpanFile fresh = fresh_file(f.name);
  if (keep) {
    fresh.slots = std::move(f.slots);
    fresh.record_length = f.record_length;
    // The length as the commit left it (a file let go of before, as it was then).
    fresh.start_length = !f.joined ? f.start_length : f.exists ? f.length : -1;
  }
  return fresh;
}

// After a commit: what is on disk is the span's new start.
void settle(Store& store, Span& span) {
  for (SpanFile& f : span.files) {
    if (!f.joined) continue;
    f.start_length = f.exists ? f.length : -1;
    f.emptied = false;
    for (std::int32_t n : f.changed) {
      f.slots[n].dirty = false;
      f.slots[n].original.clear();
    }
    f.changed.clear();
    if (f.attached == nullptr) f = let_go(store, f, keeps_records(store));
  }
}

// The record store's words for a commit that failed otherwise than for space.
[[noreturn]] void report(Store& store, const Failure& failure) {
  std::int16_t status = io_status_from_dos(failure.error);
  if (failure.full) status = status_short_write;
  if (status == status_ok || status == status_too_many_files) status = status_other;
  fail_named(store, failure.name, status, failure.record);
}

void forget(Store& store, Span& span) {
  store.kept_files.clear();
  for (SpanFile& f : span.files) {
    if (f.attached != nullptr) f.attached->is_open = false;
    if (f.has_handle) dos(store).close_file(f.handle);
  }
  for (PageBuffer& b : store.buffers) free_buffer(b);
}

}  // namespace

namespace {

// The rollback's end for the callers: a journal set aside is noted for the user, a failure is
// the fatal report.
void settle_rollback(Store& store, const std::string& journal_name, const RollbackResult& result) {
  if (result.outcome == Rollback::set_aside)
    store.set_aside_journals.push_back({journal_name, result.aside, result.why});
  if (result.outcome != Rollback::failed) return;
  std::int16_t status = io_status_from_dos(result.status);
  if (status == status_ok || status == status_too_many_files) status = status_other;
  fail_named(store, journal_name, status, 0);
}

// Files known by name only: each as large as a record file can grow with the longest record
// the store handles.
std::vector<JournalTarget> targets_by_name(const std::vector<std::string>& names) {
  std::vector<JournalTarget> files;
  for (const std::string& name : names)
    files.push_back({fit_text(name, max_name_length),
                     static_cast<std::int64_t>(max_records + 1) * static_cast<std::int64_t>(scratch_record_size),
                     static_cast<std::uint16_t>(header_bytes)});
  return files;
}

}  // namespace

void recover_files(Store& store, const std::string& journal_name, const std::vector<JournalTarget>& files) {
  store.kept_files.clear();  // a rollback may change any of them
  std::vector<JournalTarget> bound = files;
  for (JournalTarget& f : bound) f.name = fit_text(f.name, max_name_length);
  settle_rollback(store, journal_name, roll_back_journal(dos(store), journal_name, bound));
}

void begin_span(Store& store, const std::string& journal_name, const std::vector<JournalTarget>& files) {
  if (store.span && store.spans_held && store.span->journal_name == journal_name) return;
  if (store.span) end_span(store);
  // What an earlier span left is rolled back only under the exclusive lock, never a reader's.
  if (!roll_back_under_lock(store, journal_name, files)) fail_named(store, journal_name, status_other, 0);
  auto span = std::make_unique<Span>();
  span->journal_name = journal_name;
  for (const JournalTarget& f : files) {
    span->files.push_back(fresh_file(fit_text(f.name, max_name_length)));
    span->journal_files.push_back({span->files.back().name, f.max_bytes, f.record_length});
  }
  if (keeps_records(store) && store.kept_journal == journal_name) {
    for (SpanFile& kept : store.kept_files) {
      for (SpanFile& f : span->files) {
        if (f.name != kept.name) continue;
        f = std::move(kept);
        break;
      }
    }
  }
  store.kept_files.clear();
  store.span = std::move(span);
}

void begin_span(Store& store, const std::string& journal_name, const std::vector<std::string>& names) {
  begin_span(store, journal_name, targets_by_name(names));
}

bool commit_span(Store& store) {
  if (!store.span) return true;
  Span& span = *store.span;
  bool changed = false;
  for (SpanFile& f : span.files) {
    sort_changes(f);
    changed = changed || is_changed(f);
  }
  // A reader writes nothing: what it changed in memory (a header's count) is let go.
  if (!changed || store.read_only) {
    settle(store, span);
    return true;
  }
  // Readers are shut out while the commit writes; when those at work do not finish in time,
  // nothing is written and the operation is given up, as on a full disk.
  store.lock.busy = false;
  if (!take_exclusive(store)) {
    abandon_span(store);
    store.lock.busy = true;
    store.io_status = status_short_write;
    store.ok = false;
    return false;
  }
  std::vector<std::string> names;
  for (const SpanFile& f : span.files) names.push_back(f.name);
  JournalWriter journal(names, next_journal_nonce(store));
  Failure failure;
  bool done = build_journal(store, span, journal, failure) && write_journal(store, span, journal, failure);
  for (SpanFile& f : span.files) {
    if (done && is_changed(f)) done = apply_file(store, f, failure);
  }
  // Every changed file on the medium before the journal goes: their writes begun together,
  // then each waited for.
  if (done && store.sync_writes) {
    for (SpanFile& f : span.files) {
      if (is_changed(f)) dos(store).start_commit_file(f.handle);
    }
  }
  for (SpanFile& f : span.files) {
    if (done && is_changed(f)) done = sync_file(store, f, failure);
  }
  if (done) done = remove_journal(store, span, failure);
  if (done) {
    settle(store, span);
    drop_exclusive(store);
    return true;
  }
  if (!failure.full) report(store, failure);
  abandon_span(store);
  drop_exclusive(store);
  store.io_status = status_short_write;
  store.ok = false;
  return false;
}

bool end_span(Store& store) {
  if (!store.span || store.spans_held) return true;
  if (!commit_span(store)) return false;
  const bool keep = keeps_records(store);
  store.kept_files.clear();
  for (SpanFile& f : store.span->files) {
    if (f.attached != nullptr) f.attached->is_open = false;
    SpanFile left = let_go(store, f, keep);
    if (keep) store.kept_files.push_back(std::move(left));
  }
  store.kept_journal = keep ? store.span->journal_name : std::string();
  store.span.reset();
  return true;
}

void hold_spans(Store& store) { store.spans_held = true; }

bool release_spans(Store& store) {
  store.spans_held = false;
  return end_span(store);
}

void abandon_span(Store& store) {
  if (!store.span) return;
  std::unique_ptr<Span> span = std::move(store.span);
  forget(store, *span);
  // A rollback that fails leaves the journal: the next open tries again. Only a commit under
  // way (holding the exclusive lock) can have written one; a reader never rolls back here.
  const bool may_roll_back = store.lock.handle == 0 || store.lock.exclusive;
  if (span->files.empty() || !may_roll_back) {
    // No commit was under way: a journal kept is empty, and goes with the operation.
    drop_kept_journal(store);
    return;
  }
  // The journal written is found by its name, kept open or not; the rollback removes it.
  close_kept_journal(store);
  store.keep_journal = false;
  const RollbackResult result = roll_back_journal(dos(store), span->journal_name, span->journal_files);
  if (result.outcome == Rollback::set_aside)
    store.set_aside_journals.push_back({span->journal_name, result.aside, result.why});
}

void keep_journal_file(Store& store) { store.keep_journal = true; }

void drop_kept_journal(Store& store) {
  store.keep_journal = false;
  if (store.journal_handle == 0) return;
  const std::string name = store.journal_handle_name;
  close_kept_journal(store);
  // A deletion that fails leaves it empty, which every opener takes for no journal.
  if (dos(store).delete_file(name) == platform::dos_ok && store.sync_writes)
    dos(store).commit_directory(directory_of(name));
}

SpanFile* span_file_named(Store& store, std::string_view name) {
  if (!store.span) return nullptr;
  for (SpanFile& f : store.span->files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

platform::DosError span_open(Store& store, SpanFile& f, bool create, std::uint16_t record_length) {
  if (!f.joined) {
    // Records kept from the span before serve only the file as that span left it.
    const std::int64_t kept_length = f.start_length;
    if (f.record_length != record_length) f.slots.clear();
    platform::FileHandle handle = 0;
    const platform::DosError e = store.read_only
                                     ? dos(store).open_file_read_only(f.name, handle, platform::FileUse::own)
                                     : dos(store).open_file(f.name, handle, platform::FileUse::own);
    if (e == platform::dos_ok) {
      std::int64_t size = 0;
      if (const platform::DosError s = dos(store).file_size(handle, size); s != platform::dos_ok) {
        dos(store).close_file(handle);
        return s;
      }
      f.handle = handle;
      f.has_handle = f.exists = true;
      f.start_length = f.length = size;
      if (size != kept_length) f.slots.clear();
    } else if (!create || e != platform::dos_file_not_found) {
      f.slots.clear();
      return e;
    }
    f.joined = true;
    f.record_length = record_length;
  }
  if (create) {
    f.exists = true;
    f.emptied = true;
    f.length = 0;
    f.slots.clear();
    f.changed.clear();
  } else if (!f.exists) {
    return platform::dos_file_not_found;
  }
  if (f.record_length != record_length) {
    // Another record grid: records held in the old one cannot be served. Changes held in it
    // would be lost, which no caller does (a file is opened in one grid per operation).
    if (!f.changed.empty()) return platform::dos_general_failure;
    f.slots.clear();
    f.record_length = record_length;
  }
  return platform::dos_ok;
}

platform::DosError span_read(Store& store, SpanFile& f, std::int32_t n, std::uint8_t* bytes, std::size_t& count) {
  count = 0;
  if (auto held = f.slots.find(n); held != f.slots.end() && !held->second.bytes.empty()) {
    const std::vector<std::uint8_t>& record = packed_bytes(held->second);
    std::copy(record.begin(), record.end(), bytes);
    count = f.record_length;
    return platform::dos_ok;
  }
  // Only bytes the file had at the span's start can be on disk; past them, the end of the file.
  const std::int64_t at = offset_of(f, n);
  if (!f.has_handle || f.emptied || at >= f.start_length) return platform::dos_ok;
  const platform::DosError e = dos(store).read_at(f.handle, at, bytes, f.record_length, count);
  if (e == platform::dos_ok && count == f.record_length) f.slots[n].bytes.assign(bytes, bytes + count);
  return e;
}

platform::DosError span_read_records(Store& store, SpanFile& f, std::int32_t count, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const std::int64_t wanted = std::max<std::int64_t>(offset_of(f, count), 0);
  if (f.has_handle && !f.emptied) {
    std::int64_t size = 0;
    const platform::DosError e = platform::read_file_start(
        dos(store), f.handle, std::min(wanted, std::max<std::int64_t>(f.start_length, 0)), bytes, size);
    if (e != platform::dos_ok) return e;
  }
  // The records the span holds replace the disk's, and extend them where the span added some.
  std::int32_t n = 0;
  for (; n < count; ++n) {
    const auto at = static_cast<std::size_t>(offset_of(f, n));
    const auto held = f.slots.find(n);
    if (held == f.slots.end() || held->second.bytes.empty()) {
      if (at + f.record_length > bytes.size()) break;  // on disk only, and the disk's bytes end first
      continue;
    }
    if (at + f.record_length > bytes.size()) bytes.resize(at + f.record_length);
    const std::vector<std::uint8_t>& record = packed_bytes(held->second);
    std::copy_n(record.begin(), std::min<std::size_t>(record.size(), f.record_length),
                bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  bytes.resize(static_cast<std::size_t>(offset_of(f, n)));
  return platform::dos_ok;
}

platform::DosError span_view(Store& store, SpanFile& f, std::int32_t n, const std::uint8_t*& out, std::size_t& count) {
  count = 0;
  if (auto held = f.slots.find(n); held != f.slots.end() && !held->second.bytes.empty()) {
    out = packed_bytes(held->second).data();
    count = f.record_length;
    return platform::dos_ok;
  }
  const std::int64_t at = offset_of(f, n);
  if (!f.has_handle || f.emptied || at >= f.start_length) return platform::dos_ok;
  std::vector<std::uint8_t>& bytes = f.slots[n].bytes;
  bytes.resize(f.record_length);
  const platform::DosError e = dos(store).read_at(f.handle, at, bytes.data(), f.record_length, count);
  if (e != platform::dos_ok || count != f.record_length) {
    bytes.clear();
    return e;
  }
  out = bytes.data();
  return platform::dos_ok;
}

namespace {

// Slot n as it is about to change: at its first change in the span, its clean bytes (the disk's)
// kept as the image the journal will need; the file as long as the record's end.
SpanSlot& changed_slot(SpanFile& f, std::int32_t n) {
  SpanSlot& slot = f.slots[n];
  if (!slot.dirty) {
    if (!slot.bytes.empty() && slot.original.empty()) slot.original = std::move(slot.bytes);
    slot.dirty = true;
    f.changed.push_back(n);
  }
  f.length = std::max(f.length, offset_of(f, n) + f.record_length);
  return slot;
}

}  // namespace

platform::DosError span_write(SpanFile& f, std::int32_t n, const std::uint8_t* bytes, std::size_t& count) {
  SpanSlot& slot = changed_slot(f, n);
  slot.bytes.assign(bytes, bytes + f.record_length);
  slot.page.reset();
  slot.unpacked_key_length = 0;
  count = f.record_length;
  return platform::dos_ok;
}

platform::DosError span_write_page(SpanFile& f, std::int32_t n, const std::shared_ptr<IndexPage>& page, int key_length,
                                   std::size_t& count) {
  SpanSlot& slot = changed_slot(f, n);
  slot.bytes.resize(f.record_length);
  slot.page = page;
  slot.unpacked_key_length = static_cast<std::uint8_t>(key_length);
  count = f.record_length;
  return platform::dos_ok;
}

}  // namespace tallivo::store
