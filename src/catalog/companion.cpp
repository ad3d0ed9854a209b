#include "catalog/companion.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "catalog/catalog.h"
#include "catalog/index_walk.h"
#include "platform/dos/dos.h"
#include "store/field_codec.h"
#include "store/file_lock.h"
#include "store/record_file.h"

namespace tallivo::catalog {

namespace {

// The two tables, the same in every layout.
constexpr std::string_view k_tables = R"sql(
CREATE TABLE disk(
  disk_id     TEXT PRIMARY KEY,
  label       TEXT NOT NULL,
  source      TEXT NOT NULL,
  filesystem  TEXT NOT NULL,
  capacity    INTEGER,
  free        INTEGER,
  catalogued  TEXT NOT NULL,
  complete    INTEGER NOT NULL,
  fingerprint BLOB NOT NULL
);
CREATE TABLE entry(
  id            INTEGER PRIMARY KEY,
  disk_id       TEXT NOT NULL REFERENCES disk(disk_id) ON DELETE CASCADE,
  parent        INTEGER,
  long_name     TEXT NOT NULL,
  path          TEXT NOT NULL,
  short_name    TEXT NOT NULL,
  dos_directory TEXT NOT NULL,
  is_directory  INTEGER NOT NULL,
  size          INTEGER NOT NULL,
  modified      INTEGER,
  attributes    INTEGER NOT NULL,
  record        INTEGER,
  hash          BLOB
);
)sql";

// The indexes and triggers of the writers' and the readers' layout (user_version 2). The text
// index holds the long and the short names (what a pattern without wildcards is matched
// against); a path is matched from the rows a search picks, so it needs no index of its own.
// Neither the index's per-row sizes (columnsize=0: only ranking uses them) nor an index by
// record alone (every lookup by record names the diskette too) is kept: each costs a write per
// row.
constexpr std::string_view k_layout = R"sql(
CREATE INDEX entry_by_disk ON entry(disk_id, record);
CREATE VIRTUAL TABLE entry_text USING fts5(long_name, short_name, content='entry', content_rowid='id',
                                           tokenize='trigram', columnsize=0);
CREATE TRIGGER entry_ai AFTER INSERT ON entry BEGIN
  INSERT INTO entry_text(rowid, long_name, short_name) VALUES (new.id, new.long_name, new.short_name);
END;
CREATE TRIGGER entry_ad AFTER DELETE ON entry BEGIN
  INSERT INTO entry_text(entry_text, rowid, long_name, short_name)
    VALUES ('delete', old.id, old.long_name, old.short_name);
END;
CREATE TRIGGER entry_au AFTER UPDATE ON entry BEGIN
  INSERT INTO entry_text(entry_text, rowid, long_name, short_name)
    VALUES ('delete', old.id, old.long_name, old.short_name);
  INSERT INTO entry_text(rowid, long_name, short_name) VALUES (new.id, new.long_name, new.short_name);
END;
PRAGMA user_version = 2;
)sql";

// The first layout (user_version 1), which indexed paths as well: a file of it is recognised as
// this program's, its rows read as stale, and the next writer makes it anew.
constexpr std::string_view k_layout_v1 = R"sql(
CREATE INDEX entry_by_disk ON entry(disk_id, parent);
CREATE INDEX entry_by_record ON entry(record);
CREATE VIRTUAL TABLE entry_text USING fts5(long_name, path, content='entry', content_rowid='id',
                                           tokenize='trigram');
CREATE TRIGGER entry_ai AFTER INSERT ON entry BEGIN
  INSERT INTO entry_text(rowid, long_name, path) VALUES (new.id, new.long_name, new.path);
END;
CREATE TRIGGER entry_ad AFTER DELETE ON entry BEGIN
  INSERT INTO entry_text(entry_text, rowid, long_name, path) VALUES ('delete', old.id, old.long_name, old.path);
END;
CREATE TRIGGER entry_au AFTER UPDATE ON entry BEGIN
  INSERT INTO entry_text(entry_text, rowid, long_name, path) VALUES ('delete', old.id, old.long_name, old.path);
  INSERT INTO entry_text(rowid, long_name, path) VALUES (new.id, new.long_name, new.path);
END;
PRAGMA user_version = 1;
)sql";

// The whole schema of a layout: the tables, then its indexes and triggers.
std::string schema_with(std::string_view layout) { return std::string(k_tables) + std::string(layout); }

// Every column of both tables: a file whose tables lack one is no companion of this program.
constexpr std::string_view k_columns_check =
    "SELECT d.disk_id, d.label, d.source, d.filesystem, d.capacity, d.free, d.catalogued, d.complete, "
    "d.fingerprint, e.id, e.parent, e.long_name, e.path, e.short_name, e.dos_directory, e.is_directory, "
    "e.size, e.modified, e.attributes, e.record, e.hash FROM disk d, entry e LIMIT 0";

constexpr std::string_view k_insert_disk =
    "INSERT INTO disk(disk_id, label, source, filesystem, capacity, free, catalogued, complete, fingerprint) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view k_insert_entry =
    "INSERT INTO entry(disk_id, parent, long_name, path, short_name, dos_directory, is_directory, size, "
    "modified, attributes, record, hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// The text index kept in step in bulk: one statement per diskette instead of the triggers'
