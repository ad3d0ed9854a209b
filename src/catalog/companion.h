// The companion store beside a catalog: a SQLite database NAME.TDB (NAME the whole catalog name)
// that records what each catalogued medium really holds (long names, the whole tree, exact sizes,
// times, labels) next to the seed's three files, which stay the truth and keep every byte.
// Owns the schema, the writing of a diskette's rows, the fingerprint that ties those rows to the
// seed's entries, the fresh/stale answer for readers, and the checks of check and repair. Relies
// on the catalog being open (and its lock held) whenever the companion is opened: the seed's lock
// covers the companion, there is no second locking scheme.
//
// Never a wrong answer: a diskette's rows carry the fingerprint of its seed entries as they were
// when the rows were written; a reader uses them only while the seed's entries still give that
// fingerprint. The seed's commit always comes first, the companion's transaction after it, so a
// crash between the two leaves rows that no longer match: stale, never wrong.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_entry.h"
#include "platform/host/content_hash.h"
#include "platform/host/sqlite_db.h"

namespace tallivo {
struct Settings;
}  // namespace tallivo

namespace tallivo::store {
struct Store;
}

namespace tallivo::catalog {

struct Context;

// The companion's file and its rollback journal in the catalog folder: "CATALOG.TDB" and
// "CATALOG.TDJ" for the catalog CATALOG. A damaged companion set aside is renamed to NAME.T00,
// NAME.T01, ... (the first name free).
inline constexpr std::string_view companion_extension = "TDB";
inline constexpr std::string_view companion_journal_extension = "TDJ";
std::string companion_name(const Settings& settings);
std::string companion_journal_name(const Settings& settings);
// The whole DOS path of the companion in the start directory ("C:\CATS\CATALOG.TDB").
std::string companion_path(const Context& p);

inline constexpr int companion_schema_version = 2;

// --- Fingerprint ---------------------------------------------------------------------------
// One diskette's seed entries in record order, each contributing (little-endian):
//   OFFSET  WIDTH  FIELD      MEANING
//   0       2      record     the entry's record number
//   2       12     file_name  as stored, blank-filled to 12
//   14      29     directory  as stored, blank-filled to 29
//   43      4      size       the size as filed
// XXH3-128 over the concatenation, in its canonical 16 bytes. Comments are not included: they
// change without the companion.
using Fingerprint = platform::CanonicalHash;
inline constexpr std::size_t fingerprint_part_bytes = 47;

class FingerprintBuilder {
 public:
  void add(std::int16_t record, const CatalogEntry& entry);
  // The same from the entry's record as stored, with nothing decoded.
  void add(std::int16_t record, std::span<const std::uint8_t> stored);
  Fingerprint finish() const { return platform::canonical(hasher_.digest()); }

 private:
  platform::ContentHasher hasher_;
};

// The disk_id as the companion keys it: the seed's identifier with trailing blanks removed.
std::string companion_disk_id(std::string_view seed_disk_id);
// A stored text field without its trailing blanks, where it is.
std::string_view without_trailing_blanks(std::string_view text);

// With the catalog open: the fingerprint of every diskette the volume index holds (keyed by
// companion_disk_id), in one pass over the data file.
std::map<std::string, Fingerprint> seed_fingerprints(Context& p);
// The same over the data file's records already read whole (store::read_every_record).
std::map<std::string, Fingerprint> seed_fingerprints(Context& p, std::span<const std::uint8_t> records);

// With the catalog open: the fingerprint of one diskette's seed entries; none when the volume
// index does not hold it.
std::optional<Fingerprint> seed_fingerprint(Context& p, std::string_view disk_id);

// --- Rows ----------------------------------------------------------------------------------
// One file or directory of a medium as a row of the entry table. parent is the index in the
// diskette's entry list of the directory holding it (-1: the root), which comes before it.
struct CompanionEntry {
  std::int64_t parent = -1;
  std::string long_name;      // UTF-8; the 8.3 name where the medium has no other
  std::string path;           // long names from the root joined by '/'
  std::string short_name;     // the 8.3 name as the seed spells it ("STRAND~1.JPG", "DOS.<D>")
  std::string dos_directory;  // "A:\PHOTOS\2019": the directory holding it, as the seed files it
  bool is_directory = false;
  std::int64_t size = 0;
  std::optional<std::int64_t> modified;  // seconds since 1970; none when not recorded
  std::uint8_t attributes = 0;
  std::optional<std::int16_t> record;  // the seed record it is filed as
  std::optional<platform::CanonicalHash> hash;
};

struct CompanionDisk {
  std::string disk_id;  // companion_disk_id of the seed's
  std::string label;
  std::string source;
  std::string filesystem;
  std::optional<std::int64_t> capacity;
  std::optional<std::int64_t> free;
  std::string catalogued;  // "2027-01-03T01:00:00Z"
  bool complete = false;
  Fingerprint fingerprint{};
  std::vector<CompanionEntry> entries;
};

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970 (UTC).
std::string iso_utc(std::int64_t seconds);

// --- Writing -------------------------------------------------------------------------------
class WriterStatements;  // the statements a writer keeps prepared (companion.cpp)

// The companion opened for writing by whoever holds the catalog's writer lock: created with the
// schema when missing. open's failures leave it closed and say why in one plain line (a symlink
// refused, a damaged database to repair); the seed's work goes on without it.
class CompanionWriter {
 public:
  CompanionWriter();
  ~CompanionWriter();
  CompanionWriter(const CompanionWriter&) = delete;
  CompanionWriter& operator=(const CompanionWriter&) = delete;

