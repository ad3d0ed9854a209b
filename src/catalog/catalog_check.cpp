/*
 * Checks a catalog in two stages: its three files are read into memory, then judged from those
 * bytes alone. The data file comes first, because its header check sets the slot count that bounds
 * the free-chain walk, the decoding of live entries and the range test on index keys. Each index
 * is then compared with the decoded entries, and a last pass over the entries finds those that no
 * key reaches. Faults collect in one CatalogCheck, so one fault seldom stops the search for
 * others.
 */
#include "catalog/catalog_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "store/field_codec.h"
#include "store/index_check.h"

namespace tallivo::catalog {

namespace {

// Limits the stored texts, not the count: a badly damaged file could otherwise yield a line for
// each of its records.
constexpr std::size_t k_problems_kept = 200;
// A new catalog's data file: the header and the sentinel entry written with 97-byte records.
constexpr std::size_t k_new_catalog_bytes = 2 * entry_bytes;
// Counted in 97-byte records, header and sentinel, whereas 194 / 99 gives a single slot; the
// header check accepts this mismatch for a file of exactly 194 bytes.
constexpr std::int16_t k_new_catalog_closed = 2;

// The data file seen as 99-byte slots, slot 0 being the header. It refers to the caller's bytes,
// which must outlive it. Record numbers are not checked here: callers keep them from 1 to slots -
// 1, and call decode before entry.
struct DataView {
  const std::vector<std::uint8_t>& bytes;
  std::int32_t slots = 0;
  std::vector<CatalogEntry> live;  // decoded once, by record (empty for the others)
  std::int16_t status(std::int32_t r) const { return entry_status(record(r)); }
  std::span<const std::uint8_t> record(std::int32_t r) const {
    return std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(r) * slot_bytes, entry_bytes);
  }
  bool is_live(std::int32_t r) const { return is_live_record(record(r)); }
  const CatalogEntry& entry(std::int32_t r) const { return live[static_cast<std::size_t>(r)]; }
  void decode() {
    live.resize(static_cast<std::size_t>(slots));
    for (std::int32_t r = 1; r < slots; ++r) {
      if (is_live(r)) live[static_cast<std::size_t>(r)] = decode_entry(record(r));
    }
  }
};

// A file longer than the largest of its kind: read only up to that size, and damaged.
void check_size(std::int64_t size, std::int64_t limit, const std::string& file, CatalogCheck& out) {
  if (size > limit)
    out.add_problem(file + ": " + std::to_string(size) + " bytes, past the " + std::to_string(limit) +
                    " of a full file (its header and 32767 records)");
}

// Must run before the other checks of the data file, since it sets data.slots.
void check_data_header(const std::vector<std::uint8_t>& b, std::int64_t size, const std::string& file, DataView& data,
                       CatalogCheck& out) {
  check_size(size, data_limit(), file, out);
  // The division drops a partial last slot, so record() stays within the bytes. The cap keeps
  // record numbers within what a 16-bit link can name.
  data.slots = static_cast<std::int32_t>(std::min<std::size_t>(b.size() / slot_bytes, store::max_records + 1));
  const bool new_catalog = b.size() == k_new_catalog_bytes;
  if (b.size() % slot_bytes != 0 && !new_catalog)
    out.add_problem(file + ": " + std::to_string(b.size() % slot_bytes) + " bytes past the last whole record");
  const std::int16_t closed = store::get_int16(b, store::header_closed_count_at);
  // The count is compared as the 16-bit value the header can hold: a full file's 32768 slots
  // become -32768 on both sides.
  if (closed != static_cast<std::int16_t>(data.slots) && !(new_catalog && closed == k_new_catalog_closed))
    out.add_problem(file + ": the header's slot count " + std::to_string(closed) + " is not the file's " +
                    std::to_string(data.slots) + " (not closed properly)");
}

// The free chain: in range, no loop, only freed records on it, and every freed record on it.
void check_free_chain(const std::vector<std::uint8_t>& b, const std::string& file, const DataView& data,
                      CatalogCheck& out) {
  std::vector<bool> on_chain(static_cast<std::size_t>(std::max(data.slots, 0)), false);
  std::size_t chain_size = 0;
  const std::int16_t head = store::get_int16(b, store::header_free_head_at);
  // Follows the links until -1, which is also the head of an empty chain. The range test comes
  // before on_chain is indexed, and the loop test makes the walk end on a circular chain.
  for (std::int32_t r = head; r != -1;) {
    if (r < 1 || r >= data.slots) {
      out.add_problem(file + ": the free chain leads to record " + std::to_string(r) + ", outside the file");
      break;
    }
    if (on_chain[static_cast<std::size_t>(r)]) {
      out.add_problem(file + ": the free chain comes back to record " + std::to_string(r));
      break;
    }
    on_chain[static_cast<std::size_t>(r)] = true;
    ++chain_size;
    if (data.is_live(r)) {
      out.add_problem(file + ": record " + std::to_string(r) + " is live but on the free chain");
      break;
    }
    // A freed record's status is the number of the next one. A record of zeros on the chain is not
    // live, but its link 0 fails the range test on the next round.
    r = data.status(r);
  }
  const std::int16_t count = store::get_int16(b, store::header_free_count_at);
  if (static_cast<std::int32_t>(chain_size) != count)
    out.add_problem(file + ": the free chain holds " + std::to_string(chain_size) + " records, the header says " +
                    std::to_string(count));
  // After an early break the rest of the chain is unmarked, so one bad link also brings a problem
  // here for each freed record behind it.
  for (std::int32_t r = 1; r < data.slots; ++r) {
    if (!data.is_live(r) && !on_chain[static_cast<std::size_t>(r)])
      out.add_problem(file + ": record " + std::to_string(r) + " is neither live nor on the free chain");
  }
}

void take_index(const store::IndexCheck& index, const std::string& file, CatalogCheck& out) {
  for (const std::string& p : index.problems) out.add_problem(file + ": " + p);
  // add_problem has already counted the texts passed on. With 5 problems found and 3 kept, the
  // loop adds 3 and this line the other 2.
  out.problem_count += index.problem_count - static_cast<int>(index.problems.size());  // counted, not kept
}

// Every key names a live entry whose field equals it; the sentinel key is passed over.
// counted: how many keys name each record (by record number, as many as the file's slots).
// A problem's words are put together only for a key that has one.
void check_keys(const store::IndexCheck& index, const std::string& file, const DataView& data,
                std::string_view sentinel, bool by_name, std::vector<int>& counted, CatalogCheck& out) {
  const auto at = [&](const store::IndexKey& key) {
    return file + ": key \"" + key.text + "\" -> record " + std::to_string(key.record) + ": ";
  };
  for (const store::IndexKey& key : index.keys) {
    // The sentinel key refers to record 1, which in a new catalog lies outside the single whole
    // slot and would be reported as such.
    if (key.text == sentinel) continue;
    if (key.record < 1 || key.record >= data.slots) {
      out.add_problem(at(key) + "outside the data file");
      continue;
    }
    if (!data.is_live(key.record)) {
      out.add_problem(at(key) + "not a live entry");
      continue;
    }
    const CatalogEntry& e = data.entry(key.record);
    if ((by_name ? e.file_name : e.disk_id) != key.text)
      out.add_problem(at(key) + "the entry's " + (by_name ? "file_name" : "disk_id") + " is \"" +
                      (by_name ? e.file_name : e.disk_id) + "\"");
    // A key with the wrong text still counts for its record, so the entry is not reported a second
    // time as having no name key.
    ++counted[static_cast<std::size_t>(key.record)];
  }
}

}  // namespace