// one per row, which costs several times the rows themselves. Run with the triggers off.
constexpr std::string_view k_unindex_disk =
    "INSERT INTO entry_text(entry_text, rowid, long_name, short_name) SELECT 'delete', id, long_name, short_name "
    "FROM entry WHERE disk_id = ?1 ORDER BY id";
// In the order of the rows' ids: the text index writes out what it holds whenever an id comes
// below the one before, so rows in another order would leave it in many small pieces.
constexpr std::string_view k_index_disk =
    "INSERT INTO entry_text(rowid, long_name, short_name) SELECT id, long_name, short_name FROM entry "
    "WHERE disk_id = ?1 ORDER BY id";
constexpr std::string_view k_delete_entries = "DELETE FROM entry WHERE disk_id = ?1";
constexpr std::string_view k_delete_disk = "DELETE FROM disk WHERE disk_id = ?1";

// The schema's triggers off for as long as it lives.
class TriggersOff {
 public:
  explicit TriggersOff(platform::SqlDatabase& db) : db_(db) { db_.set_triggers(false); }
  ~TriggersOff() { db_.set_triggers(true); }
  TriggersOff(const TriggersOff&) = delete;
  TriggersOff& operator=(const TriggersOff&) = delete;

 private:
  platform::SqlDatabase& db_;
};

}  // namespace

// Statements prepared once and kept for as long as their database is open, each found by its
// text: a writer that files many diskettes prepares each of them once, not once a diskette.
class WriterStatements {
 public:
  explicit WriterStatements(platform::SqlDatabase& db) : db_(db) {}
  // The statement of sql, reset with no bindings; none, with why, when it cannot be prepared.
  platform::SqlStatement* get(std::string_view sql, std::string& why) {
    auto at = kept_.find(sql);
    if (at == kept_.end()) {
      platform::SqlStatement s = db_.prepare(sql);
      if (!s.valid()) {
        why = db_.error();
        return nullptr;
      }
      at = kept_.emplace(std::string(sql), std::move(s)).first;
    } else {
      at->second.reset();
    }
    return &at->second;
  }

 private:
  platform::SqlDatabase& db_;
  std::map<std::string, platform::SqlStatement, std::less<>> kept_;
};

