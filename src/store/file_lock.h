// The lock that lets several programs use one set of span files (a catalog's three) at once:
// one writer at a time beside any number of readers, and readers shut out only while a commit
// writes (its changes wait in memory until then, so a reader sees only committed bytes). It is
// held on the first file (the data file) through a handle of its own (Store::lock), in parts:
//
//   part       how                                         held by
//   shared     a shared flock on the whole file            every reader and writer at work
//   writer     an exclusive lock on byte k_writer_byte     a writer, for its whole run
//   pending    an exclusive lock on byte k_pending_byte    a writer, from the start of a commit
//              (shared for an instant by a reader taking   to its end: no new reader comes in
//              its shared lock)                            while it waits for the last ones
//   exclusive  the flock turned exclusive                  a commit while it writes, a rollback
//
// Files that are not there yet carry no lock: while they are made (a new catalog), the folder
// is held exclusively (a flock on the directory), and a rollback takes the folder shared first,
// so that the journal of a making under way is never taken for a killed writer's.
// Another program's exclusive flock on the data file keeps every reader out and every writer
// from changing a byte. A journal is rolled back only under the exclusive lock, never under a
// reader's shared one. Relies on the DOS services' locks (Dos::lock_file, Dos::lock_byte).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace tallivo::store {

// Both bytes lie far past the largest size a catalog file can have: no transfer touches them.
inline constexpr std::int64_t k_pending_byte = std::int64_t{1} << 30;
inline constexpr std::int64_t k_writer_byte = k_pending_byte + 1;

enum class LockOutcome {
  ok,
  missing,            // the data file is not there: nothing to lock, nothing held
  busy_writer,        // a writer holds it (or its commit is under way, or another program's lock)
  busy_readers,       // a journal waits to be rolled back, and readers at work keep it from that
  read_only,          // a writer on files it may not write
  journal_read_only,  // a journal waits to be rolled back, and the files may not be written here
};

// True for the outcomes that another program's work explains: trying again later may succeed.
inline bool is_busy(LockOutcome outcome) {
  return outcome == LockOutcome::busy_writer || outcome == LockOutcome::busy_readers;
}

// The files are the span's, the data file first (the lock is held on it; a journal found is rolled
// back over them, by their places and within their bounds, journal.h).
// Takes a reader's lock on the data file (waiting up to store.lock.wait_ms for it): the file opened
// for reading only where it cannot be written, store.read_only set. A journal found beside it
// (a writer that was killed) is rolled back first, under the writer's and the exclusive lock
// taken for that moment. Anything but ok leaves nothing held.
LockOutcome lock_for_reading(Store& store, const std::vector<JournalTarget>& files, const std::string& journal_name);
// Takes a writer's lock (the shared and the writer part), waiting as lock_for_reading does,
// and rolls back a journal found beside the files under the exclusive lock.
LockOutcome lock_for_writing(Store& store, const std::vector<JournalTarget>& files, const std::string& journal_name);
// For files about to be made: when the data file is there, lock_for_writing; when it is not, the
// folder is held exclusively instead (waiting as lock_for_writing does), and ok with no file
// lock (store.lock.handle 0) means the caller may make the files, then lock_for_writing them
// (which lets go of the folder once it holds them).
LockOutcome lock_for_making(Store& store, const std::vector<JournalTarget>& files, const std::string& journal_name);
// Lets go of everything held; store.read_only cleared.
void unlock(Store& store);

// For span.cpp. Turns the lock exclusive for a commit, waiting up to store.lock.commit_wait_ms
// for the readers at work to finish (no new one comes in meanwhile). True at once when no lock
// is held (files no other program shares). False when they did not finish: the lock is as before.
bool take_exclusive(Store& store);
// Back from exclusive to what was held before.
void drop_exclusive(Store& store);
// Rolls back the journal of that name beside the files when one is there, under the
// exclusive lock (taken for that moment, or a writer's lock taken and let go again when nothing
// was held). False, leaving the journal, when the lock could not be had.
bool roll_back_under_lock(Store& store, const std::string& journal_name, const std::vector<JournalTarget>& files);

}  // namespace tallivo::store
