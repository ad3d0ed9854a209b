// The lock between programs: its parts taken and let go in the one order that cannot deadlock
// (writer byte, then the shared flock; pending, then the exclusive flock).
#include "store/file_lock.h"

#include <chrono>
#include <thread>

#include "platform/dos/dos.h"
#include "store/span.h"

namespace tallivo::store {

namespace {

using Clock = std::chrono::steady_clock;

// How often a lock another program holds is tried again while waiting for it.
constexpr std::chrono::milliseconds k_retry{10};

platform::Dos& dos(Store& store) { return store.machine.dos(); }

// What lies under the journal's name. An empty journal holds nothing to roll back: its writer
// was stopped as it made it, before any file changed.
enum class JournalState { absent, empty, pending };

// Asked by opening it, as a rollback would find it (a name that is no regular file opens to an
// error, and the rollback then reports it). The journal this program keeps empty between its
// commits is none: no operation left it, and it stays for the next commit.
JournalState journal_state(Store& store, const std::string& journal_name) {
  if (store.journal_handle != 0 && store.journal_handle_name == journal_name) return JournalState::absent;
  platform::FileHandle handle = 0;
  const platform::DosError error = dos(store).open_file_read_only(journal_name, handle, platform::FileUse::own);
  if (error == platform::dos_file_not_found || error == platform::dos_path_not_found) return JournalState::absent;
  if (error != platform::dos_ok) return JournalState::pending;
  std::int64_t bytes = -1;
  const bool sized = dos(store).file_size(handle, bytes) == platform::dos_ok;
  dos(store).close_file(handle);
  return sized && bytes == 0 ? JournalState::empty : JournalState::pending;
}

bool journal_present(Store& store, const std::string& journal_name) {
  return journal_state(store, journal_name) != JournalState::absent;
}

// A wait ends at its deadline, or at once when a signal came (SIGINT, SIGTERM, SIGHUP): the
// program is to end, not to go on waiting.
bool past(Clock::time_point deadline) { return Clock::now() >= deadline || platform::pending_signal() != 0; }

void pause() { std::this_thread::sleep_for(k_retry); }

// The data file opened for its locks alone: for reading and writing where that is allowed, else
// (a read-only file) for reading only, which only a reader may use. A file that opens neither
// way (none there, no regular file, no handle to spare) has nothing to lock: missing, and what
// follows reports the file as it finds it.
LockOutcome open_lock_handle(Store& store, std::string_view data_file, bool for_writing) {
  LockState& lock = store.lock;
  const std::string name(data_file);
  const platform::DosError error = dos(store).open_file(name, lock.handle, platform::FileUse::own);
  lock.writable = error == platform::dos_ok;
  if (error == platform::dos_ok) return LockOutcome::ok;
  lock.handle = 0;
  if (error != platform::dos_access_denied && error != platform::dos_write_protected) return LockOutcome::missing;
  if (dos(store).open_file_read_only(name, lock.handle, platform::FileUse::own) != platform::dos_ok) {
    lock.handle = 0;
    return LockOutcome::missing;
  }
  if (!for_writing) return LockOutcome::ok;
  dos(store).close_file(lock.handle);
  lock.handle = 0;
  return LockOutcome::read_only;
}

LockOutcome settle_held_journal(Store& store, const std::string& journal_name, const std::vector<JournalTarget>& files);

// A journal beside the files is an operation of a writer that was killed: rolled back under the
// folder's shared lock, the writer's lock (taken here unless held) and the exclusive one, then
// back to what was held.
LockOutcome settle_journal(Store& store, const std::string& journal_name, const std::vector<JournalTarget>& files) {
  const JournalState state = journal_state(store, journal_name);
  if (state == JournalState::absent) return LockOutcome::ok;
  // An empty journal puts nothing back: when another program holds the catalog (a writer that
  // keeps its journal between commits), there is nothing to wait for, and it stays.
  const LockOutcome nothing_to_undo = state == JournalState::empty ? LockOutcome::ok : LockOutcome::busy_writer;
  LockState& lock = store.lock;
  // Where nothing may be written an empty journal stays, and the files are read as they stand.
  if (!lock.writable) return state == JournalState::empty ? LockOutcome::ok : LockOutcome::journal_read_only;
  // A making under way holds the folder: its journal is not a killed writer's.
  platform::FileHandle folder = 0;
  const bool making = lock.folder != 0;
  if (!making && dos(store).open_directory(".", folder) == platform::dos_ok &&
      dos(store).lock_file(folder, false) != platform::dos_ok) {
    dos(store).close_file(folder);
    return nothing_to_undo;
  }
  const LockOutcome settled = settle_held_journal(store, journal_name, files);
  if (folder != 0) dos(store).close_file(folder);
  return state == JournalState::empty ? LockOutcome::ok : settled;
}

LockOutcome settle_held_journal(Store& store, const std::string& journal_name,
                                const std::vector<JournalTarget>& files) {
  LockState& lock = store.lock;
  const bool was_writer = lock.writer;
  if (!was_writer) {
    // A live writer holds its byte: it rolls the journal back itself once the readers are gone.
    if (dos(store).lock_byte(lock.handle, k_writer_byte, platform::ByteLock::exclusive) != platform::dos_ok)
      return LockOutcome::busy_writer;
    lock.writer = true;
  }
  const bool exclusive = take_exclusive(store);
  if (exclusive) recover_files(store, journal_name, files);
  drop_exclusive(store);
  if (!was_writer) {
    dos(store).lock_byte(lock.handle, k_writer_byte, platform::ByteLock::none);
    lock.writer = false;
  }
  return exclusive ? LockOutcome::ok : LockOutcome::busy_readers;
}

LockOutcome try_reading(Store& store, const std::vector<JournalTarget>& files, const std::string& journal_name) {
  const std::string& data_file = files.front().name;
  if (const LockOutcome opened = open_lock_handle(store, data_file, false); opened != LockOutcome::ok) return opened;
  LockState& lock = store.lock;
  // The pending byte, shared for the moment the shared lock is taken: a commit that waits for
  // the readers at work lets no new one in.
  if (dos(store).lock_byte(lock.handle, k_pending_byte, platform::ByteLock::shared) != platform::dos_ok)
    return LockOutcome::busy_writer;
  const platform::DosError shared = dos(store).lock_file(lock.handle, false);
  dos(store).lock_byte(lock.handle, k_pending_byte, platform::ByteLock::none);
  if (shared != platform::dos_ok) return LockOutcome::busy_writer;
  return settle_journal(store, journal_name, files);
}

LockOutcome try_writing(Store& store, const std::vector<JournalTarget>& files, const std::string& journal_name) {
  const std::string& data_file = files.front().name;
  if (const LockOutcome opened = open_lock_handle(store, data_file, true); opened != LockOutcome::ok) return opened;
  LockState& lock = store.lock;
  if (dos(store).lock_byte(lock.handle, k_writer_byte, platform::ByteLock::exclusive) != platform::dos_ok)
    return LockOutcome::busy_writer;
  lock.writer = true;
  if (dos(store).lock_file(lock.handle, false) != platform::dos_ok) return LockOutcome::busy_writer;
  return settle_journal(store, journal_name, files);
}

// The data file's lock let go of (the folder's stays).
void let_go_of_file(Store& store) {
  LockState& lock = store.lock;
  // A journal's file kept between commits is closed, not deleted: that is for the pass's end
  // (drop_kept_journal). Left empty, it holds nothing to roll back.
  if (store.journal_handle != 0) dos(store).close_file(store.journal_handle);
  store.journal_handle = 0;
  store.journal_handle_name.clear();
  store.keep_journal = false;
  if (lock.handle != 0) dos(store).close_file(lock.handle);  // every part goes with the handle
  lock.handle = 0;
  lock.writable = lock.writer = lock.exclusive = false;
  store.read_only = false;
  store.kept_files.clear();  // another writer may change them now
}

// One try after another until one succeeds or the wait is over; nothing held after a failure.
template <typename Try>
LockOutcome keep_trying(Store& store, const Try& attempt) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(store.lock.wait_ms);
  for (;;) {
    let_go_of_file(store);
    const LockOutcome outcome = attempt();
    if (outcome == LockOutcome::ok) return outcome;
    let_go_of_file(store);
    if (!is_busy(outcome) || past(deadline)) return outcome;
    pause();
  }
}

}  // namespace

