// search, list, disks and duplicates: the name and volume indexes walked as the menus' search
// and listings walk them (catalog/index_walk.h), the entries decoded from one reading of the
// data file through the record store (EntrySnapshot). Nothing is written: the catalog is released, never closed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/index_walk.h"
#include "commands/output.h"
#include "commands/session.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/volume.h"
#include "program.h"
#include "scan/directory_scan.h"
#include "store/record_file.h"

namespace tallivo::commands {

namespace {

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

// Shell-style matching of a whole name: '*' any run of characters (the dot too), '?' any one.
// Backtracks only to the last '*', so a long pattern costs its length times the name's.
bool glob_matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// One PATTERN, in code page 437 with letter case folded: a wildcard pattern matches the whole
// name as filed (README., DOS.<D>), a name without extension also without its dot; a text
// without wildcards matches every name that contains it.
struct Pattern {
  bool wildcard = false;
  std::string text;

  bool matches(std::string_view stored_name) const {
    const std::string name = platform::cp437_upper(trimmed(stored_name));
    if (!wildcard) return name.find(text) != std::string::npos;
    if (glob_matches(text, name)) return true;
    return name.size() > 1 && name.back() == '.' &&
           glob_matches(text, std::string_view(name).substr(0, name.size() - 1));
  }
  // The bytes a matching name can begin with: every byte that folds to the pattern's first
  // character; none when the pattern does not fix it (then every name is looked at).
  std::vector<std::uint8_t> first_bytes() const {
    std::vector<std::uint8_t> bytes;
    if (!wildcard || text.empty() || text[0] == '*' || text[0] == '?') return bytes;
    for (int b = 0; b < 256; ++b)
      if (platform::cp437_upper(static_cast<std::uint8_t>(b)) == static_cast<std::uint8_t>(text[0]))
        bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
  }
};

bool make_pattern(Session& s, const std::string& typed, Pattern& p) {
  if (typed.empty()) {
    s.err << "tallivo search: an empty PATTERN ('*' matches every name)\n";
    return false;
  }
  std::string cp437;
  if (!typed_cp437(s, "PATTERN", typed, cp437)) return false;
  p.text = platform::cp437_upper(cp437);
  p.wildcard = p.text.find_first_of("*?") != std::string::npos;
  return true;
}

// --disk ID: the diskette's identifier, typed in UTF-8, compared with letter case folded.
struct DiskFilter {
  bool active = false;  // false: every diskette
  std::string typed;    // in code page 437
  std::string folded;
  bool keeps(const std::string& disk_id) const { return !active || platform::cp437_upper(trimmed(disk_id)) == folded; }
};

bool make_disk_filter(Session& s, DiskFilter& filter) {
  if (s.request.disk.empty()) return true;
  std::string cp437;
  if (!typed_cp437(s, "--disk", s.request.disk, cp437)) return false;
  filter.active = true;
  filter.typed = cp437;
  filter.folded = platform::cp437_upper(trimmed(cp437));
  return true;
}

// Every name key in key order from the first at or after from (the whole index when from is
// empty) while visit returns true; the sentinel key is passed over.
template <typename Visit>
void walk_names(Program& p, const std::string& from, Visit visit) {
  catalog::IndexWalk walk = catalog::IndexWalk::names(p);
  walk.reset();
  bool more = from.empty() ? walk.next_listed() : walk.search(from) && walk.pass_sentinel();
  for (; more && visit(walk.record(), walk.key()); more = walk.next_listed()) {}
}

bool open_for_reading(Session& s, EntrySnapshot& snapshot) {
  catalog::open_catalog(*s.program);
  if (s.program->catalog.catalog_missing) return false;
  take_snapshot(*s.program, snapshot);
  return true;
}

// Whether the catalog knows the diskette --disk names (always, without --disk); false after one
// line on err.
bool disk_known(Session& s, const DiskFilter& filter) {
  if (!filter.active) return true;
  catalog::IndexWalk walk = catalog::IndexWalk::volumes(*s.program);
  walk.reset();
  for (bool more = walk.next_listed(); more; more = walk.next_listed())
    if (filter.keeps(walk.key())) return true;
  if (s.one_of_all) return false;  // --all says it once, when no catalog holds it
  s.err << "tallivo " << s.request.command << ": no diskette " << utf8_field(filter.typed) << " in catalog "
        << s.request.catalog << "\n";
  return false;
}

}  // namespace

bool typed_cp437(Session& s, std::string_view what, const std::string& typed, std::string& cp437) {
  char32_t bad = 0;
  if (std::optional<std::string> converted = platform::utf8_to_cp437(typed, &bad)) {
    cp437 = std::move(*converted);
    return true;
  }
  s.err << "tallivo " << s.request.command << ": " << what;
  if (bad == 0) {
    s.err << " is not UTF-8 text\n";
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(bad));
    s.err << " holds " << code << ", a character code page 437 lacks\n";
  }
  return false;
}