void CatalogCheck::add_problem(std::string text) {
  ++problem_count;
  if (problems.size() < k_problems_kept) problems.push_back(std::move(text));
}

CatalogCheck check_catalog_bytes(const CatalogBytes& bytes, const Settings& names) {
  CatalogCheck out;
  const std::vector<std::uint8_t>& b = bytes.data;
  // Without a whole header slot the counts and chain head cannot be relied on, so nothing further
  // is checked.
  if (b.size() < slot_bytes) {
    out.readable = false;
    out.add_problem(names.data_file_name() + ": shorter than its header record (" + std::to_string(b.size()) +
                    " bytes)");
    return out;
  }
  DataView data{b, 0, {}};
  check_data_header(b, bytes.data_size < 0 ? static_cast<std::int64_t>(b.size()) : bytes.data_size,
                    names.data_file_name(), data, out);
  check_free_chain(b, names.data_file_name(), data, out);
  data.decode();

  // These views point into the decoded entries, so data.live must not change while they are in
  // use.
  std::vector<std::string_view> disks;
  for (std::int32_t r = 1; r < data.slots; ++r) {
    if (!data.is_live(r)) continue;
    ++out.entries;
    disks.push_back(data.entry(r).disk_id);
  }
  std::sort(disks.begin(), disks.end());
  out.disks = static_cast<int>(std::unique(disks.begin(), disks.end()) - disks.begin());

  std::vector<int> name_keys(static_cast<std::size_t>(std::max(data.slots, 0)), 0);
  std::vector<int> volume_keys(name_keys.size(), 0);
  std::vector<std::string> keyed_disks;  // sorted, once each
  if (!bytes.has_names) {
    out.add_problem(names.name_index_name() + ": missing");
  } else {
    check_size(bytes.names_size, index_limit(), names.name_index_name(), out);
    const store::IndexCheck index = store::check_index_file(bytes.names, key_length, true);
    take_index(index, names.name_index_name(), out);
    check_keys(index, names.name_index_name(), data, name_sentinel, true, name_keys, out);
  }
  if (!bytes.has_volumes) {
    out.add_problem(names.volume_index_name() + ": missing");
  } else {
    check_size(bytes.volumes_size, index_limit(), names.volume_index_name(), out);
    const store::IndexCheck index = store::check_index_file(bytes.volumes, key_length, false);
    take_index(index, names.volume_index_name(), out);
    check_keys(index, names.volume_index_name(), data, volume_sentinel, false, volume_keys, out);
    for (const store::IndexKey& key : index.keys) keyed_disks.push_back(key.text);
    std::sort(keyed_disks.begin(), keyed_disks.end());
    keyed_disks.erase(std::unique(keyed_disks.begin(), keyed_disks.end()), keyed_disks.end());
  }
  // Looks from the entries back to the keys. Names are counted per record, so 0 or 2 keys are both
  // problems; a diskette's entries share one volume key, so there the identifier is looked up
  // instead. A missing index was reported once and is skipped here.
  for (std::int32_t r = 1; r < data.slots; ++r) {
    if (!data.is_live(r)) continue;
    const CatalogEntry& e = data.entry(r);
    const auto at = [&] {
      return names.data_file_name() + ": record " + std::to_string(r) + " (" + e.file_name + "): ";
    };
    const int keyed = name_keys[static_cast<std::size_t>(r)];
    if (bytes.has_names && keyed != 1) out.add_problem(at() + std::to_string(keyed) + " name keys, not one");
    if (bytes.has_volumes && !std::binary_search(keyed_disks.begin(), keyed_disks.end(), e.disk_id))
      out.add_problem(at() + "diskette \"" + e.disk_id + "\" has no volume key");
  }
  return out;
}