LockOutcome lock_for_reading(Store& store, const std::vector<JournalTarget>& files, const std::string& journal_name) {
  const LockOutcome outcome = keep_trying(store, [&] { return try_reading(store, files, journal_name); });
  store.read_only = outcome == LockOutcome::ok;
  return outcome;
}

LockOutcome lock_for_writing(Store& store, const std::vector<JournalTarget>& files, const std::string& journal_name) {
  const LockOutcome outcome = keep_trying(store, [&] { return try_writing(store, files, journal_name); });
  if (outcome == LockOutcome::ok && store.lock.folder != 0) {
    // The files made are held now: the folder can go.
    dos(store).close_file(store.lock.folder);
    store.lock.folder = 0;
  }
  return outcome;
}

LockOutcome lock_for_making(Store& store, const std::vector<JournalTarget>& files, const std::string& journal_name) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(store.lock.wait_ms);
  for (;;) {
    const LockOutcome outcome = lock_for_writing(store, files, journal_name);
    if (outcome != LockOutcome::missing) return outcome;
    LockState& lock = store.lock;
    if (dos(store).open_directory(".", lock.folder) != platform::dos_ok) {
      lock.folder = 0;
      return LockOutcome::missing;
    }
    if (dos(store).lock_file(lock.folder, true) == platform::dos_ok) {
      // Made meanwhile by the program that held the folder: locked as any catalog.
      platform::FileHandle probe = 0;
      if (dos(store).open_file_read_only(files.front().name, probe, platform::FileUse::own) != platform::dos_ok)
        return LockOutcome::ok;
      dos(store).close_file(probe);
      const LockOutcome made = lock_for_writing(store, files, journal_name);
      if (made != LockOutcome::ok) unlock(store);
      return made;
    }
    unlock(store);
    if (past(deadline)) return LockOutcome::busy_writer;
    pause();
  }
}

