#include "catalog/companion.h"

#include <algorithm>
#include <array>

#include "catalog/catalog.h"
#include "catalog/index_walk.h"
#include "platform/dos.h"
#include "program.h"
#include "store/record_file.h"

namespace tallivo::catalog {

namespace {

// The schema as the contract between the writers and the readers fixes it (user_version 1).
constexpr std::string_view k_schema = R"sql(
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

void put_le(std::uint8_t* at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_padded(std::uint8_t* at, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) at[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

bool companion_exists(Program& p, const std::string& path) {
  platform::FindData dta;
  const std::uint8_t every =
      platform::attr_read_only | platform::attr_hidden | platform::attr_system | platform::attr_archive;
  return p.machine.dos().find_first(path, every, dta) == platform::dos_ok;
}

std::string journal_path(const Program& p) {
  const std::string path = companion_path(p);
  return path.substr(0, path.size() - companion_extension.size()) + std::string(companion_journal_extension);
}

// The user_version and tables of an opened file: a companion, an empty file to make one of,
// or something else.
enum class Schema { companion, empty, foreign };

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

// The schema a companion has: made once in memory from k_schema.
std::string expected_schema_text() {
  platform::SqlDatabase model;
  if (!model.open_host(":memory:", platform::SqlOpen::read_write) || !model.exec(k_schema)) return {};
  return schema_text(model);
}

Schema schema_of(platform::SqlDatabase& db) {
  platform::SqlStatement version = db.prepare("PRAGMA user_version");
  if (!version.valid() || version.step() != platform::SqlStep::row) return Schema::foreign;
  const std::int64_t v = version.column_int64(0);
  platform::SqlStatement tables = db.prepare("SELECT count(*) FROM sqlite_schema");
  if (!tables.valid() || tables.step() != platform::SqlStep::row) return Schema::foreign;
  if (v == 0 && tables.column_int64(0) == 0) return Schema::empty;
  if (v != companion_schema_version) return Schema::foreign;
  // Exactly this program's tables, indexes and triggers: a file made elsewhere with triggers or
  // views of its own is never written or read through.
  if (!db.prepare(k_columns_check).valid()) return Schema::foreign;
  return schema_text(db) == expected_schema_text() ? Schema::companion : Schema::foreign;
}

std::string damaged_line(const Program& p, const std::string& why) {
  return companion_name(p.settings) + " is damaged (" + why + "): `repair` sets it aside";
}

}  // namespace

std::string companion_name(const Settings& settings) {
  return settings.selected_catalog + "." + std::string(companion_extension);
}

std::string companion_journal_name(const Settings& settings) {
  return settings.selected_catalog + "." + std::string(companion_journal_extension);
}

std::string companion_path(const Program& p) {
  std::string folder = p.shell.start_directory;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + companion_name(p.settings);
}

void FingerprintBuilder::add(std::int16_t record, const CatalogEntry& entry) {
  std::array<std::uint8_t, fingerprint_part_bytes> part{};
  put_le(&part[0], static_cast<std::uint16_t>(record), 2);
  put_padded(&part[2], entry.file_name, file_name_capacity);
  put_padded(&part[2 + file_name_capacity], entry.directory, directory_capacity);
  put_le(&part[2 + file_name_capacity + directory_capacity], static_cast<std::uint32_t>(entry.size), 4);
  hasher_.update(std::span<const std::uint8_t>(part));
}

std::string companion_disk_id(std::string_view seed_disk_id) {
  std::size_t n = seed_disk_id.size();
  while (n > 0 && seed_disk_id[n - 1] == ' ') --n;
  return std::string(seed_disk_id.substr(0, n));
}

std::map<std::string, Fingerprint> seed_fingerprints(Program& p) {
  std::map<std::string, FingerprintBuilder> builders;
  IndexWalk volumes = IndexWalk::volumes(p);
  for (bool more = volumes.begin(); more; more = volumes.further())
    builders.try_emplace(companion_disk_id(volumes.key()));
  std::vector<std::uint8_t> bytes;
  store::read_every_record(p.store, p.catalog.data_file, bytes);
  const std::size_t length = p.catalog.data_file.record_length;
  const std::size_t count = length == 0 ? 0 : bytes.size() / length;
  for (std::size_t r = 1; r < count; ++r) {
    const std::span<const std::uint8_t> record(bytes.data() + r * length, length);
    if (length < entry_bytes || !is_live_record(record)) continue;
    const CatalogEntry entry = decode_entry(record);
    const auto found = builders.find(companion_disk_id(entry.disk_id));
    if (found != builders.end()) found->second.add(static_cast<std::int16_t>(r), entry);
  }
  std::map<std::string, Fingerprint> out;
  for (const auto& [disk, builder] : builders) out.emplace(disk, builder.finish());
  return out;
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

bool CompanionWriter::open(Program& p) {
  problem_.clear();
  const std::string path = companion_path(p);
  if (!db_.open(p.machine.dos(), path, companion_journal_extension, platform::SqlOpen::read_write)) {
    problem_ = !db_.refusal().empty() ? db_.refusal() + "; long names are not recorded"
               : db_.damaged()        ? damaged_line(p, db_.error())
                                      : companion_name(p.settings) + " cannot be opened: " + db_.error();
    return false;
  }
  const Schema schema = schema_of(db_);
  if (schema == Schema::empty) {
    if (db_.exec("BEGIN IMMEDIATE") && db_.exec(k_schema) && db_.exec("COMMIT")) return true;
    problem_ = companion_name(p.settings) + " cannot be made: " + db_.error();
    db_.exec("ROLLBACK");
  } else if (schema == Schema::companion) {
    return true;
  } else {
    problem_ = damaged_line(p, db_.damaged() ? db_.error() : "no companion of a catalog");
  }
  db_.close();
  return false;
}

bool CompanionWriter::write_disk(const CompanionDisk& disk) {
  if (!db_.exec("BEGIN IMMEDIATE")) return false;
  const auto fail = [this] {
    problem_ = db_.error();
    db_.exec("ROLLBACK");
    return false;
  };
  platform::SqlStatement drop = db_.prepare("DELETE FROM disk WHERE disk_id = ?1");
  if (!drop.valid()) return fail();
  drop.bind_text(1, disk.disk_id);
  if (drop.step() != platform::SqlStep::done) return fail();
  platform::SqlStatement head = db_.prepare(k_insert_disk);
  if (!head.valid()) return fail();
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
  platform::SqlStatement row = db_.prepare(k_insert_entry);
  if (!row.valid()) return fail();
  std::vector<std::int64_t> ids(disk.entries.size(), 0);
  for (std::size_t i = 0; i < disk.entries.size(); ++i) {
    const CompanionEntry& e = disk.entries[i];
    row.reset();
    row.bind_text(1, disk.disk_id);
    // A parent is always listed before what it holds.
    if (e.parent >= 0 && static_cast<std::size_t>(e.parent) < i)
      row.bind_int64(2, ids[static_cast<std::size_t>(e.parent)]);
    row.bind_text(3, e.long_name);
    row.bind_text(4, e.path);
    row.bind_text(5, e.short_name);
    row.bind_text(6, e.dos_directory);
    row.bind_int64(7, e.is_directory ? 1 : 0);
    row.bind_int64(8, e.size);
    if (e.modified) row.bind_int64(9, *e.modified);
    row.bind_int64(10, e.attributes);
    if (e.record) row.bind_int64(11, *e.record);
    if (e.hash) row.bind_blob(12, *e.hash);
    if (row.step() != platform::SqlStep::done) return fail();
    ids[i] = db_.last_insert_rowid();
  }
  if (!db_.exec("COMMIT")) return fail();
  return true;
}

bool CompanionWriter::drop_disk(std::string_view disk_id) {
  platform::SqlStatement drop = db_.prepare("DELETE FROM disk WHERE disk_id = ?1");
  if (!drop.valid()) {
    problem_ = db_.error();
    return false;
  }
  drop.bind_text(1, disk_id);
  if (drop.step() != platform::SqlStep::done) {
    problem_ = drop.error();
    return false;
  }
  return true;
}

bool drop_companion_disk(Program& p, std::string_view disk_id, std::string& problem) {
  problem.clear();
  if (!companion_exists(p, companion_path(p))) return true;
  CompanionWriter writer;
  if (!writer.open(p) || !writer.drop_disk(companion_disk_id(disk_id))) {
    problem = writer.problem();
    return false;
  }
  return true;
}

// --- Reading -------------------------------------------------------------------------------

bool CompanionView::fresh(std::string_view disk_id) const {
  const auto found = fresh_disks.find(std::string(disk_id));
  return present && found != fresh_disks.end() && found->second;
}

CompanionView open_companion_view(Program& p) {
  CompanionView view;
  const std::string path = companion_path(p);
  if (!companion_exists(p, path)) return view;
  view.present = true;
  const std::map<std::string, Fingerprint> seed = seed_fingerprints(p);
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
  if (!db.open(p.machine.dos(), path, companion_journal_extension, platform::SqlOpen::read_only) ||
      schema_of(db) != Schema::companion) {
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

std::string stale_notice(const CompanionView& view) {
  if (view.stale.empty()) return {};
  std::string list;
  for (const std::string& disk : view.stale) list += (list.empty() ? "" : ", ") + disk;
  return "Long names of " + list + " are stale: `catalog --known update` brings them back";
}

}  // namespace tallivo::catalog