namespace {

// The file through one handle, up to limit bytes; nothing is written. A read that comes up
// short of what the file's size promised is a read fault: the file changed under the check.
platform::DosError read_bounded(platform::Dos& dos, const std::string& name, std::vector<std::uint8_t>& out,
                                std::int64_t limit, std::int64_t& size) {
  platform::DosError e = platform::read_file_start(dos, name, platform::FileUse::own, limit, out, size);
  // The expected length is the file's size cut to the limit, so an overlong file is no read fault
  // here; check_size reports it later from its true size.
  if (e == platform::dos_ok && static_cast<std::int64_t>(out.size()) != std::clamp<std::int64_t>(size, 0, limit))
    e = platform::dos_read_fault;
  return e;
}

}  // namespace

std::int64_t data_limit() { return store::largest_file_bytes(slot_bytes); }
std::int64_t index_limit() { return store::largest_file_bytes(store::index_record_length(key_length)); }

// True means only that the data file was not found missing. When reading it fails otherwise, the
// indexes stay unread with their flags still true, so callers must look at error before checking
// the bytes.
bool read_catalog_bytes(Context& program, CatalogBytes& bytes, int& error) {
  platform::Dos& dos = program.machine.dos();
  const Settings& s = program.settings;
  error = read_bounded(dos, s.data_file_name(), bytes.data, data_limit(), bytes.data_size);
  if (error == platform::dos_file_not_found || error == platform::dos_path_not_found) return false;
  if (error != platform::dos_ok) return true;
  for (auto [name, out, present, size] :
       {std::tuple{s.volume_index_name(), &bytes.volumes, &bytes.has_volumes, &bytes.volumes_size},
        std::tuple{s.name_index_name(), &bytes.names, &bytes.has_names, &bytes.names_size}}) {
    const platform::DosError e = read_bounded(dos, name, *out, index_limit(), *size);
    *present = e != platform::dos_file_not_found;
    // A missing index is no error, as its flag records it. If both indexes fail to read, the
    // second one's error is the one returned.
    if (e != platform::dos_ok && e != platform::dos_file_not_found) error = e;
  }
  return true;
}

}  // namespace tallivo::catalog
