// The catalog's three files: open, close, count, create and rebuild.
#include "catalog/catalog.h"

#include <algorithm>
#include <array>

#include "catalog/catalog_names.h"
#include "platform/dos/dos.h"
#include "store/field_codec.h"
#include "store/journal.h"
#include "store/span.h"

namespace tallivo::catalog {

namespace {

constexpr int no_duplicates = 0;
constexpr int with_duplicates = 1;

void create_indexes(Context& program) {
  Catalog& c = program.catalog;
  store::create_index(program.store, c.volume_index, program.settings.volume_index_name(), key_length, no_duplicates);
  store::create_index(program.store, c.name_index, program.settings.name_index_name(), key_length, with_duplicates);
}

// The three files a rollback of the catalog's journal may put back, in the span's order, each
// bounded by what it can hold: 32768 records of its record length (the data file's shortest
// records are those it is created with).
std::vector<store::JournalTarget> journal_files(const std::string& data, const std::string& volumes,
                                                const std::string& names) {
  constexpr std::int64_t k_slots = store::max_records + 1;
  constexpr auto k_index_record = static_cast<std::uint16_t>(store::index_record_length(key_length));
  return {{data, k_slots * opened_record_length, created_record_length},
          {volumes, k_slots * k_index_record, k_index_record},
          {names, k_slots * k_index_record, k_index_record}};
}

std::vector<store::JournalTarget> journal_files(const Settings& settings) {
  return journal_files(settings.data_file_name(), settings.volume_index_name(), settings.name_index_name());
}

// The catalog's files for the data file name: the selected catalog's, or those its name forms.
std::vector<store::JournalTarget> journal_files_for(const Context& program, std::string_view name) {
  if (name == program.settings.data_file_name()) return journal_files(program.settings);
  Settings other;
  const std::string data_name(name);
  set_catalog_names(other, data_name.substr(0, data_name.find('.')));
  return journal_files(data_name, other.volume_index_name(), other.name_index_name());
}

// Rolls back what an unfinished operation left, and begins the span of this one.
void begin_operation(Context& program) {
  store::begin_span(program.store, journal_name(program.settings), journal_files(program.settings));
}

void add_keys(Context& program, std::int16_t record, std::string_view disk_id, std::string_view file_name) {
  std::string volume_key(disk_id), name_key(file_name);
  store::add_key(program.store, program.catalog.volume_index, record, volume_key);
  store::add_key(program.store, program.catalog.name_index, record, name_key);
}

// A data file's first bytes as look_at_data_file reads them: the header slot and record 1.
constexpr std::size_t k_new_catalog_bytes = 2 * entry_bytes;
constexpr std::size_t k_looked_at_bytes = 2 * slot_bytes;

bool text_fits(std::span<const std::uint8_t> entry, std::size_t at, std::size_t capacity) {
  return entry[at] <= capacity;
}

// Record 1 of the 99-byte grid: a live entry, or a free-chain link (-1 or a record within the
// file's slots).
bool first_record_reads_as_entry(std::span<const std::uint8_t> record, std::int32_t slots) {
  const std::int16_t status = entry_status(record);
  if (status != status_live) return status == -1 || (status >= 1 && status < slots);
  return text_fits(record, entry_file_name_at, file_name_capacity) &&
         text_fits(record, entry_disk_id_at, disk_id_capacity) &&
         text_fits(record, entry_comments_at, comments_capacity) &&
         text_fits(record, entry_directory_at, directory_capacity);
}

// A new catalog's sentinel entry follows its 97-byte header: its file name is the name index's
// sentinel key (its status bytes are the header slot's last two once the file has been closed).
bool holds_new_sentinel(std::span<const std::uint8_t> start) {
  const std::span<const std::uint8_t> name = start.subspan(entry_bytes + entry_file_name_at, file_name_capacity + 1);
  return name[0] == name_sentinel.size() && std::equal(name_sentinel.begin(), name_sentinel.end(), name.begin() + 1);
}

}  // namespace

void recover_catalog(Context& program) {
  store::recover_files(program.store, journal_name(program.settings), journal_files(program.settings));
}

store::LockOutcome lock_catalog(Context& program, bool writer) {
  const std::vector<store::JournalTarget> files = journal_files(program.settings);
  return writer ? store::lock_for_writing(program.store, files, journal_name(program.settings))
                : store::lock_for_reading(program.store, files, journal_name(program.settings));
}

store::LockOutcome lock_new_catalog(Context& program) {
  return store::lock_for_making(program.store, journal_files(program.settings), journal_name(program.settings));
}

void unlock_catalog(Context& program) { store::unlock(program.store); }

DataFileLook judge_data_file(std::span<const std::uint8_t> start, std::int64_t bytes) {
  DataFileLook look;
  look.state = DataFileState::not_a_catalog;
  if (bytes < static_cast<std::int64_t>(k_new_catalog_bytes) || start.size() < k_new_catalog_bytes) return look;
  if (bytes > store::largest_file_bytes(opened_record_length)) return look;  // longer than any data file
  const auto slots =
      static_cast<std::int32_t>(std::min<std::int64_t>(bytes / opened_record_length, store::max_records + 1));
  const std::int16_t free_head = store::get_int16(start, store::header_free_head_at);
  const std::int16_t free_count = store::get_int16(start, store::header_free_count_at);
  if (store::get_int16(start, store::header_user_word_at) != 0) return look;
  if (free_count < 0 || free_count >= slots) return look;
  if (free_count == 0 ? free_head != -1 : (free_head < 1 || free_head >= slots)) return look;
  if (slots < 2) {
    if (!holds_new_sentinel(start)) return look;
  } else if (start.size() < k_looked_at_bytes ||
             !first_record_reads_as_entry(start.subspan(slot_bytes, slot_bytes), slots)) {
    return look;
  }
  look.state = DataFileState::catalog;
  look.used_entries = slots - free_count - 1;
  return look;
}

DataFileLook look_at_data_file(Context& program, std::string_view name) {
  if (program.store.lock.handle == 0) {
    // The lock for the moment of the look rolls back what a killed writer left; a look waits
    // for nobody (a catalog in use is looked at as it is).
    store::LockState& lock = program.store.lock;
    const int wait = lock.wait_ms, commit_wait = lock.commit_wait_ms;
    lock.wait_ms = lock.commit_wait_ms = 0;
    store::lock_for_reading(program.store, journal_files_for(program, name), store::journal_name_for(name));
    lock.wait_ms = wait;
    lock.commit_wait_ms = commit_wait;
    store::unlock(program.store);
  }
  std::array<std::uint8_t, k_looked_at_bytes> start{};
  std::size_t read = 0;
  std::int64_t bytes = 0;
  const platform::DosError error = store::look_at_file(program.store, name, start, read, bytes);
  if (error == platform::dos_file_not_found || error == platform::dos_path_not_found) return {};
  if (error != platform::dos_ok) return {DataFileState::not_a_catalog, 0};
  return judge_data_file(std::span<const std::uint8_t>(start).first(read), bytes);
}
std::string journal_name(const Settings& settings) { return store::journal_name_for(settings.data_file_name()); }

// Making, opening and closing look for the journal and the three files in one folder, and a
// commit makes and deletes the journal there: with its names held, the folder is read once for
// all of them instead of once each (a folder of many other files costs the reading of all).
void open_catalog(Context& program) {
  const platform::DirectoryNamesHeld names(program.machine.dos());
  Catalog& c = program.catalog;
  begin_operation(program);
  if (!store::open_record_file(program.store, c.data_file, program.settings.data_file_name(), opened_record_length)) {
    store::end_span(program.store);
    c.catalog_missing = true;
    return;
  }
  store::open_index(program.store, c.volume_index, program.settings.volume_index_name(), key_length, no_duplicates);
  store::open_index(program.store, c.name_index, program.settings.name_index_name(), key_length, with_duplicates);
  c.catalog_missing = false;
}

bool open_existing_catalog(Context& program) {
  open_catalog(program);
  if (!program.catalog.catalog_missing) return true;
  program.catalog.catalog_missing = false;
  return false;
}

bool close_catalog(Context& program) {
  const platform::DirectoryNamesHeld names(program.machine.dos());
  Catalog& c = program.catalog;
  store::close_record_file(program.store, c.data_file);
  store::close_index(program.store, c.volume_index);
  store::close_index(program.store, c.name_index);
  return store::end_span(program.store);
}

bool commit_catalog(Context& program) {
  Catalog& c = program.catalog;
  store::flush_record_file(program.store, c.data_file);
  store::flush_index(program.store, c.volume_index);
  store::flush_index(program.store, c.name_index);
  if (store::commit_span(program.store)) return true;
  open_catalog(program);
  return false;
}

void close_open_catalog(Context& program) {
  Catalog& c = program.catalog;
  if (c.data_file.is_open) store::close_record_file(program.store, c.data_file);
  if (c.volume_index.file.is_open) store::close_index(program.store, c.volume_index);
  if (c.name_index.file.is_open) store::close_index(program.store, c.name_index);
  store::end_span(program.store);
}

void count_entries(Context& program) {
  // Counted under a reader's lock, taken for the count when none is held; a catalog in use (or
  // none) keeps the count it had.
  const bool held = program.store.lock.handle != 0;
  if (!held && lock_catalog(program, false) != store::LockOutcome::ok) {  // none, or in use
    program.catalog.catalog_missing = false;
    return;
  }
  if (open_existing_catalog(program)) {
    program.settings.entry_count = store::used_record_count(program.catalog.data_file);
    close_catalog(program);
  }
  if (!held) unlock_catalog(program);
}

void release_catalog(Context& program) {
  Catalog& c = program.catalog;
  store::release_record_file(program.store, c.data_file);
  store::release_index(program.store, c.volume_index);
  store::release_index(program.store, c.name_index);
  store::abandon_span(program.store);  // whatever it held is let go unwritten
}

void rebuild_indexes(Context& program) {
  // The data file read whole at once.
  std::vector<std::uint8_t> bytes;
  store::read_every_record(program.store, program.catalog.data_file, bytes);
  rebuild_indexes(program, bytes);
}

void rebuild_indexes(Context& program, std::span<const std::uint8_t> records) {
  Catalog& c = program.catalog;
  store::close_index(program.store, c.volume_index);
  store::close_index(program.store, c.name_index);
  create_and_fill_indexes(program, records);
}

void create_and_fill_indexes(Context& program) {
  // The data file read whole at once.
  std::vector<std::uint8_t> bytes;
  store::read_every_record(program.store, program.catalog.data_file, bytes);
  create_and_fill_indexes(program, bytes);
}

void create_and_fill_indexes(Context& program, std::span<const std::uint8_t> records) {
  Catalog& c = program.catalog;
  create_indexes(program);
  // Each live entry's keys added in record order.
  const auto count = static_cast<std::int32_t>(
      std::min<std::size_t>(static_cast<std::size_t>(store::record_count(c.data_file)), records.size() / slot_bytes));
  for (std::int32_t r = 1; r < count; ++r) {
    const std::span<const std::uint8_t> record = records.subspan(static_cast<std::size_t>(r) * slot_bytes, slot_bytes);
    if (entry_status(record) != status_live) continue;
    const CatalogEntry entry = decode_entry(record);
    add_keys(program, static_cast<std::int16_t>(r), entry.disk_id, entry.file_name);
  }
}

bool create_catalog(Context& program) {
  const platform::DirectoryNamesHeld names(program.machine.dos());
  Catalog& c = program.catalog;
  begin_operation(program);
  if (!store::create_record_file(program.store, c.data_file, program.settings.data_file_name(),
                                 created_record_length)) {
    // Refused by DOS: end before the index files are emptied, so the catalog stays as it was.
    store::fail_io(program.store, c.data_file, program.store.io_status, 0);
  }
  create_indexes(program);
  Slot sentinel;
  encode_entry(sentinel_entry(), sentinel);
  const std::int16_t record = store::add_record(program.store, c.data_file, sentinel);
  std::string name_key(name_sentinel), volume_key(volume_sentinel);
  store::add_key(program.store, c.name_index, record, name_key);
  store::add_key(program.store, c.volume_index, record, volume_key);
  return close_catalog(program);
}

CatalogEntry read_entry(Context& program, std::int16_t record) {
  Slot slot;
  store::read_record(program.store, program.catalog.data_file, record, slot);
  return decode_entry(slot);
}

void write_entry(Context& program, std::int16_t record, const CatalogEntry& entry) {
  Slot slot;
  encode_entry(entry, slot);
  store::write_record(program.store, program.catalog.data_file, record, slot);
}

std::int16_t add_entry(Context& program, const CatalogEntry& entry) {
  Slot slot;
  encode_entry(entry, slot);
  return store::add_record(program.store, program.catalog.data_file, slot);
}

std::int16_t file_entry(Context& program, const CatalogEntry& entry) {
  const std::int16_t record = add_entry(program, entry);
  std::string name_key = entry.file_name, volume_key = entry.disk_id;
  store::add_key(program.store, program.catalog.name_index, record, name_key);
  store::add_key(program.store, program.catalog.volume_index, record, volume_key);
  return record;
}

bool find_disk(Context& program, std::string_view disk_key, std::int16_t& record) {
  store::KeyIndex& volumes = program.catalog.volume_index;
  std::string key(disk_key);
  store::reset_index(volumes);
  return store::find_key(program.store, volumes, record, key);
}

std::vector<std::string> disk_identifiers(Context& program) {
  std::vector<std::string> out;
  if (!open_existing_catalog(program)) return out;
  store::KeyIndex& volumes = program.catalog.volume_index;
  store::reset_index(volumes);
  std::int16_t record = 0;
  std::string key;
  // One key per diskette (the index refuses a second); bounded by the records a catalog holds.
  while (store::next_key(program.store, volumes, record, key) &&
         out.size() < static_cast<std::size_t>(store::max_records)) {
    if (key == volume_sentinel) continue;
    std::string identifier = key;
    while (!identifier.empty() && identifier.back() == ' ') identifier.pop_back();
    out.push_back(std::move(identifier));
  }
  release_catalog(program);
  return out;
}

}  // namespace tallivo::catalog