void unlock(Store& store) {
  let_go_of_file(store);
  if (store.lock.folder != 0) dos(store).close_file(store.lock.folder);
  store.lock.folder = 0;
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

bool roll_back_under_lock(Store& store, const std::string& journal_name, const std::vector<JournalTarget>& files) {
  if (!journal_present(store, journal_name)) return true;
  LockState& lock = store.lock;
  if (lock.handle != 0) return settle_journal(store, journal_name, files) == LockOutcome::ok;
  // This program's own making holds the folder, and the files are not there yet.
  if (lock.folder != 0) {
    recover_files(store, journal_name, files);
    return true;
  }
  // Nothing held. Another program making the catalog holds the folder: its journal is live and
  // stays; there is nothing to open yet.
  platform::FileHandle folder = 0;
  const bool opened = dos(store).open_directory(".", folder) == platform::dos_ok;
  if (opened && dos(store).lock_file(folder, false) != platform::dos_ok) {
    dos(store).close_file(folder);
    return true;
  }
  // Else a writer's lock for the moment of the rollback, waited for as a commit waits (a killed
  // writer's locks go with its last moments). A journal without its data file has no file to
  // lock, and the folder's lock keeps a making out meanwhile.
  const int wait = lock.wait_ms;
  lock.wait_ms = lock.commit_wait_ms;
  const LockOutcome outcome = lock_for_writing(store, files, journal_name);
  lock.wait_ms = wait;
  let_go_of_file(store);
  if (outcome == LockOutcome::missing) recover_files(store, journal_name, files);
  if (opened) dos(store).close_file(folder);
  return outcome == LockOutcome::ok || outcome == LockOutcome::missing;
}

}  // namespace tallivo::store
