// search, list, disks and duplicates: the name and volume indexes walked as the menus' search
// and listings walk them (reports/catalog_walk.h), the entries decoded from one reading of the
// data file. Nothing is written: the catalog is released, never closed.
#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "catalog/catalog.h"
#include "catalog/catalog_check.h"
#include "commands/output.h"
#include "commands/session.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/volume.h"
#include "program.h"
#include "reports/catalog_walk.h"
#include "scan/directory_scan.h"
#include "scan/disk_identity.h"
#include "store/field_codec.h"
#include "store/record_file.h"

namespace tallivo::commands {

namespace {

constexpr std::string_view k_marker_prefix = "DSKID";

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

Table entry_table() {
  return Table{{"name", "size", "disk", "directory", "comment"}, {false, true, false, false, false}, {}};
}

std::vector<std::string> entry_row(const catalog::CatalogEntry& e) {
  return {utf8_field(e.file_name), std::to_string(e.size), utf8_field(e.disk_id), utf8_field(e.directory),
          utf8_field(e.comments)};
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// One PATTERN: a DOS wildcard name (its fixed first characters bound the walk) or a text that
// names contain.
struct Pattern {
  bool wildcard = false;
  bool everything = false;
  std::string text;        // upper case
  std::string template11;  // wildcard patterns
  std::string prefix;      // the characters before the first wildcard

  bool matches(const std::string& stored_name) const {
    if (everything) return true;
    const std::string name = platform::dos_upper(trimmed(stored_name));
    if (wildcard) return platform::template_matches(template11, name);
    return name.find(text) != std::string::npos;
  }
};

bool make_pattern(const std::string& typed, Pattern& p) {
  p.text = platform::dos_upper(typed);
  p.wildcard = p.text.find_first_of("*?") != std::string::npos;
  if (!p.wildcard) return !p.text.empty();
  p.everything = p.text == "*" || p.text == "*.*";
  p.prefix = p.text.substr(0, p.text.find_first_of("*?"));
  return p.everything || platform::make_search_template(p.text, p.template11);
}

bool on_disk(const Session& s, const catalog::CatalogEntry& e) {
  return s.request.disk.empty() || e.disk_id == scan::make_disk_key(s.request.disk);
}

// Every name key from the first at or after from, in key order, while its text begins with
// prefix; the sentinel ends the walk.
template <typename Visit>
void walk_names(Program& p, const std::string& from, const std::string& prefix, Visit visit) {
  reports::IndexWalk walk = reports::IndexWalk::names(p);
  walk.reset();
  for (bool more = from.empty() ? walk.next() : walk.search(from); more && !walk.at_sentinel(); more = walk.next()) {
    if (!walk.key().starts_with(prefix)) break;
    visit(walk.record(), walk.key());
  }
}

bool open_for_reading(Session& s, EntrySnapshot& snapshot) {
  if (!take_snapshot(s, snapshot)) return false;
  catalog::open_catalog(*s.program);
  return !s.program->catalog.catalog_missing;
}

bool disk_known(Session& s) {
  if (s.request.disk.empty()) return true;
  std::int16_t record = 0;
  if (catalog::find_disk(*s.program, scan::make_disk_key(s.request.disk), record)) return true;
  s.err << "tallivo " << s.request.command << ": no diskette " << s.request.disk << " in catalog " << s.request.catalog
        << "\n";
  return false;
}

}  // namespace

std::string utf8_field(std::string_view cp437) {
  std::string out;
  for (unsigned char c : trimmed(cp437)) {
    if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else
      put_utf8(out, platform::cp437_to_unicode(c));
  }
  return out;
}

bool EntrySnapshot::live(std::int32_t record) const {
  if (record < 1 || record >= slots) return false;
  const std::size_t at = static_cast<std::size_t>(record) * catalog::slot_bytes;
  return bytes[at] == 0 && bytes[at + 1] == 0;
}

catalog::CatalogEntry EntrySnapshot::entry(std::int32_t record) const {
  return catalog::decode_entry(std::span<const std::uint8_t>(bytes).subspan(
      static_cast<std::size_t>(record) * catalog::slot_bytes, catalog::entry_bytes));
}

bool take_snapshot(Session& s, EntrySnapshot& snapshot) {
  const int error = catalog::read_catalog_file(*s.program, s.program->settings.data_file_name, snapshot.bytes);
  if (error != platform::dos_ok) {
    s.err << "tallivo " << s.request.command << ": " << s.program->settings.data_file_name
          << " cannot be read (DOS error " << error << ")\n";
    return false;
  }
  snapshot.slots = static_cast<std::int32_t>(
      std::min<std::size_t>(snapshot.bytes.size() / catalog::slot_bytes, store::max_records + 1));
  return true;
}

int run_search(Session& s) {
  std::vector<Pattern> patterns;
  for (const std::string& typed : s.request.arguments) {
    Pattern p;
    if (!make_pattern(typed, p)) {
      s.err << "tallivo search: PATTERN " << typed << " can match no DOS name\n";
      return exit_error;
    }
    patterns.push_back(p);
  }
  Program& p = *s.program;
  catalog::open_catalog(p);
  if (!disk_known(s)) {
    catalog::release_catalog(p);
    return exit_failed;
  }
  // The ranges to walk: one per distinct fixed beginning, or the whole index when a pattern
  // has none (every contains-pattern, and wildcards that begin with one). The name key is the
  // entry's file_name, so only the entries whose key matches are read, and each is checked to
  // be live and to carry that name.
  std::set<std::string> prefixes;
  for (const Pattern& pattern : patterns) prefixes.insert(pattern.wildcard ? pattern.prefix : "");
  if (prefixes.count("")) prefixes = {""};
  Table table = entry_table();
  for (const std::string& prefix : prefixes) {
    walk_names(p, prefix, prefix, [&](std::int16_t record, const std::string& key) {
      if (std::none_of(patterns.begin(), patterns.end(), [&](const Pattern& pt) { return pt.matches(key); })) return;
      if (record < 1 || record >= store::record_count(p.catalog.data_file)) return;
      const catalog::CatalogEntry e = catalog::read_entry(p, record);
      if (e.status == catalog::status_live && e.file_name == key && on_disk(s, e)) table.rows.push_back(entry_row(e));
    });
  }
  catalog::release_catalog(p);
  write_table(s.out, s.request.format, table);
  return table.rows.empty() ? exit_failed : exit_ok;
}

int run_list(Session& s) {
  EntrySnapshot snapshot;
  if (!open_for_reading(s, snapshot)) return exit_error;
  Program& p = *s.program;
  if (!disk_known(s)) {
    catalog::release_catalog(p);
    return exit_failed;
  }
  Table table = entry_table();
  table.rows.reserve(static_cast<std::size_t>(snapshot.slots));
  walk_names(p, "", "", [&](std::int16_t record, const std::string&) {
    if (!snapshot.live(record)) return;
    const catalog::CatalogEntry e = snapshot.entry(record);
    if (on_disk(s, e)) table.rows.push_back(entry_row(e));
  });
  catalog::release_catalog(p);
  write_table(s.out, s.request.format, table);
  return exit_ok;
}

int run_disks(Session& s) {
  EntrySnapshot snapshot;
  if (!open_for_reading(s, snapshot)) return exit_error;
  Program& p = *s.program;
  struct Totals {
    std::int64_t entries = 0, bytes = 0;
  };
  std::map<std::string, Totals> totals;
  for (std::int32_t r = 1; r < snapshot.slots; ++r) {
    if (!snapshot.live(r)) continue;
    const catalog::CatalogEntry e = snapshot.entry(r);
    Totals& t = totals[e.disk_id];
    ++t.entries;
    t.bytes += e.size;
  }
  Table table{{"disk", "entries", "bytes", "free"}, {false, true, true, true}, {}};
  // The volume index in key order; each key's entry gives the free space as filed.
  reports::IndexWalk walk = reports::IndexWalk::volumes(p);
  walk.reset();
  for (bool more = walk.next(); more && !walk.at_sentinel(); more = walk.next()) {
    if (!snapshot.live(walk.record())) continue;
    const catalog::CatalogEntry e = snapshot.entry(walk.record());
    const Totals& t = totals[e.disk_id];
    table.rows.push_back(
        {utf8_field(e.disk_id), std::to_string(t.entries), std::to_string(t.bytes), std::to_string(e.disk_free)});
  }
  catalog::release_catalog(p);
  write_table(s.out, s.request.format, table);
  return exit_ok;
}

int run_duplicates(Session& s) {
  EntrySnapshot snapshot;
  if (!take_snapshot(s, snapshot)) return exit_error;
  // Name and size straight from each slot; whole entries are decoded for the duplicates only.
  struct Copy {
    std::string_view name;  // the stored name's bytes, blank-filled
    std::int32_t size;
    std::int32_t record;
  };
  std::vector<Copy> copies;
  copies.reserve(static_cast<std::size_t>(snapshot.slots));
  for (std::int32_t r = 1; r < snapshot.slots; ++r) {
    if (!snapshot.live(r)) continue;
    const std::size_t at = static_cast<std::size_t>(r) * catalog::slot_bytes;
    const auto* slot = snapshot.bytes.data() + at;
    const std::size_t length = std::min<std::size_t>(slot[catalog::entry_file_name_at], catalog::file_name_capacity);
    const std::string_view name(reinterpret_cast<const char*>(slot + catalog::entry_file_name_at + 1), length);
    const std::int32_t size =
        store::get_int32(std::span<const std::uint8_t>(slot, catalog::entry_bytes), catalog::entry_size_at);
    // A size filed as the largest a catalog holds stands for any size from 2 GiB up: two such
    // files may differ, so they are no duplicates.
    if (size <= 0 || size == platform::size_limit || scan::is_directory_name(name) || name.starts_with(k_marker_prefix))
      continue;
    copies.push_back({name, size, r});
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return std::tie(a.name, a.size, a.record) < std::tie(b.name, b.size, b.record);
  });
  struct Group {
    std::size_t first, count;
    std::int64_t waste;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0, j = 0; i < copies.size(); i = j) {
    for (j = i + 1; j < copies.size() && copies[j].name == copies[i].name && copies[j].size == copies[i].size; ++j) {}
    if (j - i > 1)
      groups.push_back({i, j - i, static_cast<std::int64_t>(copies[i].size) * static_cast<std::int64_t>(j - i - 1)});
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.waste > b.waste; });
  Table table{{"group", "name", "size", "disk", "directory", "comment"}, {true, false, true, false, false, false}, {}};
  int number = 0;
  for (const Group& g : groups) {
    ++number;
    std::vector<catalog::CatalogEntry> entries;
    for (std::size_t k = g.first; k < g.first + g.count; ++k) entries.push_back(snapshot.entry(copies[k].record));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const catalog::CatalogEntry& a, const catalog::CatalogEntry& b) {
                       return std::tie(a.disk_id, a.directory) < std::tie(b.disk_id, b.directory);
                     });
    for (const catalog::CatalogEntry& e : entries)
      table.rows.push_back({std::to_string(number), utf8_field(e.file_name), std::to_string(e.size),
                            utf8_field(e.disk_id), utf8_field(e.directory), utf8_field(e.comments)});
  }
  write_table(s.out, s.request.format, table);
  return exit_ok;
}

}  // namespace tallivo::commands
