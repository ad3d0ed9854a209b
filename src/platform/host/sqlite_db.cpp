#include "platform/host/sqlite_db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <exception>
#include <new>

#include "platform/dos/dos.h"

namespace tallivo::platform {

// ---------------------------------------------------------------------------------------------
// The file layer SQLite is given for a database beside a catalog: its two files (the database
// and its rollback journal) opened, read, written, synced and deleted through the DOS layer as
// the program's own files. One layer per open database, registered under a name of its own for
// as long as the database is open. Locks do nothing: the catalog's lock is held by whoever opens
// the database. Temporary files are never asked for (temporary data stays in memory).
// ---------------------------------------------------------------------------------------------

struct SqlDatabase::DosVfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* host = nullptr;  // SQLite's own layer, for randomness, sleeping and the clock
  Dos* dos = nullptr;
  std::string name;          // the registered name
  std::string db_path;       // "C:\CATS\CATALOG.TDB"
  std::string journal_path;  // "C:\CATS\CATALOG.TDJ"
  std::string folder;        // "C:\CATS"
  std::string refusal;       // the DOS layer's line for a file refused for what it is
  bool durable = true;       // deletions and new journals made to survive a power cut
  bool registered = false;
  // What the medium threw (a test's kill or power cut): caught before it could cross SQLite's
  // own frames, every later transfer refused as the stopped program would make none, and thrown
  // again once SQLite has returned to the caller.
  std::exception_ptr thrown;
  bool stopped = false;
};

namespace {

struct DosFile {
  sqlite3_file base;  // first: SQLite sees only this
  void* owner;        // the SqlDatabase::DosVfs
  FileHandle handle;
  bool journal;
  bool folder_synced;  // a journal's entry in the folder made durable once
};

constexpr int k_sector_size = 512;
constexpr int k_longest_path = 512;

// The DOS file a name SQLite asks for stands for: the database, its journal, or none (every
// other file SQLite may ask for: a write-ahead log, a shared-memory index, a super-journal).
const std::string* dos_name(const void* vfs_state, const char* name, bool& journal) {
  const auto* v = static_cast<const SqlDatabase::DosVfs*>(vfs_state);
  if (name == nullptr) return nullptr;
  const std::string_view asked(name);
  journal = false;
  if (asked == v->db_path) return &v->db_path;
  if (asked == v->db_path + "-journal") {
    journal = true;
    return &v->journal_path;
  }
  return nullptr;
}

SqlDatabase::DosVfs& state_of(sqlite3_vfs* vfs) { return *static_cast<SqlDatabase::DosVfs*>(vfs->pAppData); }
DosFile& file_of(sqlite3_file* f) { return *reinterpret_cast<DosFile*>(f); }
SqlDatabase::DosVfs& state_of(sqlite3_file* f) { return *static_cast<SqlDatabase::DosVfs*>(file_of(f).owner); }

// Runs one call of the file layer: nothing once the medium has thrown, and what it throws kept
// for the caller instead of unwinding through SQLite.
template <typename Body>
int guarded(SqlDatabase::DosVfs& v, int refused, Body body) {
  if (v.stopped) return refused;
  try {
    return body();
  } catch (...) {
    v.thrown = std::current_exception();
    v.stopped = true;
    return refused;
  }
}

int file_close(sqlite3_file* f) {
  // The handle is let go even after the medium threw: it belongs to this program's DOS layer.
  SqlDatabase::DosVfs& v = state_of(f);
  try {
    return v.dos->close_file(file_of(f).handle) == dos_ok ? SQLITE_OK : SQLITE_IOERR_CLOSE;
  } catch (...) {
    if (!v.stopped) v.thrown = std::current_exception();
    v.stopped = true;
    return SQLITE_IOERR_CLOSE;
  }
}

int file_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return guarded(state_of(f), SQLITE_IOERR_READ, [&]() -> int {
    std::size_t count = 0;
    const auto n = static_cast<std::size_t>(amount);
    const DosError e = state_of(f).dos->read_at(file_of(f).handle, offset, buffer, n, count);
    if (e != dos_ok) return SQLITE_IOERR_READ;
    if (count < n) {
      // SQLite relies on the part past the end reading as zeros.
      std::memset(static_cast<char*>(buffer) + count, 0, n - count);
      return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
  });
}

int file_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  return guarded(state_of(f), SQLITE_IOERR_WRITE, [&]() -> int {
    std::size_t count = 0;
    const auto n = static_cast<std::size_t>(amount);
    const DosError e = state_of(f).dos->write_at(file_of(f).handle, offset, data, n, count);
    if (e != dos_ok) return SQLITE_IOERR_WRITE;
    return count < n ? SQLITE_FULL : SQLITE_OK;  // DOS says a full disk by a short write
  });
}

