// A Catalog: the three files of one named catalog, opened and closed together in the current
// directory (the start directory): the data file (one CatalogEntry per record), the volume index
// (disk_id -> an entry of that diskette, no duplicates) and the name index (file_name -> entry,
// duplicates by record number). The names come from the settings; the files are open only
// within one action. Relies on the record store; failures end the program through its report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_entry.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "settings.h"
#include "store/file_lock.h"
#include "store/key_index.h"
#include "store/record_file.h"
#include "store/store.h"

namespace tallivo::catalog {

struct Catalog {
  store::RecordFile data_file;
  store::KeyIndex volume_index;
  store::KeyIndex name_index;
  bool catalog_missing = false;  // set by open_catalog; the callers clear it after reading it
};

// What the catalog layer's operations receive: the run's common values, the record store and the
// catalog's three files, nothing of the console or the layers above.
struct Context : virtual Common {
  explicit Context(platform::Machine& m) : Common(m) {}
  store::Store store{machine};  // io_status, ok, scratch record, page buffers
  Catalog catalog;              // the three files, catalog_missing
};

// Record lengths: the data file is created with 97-byte records and opened with 99, so that a new
// catalog's sentinel entry lies where the first filed entry goes (stored catalogs rely on it).
inline constexpr std::uint16_t created_record_length = entry_bytes;
inline constexpr std::uint16_t opened_record_length = slot_bytes;

// Each open-close span of a catalog is all or nothing: its changes are held by the record store
// and written at the close behind a rollback journal beside the files (CATALOG.JNL for
// CATALOG.DAT), which the close then deletes. Whoever opens a catalog and finds a journal first
// rolls the three files back to their state before the operation that left it.

// The journal's name for the selected catalog.
std::string journal_name(const Settings& settings);

// Rolls back an unfinished operation's journal, then opens the data file and both indexes;
// catalog_missing (and nothing opened) when the data file does not exist. A missing index file
// goes unnoticed until its first page transfer, at the latest close_catalog, which ends the
// program with the fatal report (status 4).
void open_catalog(Context& program);
// open_catalog for a user that needs an existing catalog: false, with catalog_missing cleared,
// when the data file does not exist (nothing is open then).
bool open_existing_catalog(Context& program);
// Closes the data file, the volume index and the name index, in that order, and commits what
// the operation changed. False when the disk was full: the files are as they were before the
// open, and closed (io_status 240).
bool close_catalog(Context& program);
// Makes what the operation changed so far permanent, keeping the catalog open (a comment kept
// while the editor goes on). False when the disk was full: that part is rolled back and the
// catalog opened again as it was before it.
bool commit_catalog(Context& program);
// Closes the three files of a catalog that was only read, writing nothing: reading never
// changes a byte of a catalog.
void release_catalog(Context& program);
// Closes whichever of the three files are open, in close_catalog's order, and commits: for an
// ending that must leave the files as complete as a close would (a signal), never starting a
// fatal report.
void close_open_catalog(Context& program);
// entry_count := the data file's used records (a missing catalog leaves it); closed after;
// catalog_missing false.
void count_entries(Context& program);
// What a look at a data file finds. A catalog's data file is 194 bytes when new (a 97-byte
// header and the sentinel entry) and grows by 99-byte slots from its first entry on. It reads as
// a catalog when it holds at least those 194 bytes, its header's user word is 0 and its free
// chain starts within its slots (none exactly when the free count is 0), it is no longer than a
// full data file (store::largest_file_bytes), and record 1 of the
// 99-byte grid holds a live entry whose text lengths fit their fields or a free-chain link
// (in a new catalog: the sentinel entry's file name at its place).
enum class DataFileState { missing, not_a_catalog, catalog };
struct DataFileLook {
  DataFileState state = DataFileState::missing;
  std::int32_t used_entries = 0;  // the used record count an open would give, for a catalog
};
// Looks at the data file name in the current directory without opening it for the record
// operations and without changing a byte of it (a data file DOS will not open is no catalog),
// once the journal of an operation that did not finish, if there is one, has been rolled back
// (under a lock taken for the moment when none is held; a catalog in use is looked at as it is).
DataFileLook look_at_data_file(Context& program, std::string_view name);
// Settles a journal the selected catalog's last operation left: rolled back, or set aside (noted
// in the store's set_aside_journals) when it cannot be applied. The caller holds the writer's
// lock.
void recover_catalog(Context& program);
// The selected catalog's lock between programs (store/file_lock.h): a reader's (writer false)
// or a writer's, waiting as program.store.lock.wait_ms says; a journal a killed writer left is
// rolled back under it. Anything but ok holds nothing. unlock_catalog lets go of it.
store::LockOutcome lock_catalog(Context& program, bool writer);
// For a catalog about to be made (store::lock_for_making): the writer's lock when its data file
// is there; else the folder held, and ok with no lock on files (program.store.lock.handle 0):
// make the catalog, then take lock_catalog(writer), which lets go of the folder.
store::LockOutcome lock_new_catalog(Context& program);
void unlock_catalog(Context& program);
// Whether the data file name reads as a catalog's (above) and what it holds. Pure, for tests
// and fuzzing: start holds the file's first bytes (at most two slots), bytes its size.
DataFileLook judge_data_file(std::span<const std::uint8_t> start, std::int64_t bytes);

// With the catalog open: both index files made anew from the live entries in record order (the
// volume key of each diskette refers to its first live entry); no sentinel keys.
void rebuild_indexes(Context& program);
// The same from the data file's records as they stand (records 1 on as read_every_record gives
// them, changed since only as the store would now give them): the data file is not read again.
void rebuild_indexes(Context& program, std::span<const std::uint8_t> records);
// Both index files created anew and filled as rebuild_indexes fills them; the indexes must be
// closed (or never opened) before.
void create_and_fill_indexes(Context& program);
void create_and_fill_indexes(Context& program, std::span<const std::uint8_t> records);
// Creates the three files of an empty catalog: the sentinel entry (record 1 of 97 bytes) and the
// two sentinel keys referring to record 1; leaves them closed. A data file DOS refuses to create
// ends the program with the fatal report (status 241) before any index file is touched. False
// when the disk was full: the catalog's files are as they were before (none, or the old ones).
bool create_catalog(Context& program);

// Entry access for the catalog's users, between open_catalog and close_catalog.
CatalogEntry read_entry(Context& program, std::int16_t record);
void write_entry(Context& program, std::int16_t record, const CatalogEntry& entry);
std::int16_t add_entry(Context& program, const CatalogEntry& entry);
// Files an entry as the cataloguing pass files it: add_entry, then its key in the name index and
// in the volume index (which refuses it once the diskette has a key). Returns its record.
std::int16_t file_entry(Context& program, const CatalogEntry& entry);
// Whether the volume index holds disk_key (an identifier blank-filled to 12); record receives
// the entry its key refers to. The volume index's current position is left on the key.
bool find_disk(Context& program, std::string_view disk_key, std::int16_t& record);
// The identifiers of the catalogued diskettes, in the volume index's order, trailing blanks
// cut; none when there is no catalog. Opens and lets go of the catalog, writing nothing.
std::vector<std::string> disk_identifiers(Context& program);
// The title of that list where a prompt shows it.
inline constexpr const char* disk_identifiers_title = "Catalogued diskettes";

}  // namespace tallivo::catalog
