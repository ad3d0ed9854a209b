// What every subcommand works in: a machine without a screen whose drive C: is the catalog
// folder (the start directory) and whose drive A: takes the diskettes to catalog, the Program
// over it with the catalog selected, and the catalog's lock. Internal to the commands layer.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog_entry.h"
#include "commands/medium_rows.h"
#include "commands/output.h"
#include "commands/request.h"
#include "commands/run.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/terminal/batch_terminal.h"
#include "store/file_lock.h"

namespace tallivo {
struct Program;
}

namespace tallivo::commands {

struct Session {
  Session(const Request& request, std::ostream& out, std::ostream& err);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens --dir as drive C: (through wrap, when given); false after a one-line message.
  bool open_folder(const FolderWrap& wrap = {});
  bool catalog_exists();
  // Takes the catalog's lock (a reader's or a writer's, catalog/catalog.h), waiting as --wait
  // says: exit_ok, or after one line exit_busy (another program holds it) or exit_failed (the
  // catalog is read-only here and a writer asked, or a journal waits that cannot be rolled back).
  int lock(bool writer);
  // The one line for a lock that was not had, and its exit status.
  int say_not_locked(store::LockOutcome outcome);
  // The one line for a commit that wrote nothing (readers that did not finish, a full disk),
  // and its exit status.
  int say_commit_refused();
  // "no catalog NAME in DIR ...", one line on err.
  void say_no_catalog();
  // False, after one line, when the data file is plainly no catalog's (a writer would ruin it).
  bool looks_like_a_catalog();
  // One line when the DOS layer refused one of the catalog's own files for what it is (a
  // symlink in its place); false when it refused none.
  bool said_own_file_refusal();
  // One line on err for each journal the store set aside (not applied, renamed aside).
  void tell_set_aside_journals();

  const Request& request;
  std::ostream& out;
  std::ostream& err;
  platform::BatchTerminal terminal;
  platform::Machine machine;
  std::unique_ptr<Program> program;
  bool folder_is_image = false;
  FolderWrap disk_wrap;     // catalog: wraps each DISK's volume as it is opened (tests)
  bool one_of_all = false;  // one catalog of --all's: a --disk it does not hold is no error here
};

// The entries of the open data file, read at once through the record store (one transfer of
// the file), for the queries that decode many entries.
struct EntrySnapshot {
  std::vector<std::uint8_t> bytes;
  std::int32_t slots = 0;
  // The entry bytes of record r (1 to slots - 1).
  std::span<const std::uint8_t> record(std::int32_t r) const;
  bool live(std::int32_t record) const;
  catalog::CatalogEntry entry(std::int32_t record) const;
};
void take_snapshot(Program& p, EntrySnapshot& snapshot);

// Text from the catalog (code page 437) as UTF-8 with its trailing blanks removed.
std::string utf8_field(std::string_view cp437);
// The same mapping with every blank kept: text that may hold bytes of a catalog's fields, each
// control byte shown as its code page 437 character, never sent raw.
std::string utf8_text(std::string_view cp437);

// A typed argument (UTF-8) in code page 437; false after one line on err, which names the
// character by its code point rather than repeat what was typed (it may hold control bytes).
bool typed_cp437(Session& s, std::string_view what, const std::string& typed, std::string& cp437);

// One catalog's rows of search, list and disks: exit_ok, or exit_error / exit_failed after one
// line on err (a bad PATTERN, a --disk the catalog does not hold).
int search_rows(Session& s, Table& table);
int list_rows(Session& s, Table& table);
int disks_rows(Session& s, Table& table);
// duplicates reads each catalog's entries once, then groups the copies of all of them.
struct MediumRow;
struct DuplicateSource {
  std::string catalog;  // its name, for --all's catalog column
  EntrySnapshot snapshot;
  bool medium = false;          // a companion was read beside it
  std::vector<MediumRow> rows;  // the companion's rows of its fresh diskettes
  std::vector<bool> fresh;      // by record: the entry's diskette is fresh
};
int read_duplicate_source(Session& s, DuplicateSource& source);
// The groups of copies over every source: by name and size (the long name and exact size where
// a fresh companion row gives them), or with by_content by content hash and size (rows hashed
// by catalog --hash only). False when by_content and no source holds a hash.
bool duplicates_table(const std::vector<DuplicateSource>& sources, bool catalog_column, bool by_content, Table& table);
// The line for duplicates --by content when no file has a hash; exit_failed.
int say_no_hashes(Session& s);
// search, list, disks and duplicates over every catalog of the folder (--all).
int run_over_all_catalogs(Session& s);

// The identifier as the catalog files it for what was typed (code page 437, letter case
// ignored); none when the catalog holds no such diskette. Catalog open.
std::optional<std::string> stored_disk_key(Program& p, const std::string& typed_cp437);

int run_catalog(Session& s);
int run_search(Session& s);
int run_list(Session& s);
int run_disks(Session& s);
int run_duplicates(Session& s);
int run_check(Session& s);
int run_remove(Session& s);
int run_comment(Session& s);
int run_comments(Session& s);
int run_ls(Session& s);
int run_du(Session& s);
int run_repair(Session& s);

}  // namespace tallivo::commands