int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return guarded(state_of(f), SQLITE_IOERR_TRUNCATE, [&]() -> int {
    return state_of(f).dos->truncate_file(file_of(f).handle, size) == dos_ok ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
  });
}

int file_sync(sqlite3_file* f, int /*flags*/) {
  return guarded(state_of(f), SQLITE_IOERR_FSYNC, [&]() -> int {
    DosFile& file = file_of(f);
    SqlDatabase::DosVfs& v = state_of(f);
    if (v.dos->commit_file(file.handle) != dos_ok) return SQLITE_IOERR_FSYNC;
    // A journal just made must be found after a power cut as surely as what it holds.
    if (file.journal && !file.folder_synced && v.durable) {
      if (v.dos->commit_directory(v.folder) != dos_ok) return SQLITE_IOERR_DIR_FSYNC;
      file.folder_synced = true;
    }
    return SQLITE_OK;
  });
}

int file_size(sqlite3_file* f, sqlite3_int64* size) {
  return guarded(state_of(f), SQLITE_IOERR_FSTAT, [&]() -> int {
    std::int64_t bytes = 0;
    if (state_of(f).dos->file_size(file_of(f).handle, bytes) != dos_ok) return SQLITE_IOERR_FSTAT;
    *size = bytes;
    return SQLITE_OK;
  });
}

int file_lock(sqlite3_file*, int) { return SQLITE_OK; }
int file_check_reserved(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
int file_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int file_sector_size(sqlite3_file*) { return k_sector_size; }
int file_characteristics(sqlite3_file*) { return 0; }

const sqlite3_io_methods k_dos_file_methods = {1,
                                               file_close,
                                               file_read,
                                               file_write,
                                               file_truncate,
                                               file_sync,
                                               file_size,
                                               file_lock,
                                               file_lock,
                                               file_check_reserved,
                                               file_control,
                                               file_sector_size,
                                               file_characteristics,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr};

int vfs_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  return guarded(state_of(vfs), SQLITE_CANTOPEN, [&]() -> int {
    SqlDatabase::DosVfs& v = state_of(vfs);
    f->pMethods = nullptr;
    bool journal = false;
    const std::string* path = dos_name(&v, name, journal);
    if (path == nullptr) return SQLITE_CANTOPEN;
    Dos& dos = *v.dos;
    FileHandle handle = 0;
    const bool read_only = (flags & SQLITE_OPEN_READONLY) != 0;
    DosError e =
        read_only ? dos.open_file_read_only(*path, handle, FileUse::own) : dos.open_file(*path, handle, FileUse::own);
    if (e == dos_file_not_found && !read_only && (flags & SQLITE_OPEN_CREATE) != 0)
      e = dos.create_file(*path, handle, FileUse::own);
    if (e != dos_ok) {
      if (!dos.own_file_refusal().empty()) v.refusal = dos.own_file_refusal();
      return SQLITE_CANTOPEN;
    }
    auto* file = new (f) DosFile{};
    file->owner = &v;
    file->handle = handle;
    file->journal = journal;
    file->base.pMethods = &k_dos_file_methods;
    if (out_flags != nullptr) *out_flags = flags;
    return SQLITE_OK;
  });
}

int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  return guarded(state_of(vfs), SQLITE_IOERR_DELETE, [&]() -> int {
    SqlDatabase::DosVfs& v = state_of(vfs);
    bool journal = false;
    const std::string* path = dos_name(&v, name, journal);
    if (path == nullptr) return SQLITE_IOERR_DELETE;
    const DosError e = v.dos->delete_file(*path);
    if (e == dos_file_not_found) return SQLITE_IOERR_DELETE_NOENT;
    if (e != dos_ok) return SQLITE_IOERR_DELETE;
    // The journal's deletion commits the transaction: it must not come back after a power cut.
    if ((sync_folder != 0 || v.durable) && v.dos->commit_directory(v.folder) != dos_ok) return SQLITE_IOERR_DIR_FSYNC;
    return SQLITE_OK;
  });
}

int vfs_access(sqlite3_vfs* vfs, const char* name, int /*flags*/, int* result) {
  return guarded(state_of(vfs), SQLITE_IOERR_ACCESS, [&]() -> int {
    SqlDatabase::DosVfs& v = state_of(vfs);
    bool journal = false;
    const std::string* path = dos_name(&v, name, journal);
    *result = 0;
    if (path == nullptr) return SQLITE_OK;
    FindData dta;
    const std::uint8_t every = attr_read_only | attr_hidden | attr_system | attr_archive;
    *result = v.dos->find_first(*path, every, dta) == dos_ok ? 1 : 0;
    return SQLITE_OK;
  });
}

