// The lock between programs: its parts taken and let go in the one order that cannot deadlock
// (writer byte, then the shared flock; pending, then the exclusive flock).
#include "store/file_lock.h"

#include <chrono>
#include <thread>

#include "platform/dos.h"
#include "store/span.h"

namespace tallivo::store {

namespace {

using Clock = std::chrono::steady_clock;

// How often a lock another program holds is tried again while waiting for it.
constexpr std::chrono::milliseconds k_retry{10};

platform::Dos& dos(Store& store) { return store.machine.dos(); }

bool journal_present(Store& store, const std::string& journal_name) {
  platform::FindData dta;
  return dos(store).find_first(journal_name, platform::attr_read_only, dta) == platform::dos_ok;
}

bool past(Clock::time_point deadline) { return Clock::now() >= deadline; }

void pause() { std::this_thread::sleep_for(k_retry); }

// The data file opened for its locks alone: for reading and writing where that is allowed,
// else (wanted only for reading) for reading only.
LockOutcome open_lock_handle(Store& store, std::string_view data_file, bool for_writing) {
  LockState& lock = store.lock;
  const std::string name(data_file);
  platform::DosError error = dos(store).open_file(name, lock.handle);
  lock.writable = error == platform::dos_ok;
  if ((error == platform::dos_access_denied || error == platform::dos_write_protected) && !for_writing)
    error = dos(store).open_file_read_only(name, lock.handle);
  if (error == platform::dos_ok) return LockOutcome::ok;
  lock.handle = 0;
  if (error == platform::dos_file_not_found || error == platform::dos_path_not_found) return LockOutcome::missing;
  if (error == platform::dos_access_denied || error == platform::dos_write_protected) return LockOutcome::read_only;
  return LockOutcome::busy_writer;  // no handle to spare, a drive gone: not now
}

// A journal beside the files is an operation of a writer that was killed: rolled back under the
// writer's lock (taken here unless held) and the exclusive one, then back to what was held.
LockOutcome settle_journal(Store& store, const std::string& journal_name, std::string_view owner) {
  if (!journal_present(store, journal_name)) return LockOutcome::ok;
  LockState& lock = store.lock;
  if (!lock.writable) return LockOutcome::journal_read_only;
  const bool was_writer = lock.writer;
  if (!was_writer) {
    // A live writer holds its byte: it rolls the journal back itself once the readers are gone.
    if (dos(store).lock_byte(lock.handle, k_writer_byte, platform::ByteLock::exclusive) != platform::dos_ok)
      return LockOutcome::busy_writer;
    lock.writer = true;
  }
  const bool exclusive = take_exclusive(store);
  if (exclusive) recover_files(store, journal_name, owner);
  drop_exclusive(store);
  if (!was_writer) {
    dos(store).lock_byte(lock.handle, k_writer_byte, platform::ByteLock::none);
    lock.writer = false;
  }
  return exclusive ? LockOutcome::ok : LockOutcome::busy_readers;
}

LockOutcome try_reading(Store& store, std::string_view data_file, const std::string& journal_name) {
  if (const LockOutcome opened = open_lock_handle(store, data_file, false); opened != LockOutcome::ok)
    return opened;
  LockState& lock = store.lock;
  // The pending byte, shared for the moment the shared lock is taken: a commit that waits for
  // the readers at work lets no new one in.
  if (dos(store).lock_byte(lock.handle, k_pending_byte, platform::ByteLock::shared) != platform::dos_ok)
    return LockOutcome::busy_writer;
  const platform::DosError shared = dos(store).lock_file(lock.handle, false);
  dos(store).lock_byte(lock.handle, k_pending_byte, platform::ByteLock::none);
  if (shared != platform::dos_ok) return LockOutcome::busy_writer;
  return settle_journal(store, journal_name, data_file);
}

LockOutcome try_writing(Store& store, std::string_view data_file, const std::string& journal_name) {
  if (const LockOutcome opened = open_lock_handle(store, data_file, true); opened != LockOutcome::ok)
    return opened;
  LockState& lock = store.lock;
  if (dos(store).lock_byte(lock.handle, k_writer_byte, platform::ByteLock::exclusive) != platform::dos_ok)
    return LockOutcome::busy_writer;
  lock.writer = true;
  if (dos(store).lock_file(lock.handle, false) != platform::dos_ok) return LockOutcome::busy_writer;
  return settle_journal(store, journal_name, data_file);
}

// One try after another until one succeeds or the wait is over; nothing held after a failure.
template <typename Try>
LockOutcome keep_trying(Store& store, const Try& attempt) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(store.lock.wait_ms);
  for (;;) {
    unlock(store);
    const LockOutcome outcome = attempt();
    if (outcome == LockOutcome::ok) return outcome;
    unlock(store);
    if (!is_busy(outcome) || past(deadline)) return outcome;
    pause();
  }
}

}  // namespace

LockOutcome lock_for_reading(Store& store, std::string_view data_file, const std::string& journal_name) {
  const LockOutcome outcome = keep_trying(store, [&] { return try_reading(store, data_file, journal_name); });
  store.read_only = outcome == LockOutcome::ok;
  return outcome;
}

LockOutcome lock_for_writing(Store& store, std::string_view data_file, const std::string& journal_name) {
  return keep_trying(store, [&] { return try_writing(store, data_file, journal_name); });
}

void unlock(Store& store) {
  LockState& lock = store.lock;
  if (lock.handle != 0) dos(store).close_file(lock.handle);  // every part goes with the handle
  lock.handle = 0;
  lock.writable = lock.writer = lock.exclusive = false;
  store.read_only = false;
}

bool take_exclusive(Store& store) {
  LockState& lock = store.lock;
  if (lock.handle == 0 || lock.exclusive) return true;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(lock.commit_wait_ms);
  while (dos(store).lock_byte(lock.handle, k_pending_byte, platform::ByteLock::exclusive) != platform::dos_ok) {
    if (past(deadline)) return false;
    pause();
  }
  // A failed turn of the flock to exclusive leaves none at all: the pending byte and the
  // writer's byte keep the catalog meanwhile, and the shared lock is taken again at the end.
  while (dos(store).lock_file(lock.handle, true) != platform::dos_ok) {
    if (past(deadline)) {
      dos(store).lock_file(lock.handle, false);
      dos(store).lock_byte(lock.handle, k_pending_byte, platform::ByteLock::none);
      return false;
    }
    pause();
  }
  lock.exclusive = true;
  return true;
}

void drop_exclusive(Store& store) {
  LockState& lock = store.lock;
  if (lock.handle == 0 || !lock.exclusive) return;
  dos(store).lock_file(lock.handle, false);
  dos(store).lock_byte(lock.handle, k_pending_byte, platform::ByteLock::none);
  lock.exclusive = false;
}

bool roll_back_under_lock(Store& store, const std::string& journal_name, std::string_view owner) {
  if (!journal_present(store, journal_name)) return true;
  LockState& lock = store.lock;
  if (lock.handle == 0) {
    // Nothing held: a writer's lock for the moment of the rollback. A journal without its data
    // file has no file to lock, and nobody who could hold one.
    const int wait = lock.wait_ms;
    lock.wait_ms = 0;
    const LockOutcome outcome = lock_for_writing(store, owner, journal_name);
    lock.wait_ms = wait;
    unlock(store);
    if (outcome == LockOutcome::missing) recover_files(store, journal_name, owner);
    return outcome == LockOutcome::ok || outcome == LockOutcome::missing;
  }
  return settle_journal(store, journal_name, owner) == LockOutcome::ok;
}

}  // namespace tallivo::store
