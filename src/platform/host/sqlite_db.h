// A thin owner of one SQLite database and its prepared statements: the only code that sees
// SQLite's interface. A database beside a catalog is opened through the DOS layer (dos.h) as one
// of the program's own files, so every byte SQLite moves goes through the drive's Volume (its
// fault plans and power cuts included): a symlink or anything else that is no regular file is
// refused, nothing followed. SQLite's own locks are not used: the catalog's lock between programs
// (store/file_lock.h) covers the database too, so whoever opens one holds that lock. Errors are
// values (a bool and a message), never exceptions.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tallivo::platform {

class Dos;
class SqlDatabase;

// What SqlStatement::step found.
enum class SqlStep { row, done, error };

// One prepared statement; binds and columns count as SQLite counts them (binds from 1, columns
// from 0). A statement is valid while its database is open.
class SqlStatement {
 public:
  SqlStatement() = default;
  ~SqlStatement();
  SqlStatement(SqlStatement&& other) noexcept;
  SqlStatement& operator=(SqlStatement&& other) noexcept;
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  bool valid() const { return statement_ != nullptr; }
  void bind_int64(int index, std::int64_t value);
  void bind_text(int index, std::string_view text);
  // The text bound where it is, not copied: it must stay as it is until the statement has been
  // stepped and reset (rows written in bulk from the caller's own strings).
  void bind_text_in_place(int index, std::string_view text);
  void bind_blob(int index, std::span<const std::uint8_t> bytes);
  void bind_null(int index);
  SqlStep step();
  // Ready to step again from the start, every binding cleared.
  void reset();

  int column_count() const;
  std::int64_t column_int64(int column) const;
  std::string column_text(int column) const;
  std::vector<std::uint8_t> column_blob(int column) const;
  bool column_is_null(int column) const;
  // After an error of step: SQLite's words for it, and whether it says the file is damaged.
  std::string error() const;
  bool damaged() const;

 private:
  friend class SqlDatabase;
  SqlStatement(sqlite3_stmt* statement, SqlDatabase* owner) : statement_(statement), owner_(owner) {}
  sqlite3_stmt* statement_ = nullptr;
  SqlDatabase* owner_ = nullptr;
};

// How a database is opened: for reading only (never created), or for reading and writing
// (created when missing).
enum class SqlOpen { read_only, read_write };

class SqlDatabase {
 public:
  SqlDatabase();
  ~SqlDatabase();
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Opens the database at dos_path (a whole DOS path, "C:\CATS\CATALOG.TDB", which stays valid
  // whatever the current directory does meanwhile) through dos. Its rollback journal is the file
  // of the same name with the extension journal_extension ("TDJ") beside it. On failure false,
  // error() says why, and refusal() holds the DOS layer's line when the file was refused for what
  // it is (a symlink). journal_mode=DELETE, synchronous as set_durable says (FULL to begin with),
  // foreign keys on, temporary data in memory.
  bool open(Dos& dos, const std::string& dos_path, std::string_view journal_extension, SqlOpen mode);
  // Opens a file of the host by its path with SQLite's own file layer, for tools and tests:
  // refused when the path is a symlink or no regular file (looked at without following it).
  bool open_host(const std::string& host_path, SqlOpen mode);
  void close();
  bool is_open() const { return db_ != nullptr; }

  // synchronous=FULL (true) or OFF.
  bool set_durable(bool durable);
  // Whether the schema's triggers fire, for statements prepared from now on (on to begin with):
  // off for a writer that keeps in step itself, in bulk, what they would keep row by row.
  void set_triggers(bool on);
  // Runs one or more statements that return no rows.
  bool exec(std::string_view sql);
  // An invalid statement on error (error() says why).
  SqlStatement prepare(std::string_view sql);
  std::int64_t last_insert_rowid() const;
  // The error of the last call that failed, in SQLite's words.
  const std::string& error() const { return error_; }
  const std::string& refusal() const { return refusal_; }
  // Whether the last failure says the file is no database or a damaged one.
  bool damaged() const { return damaged_; }

  struct DosVfs;  // the file layer over the DOS services (sqlite_db.cpp)

 private:
  friend class SqlStatement;
  // What the medium threw while SQLite ran (sqlite_db.cpp), thrown on once SQLite has returned.
  void throw_what_the_medium_threw();
  bool finish_open(int result);
  void note_error();

  sqlite3* db_ = nullptr;
  std::unique_ptr<DosVfs> vfs_;
  std::string error_;
  std::string refusal_;
  bool damaged_ = false;
};

}  // namespace tallivo::platform