int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const std::size_t n = std::strlen(name);
  if (n + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, n + 1);
  return SQLITE_OK;
}

int vfs_randomness(sqlite3_vfs* vfs, int n, char* out) {
  return state_of(vfs).host->xRandomness(state_of(vfs).host, n, out);
}
int vfs_sleep(sqlite3_vfs* vfs, int microseconds) {
  return state_of(vfs).host->xSleep(state_of(vfs).host, microseconds);
}
int vfs_current_time(sqlite3_vfs* vfs, double* now) {
  return state_of(vfs).host->xCurrentTime(state_of(vfs).host, now);
}
int vfs_last_error(sqlite3_vfs*, int, char*) { return 0; }

std::string folder_of(const std::string& dos_path) {
  const std::size_t slash = dos_path.rfind('\\');
  if (slash == std::string::npos) return ".";
  if (slash > 0 && dos_path[slash - 1] == ':') return dos_path.substr(0, slash + 1);
  return dos_path.substr(0, slash);
}

std::string with_extension(const std::string& dos_path, std::string_view extension) {
  const std::size_t slash = dos_path.rfind('\\');
  const std::size_t dot = dos_path.rfind('.');
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dos_path.substr(0, dot) : dos_path;
  return stem + "." + std::string(extension);
}

bool is_damage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

// --- SqlStatement ----------------------------------------------------------------------------

SqlStatement::~SqlStatement() { sqlite3_finalize(statement_); }
SqlStatement::SqlStatement(SqlStatement&& other) noexcept : statement_(other.statement_), owner_(other.owner_) {
  other.statement_ = nullptr;
}
SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = other.statement_;
    owner_ = other.owner_;
    other.statement_ = nullptr;
  }
  return *this;
}

void SqlStatement::bind_int64(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
void SqlStatement::bind_text(int index, std::string_view text) {
  sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void SqlStatement::bind_text_in_place(int index, std::string_view text) {
  sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}
void SqlStatement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}
void SqlStatement::bind_null(int index) { sqlite3_bind_null(statement_, index); }

void SqlDatabase::throw_what_the_medium_threw() {
  if (!vfs_ || !vfs_->thrown) return;
  const std::exception_ptr thrown = vfs_->thrown;
  vfs_->thrown = nullptr;
  std::rethrow_exception(thrown);
}

SqlStep SqlStatement::step() {
  const int r = sqlite3_step(statement_);
  owner_->throw_what_the_medium_threw();
  if (r == SQLITE_ROW) return SqlStep::row;
  if (r == SQLITE_DONE) return SqlStep::done;
  return SqlStep::error;
}

void SqlStatement::reset() {
  sqlite3_reset(statement_);
  owner_->throw_what_the_medium_threw();
  sqlite3_clear_bindings(statement_);
}

int SqlStatement::column_count() const { return sqlite3_column_count(statement_); }
std::int64_t SqlStatement::column_int64(int column) const { return sqlite3_column_int64(statement_, column); }
std::string SqlStatement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  const int n = sqlite3_column_bytes(statement_, column);
  return text == nullptr ? std::string()
                         : std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}
std::vector<std::uint8_t> SqlStatement::column_blob(int column) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int n = sqlite3_column_bytes(statement_, column);
  return bytes == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(bytes, bytes + n);
}
bool SqlStatement::column_is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::string SqlStatement::error() const {
  return statement_ == nullptr ? std::string("no statement")
                               : std::string(sqlite3_errmsg(sqlite3_db_handle(statement_)));
}
bool SqlStatement::damaged() const {
  return statement_ != nullptr && is_damage(sqlite3_extended_errcode(sqlite3_db_handle(statement_)));
}

// --- SqlDatabase -----------------------------------------------------------------------------

SqlDatabase::SqlDatabase() = default;
SqlDatabase::~SqlDatabase() { close(); }

void SqlDatabase::note_error() {
  if (db_ == nullptr) return;
  error_ = sqlite3_errmsg(db_);
  damaged_ = damaged_ || is_damage(sqlite3_extended_errcode(db_));
}