std::string utf8_field(std::string_view cp437) { return utf8_text(trimmed(cp437)); }

std::string utf8_text(std::string_view cp437) {
  std::string out;
  for (const char byte : cp437) {
    const auto c = static_cast<std::uint8_t>(byte);
    if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else
      put_utf8(out, platform::cp437_to_unicode(c));
  }
  return out;
}

std::span<const std::uint8_t> EntrySnapshot::record(std::int32_t r) const {
  return std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(r) * catalog::slot_bytes,
                                                      catalog::entry_bytes);
}

bool EntrySnapshot::live(std::int32_t r) const { return r >= 1 && r < slots && catalog::is_live_record(record(r)); }

catalog::CatalogEntry EntrySnapshot::entry(std::int32_t r) const { return catalog::decode_entry(record(r)); }

void take_snapshot(Program& p, EntrySnapshot& snapshot) {
  store::read_every_record(p.store, p.catalog.data_file, snapshot.bytes);
  snapshot.slots = store::record_count(p.catalog.data_file);
}

int search_rows(Session& s, Table& table) {
  std::vector<Pattern> patterns;
  for (const std::string& typed : s.request.arguments) {
    Pattern p;
    if (!make_pattern(s, typed, p)) return exit_error;
    patterns.push_back(p);
  }
  DiskFilter filter;
  if (!make_disk_filter(s, filter)) return exit_error;
  EntrySnapshot snapshot;
  if (!open_for_reading(s, snapshot)) return exit_error;
  Program& p = *s.program;
  if (!disk_known(s, filter)) {
    catalog::release_catalog(p);
    return exit_failed;
  }
  // The ranges to walk: the keys beginning with each byte a pattern's fixed first character can
  // be filed as, in byte order (so the rows come in key order, each once), or the whole index
  // when a pattern fixes none. The name key is the entry's file_name, so only the entries whose
  // key matches are decoded, and each is checked to be live and to carry that name.
  std::set<std::uint8_t> first_bytes;
  bool whole_index = false;
  for (const Pattern& pattern : patterns) {
    const std::vector<std::uint8_t> bytes = pattern.first_bytes();
    if (bytes.empty()) whole_index = true;
    first_bytes.insert(bytes.begin(), bytes.end());
  }
  table = entry_table();
  const auto visit = [&](std::int16_t record, const std::string& key) {
    if (std::none_of(patterns.begin(), patterns.end(), [&](const Pattern& pt) { return pt.matches(key); })) return;
    if (!snapshot.live(record)) return;
    const catalog::CatalogEntry e = snapshot.entry(record);
    if (e.file_name == key && filter.keeps(e.disk_id)) table.rows.push_back(entry_row(e));
  };
  if (whole_index) {
    walk_names(p, "", [&](std::int16_t record, const std::string& key) {
      visit(record, key);
      return true;
    });
  } else {
    for (const std::uint8_t first : first_bytes) {
      walk_names(p, std::string(1, static_cast<char>(first)), [&](std::int16_t record, const std::string& key) {
        if (key.empty() || static_cast<std::uint8_t>(key[0]) != first) return false;
        visit(record, key);
        return true;
      });
    }
  }
  catalog::release_catalog(p);
  return exit_ok;
}

int list_rows(Session& s, Table& table) {
  DiskFilter filter;
  if (!make_disk_filter(s, filter)) return exit_error;
  EntrySnapshot snapshot;
  if (!open_for_reading(s, snapshot)) return exit_error;
  Program& p = *s.program;
  if (!disk_known(s, filter)) {
    catalog::release_catalog(p);
    return exit_failed;
  }
  table = entry_table();
  table.rows.reserve(static_cast<std::size_t>(snapshot.slots));
  walk_names(p, "", [&](std::int16_t record, const std::string&) {
    if (!snapshot.live(record)) return true;
    const catalog::CatalogEntry e = snapshot.entry(record);
    if (filter.keeps(e.disk_id)) table.rows.push_back(entry_row(e));
    return true;
  });
  catalog::release_catalog(p);
  return exit_ok;
}