  // Takes the catalog's lock exclusive, as a commit of the seed's files does (readers are shut
  // out while the store's file changes under them), then opens the store; both are let go by
  // close. False when the readers at work did not finish in time.
  bool open(Context& p);
  // For a writer kept open across diskettes: the catalog's lock exclusive again (as open takes
  // it), or the store opened when it is not open. False, with problem, as open says.
  bool resume(Context& p);
  // The lock back from exclusive, the store kept open with its prepared statements: readers may
  // read the catalog and the store until the next resume. No transaction may be open.
  void pause();
  bool is_open() const { return db_.is_open(); }
  const std::string& problem() const { return problem_; }
  // One transaction: the diskette's old rows deleted, its disk row and entry rows inserted. Its
  // statements are prepared once for as long as the store is open, and the schema's triggers
  // stay off on this connection from then on (the writing keeps the text index in step itself).
  bool write_disk(const CompanionDisk& disk);
  // The diskette's rows deleted (none there is no failure), in the caller's transaction or in
  // one of its own.
  bool drop_disk(std::string_view disk_id);
  platform::SqlDatabase& db() { return db_; }
  void close();

 private:
  platform::SqlDatabase db_;
  std::unique_ptr<WriterStatements> statements_;  // let go before the store closes
  bool bulk_ = false;                             // the schema's triggers are off on db_
  std::string problem_;
  store::Store* exclusive_ = nullptr;  // the store whose lock this writer turned exclusive
};

// Drops the diskette's rows when the companion exists (a removal), saying nothing when it does
// not; false with problem set when it could not.
bool drop_companion_disk(Context& p, std::string_view disk_id, std::string& problem);

// With the catalog open: whether the companion records the diskette's last pass as stopped
// before the end of the medium, its rows still matching the seed (`catalog --known skip` then
// catalogues it again rather than skip it).
bool recorded_incomplete(Context& p, std::string_view disk_id);

// After the catalog's files were made anew (option 1, `catalog --create`): every row of the
// companion dropped, as they describe entries that are gone. Nothing when there is none; a
// failure leaves rows that no fingerprint matches (never read).
void empty_companion(Context& p);

// --- Reading -------------------------------------------------------------------------------
// Opened read-only beside an open catalog (its lock held). present: NAME.TDB exists and opened
// as a companion. Only rows of fresh diskettes may be shown.
struct CompanionView {
  bool present = false;
  bool damaged = false;                 // NAME.TDB is there but no sound companion
  std::string problem;                  // why it could not be used, in one plain line
  std::vector<std::string> stale;       // diskettes whose rows do not match the seed
  std::vector<std::string> unrecorded;  // diskettes the seed holds that have no rows
  std::vector<std::string> orphans;     // rows of diskettes the seed does not hold
  std::vector<std::string> incomplete;  // fresh diskettes whose pass did not go over the whole medium

  bool fresh(std::string_view disk_id) const;
  platform::SqlDatabase& db() { return *db_; }

  std::map<std::string, bool> fresh_disks;  // every diskette with rows: fresh or not
  std::unique_ptr<platform::SqlDatabase> db_ = std::make_unique<platform::SqlDatabase>();
};

// Opens the companion beside the open catalog and compares its fingerprints with the seed's.
// A journal a writer left (it was stopped mid-transaction) makes every diskette read as stale
// until the next writer rolls it back; db() is then not open (is_open() false), as there is
// nothing to read.
CompanionView open_companion_view(Context& p);
// The same with the data file's records already read whole by the caller (not read again).
CompanionView open_companion_view(Context& p, std::span<const std::uint8_t> records);

// The line a reader shows for stale diskettes, or "" when there are none: which diskettes'
// long names are stale and that `catalog --known update` brings them back.
std::string stale_notice(const CompanionView& view);

// --- check and repair ------------------------------------------------------------------------
// What check finds of the companion beside a sound, open catalog (its lock held). Nothing is
// wrong with a catalog that has no companion (made before there was one): it is told nothing.
struct CompanionCheck {
  bool present = false;
  bool damaged = false;              // no SQLite database, one SQLite finds damaged, or no companion's
  std::string damage;                // why, in SQLite's words
  std::string refusal;               // the file is refused for what it is (a symlink)
  bool journal = false;              // a transaction a stopped writer left, rolled back by the next writer
  std::vector<std::string> stale;    // diskettes whose rows no longer match their entries
  std::vector<std::string> orphans;  // rows of diskettes the catalog does not hold
  // Stale and orphan rows are never read, so they leave the catalog's answers sound: told, and
  // dropped by repair, but no fault of the catalog.
  bool ok() const { return refusal.empty() && !damaged; }
  bool clean() const { return ok() && !journal && stale.empty() && orphans.empty(); }
  // One line per finding, naming the file, without control bytes.
  std::vector<std::string> lines(const Settings& settings) const;
};
CompanionCheck check_companion(Context& p);

// What repair did to the companion: the lines to say, and whether all went as it should.
struct CompanionRepair {
  std::vector<std::string> lines;
  bool ok = true;
};
// With the writer's lock held and the catalog open and sound: a journal a stopped writer left
// rolled back; a damaged companion set aside as NAME.Tnn (its journal too) and a new empty one
// made; the rows of stale and orphan diskettes
// dropped in one transaction; each diskette to catalogue again named. Nothing when the
// companion is sound or absent.
CompanionRepair repair_companion(Context& p);

}  // namespace tallivo::catalog
