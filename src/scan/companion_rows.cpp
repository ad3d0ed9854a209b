#include "scan/companion_rows.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/companion.h"
#include "platform/dos/dos.h"
#include "scan/catalog_pass.h"
#include "scan/directory_scan.h"
#include "scan/disk_identity.h"
#include "scan/scan_context.h"
#include "store/field_codec.h"
#include "store/record_file.h"

namespace tallivo::scan {

namespace {

// A damaged medium may hold a tree without end: the record of one diskette stops at this many
// rows and this depth below a directory the walk leaves out (the diskette is then recorded as
// not complete).
constexpr std::size_t k_most_rows = 500000;
constexpr int k_deepest_recorded = 32;
// Contents are read for their hash in blocks of this size.
constexpr std::size_t k_hash_block = 1 << 20;

// The name as the seed's listing spells it: "README." for a name without extension, "DOS.<D>"
// for a directory the walk enters, cut to the field.
std::string listed_name(const platform::DirEntry& found) {
  std::string name = found.name;
  if (name.find('.') == std::string::npos) name += '.';
  if (found.attr == platform::attr_directory) name += "<D>";
  if (name.size() > catalog::file_name_capacity) name.resize(catalog::file_name_capacity);
  return name;
}

// The XXH3-128 of a file's content read through its drive; none when it cannot be read whole.
std::optional<platform::CanonicalHash> content_hash(Context& p, const std::string& path) {
  platform::Dos& dos = p.machine.dos();
  platform::FileHandle handle = 0;
  if (dos.open_file_read_only(path, handle) != platform::dos_ok) return std::nullopt;
  platform::ContentHasher hasher;
  std::vector<std::uint8_t> block(k_hash_block);
  std::int64_t offset = 0;
  bool whole = true;
  for (;;) {
    std::size_t count = 0;
    if (dos.read_at(handle, offset, block.data(), block.size(), count) != platform::dos_ok) {
      whole = false;
      break;
    }
    if (count == 0) break;
    hasher.update(std::span<const std::uint8_t>(block.data(), count));
    offset += static_cast<std::int64_t>(count);
  }
  dos.close_file(handle);
  if (!whole) return std::nullopt;
  return platform::canonical(hasher.digest());
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Read from the identifier field alone: most entries of a catalog are other diskettes'.
bool of_disk(std::span<const std::uint8_t> record, std::string_view disk_id) {
  const std::size_t length = std::min<std::size_t>(record[catalog::entry_disk_id_at], catalog::disk_id_capacity);
  const auto* text = reinterpret_cast<const char*>(record.data() + catalog::entry_disk_id_at + 1);
  return catalog::without_trailing_blanks(std::string_view(text, length)) == disk_id;
}

KeptCompanionWriter::KeptCompanionWriter(Context& p) : p_(p) { p_.pass.companion.keep_writer = true; }

KeptCompanionWriter::~KeptCompanionWriter() {
  p_.pass.companion.keep_writer = false;
  p_.pass.companion.writer.reset();
}

std::string entry_path(const std::string& dir_path, const std::string& name) {
  return dir_path + (!dir_path.empty() && dir_path.back() == '\\' ? "" : "\\") + name;
}

void begin_companion_rows(Context& p) {
  CompanionRows& rows = p.pass.companion;
  rows.disk = catalog::CompanionDisk{};
  rows.directories.clear();
  rows.pending.clear();
  rows.cut_short = false;
  rows.problem.clear();
  rows.records.reset();  // known once the catalog is asked whether it holds the diskette
  platform::Dos::MediumFacts facts;
  if (p.machine.dos().medium_facts(p.settings.drive_code(), facts) != platform::dos_ok) return;
  rows.disk.label = facts.facts.label;
  rows.disk.filesystem = facts.facts.file_system;
  if (facts.facts.capacity >= 0) rows.disk.capacity = facts.facts.capacity;
  if (facts.free_bytes >= 0) rows.disk.free = facts.free_bytes;
  rows.disk.source = rows.source.empty() ? facts.description : rows.source;
}

void add_companion_row(Context& p, const std::string& dir_path, const platform::DirEntry& found) {
  CompanionRows& rows = p.pass.companion;
  if (rows.disk.entries.size() >= k_most_rows) {
    rows.cut_short = true;
    return;
  }
  catalog::CompanionEntry e;
  const auto parent = rows.directories.find(dir_path);
  e.parent = parent == rows.directories.end() ? -1 : parent->second;
  e.long_name = found.long_name.empty() ? found.name : found.long_name;
  e.path = e.parent < 0 ? e.long_name : rows.disk.entries[static_cast<std::size_t>(e.parent)].path + "/" + e.long_name;
  e.short_name = listed_name(found);
  e.dos_directory = dir_path;
  e.is_directory = (found.attr & platform::attr_directory) != 0;
  // A medium that knows no more than the capped size gives that.
  e.size = e.is_directory ? 0 : found.exact_size > 0 ? found.exact_size : found.size;
  if (found.modified != platform::unknown_time) e.modified = found.modified;
  e.attributes = found.attr;
  if (e.is_directory) {
    rows.directories[entry_path(dir_path, found.name)] = static_cast<std::int64_t>(rows.disk.entries.size());
  } else if (rows.hash_contents) {
    e.hash = content_hash(p, entry_path(dir_path, found.name));
  }
  rows.disk.entries.push_back(std::move(e));
}

void record_tree_below(Context& p, const std::string& dir_path, int depth) {
  CompanionRows& rows = p.pass.companion;
  if (depth > k_deepest_recorded || rows.disk.entries.size() >= k_most_rows) {
    rows.cut_short = true;
    return;
  }
  platform::Dos& dos = p.machine.dos();
  platform::FindData dta;
  std::vector<std::string> subdirectories;
  platform::DosError e = dos.find_first(entry_path(dir_path, "*.*"), every_entry_mask, dta);
  for (; e == platform::dos_ok; e = dos.find_next(dta)) {
    if (dta.found.name.front() == '.') continue;
    add_companion_row(p, dir_path, dta.found);
    if ((dta.found.attr & platform::attr_directory) != 0) subdirectories.push_back(dta.found.name);
  }
  for (const std::string& sub : subdirectories) record_tree_below(p, entry_path(dir_path, sub), depth + 1);
}

void record_pending_trees(Context& p) {
  std::vector<std::string> pending;
  pending.swap(p.pass.companion.pending);
  for (const std::string& dir : pending) record_tree_below(p, dir, 1);
}

namespace {

// The seed's entries of the diskette disk_id in record order, as each is added to the
// fingerprint and to where the entries are filed.
using FiledEntry = std::function<void(std::int16_t, std::span<const std::uint8_t>)>;

// From the records the pass knows to be the diskette's: false when one of them is not a live
// entry of it (what is known is then not to be trusted).
bool take_known_records(Context& p, const std::string& disk_id, std::vector<std::int16_t> records,
                        const FiledEntry& take) {
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  const std::int32_t count = store::record_count(p.catalog.data_file);
  for (const std::int16_t r : records) {
    if (r < 1 || r >= count) return false;
    const std::span<const std::uint8_t> record = store::view_record(p.store, p.catalog.data_file, r);
    if (!catalog::is_live_record(record) || !of_disk(record, disk_id)) return false;
    take(r, record);
  }
  return true;
}

void take_every_record(Context& p, const std::string& disk_id, const FiledEntry& take) {
  std::vector<std::uint8_t> bytes;
  store::read_every_record(p.store, p.catalog.data_file, bytes);
  const std::size_t length = p.catalog.data_file.record_length;
  for (std::size_t r = 1; length >= catalog::entry_bytes && r < bytes.size() / length; ++r) {
    const std::span<const std::uint8_t> record(bytes.data() + r * length, length);
    if (catalog::is_live_record(record) && of_disk(record, disk_id)) take(static_cast<std::int16_t>(r), record);
  }
}

// The key of an entry filed in directory under name: neither holds a NUL.
std::string where_filed(std::string_view directory, std::string_view name) {
  std::string key;
  key.reserve(directory.size() + 1 + name.size());
  key.append(directory);
  key.push_back('\0');
  key.append(name);
  return key;
}

// The writer for this diskette's rows: the pass's kept one, or one of its own.
catalog::CompanionWriter* companion_writer(Context& p, std::unique_ptr<catalog::CompanionWriter>& own) {
  CompanionRows& rows = p.pass.companion;
  std::unique_ptr<catalog::CompanionWriter>& writer = rows.keep_writer ? rows.writer : own;
  if (!writer) writer = std::make_unique<catalog::CompanionWriter>();
  if (!writer->resume(p)) {
    rows.problem = writer->problem();
    writer.reset();
    return nullptr;
  }
  return writer.get();
}

}  // namespace

bool write_companion_rows(Context& p, bool complete) {
  // The catalog's files and the store's own are opened, made and deleted many times over: their
  // folder's names are read once for all of it (they follow this program's own changes), not
  // once for each, which in a folder of many other files costs the reading of all of them.
  const platform::DirectoryNamesHeld names(p.machine.dos());
  CompanionRows& rows = p.pass.companion;
  catalog::CompanionDisk& disk = rows.disk;
  const std::string key = disk_key(p.pass);
  disk.disk_id = catalog::companion_disk_id(key);
  disk.complete = complete && !rows.cut_short;
  disk.catalogued = catalog::iso_utc(now_seconds());
  // The seed's entries of the diskette as just committed: its fingerprint, and where each
  // entry of a listed directory is filed.
  if (!catalog::open_existing_catalog(p)) return true;
  std::int16_t first = 0;
  const bool held = catalog::find_disk(p, key, first);
  // The fingerprint, and where each entry is filed by its directory and name in record order,
  // taken from the stored records as they are read (nothing decoded): hashed, as a tree of tens
  // of thousands of entries would make an ordered map the larger part of this work.
  struct Filed {
    std::vector<std::int16_t> records;
    std::size_t taken = 0;
  };
  catalog::FingerprintBuilder print;
  std::unordered_map<std::string, Filed> filed;
  const FiledEntry take = [&print, &filed](std::int16_t r, std::span<const std::uint8_t> record) {
    print.add(r, record);
    const std::string_view directory =
        store::get_counted_view(record, catalog::entry_directory_at, catalog::directory_capacity);
    filed[where_filed(catalog::without_trailing_blanks(directory),
                      catalog::without_trailing_blanks(catalog::entry_file_name(record)))]
        .records.push_back(r);
  };
  if (held && !(rows.records && take_known_records(p, disk.disk_id, *rows.records, take))) {
    print = catalog::FingerprintBuilder{};
    filed.clear();
    take_every_record(p, disk.disk_id, take);
  }
  catalog::release_catalog(p);
  // A diskette the seed holds nothing of has no rows either: they would belong to nothing.
  if (!held) return true;
  disk.fingerprint = print.finish();
  for (catalog::CompanionEntry& e : disk.entries) {
    const std::string_view directory = std::string_view(e.dos_directory).substr(0, catalog::directory_capacity);
    const auto at = filed.find(where_filed(directory, e.short_name));
    if (at == filed.end() || at->second.taken == at->second.records.size()) continue;
    e.record = at->second.records[at->second.taken++];
  }
  std::unique_ptr<catalog::CompanionWriter> own;
  catalog::CompanionWriter* writer = companion_writer(p, own);
  if (writer == nullptr) return false;
  writer->db().set_durable(p.store.sync_writes);
  if (!writer->write_disk(disk)) {
    rows.problem = catalog::companion_name(p.settings) + " was not written: " + writer->problem();
    // The next diskette opens the store anew, as a first one would.
    rows.writer.reset();
    return false;
  }
  // Kept for the next diskette, readers let in meanwhile; one of its own closes here.
  writer->pause();
  return true;
}

bool drop_companion_rows(Context& p, const std::string& disk_key, std::string& problem) {
  return catalog::drop_companion_disk(p, disk_key, problem);
}

}  // namespace tallivo::scan