int disks_rows(Session& s, Table& table) {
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
  table = Table{{"disk", "entries", "bytes", "free"}, {false, true, true, true}, {}};
  // The volume index in key order; each key's entry gives the free space as filed.
  catalog::IndexWalk walk = catalog::IndexWalk::volumes(p);
  walk.reset();
  for (bool more = walk.next_listed(); more; more = walk.next_listed()) {
    if (!snapshot.live(walk.record())) continue;
    const catalog::CatalogEntry e = snapshot.entry(walk.record());
    const Totals& t = totals[e.disk_id];
    table.rows.push_back(
        {utf8_field(e.disk_id), std::to_string(t.entries), std::to_string(t.bytes), std::to_string(e.disk_free)});
  }
  catalog::release_catalog(p);
  return exit_ok;
}

int read_duplicate_source(Session& s, DuplicateSource& source) {
  if (!open_for_reading(s, source.snapshot)) return exit_error;
  catalog::release_catalog(*s.program);
  source.catalog = s.request.catalog;
  return exit_ok;
}

void duplicates_table(const std::vector<DuplicateSource>& sources, bool catalog_column, Table& table) {
  // Name and size straight from each slot; whole entries are decoded for the duplicates only.
  struct Copy {
    std::string_view name;  // the stored name's bytes, blank-filled
    std::int32_t size;
    std::size_t source;
    std::int32_t record;
  };
  std::vector<Copy> copies;
  for (std::size_t from = 0; from < sources.size(); ++from) {
    const EntrySnapshot& snapshot = sources[from].snapshot;
    copies.reserve(copies.size() + static_cast<std::size_t>(snapshot.slots));
    for (std::int32_t r = 1; r < snapshot.slots; ++r) {
      if (!snapshot.live(r)) continue;
      const std::span<const std::uint8_t> record = snapshot.record(r);
      const std::string_view name = catalog::entry_file_name(record);
      const std::int32_t size = catalog::entry_size(record);
      // A size filed as the largest a catalog holds stands for any size from 2 GiB up: two such
      // files may differ, so they are no duplicates.
      if (size <= 0 || size == platform::size_limit || scan::is_directory_name(name) ||
          name.starts_with(platform::disk_marker_prefix))
        continue;
      copies.push_back({name, size, from, r});
    }
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return std::tie(a.name, a.size, a.source, a.record) < std::tie(b.name, b.size, b.source, b.record);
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
  table =
      Table{{"group", "name", "size", "disk", "directory", "comment"}, {true, false, true, false, false, false}, {}};
  if (catalog_column) {
    table.columns.insert(table.columns.begin(), "catalog");
    table.numeric.insert(table.numeric.begin(), false);
  }
  int number = 0;
  for (const Group& g : groups) {
    ++number;
    std::vector<std::pair<std::size_t, catalog::CatalogEntry>> entries;
    for (std::size_t k = g.first; k < g.first + g.count; ++k)
      entries.emplace_back(copies[k].source, sources[copies[k].source].snapshot.entry(copies[k].record));
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return std::tie(a.first, a.second.disk_id, a.second.directory) <
             std::tie(b.first, b.second.disk_id, b.second.directory);
    });
    for (const auto& [from, e] : entries) {
      std::vector<std::string> row = {std::to_string(number), utf8_field(e.file_name), std::to_string(e.size),
                                      utf8_field(e.disk_id),  utf8_field(e.directory), utf8_field(e.comments)};
      if (catalog_column) row.insert(row.begin(), sources[from].catalog);
      table.rows.push_back(std::move(row));
    }
  }
}

int run_search(Session& s) {
  Table table;
  if (const int status = search_rows(s, table); status != exit_ok) return status;
  write_table(s.out, s.request.format, table);
  return table.rows.empty() ? exit_failed : exit_ok;
}

int run_list(Session& s) {
  Table table;
  if (const int status = list_rows(s, table); status != exit_ok) return status;
  write_table(s.out, s.request.format, table);
  return exit_ok;
}

int run_disks(Session& s) {
  Table table;
  if (const int status = disks_rows(s, table); status != exit_ok) return status;
  write_table(s.out, s.request.format, table);
  return exit_ok;
}

int run_duplicates(Session& s) {
  std::vector<DuplicateSource> sources(1);
  if (const int status = read_duplicate_source(s, sources.front()); status != exit_ok) return status;
  Table table;
  duplicates_table(sources, false, table);
  write_table(s.out, s.request.format, table);
  return exit_ok;
}

}  // namespace tallivo::commands