namespace {

// One statement over one diskette's rows; false with why on failure.
bool run_for_disk(WriterStatements& kept, std::string_view sql, std::string_view disk_id, std::string& why) {
  platform::SqlStatement* s = kept.get(sql, why);
  if (s == nullptr) return false;
  s->bind_text(1, disk_id);
  if (s->step() != platform::SqlStep::done) {
    why = s->error();
    return false;
  }
  s->reset();
  return true;
}

// A count the statement gives (with ?1 bound to disk_id when it takes it); -1 on failure.
std::int64_t count_of(WriterStatements& kept, std::string_view sql, std::string_view disk_id, std::string& why) {
  platform::SqlStatement* s = kept.get(sql, why);
  if (s == nullptr) return -1;
  if (sql.find("?1") != std::string_view::npos) s->bind_text(1, disk_id);
  if (s->step() != platform::SqlStep::row) {
    why = s->error();
    return -1;
  }
  const std::int64_t count = s->column_int64(0);
  s->reset();
  return count;
}

// Inside a transaction, the triggers off: a diskette's rows and their text index gone. Each row
// taken out of the text index one by one leaves a mark in it that later writes and searches go
// over until the index merges them away, so a diskette that holds half the rows or more (a
// catalog of one large medium filed anew over itself) has its rows deleted first and the index
// made again from the rows left (none: emptied at once), which costs no more than its own rows.
bool delete_disk_rows(platform::SqlDatabase& db, WriterStatements& kept, std::string_view disk_id, std::string& why) {
  const std::int64_t mine = count_of(kept, "SELECT count(*) FROM entry WHERE disk_id = ?1", disk_id, why);
  if (mine < 0) return false;
  if (mine > 0) {
    const std::int64_t all = count_of(kept, "SELECT count(*) FROM entry", disk_id, why);
    if (all < 0) return false;
    if (2 * mine < all) {
      if (!run_for_disk(kept, k_unindex_disk, disk_id, why) || !run_for_disk(kept, k_delete_entries, disk_id, why))
        return false;
    } else {
      if (!run_for_disk(kept, k_delete_entries, disk_id, why)) return false;
      const bool emptied = mine == all;
      if (!db.exec(emptied ? "INSERT INTO entry_text(entry_text) VALUES ('delete-all')"
                           : "INSERT INTO entry_text(entry_text) VALUES ('rebuild')")) {
        why = db.error();
        return false;
      }
    }
  }
  return run_for_disk(kept, k_delete_disk, disk_id, why);
}

void put_le(std::uint8_t* at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_padded(std::uint8_t* at, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) at[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

// Identifiers for a line of text: a control byte as '?', never raw.
std::string listed(const std::vector<std::string>& disks) {
  std::string list;
  for (const std::string& disk : disks) {
    std::string shown;
    for (char ch : disk) shown += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '?' : ch;
    list += (list.empty() ? "" : ", ") + shown;
  }
  return list;
}

bool companion_exists(Context& p, const std::string& path) {
  platform::FindData dta;
  const std::uint8_t every =
      platform::attr_read_only | platform::attr_hidden | platform::attr_system | platform::attr_archive;
  return p.machine.dos().find_first(path, every, dta) == platform::dos_ok;
}

std::string journal_path(const Context& p) {
  const std::string path = companion_path(p);
  return path.substr(0, path.size() - companion_extension.size()) + std::string(companion_journal_extension);
}

// The user_version and tables of an opened file: a companion, one of the first version (its
// rows stale, made anew by the next writer), an empty file to make one of, or something else.
enum class Schema { companion, older, empty, foreign };

// The schema's entries as SQLite keeps them, one line each.
std::string schema_text(platform::SqlDatabase& db) {
  platform::SqlStatement rows =
      db.prepare("SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema ORDER BY name");
  if (!rows.valid()) return {};
  std::string text;
  while (rows.step() == platform::SqlStep::row)
    text +=
        rows.column_text(0) + "|" + rows.column_text(1) + "|" + rows.column_text(2) + "|" + rows.column_text(3) + "\n";
  return text;
}

// The schema a companion of a version has: made once in memory from its text.
std::string expected_schema_text(std::string_view schema) {
  platform::SqlDatabase model;
  if (!model.open_host(":memory:", platform::SqlOpen::read_write) || !model.exec(schema)) return {};
  return schema_text(model);
}

Schema schema_of(platform::SqlDatabase& db) {
  platform::SqlStatement version = db.prepare("PRAGMA user_version");
  if (!version.valid() || version.step() != platform::SqlStep::row) return Schema::foreign;
  const std::int64_t v = version.column_int64(0);
  platform::SqlStatement tables = db.prepare("SELECT count(*) FROM sqlite_schema");
  if (!tables.valid() || tables.step() != platform::SqlStep::row) return Schema::foreign;
  if (v == 0 && tables.column_int64(0) == 0) return Schema::empty;
  if (v != companion_schema_version && v != 1) return Schema::foreign;
  // Exactly this program's tables, indexes and triggers: a file made elsewhere with triggers or
  // views of its own is never written or read through.
  if (!db.prepare(k_columns_check).valid()) return Schema::foreign;
  // Made once per run: they never change (constants, not state).
  if (v == 1) {
    static const std::string first = expected_schema_text(schema_with(k_layout_v1));
    return schema_text(db) == first ? Schema::older : Schema::foreign;
  }
  static const std::string expected = expected_schema_text(schema_with(k_layout));
  return schema_text(db) == expected ? Schema::companion : Schema::foreign;
}

// The DOS layer's refusal of the file names it by its whole DOS path; the user knows it by name.
std::string refusal_line(const Context& p, const std::string& refusal) {
  const std::string path = companion_path(p);
  return refusal.starts_with(path) ? companion_name(p.settings) + refusal.substr(path.size()) : refusal;
}

std::string damaged_line(const Context& p, const std::string& why) {
  return companion_name(p.settings) + " is damaged (" + why + "): `repair` sets it aside";
}

}  // namespace

std::string companion_name(const Settings& settings) {
  return settings.selected_catalog + "." + std::string(companion_extension);
}

std::string companion_journal_name(const Settings& settings) {
  return settings.selected_catalog + "." + std::string(companion_journal_extension);
}

std::string companion_path(const Context& p) {
  std::string folder = p.shell.start_directory;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + companion_name(p.settings);
}

namespace {

// An entry's part of its diskette's fingerprint: record number, name, directory and size.
std::array<std::uint8_t, fingerprint_part_bytes> fingerprint_part(std::int16_t record, std::string_view file_name,
                                                                  std::string_view directory, std::int32_t size) {
  std::array<std::uint8_t, fingerprint_part_bytes> part{};
  put_le(part.data(), static_cast<std::uint16_t>(record), 2);
  put_padded(&part[2], file_name, file_name_capacity);
  put_padded(&part[2 + file_name_capacity], directory, directory_capacity);
  put_le(&part[2 + file_name_capacity + directory_capacity], static_cast<std::uint32_t>(size), 4);
  return part;
}

std::array<std::uint8_t, fingerprint_part_bytes> fingerprint_part(std::int16_t record,
                                                                  std::span<const std::uint8_t> stored) {
  return fingerprint_part(record, entry_file_name(stored),
                          store::get_counted_view(stored, entry_directory_at, directory_capacity), entry_size(stored));
}

}  // namespace

void FingerprintBuilder::add(std::int16_t record, const CatalogEntry& entry) {
  hasher_.update(std::span<const std::uint8_t>(fingerprint_part(record, entry.file_name, entry.directory, entry.size)));
}

void FingerprintBuilder::add(std::int16_t record, std::span<const std::uint8_t> stored) {
  hasher_.update(std::span<const std::uint8_t>(fingerprint_part(record, stored)));
}

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string companion_disk_id(std::string_view seed_disk_id) {
  return std::string(without_trailing_blanks(seed_disk_id));
}

std::map<std::string, Fingerprint> seed_fingerprints(Context& p) {
  std::vector<std::uint8_t> bytes;
  store::read_every_record(p.store, p.catalog.data_file, bytes);
  return seed_fingerprints(p, bytes);
}

std::map<std::string, Fingerprint> seed_fingerprints(Context& p, std::span<const std::uint8_t> records) {
  // Each diskette's parts laid end to end straight from the stored bytes (no entry decoded) and
  // hashed at once: the same digest as the parts hashed one after another.
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> parts;
  IndexWalk volumes = IndexWalk::volumes(p);
  for (bool more = volumes.begin(); more; more = volumes.further()) parts.try_emplace(companion_disk_id(volumes.key()));
  const std::size_t length = p.catalog.data_file.record_length;
  const std::size_t count = length < entry_bytes ? 0 : records.size() / length;
  // Looked up by a hash of the identifier where it is stored (views of the keys above, which
  // stay where they are): the entries of the diskettes lie in any order.
  std::unordered_map<std::string_view, std::vector<std::uint8_t>*> by_disk;
  by_disk.reserve(parts.size());
  for (auto& [disk, laid] : parts) by_disk.emplace(disk, &laid);
  for (std::size_t r = 1; r < count; ++r) {
    const std::span<const std::uint8_t> record = records.subspan(r * length, length);
    if (!is_live_record(record)) continue;
    const std::string_view disk =
        without_trailing_blanks(store::get_counted_view(record, entry_disk_id_at, disk_id_capacity));
    const auto found = by_disk.find(disk);
    if (found == by_disk.end()) continue;
    std::vector<std::uint8_t>& laid = *found->second;
    const auto part = fingerprint_part(static_cast<std::int16_t>(r), record);
    laid.insert(laid.end(), part.begin(), part.end());
  }
  std::map<std::string, Fingerprint> out;
  for (const auto& [disk, laid] : parts) out.emplace(disk, platform::canonical(platform::hash_of(laid)));
  return out;
}

std::optional<Fingerprint> seed_fingerprint(Context& p, std::string_view disk_id) {
  const std::string wanted = companion_disk_id(disk_id);
  std::string key = wanted;
  key.resize(disk_id_capacity, ' ');
  std::int16_t first = 0;
  if (!find_disk(p, key, first)) return std::nullopt;
  FingerprintBuilder builder;
  std::vector<std::uint8_t> bytes;
  store::read_every_record(p.store, p.catalog.data_file, bytes);
  const std::size_t length = p.catalog.data_file.record_length;
  for (std::size_t r = 1; length >= entry_bytes && r < bytes.size() / length; ++r) {
    const std::span<const std::uint8_t> record(bytes.data() + r * length, length);
    if (!is_live_record(record)) continue;
    const CatalogEntry entry = decode_entry(record);
    if (companion_disk_id(entry.disk_id) == wanted) builder.add(static_cast<std::int16_t>(r), entry);
  }
  return builder.finish();
}

// Days to a civil date (proleptic Gregorian), after Howard Hinnant's days_from_civil inverse.
std::string iso_utc(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

// --- Writing -------------------------------------------------------------------------------

CompanionWriter::CompanionWriter() = default;
CompanionWriter::~CompanionWriter() { close(); }

void CompanionWriter::close() {
  statements_.reset();
  bulk_ = false;
  db_.close();
  pause();
}

void CompanionWriter::pause() {
  if (exclusive_ != nullptr) store::drop_exclusive(*exclusive_);
  exclusive_ = nullptr;
}

bool CompanionWriter::resume(Context& p) {
  if (!db_.is_open()) return open(p);
  problem_.clear();
  if (exclusive_ != nullptr || p.store.lock.exclusive) return true;
  if (!store::take_exclusive(p.store)) {
    problem_ = companion_name(p.settings) +
               " was not written: readers of the catalog did not finish in time (its long names stay as they "
               "were, stale where the catalog changed)";
    return false;
  }
  exclusive_ = &p.store;
  return true;
}

bool CompanionWriter::open(Context& p) {
  close();
  problem_.clear();
  if (!p.store.lock.exclusive) {
    if (!store::take_exclusive(p.store)) {
      problem_ = companion_name(p.settings) +
                 " was not written: readers of the catalog did not finish in time (its long names stay as they "
                 "were, stale where the catalog changed)";
      return false;
    }
    exclusive_ = &p.store;
  }
  const std::string path = companion_path(p);
  if (!db_.open(p.machine.dos(), path, companion_journal_extension, platform::SqlOpen::read_write)) {
    problem_ = !db_.refusal().empty() ? refusal_line(p, db_.refusal()) + "; long names are not recorded"
               : db_.damaged()        ? damaged_line(p, db_.error())
                                      : companion_name(p.settings) + " cannot be opened: " + db_.error();
    close();
    return false;
  }
  const Schema schema = schema_of(db_);
  if (schema == Schema::empty) {
    if (db_.exec("BEGIN IMMEDIATE") && db_.exec(schema_with(k_layout)) && db_.exec("COMMIT")) return true;
    problem_ = companion_name(p.settings) + " cannot be made: " + db_.error();
    db_.exec("ROLLBACK");
  } else if (schema == Schema::companion) {
    return true;
  } else if (schema == Schema::older) {
    // Made anew: its rows were written for the first version's index.
    if (db_.exec("BEGIN IMMEDIATE") &&
        db_.exec("DROP TABLE entry_text; DROP TABLE entry; DROP TABLE disk; PRAGMA user_version = 0;") &&
        db_.exec(schema_with(k_layout)) && db_.exec("COMMIT"))
      return true;
    problem_ = companion_name(p.settings) + " cannot be made anew: " + db_.error();
    db_.exec("ROLLBACK");
  } else {
    problem_ = damaged_line(p, db_.damaged() ? db_.error() : "no companion of a catalog");
  }
  close();
  return false;
}

bool CompanionWriter::write_disk(const CompanionDisk& disk) {
  if (!db_.exec("BEGIN IMMEDIATE")) {
    problem_ = db_.error();
    return false;
  }
  // Off for as long as the connection lives: turning them on again would make SQLite prepare
  // the kept statements anew.
  if (!bulk_) db_.set_triggers(false);
  bulk_ = true;
  if (!statements_) statements_ = std::make_unique<WriterStatements>(db_);
  std::string why;
  const auto fail = [this, &why] {
    problem_ = why.empty() ? db_.error() : why;
    db_.exec("ROLLBACK");
    return false;
  };
  if (!delete_disk_rows(db_, *statements_, disk.disk_id, why)) return fail();
  platform::SqlStatement* kept_head = statements_->get(k_insert_disk, why);
  if (kept_head == nullptr) return fail();
  platform::SqlStatement& head = *kept_head;
  head.bind_text(1, disk.disk_id);
  head.bind_text(2, disk.label);
  head.bind_text(3, disk.source);
  head.bind_text(4, disk.filesystem);
  if (disk.capacity) head.bind_int64(5, *disk.capacity);
  if (disk.free) head.bind_int64(6, *disk.free);
  head.bind_text(7, disk.catalogued);
  head.bind_int64(8, disk.complete ? 1 : 0);
  head.bind_blob(9, disk.fingerprint);
  if (head.step() != platform::SqlStep::done) return fail();
  head.reset();
  platform::SqlStatement* kept_row = statements_->get(k_insert_entry, why);
  if (kept_row == nullptr) return fail();
  platform::SqlStatement& row = *kept_row;
  std::vector<std::int64_t> ids(disk.entries.size(), 0);
  for (std::size_t i = 0; i < disk.entries.size(); ++i) {
    const CompanionEntry& e = disk.entries[i];
    row.reset();
    row.bind_text_in_place(1, disk.disk_id);
    // A parent is always listed before what it holds.
    if (e.parent >= 0 && static_cast<std::size_t>(e.parent) < i)
      row.bind_int64(2, ids[static_cast<std::size_t>(e.parent)]);
    row.bind_text_in_place(3, e.long_name);
    row.bind_text_in_place(4, e.path);
    row.bind_text_in_place(5, e.short_name);
    row.bind_text_in_place(6, e.dos_directory);
    row.bind_int64(7, e.is_directory ? 1 : 0);
    row.bind_int64(8, e.size);
    if (e.modified) row.bind_int64(9, *e.modified);
    row.bind_int64(10, e.attributes);
    if (e.record) row.bind_int64(11, *e.record);
    if (e.hash) row.bind_blob(12, *e.hash);
    if (row.step() != platform::SqlStep::done) return fail();
    ids[i] = db_.last_insert_rowid();
  }
  row.reset();  // nothing bound in place outlives the call
  if (!run_for_disk(*statements_, k_index_disk, disk.disk_id, why) || !db_.exec("COMMIT")) return fail();
  return true;
}

bool CompanionWriter::drop_disk(std::string_view disk_id) {
  // Inside the caller's transaction, or in one of its own.
  const bool own = db_.exec("SAVEPOINT drop_disk");
  if (!own) {
    problem_ = db_.error();
    return false;
  }
  // Triggers a write_disk of this connection left off stay off.
  std::optional<TriggersOff> bulk;
  if (!bulk_) bulk.emplace(db_);
  if (!statements_) statements_ = std::make_unique<WriterStatements>(db_);
  std::string why;
  if (!delete_disk_rows(db_, *statements_, disk_id, why)) {
    problem_ = why;
    db_.exec("ROLLBACK TO drop_disk");
    db_.exec("RELEASE drop_disk");
    return false;
  }
  if (!db_.exec("RELEASE drop_disk")) {
    problem_ = db_.error();
    return false;
  }
  return true;
}

bool drop_companion_disk(Context& p, std::string_view disk_id, std::string& problem) {
  problem.clear();
  if (!companion_exists(p, companion_path(p))) return true;
  CompanionWriter writer;
  if (!writer.open(p) || !writer.drop_disk(companion_disk_id(disk_id))) {
    problem = writer.problem();
    return false;
  }
  return true;
}

bool recorded_incomplete(Context& p, std::string_view disk_id) {
  const std::string path = companion_path(p);
  if (!companion_exists(p, path) || companion_exists(p, journal_path(p))) return false;
  platform::SqlDatabase db;
  if (!db.open(p.machine.dos(), path, companion_journal_extension, platform::SqlOpen::read_only) ||
      schema_of(db) != Schema::companion)
    return false;
  platform::SqlStatement row = db.prepare("SELECT complete, fingerprint FROM disk WHERE disk_id = ?1");
  if (!row.valid()) return false;
  row.bind_text(1, companion_disk_id(disk_id));
  if (row.step() != platform::SqlStep::row || row.column_int64(0) != 0) return false;
  const std::vector<std::uint8_t> stored = row.column_blob(1);
  const std::optional<Fingerprint> now = seed_fingerprint(p, disk_id);
  return now && stored.size() == now->size() && std::equal(stored.begin(), stored.end(), now->begin());
}

void empty_companion(Context& p) {
  if (!companion_exists(p, companion_path(p))) return;
  CompanionWriter writer;
  if (!writer.open(p)) return;
  const TriggersOff bulk(writer.db());
  writer.db().exec(
      "BEGIN IMMEDIATE; INSERT INTO entry_text(entry_text) VALUES ('delete-all'); DELETE FROM entry; DELETE FROM disk; "
      "COMMIT;");
  writer.db().exec("ROLLBACK");  // after a failure of the above: nothing of it
}

// --- Reading -------------------------------------------------------------------------------

bool CompanionView::fresh(std::string_view disk_id) const {
  const auto found = fresh_disks.find(std::string(disk_id));
  return present && found != fresh_disks.end() && found->second;
}

namespace {

// open_companion_view over the records given, or the data file read here when there are none.
CompanionView open_view(Context& p, const std::span<const std::uint8_t>* given) {
  CompanionView view;
  const std::string path = companion_path(p);
  if (!companion_exists(p, path)) return view;
  view.present = true;
  std::vector<std::uint8_t> bytes;
  if (given == nullptr) store::read_every_record(p.store, p.catalog.data_file, bytes);
  const std::map<std::string, Fingerprint> seed =
      seed_fingerprints(p, given != nullptr ? *given : std::span<const std::uint8_t>(bytes));
  const auto all_stale = [&view, &seed] {
    for (const auto& [disk, print] : seed) view.stale.push_back(disk);
  };
  // A writer stopped mid-transaction: what the file holds may be half of it until the next
  // writer rolls the journal back.
  if (companion_exists(p, journal_path(p))) {
    all_stale();
    return view;
  }
  platform::SqlDatabase& db = *view.db_;
  const bool opened = db.open(p.machine.dos(), path, companion_journal_extension, platform::SqlOpen::read_only);
  const Schema schema = opened ? schema_of(db) : Schema::foreign;
  // Made but cut short before its tables: nothing recorded, as if there were none.
  if (schema == Schema::empty) {
    view.present = false;
    db.close();
    return view;
  }
  // A companion of the first version: every diskette's rows stale until a writer makes it anew.
  if (schema == Schema::older) {
    db.close();
    all_stale();
    return view;
  }
  if (schema != Schema::companion) {
    view.damaged = true;
    view.problem = !db.refusal().empty()
                       ? db.refusal()
                       : damaged_line(p, db.damaged() || db.error().empty() ? "no companion of a catalog" : db.error());
    if (!db.refusal().empty()) view.damaged = false;
    view.present = false;
    db.close();
    return view;
  }
  platform::SqlStatement disks = db.prepare("SELECT disk_id, fingerprint, complete FROM disk ORDER BY disk_id");
  platform::SqlStep step = disks.valid() ? disks.step() : platform::SqlStep::error;
  for (; step == platform::SqlStep::row; step = disks.step()) {
    const std::string disk = disks.column_text(0);
    const std::vector<std::uint8_t> print = disks.column_blob(1);
    const auto in_seed = seed.find(disk);
    if (in_seed == seed.end()) {
      view.orphans.push_back(disk);
      view.fresh_disks[disk] = false;
      continue;
    }
    const bool same =
        print.size() == in_seed->second.size() && std::equal(print.begin(), print.end(), in_seed->second.begin());
    view.fresh_disks[disk] = same;
    if (!same) view.stale.push_back(disk);
    if (same && disks.column_int64(2) == 0) view.incomplete.push_back(disk);
  }
  if (step == platform::SqlStep::error) {
    view.damaged = true;
    view.problem = damaged_line(p, disks.valid() ? disks.error() : db.error());
    view.fresh_disks.clear();
    view.stale.clear();
    all_stale();
    return view;
  }
  for (const auto& [disk, print] : seed)
    if (view.fresh_disks.find(disk) == view.fresh_disks.end()) view.unrecorded.push_back(disk);
  return view;
}

}  // namespace

CompanionView open_companion_view(Context& p) { return open_view(p, nullptr); }

CompanionView open_companion_view(Context& p, std::span<const std::uint8_t> records) { return open_view(p, &records); }

std::string stale_notice(const CompanionView& view) {
  if (view.stale.empty()) return {};
  return "Long names of " + listed(view.stale) + " are stale: `catalog --known update` brings them back";
}

// --- check and repair ------------------------------------------------------------------------

namespace {

// What check_companion finds once the file is open.
void judge_open_companion(Context& p, platform::SqlDatabase& db, CompanionCheck& c) {
  const Schema schema = schema_of(db);
  // A file whose making was cut short (a full disk, a power cut) holds nothing yet: the next
  // writer makes its tables.
  if (schema == Schema::empty) return;
  if (schema == Schema::older) {
    for (const auto& [disk, print] : seed_fingerprints(p)) c.stale.push_back(disk);
    return;
  }
  if (schema != Schema::companion) {
    c.damaged = true;
    c.damage = db.damaged() ? db.error() : "no companion of a catalog";
    return;
  }
  platform::SqlStatement integrity = db.prepare("PRAGMA integrity_check");
  if (!integrity.valid() || integrity.step() != platform::SqlStep::row) {
    c.damaged = true;
    c.damage = integrity.valid() ? integrity.error() : db.error();
    return;
  }
  if (const std::string first = integrity.column_text(0); first != "ok") {
    c.damaged = true;
    c.damage = first;
    return;
  }
  platform::SqlStatement keys = db.prepare("PRAGMA foreign_key_check");
  if (keys.valid() && keys.step() == platform::SqlStep::row) {
    c.damaged = true;
    c.damage = "rows of entries that belong to no diskette";
    return;
  }
  const std::map<std::string, Fingerprint> seed = seed_fingerprints(p);
  platform::SqlStatement disks = db.prepare("SELECT disk_id, fingerprint FROM disk ORDER BY disk_id");
  platform::SqlStep step = disks.valid() ? disks.step() : platform::SqlStep::error;
  for (; step == platform::SqlStep::row; step = disks.step()) {
    const std::string disk = disks.column_text(0);
    const auto in_seed = seed.find(disk);
    if (in_seed == seed.end()) {
      c.orphans.push_back(disk);
    } else {
      const std::vector<std::uint8_t> print = disks.column_blob(1);
      if (print.size() != in_seed->second.size() || !std::equal(print.begin(), print.end(), in_seed->second.begin()))
        c.stale.push_back(disk);
    }
  }
  if (step == platform::SqlStep::error) {
    c.damaged = true;
    c.damage = disks.valid() ? disks.error() : db.error();
  }
}

// The first of NAME.T00 to NAME.T99 that names nothing; empty when every one is taken.
std::string free_aside_name(Context& p) {
  for (int n = 0; n < 100; ++n) {
    char extension[8];
    std::snprintf(extension, sizeof extension, "T%02d", n);
    std::string folder = p.shell.start_directory;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    const std::string name = folder + p.settings.selected_catalog + "." + extension;
    if (!companion_exists(p, name)) return name;
  }
  return {};
}

// Renames an own file of the companion aside; the line that says so, or why not.
bool set_aside(Context& p, const std::string& path, std::vector<std::string>& lines) {
  const std::string aside = free_aside_name(p);
  const std::string shown = path.substr(path.rfind('\\') + 1);
  if (aside.empty()) {
    lines.push_back(shown + ": cannot be set aside: every name from " + p.settings.selected_catalog + ".T00 to " +
                    p.settings.selected_catalog + ".T99 is taken (remove old ones)");
    return false;
  }
  const platform::DosError e = p.machine.dos().rename_file(path, aside, platform::FileUse::own);
  if (e != platform::dos_ok) {
    lines.push_back(shown + ": cannot be set aside (DOS error " + std::to_string(e) + ")");
    return false;
  }
  p.machine.dos().commit_directory(path.substr(0, path.rfind('\\') + 1));
  lines.push_back(shown + ": set aside as " + aside.substr(aside.rfind('\\') + 1));
  return true;
}

}  // namespace

std::vector<std::string> CompanionCheck::lines(const Settings& settings) const {
  const std::string file = companion_name(settings);
  std::vector<std::string> out;
  if (!refusal.empty()) out.push_back(refusal);
  if (journal)
    out.push_back(file + ": a change was left unfinished (" + companion_journal_name(settings) +
                  "); the next catalog run or repair rolls it back");
  if (damaged) out.push_back(file + ": damaged (" + damage + "): repair sets it aside and makes a new one");
  if (!stale.empty())
    out.push_back(file + ": the long names of " + listed(stale) +
                  " are stale (their catalog entries changed since; never read): repair drops them, "
                  "`catalog --known update` brings them back");
  if (!orphans.empty())
    out.push_back(file + ": rows of " + std::to_string(orphans.size()) +
                  (orphans.size() == 1 ? " diskette" : " diskettes") +
                  " the catalog does not hold (never read): repair drops them");
  return out;
}

CompanionCheck check_companion(Context& p) {
  CompanionCheck c;
  const std::string path = companion_path(p);
  if (!companion_exists(p, path)) {
    // A symlink in its place is no entry the folder lists, yet it is there: said, never followed.
    platform::Dos& dos = p.machine.dos();
    platform::FileHandle handle = 0;
    if (dos.open_file_read_only(path, handle, platform::FileUse::own) == platform::dos_ok) dos.close_file(handle);
    if (!dos.own_file_refusal().empty()) c.refusal = refusal_line(p, dos.own_file_refusal());
    return c;
  }
  c.present = true;
  // A transaction left half done is not read as it is: a writer rolls it back first.
  if (companion_exists(p, journal_path(p))) {
    c.journal = true;
    return c;
  }
  platform::SqlDatabase db;
  if (!db.open(p.machine.dos(), path, companion_journal_extension, platform::SqlOpen::read_only)) {
    if (!db.refusal().empty()) {
      c.refusal = refusal_line(p, db.refusal());
    } else {
      c.damaged = true;
      c.damage = db.error();
    }
    return c;
  }
  judge_open_companion(p, db, c);
  return c;
}

CompanionRepair repair_companion(Context& p) {
  CompanionRepair r;
  const std::string path = companion_path(p);
  if (!companion_exists(p, path)) return r;
  // The whole repair under the exclusive lock: no reader sees the store while it changes.
  struct Exclusive {
    store::Store& store;
    bool taken;
    ~Exclusive() {
      if (taken) store::drop_exclusive(store);
    }
  };
  const bool held = p.store.lock.exclusive;
  const bool taken = held || store::take_exclusive(p.store);
  const Exclusive exclusive{p.store, taken && !held};
  if (!taken) {
    r.lines.push_back(companion_name(p.settings) + ": readers of the catalog did not finish in time; left as it is");
    r.ok = false;
    return r;
  }
  const bool had_journal = companion_exists(p, journal_path(p));
  CompanionCheck c;
  {
    // The writer's opening rolls back what a stopped writer left.
    platform::SqlDatabase db;
    if (!db.open(p.machine.dos(), path, companion_journal_extension, platform::SqlOpen::read_write)) {
      if (!db.refusal().empty()) {
        r.lines.push_back(refusal_line(p, db.refusal()) + "; the companion is left as it is");
        r.ok = false;
        return r;
      }
      c.damaged = true;
      c.damage = db.error();
    } else {
      judge_open_companion(p, db, c);
      if (had_journal && !c.damaged && !companion_exists(p, journal_path(p)))
        r.lines.push_back(companion_journal_name(p.settings) + ": a change left unfinished was rolled back");
    }
  }
  // A store that cannot be used as it is: set aside as NAME.Tnn (its journal too) and made
  // anew, empty, every diskette named to catalogue again.
  const auto set_aside_and_make_anew = [&](const std::string& why) -> CompanionRepair& {
    r.lines.push_back(companion_name(p.settings) + ": " + why);
    if (!set_aside(p, path, r.lines)) {
      r.ok = false;
      return r;
    }
    if (companion_exists(p, journal_path(p))) set_aside(p, journal_path(p), r.lines);
    CompanionWriter writer;
    if (!writer.open(p)) {
      r.lines.push_back(writer.problem());
      r.ok = false;
    } else {
      r.lines.push_back(companion_name(p.settings) + ": made anew, empty");
    }
    const std::map<std::string, Fingerprint> seed = seed_fingerprints(p);
    std::vector<std::string> all;
    for (const auto& [disk, print] : seed) all.push_back(disk);
    if (!all.empty())
      r.lines.push_back("catalogue again to bring their long names back (`catalog --known update`): " + listed(all));
    return r;
  };
  if (c.damaged) return set_aside_and_make_anew("damaged (" + c.damage + ")");
  if (c.stale.empty() && c.orphans.empty()) return r;
  CompanionWriter writer;
  if (!writer.open(p)) {
    // Its rows cannot be dropped in place (a first version's store that cannot be made anew
    // where it is, say): the store goes aside like a damaged one.
    return set_aside_and_make_anew("cannot be changed in place (" + writer.problem() + ")");
  }
  if (!writer.db().exec("BEGIN IMMEDIATE")) {
    r.lines.push_back(companion_name(p.settings) +
                      ": cannot be changed: " + (writer.problem().empty() ? writer.db().error() : writer.problem()));
    r.ok = false;
    return r;
  }
  std::vector<std::string> dropped = c.stale;
  dropped.insert(dropped.end(), c.orphans.begin(), c.orphans.end());
  for (const std::string& disk : dropped) {
    if (!writer.drop_disk(disk)) {
      writer.db().exec("ROLLBACK");
      r.lines.push_back(companion_name(p.settings) + ": cannot be changed: " + writer.problem());
      r.ok = false;
      return r;
    }
  }
  if (!writer.db().exec("COMMIT")) {
    r.lines.push_back(companion_name(p.settings) + ": cannot be changed: " + writer.db().error());
    writer.db().exec("ROLLBACK");
    r.ok = false;
    return r;
  }
  writer.close();
  // A file SQLite passed as sound may still break once written (a header that lies about its
  // own layout): judged again, and set aside when it now fails.
  CompanionCheck after;
  {
    platform::SqlDatabase db;
    if (!db.open(p.machine.dos(), path, companion_journal_extension, platform::SqlOpen::read_write)) {
      after.damaged = true;
      after.damage = db.error();
    } else {
      judge_open_companion(p, db, after);
    }
  }
  if (after.damaged) return set_aside_and_make_anew("damaged once its rows were dropped (" + after.damage + ")");
  if (!c.stale.empty())
    r.lines.push_back(companion_name(p.settings) + ": stale long names dropped; catalogue again to bring them back " +
                      "(`catalog --known update`): " + listed(c.stale));
  if (!c.orphans.empty())
    r.lines.push_back(companion_name(p.settings) +
                      ": rows of diskettes the catalog does not hold dropped: " + listed(c.orphans));
  return r;
}

}  // namespace tallivo::catalog