bool SqlDatabase::finish_open(int result) {
  if (result != SQLITE_OK) {
    error_ = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
    damaged_ = is_damage(result);
    close();
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  // A file from elsewhere may be made to harm whoever writes it; its schema is the caller's to
  // judge before it runs a statement that could fire what the schema defines.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
  // The journal mode is asked first: it reads the file's header, so a file that is no
  // database is told here.
  if (!exec(
          "PRAGMA journal_mode=DELETE; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-16384;") ||
      !set_durable(true)) {
    const std::string why = error_;
    const bool was_damaged = damaged_;
    close();
    error_ = why;
    damaged_ = was_damaged;
    return false;
  }
  return true;
}

bool SqlDatabase::open(Dos& dos, const std::string& dos_path, std::string_view journal_extension, SqlOpen mode) {
  close();
  error_.clear();
  refusal_.clear();
  damaged_ = false;
  vfs_ = std::make_unique<DosVfs>();
  DosVfs& v = *vfs_;
  v.host = sqlite3_vfs_find(nullptr);
  v.dos = &dos;
  v.db_path = dos_path;
  v.journal_path = with_extension(dos_path, journal_extension);
  v.folder = folder_of(dos_path);
  v.name = "tallivo-dos-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  v.vfs.iVersion = 1;
  v.vfs.szOsFile = static_cast<int>(sizeof(DosFile));
  v.vfs.mxPathname = k_longest_path;
  v.vfs.zName = v.name.c_str();
  v.vfs.pAppData = &v;
  v.vfs.xOpen = vfs_open;
  v.vfs.xDelete = vfs_delete;
  v.vfs.xAccess = vfs_access;
  v.vfs.xFullPathname = vfs_full_pathname;
  v.vfs.xRandomness = vfs_randomness;
  v.vfs.xSleep = vfs_sleep;
  v.vfs.xCurrentTime = vfs_current_time;
  v.vfs.xGetLastError = vfs_last_error;
  if (v.host == nullptr || sqlite3_vfs_register(&v.vfs, 0) != SQLITE_OK) {
    error_ = "no file layer for the database";
    vfs_.reset();
    return false;
  }
  v.registered = true;
  const int flags = mode == SqlOpen::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int r = sqlite3_open_v2(dos_path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, v.name.c_str());
  throw_what_the_medium_threw();
  if (r != SQLITE_OK) refusal_ = v.refusal;
  const bool opened = finish_open(r);
  if (!opened && vfs_ && !vfs_->refusal.empty()) refusal_ = vfs_->refusal;
  return opened;
}

bool SqlDatabase::open_host(const std::string& host_path, SqlOpen mode) {
  close();
  error_.clear();
  refusal_.clear();
  damaged_ = false;
  struct stat st {};
  if (::lstat(host_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    refusal_ = error_ = host_path + " is no plain file: refused";
    return false;
  }
  const int flags = (mode == SqlOpen::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  return finish_open(sqlite3_open_v2(host_path.c_str(), &db_, flags, nullptr));
}

void SqlDatabase::close() {
  if (db_ != nullptr) {
    // Every statement belongs to a caller that lets it go first (SQLite's own, those of the
    // text index, are let go by the close itself).
    sqlite3_close(db_);
    db_ = nullptr;
  }
  if (vfs_ && vfs_->registered) sqlite3_vfs_unregister(&vfs_->vfs);
  vfs_.reset();
}

bool SqlDatabase::set_durable(bool durable) {
  if (vfs_) vfs_->durable = durable;
  return exec(durable ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;");
}

void SqlDatabase::set_triggers(bool on) {
  if (db_ != nullptr) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, on ? 1 : 0, nullptr);
}

bool SqlDatabase::exec(std::string_view sql) {
  if (db_ == nullptr) {
    error_ = "the database is not open";
    return false;
  }
  const std::string text(sql);
  char* message = nullptr;
  const int r = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (vfs_ && vfs_->thrown) {
    sqlite3_free(message);
    throw_what_the_medium_threw();
  }
  if (r != SQLITE_OK) {
    error_ = message != nullptr ? message : sqlite3_errstr(r);
    damaged_ = damaged_ || is_damage(sqlite3_extended_errcode(db_));
  }
  sqlite3_free(message);
  return r == SQLITE_OK;
}

SqlStatement SqlDatabase::prepare(std::string_view sql) {
  if (db_ == nullptr) {
    error_ = "the database is not open";
    return SqlStatement();
  }
  sqlite3_stmt* statement = nullptr;
  const int r = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (r != SQLITE_OK) {
    note_error();
    sqlite3_finalize(statement);
    throw_what_the_medium_threw();
    return SqlStatement();
  }
  return SqlStatement(statement, this);
}

std::int64_t SqlDatabase::last_insert_rowid() const { return db_ == nullptr ? 0 : sqlite3_last_insert_rowid(db_); }

}  // namespace tallivo::platform
