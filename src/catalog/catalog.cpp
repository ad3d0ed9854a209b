// The catalog's three files: open, close, count, create and rebuild.
#include "catalog/catalog.h"

#include "program.h"

namespace tallivo::catalog {

namespace {

constexpr int no_duplicates = 0;
constexpr int with_duplicates = 1;

void create_indexes(Program& program) {
  Catalog& c = program.catalog;
  store::create_index(program.store, c.volume_index, program.settings.volume_index_name, key_length, no_duplicates);
  store::create_index(program.store, c.name_index, program.settings.name_index_name, key_length, with_duplicates);
}

void add_keys(Program& program, std::int16_t record, std::string_view disk_id, std::string_view file_name) {
  std::string volume_key(disk_id), name_key(file_name);
  store::add_key(program.store, program.catalog.volume_index, record, volume_key);
  store::add_key(program.store, program.catalog.name_index, record, name_key);
}

}  // namespace

void open_catalog(Program& program) {
  Catalog& c = program.catalog;
  if (!store::open_record_file(program.store, c.data_file, program.settings.data_file_name, opened_record_length)) {
    c.catalog_missing = true;
    return;
  }
  store::open_index(program.store, c.volume_index, program.settings.volume_index_name, key_length, no_duplicates);
  store::open_index(program.store, c.name_index, program.settings.name_index_name, key_length, with_duplicates);
  c.catalog_missing = false;
}

bool open_existing_catalog(Program& program) {
  open_catalog(program);
  if (!program.catalog.catalog_missing) return true;
  program.catalog.catalog_missing = false;
  return false;
}

void close_catalog(Program& program) {
  Catalog& c = program.catalog;
  store::close_record_file(program.store, c.data_file);
  store::close_index(program.store, c.volume_index);
  store::close_index(program.store, c.name_index);
}

void close_open_catalog(Program& program) {
  Catalog& c = program.catalog;
  if (c.data_file.is_open) store::close_record_file(program.store, c.data_file);
  if (c.volume_index.file.is_open) store::close_index(program.store, c.volume_index);
  if (c.name_index.file.is_open) store::close_index(program.store, c.name_index);
}

void count_entries(Program& program) {
  if (!open_existing_catalog(program)) return;
  program.settings.entry_count = store::used_record_count(program.catalog.data_file);
  close_catalog(program);
}

void rebuild_indexes(Program& program) {
  Catalog& c = program.catalog;
  store::close_index(program.store, c.volume_index);
  store::close_index(program.store, c.name_index);
  create_indexes(program);
  for (std::int32_t r = 1; r < store::record_count(c.data_file); ++r) {
    const auto record = static_cast<std::int16_t>(r);
    const CatalogEntry entry = read_entry(program, record);
    if (entry.status == status_live) add_keys(program, record, entry.disk_id, entry.file_name);
  }
}

void create_catalog(Program& program) {
  Catalog& c = program.catalog;
  if (!store::create_record_file(program.store, c.data_file, program.settings.data_file_name, created_record_length)) {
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
  close_catalog(program);
}

CatalogEntry read_entry(Program& program, std::int16_t record) {
  Slot slot;
  store::read_record(program.store, program.catalog.data_file, record, slot);
  return decode_entry(slot);
}

void write_entry(Program& program, std::int16_t record, const CatalogEntry& entry) {
  Slot slot;
  encode_entry(entry, slot);
  store::write_record(program.store, program.catalog.data_file, record, slot);
}

std::int16_t add_entry(Program& program, const CatalogEntry& entry) {
  Slot slot;
  encode_entry(entry, slot);
  return store::add_record(program.store, program.catalog.data_file, slot);
}

std::int16_t file_entry(Program& program, const CatalogEntry& entry) {
  const std::int16_t record = add_entry(program, entry);
  std::string name_key = entry.file_name, volume_key = entry.disk_id;
  store::add_key(program.store, program.catalog.name_index, record, name_key);
  store::add_key(program.store, program.catalog.volume_index, record, volume_key);
  return record;
}

bool find_disk(Program& program, std::string_view disk_key, std::int16_t& record) {
  store::KeyIndex& volumes = program.catalog.volume_index;
  std::string key(disk_key);
  store::reset_index(volumes);
  return store::find_key(program.store, volumes, record, key);
}

}  // namespace tallivo::catalog
