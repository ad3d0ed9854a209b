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
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/index_walk.h"
#include "commands/medium_rows.h"
#include "commands/output.h"
#include "commands/session.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/volume.h"
#include "program.h"
#include "scan/directory_scan.h"
#include "store/field_codec.h"
#include "store/record_file.h"

namespace tallivo::commands {

namespace {

// The columns stand in the order in which entry_row fills its cells; change the two together. Only
// size is numeric.
Table entry_table() {
  return Table{{"name", "size", "disk", "directory", "comment"}, {false, true, false, false, false}, {}};
}

std::vector<std::string> entry_row(const catalog::CatalogEntry& e) {
  return {utf8_field(e.file_name), std::to_string(e.size), utf8_field(e.disk_id), utf8_field(e.directory),
          utf8_field(e.comments)};
}

// Drops trailing blanks only; blanks inside or in front stay.
std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// One PATTERN, in code page 437 with letter case folded: a wildcard pattern matches the whole
// name as filed (README., DOS.<D>), a name without extension also without its dot; a text
// without wildcards matches every name that contains it.
struct Pattern {
  bool wildcard = false;
  std::string text;
  bool seed = true;          // code page 437 holds it: it can match the catalog's own names
  std::string typed;         // as typed (UTF-8)
  std::u32string long_text;  // case-folded, for long names

  bool matches(std::string_view stored_name) const {
    if (!seed) return false;
    // A name of at most 12 bytes folded on the stack: the walk looks at every key of the index.
    char buffer[catalog::file_name_capacity + 1];
    std::size_t length = std::min(stored_name.size(), sizeof buffer);
    while (length > 0 && stored_name[length - 1] == ' ') --length;
    for (std::size_t i = 0; i < length; ++i)
      buffer[i] = static_cast<char>(platform::cp437_upper(static_cast<std::uint8_t>(stored_name[i])));
    const std::string_view name(buffer, length);
    if (!wildcard) return name.find(text) != std::string::npos;
    if (glob_text(text, name)) return true;
    return name.size() > 1 && name.back() == '.' && glob_text(text, std::string_view(name).substr(0, name.size() - 1));
  }
  // Whether a long name matches: a text without wildcards anywhere in it, one with them the
  // whole of it, letter case folded in Unicode.
  bool matches_long(std::u32string_view folded_name) const {
    if (!wildcard) return folded_name.find(long_text) != std::u32string_view::npos;
    return glob_text(long_text, folded_name);
  }
  // The bytes a matching name can begin with: every byte that folds to the pattern's first
  // character; none when the pattern does not fix it (then every name is looked at).
  std::vector<std::uint8_t> first_bytes() const {
    std::vector<std::uint8_t> bytes;
    if (!seed || !wildcard || text.empty() || text[0] == '*' || text[0] == '?') return bytes;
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
  p.typed = typed;
  p.long_text = folded_text(typed);
  p.wildcard = typed.find_first_of("*?") != std::string::npos;
  char32_t bad = 0;
  const std::optional<std::string> cp437 = platform::utf8_to_cp437(typed, &bad);
  if (!cp437) {
    // A character code page 437 lacks can still be in a long name; text that is no UTF-8 cannot.
    std::string ignored;
    if (bad == 0) return typed_cp437(s, "PATTERN", typed, ignored);
    p.seed = false;
    return true;
  }
  p.text = platform::cp437_upper(*cp437);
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
      platform::append_utf8(out, platform::cp437_to_unicode(c));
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

namespace {

// The filters of search beside its patterns, parsed from the request.
struct Filters {
  std::u32string path;  // --path, folded; "" none
  bool path_wildcard = false;
  std::string comment;  // --comment, code page 437 upper-cased; "" none
  std::optional<std::int64_t> larger, smaller, newer, older;

  bool any() const { return !path.empty() || !comment.empty() || larger || smaller || newer || older; }
};

// "1500", "64K", "2M", "4G" (powers of 1024): bytes; none when it is no size.
std::optional<std::int64_t> parse_size(std::string_view text) {
  std::int64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k': unit = std::int64_t{1} << 10; break;
      case 'M':
      case 'm': unit = std::int64_t{1} << 20; break;
      case 'G':
      case 'g': unit = std::int64_t{1} << 30; break;
      case 'T':
      case 't': unit = std::int64_t{1} << 40; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stoll(std::string(text)) * unit;
}

// "YYYY-MM-DD": the seconds since 1970 at its start (UTC); none when it is no such date.
std::optional<std::int64_t> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const int y = std::stoi(std::string(text.substr(0, 4))), m = std::stoi(std::string(text.substr(5, 2))),
            d = std::stoi(std::string(text.substr(8, 2)));
  static constexpr int k_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m < 1 || m > 12 || d < 1 || d > k_days[m - 1] || (m == 2 && d == 29 && !leap)) return std::nullopt;
  // Days from the civil date (proleptic Gregorian).
  const int yy = y - (m <= 2 ? 1 : 0);
  const int era = yy / 400;
  const int yoe = yy - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (static_cast<std::int64_t>(era) * 146097 + doe - 719468) * 86400;
}

bool make_filters(Session& s, Filters& f) {
  const Request& r = s.request;
  const auto refuse = [&s](const std::string& what) {
    s.err << "tallivo " << s.request.command << ": " << what << "\n";
    return false;
  };
  if (!r.path_pattern.empty()) {
    std::string path = r.path_pattern;
    for (char& c : path)
      if (c == '\\') c = '/';
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    while (!path.empty() && path.back() == '/') path.pop_back();
    f.path = folded_text(path);
    f.path_wildcard = path.find_first_of("*?") != std::string::npos;
    if (f.path.empty()) f.path = U"*", f.path_wildcard = true;
  }
  if (!r.comment_text.empty()) {
    std::string cp437;
    if (!typed_cp437(s, "--comment", r.comment_text, cp437)) return false;
    f.comment = platform::cp437_upper(cp437);
  }
  const auto size = [&](const std::string& text, const char* name, std::optional<std::int64_t>& out) {
    if (text.empty()) return true;
    out = parse_size(text);
    return out ? true : refuse(std::string(name) + " wants a size in bytes, or with K, M, G or T: " + text);
  };
  const auto date = [&](const std::string& text, const char* name, std::optional<std::int64_t>& out) {
    if (text.empty()) return true;
    out = parse_date(text);
    return out ? true : refuse(std::string(name) + " wants a date as YYYY-MM-DD: " + text);
  };
  return size(r.larger, "--larger", f.larger) && size(r.smaller, "--smaller", f.smaller) &&
         date(r.newer, "--newer", f.newer) && date(r.older, "--older", f.older);
}

// One answer of search or list: a seed entry (with its companion row when its diskette is
// fresh), or a companion row alone (a file the menus' walk left out).
struct Found {
  std::int16_t record = 0;  // 0: no seed entry
  catalog::CatalogEntry entry;
  std::optional<MediumRow> row;

  std::string name() const { return record != 0 ? utf8_field(entry.file_name) : dos_text(row->short_name); }
  std::int64_t size() const { return row ? row->size : entry.size; }
  // The directory path in long names ("Photos/2019"), or the seed's DOS directory in that form.
  std::string directory_path() const {
    if (row) {
      const std::size_t slash = row->path.rfind('/');
      return slash == std::string::npos ? std::string() : row->path.substr(0, slash);
    }
    std::string d = utf8_field(entry.directory);
    if (d.size() >= 2 && d[1] == ':') d.erase(0, 2);
    for (char& c : d)
      if (c == '\\') c = '/';
    while (!d.empty() && d.front() == '/') d.erase(0, 1);
    return d;
  }
  // Short names and DOS directories the companion holds: UTF-8, or else the catalog's code page.
  static std::string dos_text(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && platform::next_utf8(text, at)) {}
    return at == text.size() ? shown_text(text) : utf8_field(text);
  }
};

bool passes(const Filters& f, const Found& x) {
  if (!f.path.empty()) {
    const std::u32string dir = folded_text(x.directory_path());
    if (f.path_wildcard ? !glob_text(f.path, dir) : dir.find(f.path) == std::u32string::npos) return false;
  }
  if (!f.comment.empty() &&
      (x.record == 0 || platform::cp437_upper(trimmed(x.entry.comments)).find(f.comment) == std::string::npos))
    return false;
  if (f.larger && !(x.size() > *f.larger)) return false;
  if (f.smaller && !(x.size() < *f.smaller)) return false;
  const std::optional<std::int64_t> modified = x.row ? x.row->modified : std::nullopt;
  if ((f.newer || f.older) && !modified) return false;
  if (f.newer && *modified < *f.newer) return false;
  if (f.older && *modified >= *f.older) return false;
  return true;
}

// The columns of search and list: today's, and after them the companion's when there is one.
Table found_table(bool medium) {
  Table t = entry_table();
  if (medium) {
    for (const char* c : {"long_name", "path", "modified", "in_menus"}) {
      t.columns.emplace_back(c);
      t.numeric.push_back(false);
    }
  }
  return t;
}

std::vector<std::string> found_cells(const Found& x, bool medium, bool disk_fresh) {
  std::vector<std::string> cells;
  if (x.record != 0) {
    cells = entry_row(x.entry);
    if (x.row) cells[1] = std::to_string(x.row->size);
  } else {
    cells = {x.name(), std::to_string(x.row->size), utf8_field(x.row->disk_id), Found::dos_text(x.row->dos_directory),
             ""};
  }
  if (!medium) return cells;
  if (x.row) {
    cells.push_back(shown_text(x.row->long_name));
    cells.push_back(shown_text(x.row->path));
    cells.push_back(modified_text(x.row->modified));
    cells.emplace_back(x.record != 0 ? "yes" : "no");
  } else {
    cells.insert(cells.end(), {"", "", "", disk_fresh ? "yes" : ""});
  }
  return cells;
}

// The companion rows of the fresh diskettes by their seed record, read at once, for answers
// that take many of them.
std::map<std::int16_t, MediumRow> rows_by_record(Medium& medium) {
  std::map<std::int16_t, MediumRow> by_record;
  for (MediumRow& r : medium.rows("record IS NOT NULL")) {
    if (r.record) by_record.emplace(*r.record, std::move(r));
  }
  return by_record;
}

// Gives each seed answer of a fresh diskette its companion row, then adds the rows alone, and
// puts the whole in name order (the catalog's name order, ties by record then row).
void complete_answers(Medium& medium, std::vector<Found>& found, std::vector<MediumRow> alone) {
  constexpr std::size_t k_one_by_one = 256;  // fewer answers than this look their rows up one by one
  std::map<std::int16_t, MediumRow> all;
  if (found.size() >= k_one_by_one) all = rows_by_record(medium);
  for (Found& x : found) {
    if (x.row || !medium.fresh(x.entry.disk_id)) continue;
    if (found.size() >= k_one_by_one) {
      const auto it = all.find(x.record);
      if (it != all.end() && it->second.disk_id == catalog::companion_disk_id(x.entry.disk_id)) x.row = it->second;
    } else {
      x.row = medium.row_of_record(x.entry.disk_id, x.record);
    }
  }
  for (MediumRow& r : alone) {
    Found x;
    x.row = std::move(r);
    found.push_back(std::move(x));
  }
  const auto key = [](const Found& x) {
    std::string name = x.record != 0 ? x.entry.file_name : x.row->short_name;
    name.resize(catalog::file_name_capacity, ' ');
    return name;
  };
  std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
    const std::string ka = key(a), kb = key(b);
    if (ka != kb) return ka < kb;
    if ((a.record != 0) != (b.record != 0)) return a.record != 0;
    return a.record != 0 ? a.record < b.record : a.row->id < b.row->id;
  });
}

// The rows the menus' walk left out whose short name a pattern may match, picked in SQL by LIKE
// (which folds ASCII letters) where the pattern is ASCII; Pattern::matches then decides.
std::pair<std::string, std::vector<std::string>> short_name_prefilter(const Pattern& pattern) {
  const bool ascii = std::all_of(pattern.text.begin(), pattern.text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return {"record IS NULL", {}};
  std::string like;
  for (const char c : pattern.text) {
    if (pattern.wildcard && c == '*') {
      like += '%';
    } else if (pattern.wildcard && c == '?') {
      like += '_';
    } else {
      if (c == '%' || c == '_' || c == '\\') like += '\\';
      like += c;
    }
  }
  if (!pattern.wildcard) return {"record IS NULL AND short_name LIKE ?1 ESCAPE '\\'", {"%" + like + "%"}};
  // A name filed without extension also matches without its dot.
  return {"record IS NULL AND (short_name LIKE ?1 ESCAPE '\\' OR short_name LIKE ?2 ESCAPE '\\')", {like, like + "."}};
}

void say_stale(Session& s, const Medium& medium) {
  // Under --all the line names the catalog too.
  if (const std::string line = medium.stale_line(); !line.empty())
    s.err << "tallivo " << s.request.command << ": " << (s.one_of_all ? "catalog " + s.request.catalog + ": " : "")
          << shown_text(line) << "\n";
}

}  // namespace

int search_rows(Session& s, Table& table) {
  std::vector<Pattern> patterns;
  for (const std::string& typed : s.request.arguments) {
    Pattern p;
    if (!make_pattern(s, typed, p)) return exit_error;
    patterns.push_back(p);
  }
  Filters filters;
  if (!make_filters(s, filters)) return exit_error;
  // Filters alone ask for every name they let through.
  if (patterns.empty()) {
    Pattern every;
    make_pattern(s, "*", every);
    patterns.push_back(every);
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
  Medium medium;
  medium.open(s, snapshot.bytes);
  // Without a companion a pattern only long names could match is refused, as ever.
  for (const Pattern& pattern : patterns) {
    std::string ignored;
    if (!pattern.seed && !medium.present()) {
      catalog::release_catalog(p);
      typed_cp437(s, "PATTERN", pattern.typed, ignored);
      return exit_error;
    }
  }
  // The ranges to walk: the keys beginning with each byte a pattern's fixed first character can
  // be filed as, in byte order (so the rows come in key order, each once), or the whole index
  // when a pattern fixes none. The name key is the entry's file_name, so only the entries whose
  // key matches are decoded, and each is checked to be live and to carry that name.
  std::set<std::uint8_t> first_bytes;
  bool whole_index = false;
  for (const Pattern& pattern : patterns) {
    if (!pattern.seed) continue;
    const std::vector<std::uint8_t> bytes = pattern.first_bytes();
    if (bytes.empty()) whole_index = true;
    first_bytes.insert(bytes.begin(), bytes.end());
  }
  std::vector<Found> found;
  std::set<std::int16_t> taken;
  const auto take_seed = [&](std::int16_t record) {
    if (!snapshot.live(record) || taken.contains(record)) return;
    Found x;
    x.record = record;
    x.entry = snapshot.entry(record);
    if (!filter.keeps(x.entry.disk_id)) return;
    taken.insert(record);
    found.push_back(std::move(x));
  };
  const auto visit = [&](std::int16_t record, const std::string& key) {
    if (std::none_of(patterns.begin(), patterns.end(), [&](const Pattern& pt) { return pt.matches(key); })) return;
    if (snapshot.live(record) && snapshot.entry(record).file_name == key) take_seed(record);
  };
  if (whole_index && medium.present()) {
    // The answers are put in name order with the companion's below: the entries read once
    // already are looked at in record order, without a walk of the index.
    for (std::int32_t r = 1; r < snapshot.slots; ++r) {
      if (!snapshot.live(r)) continue;
      const std::string_view name = catalog::entry_file_name(snapshot.record(r));
      if (std::any_of(patterns.begin(), patterns.end(), [&](const Pattern& pt) { return pt.matches(name); }))
        take_seed(static_cast<std::int16_t>(r));
    }
  } else if (whole_index) {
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
  std::vector<MediumRow> alone;
  if (medium.present()) {
    // Long names: a text of three characters or more through the trigram index, the others
    // (shorter texts, wildcards) over every row; the short names of the rows the menus' walk
    // left out as the catalog's names are matched.
    std::map<std::int64_t, MediumRow> matched;
    std::optional<std::vector<MediumRow>> every;
    for (const Pattern& pattern : patterns) {
      if (!pattern.wildcard) {
        std::vector<MediumRow> rows = pattern.long_text.size() >= 3 ? medium.long_names_containing(pattern.typed)
                                                                    : medium.long_names_like(pattern.long_text);
        for (MediumRow& r : rows) matched.emplace(r.id, std::move(r));
        continue;
      }
      if (!every) every = medium.rows();
      for (const MediumRow& r : *every)
        if (pattern.matches_long(folded_text(r.long_name))) matched.emplace(r.id, r);
    }
    for (const Pattern& pattern : patterns) {
      // A text longer than a short name is in none of them.
      if (!pattern.seed || (!pattern.wildcard && pattern.text.size() > catalog::file_name_capacity)) continue;
      // Three characters or more of ASCII through the text index, the others by a LIKE scan.
      const bool indexed = !pattern.wildcard && pattern.text.size() >= 3 &&
                           std::all_of(pattern.text.begin(), pattern.text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      const auto [where, bound] = short_name_prefilter(pattern);
      for (MediumRow& r : indexed ? medium.left_out_short_names_containing(pattern.text) : medium.rows(where, bound)) {
        const std::optional<std::string> short_name = platform::utf8_to_cp437(r.short_name);
        if (pattern.matches(short_name ? *short_name : r.short_name)) matched.emplace(r.id, std::move(r));
      }
    }
    for (auto& [id, r] : matched) {
      if (!filter.keeps(r.disk_id)) continue;
      if (!r.record) {
        alone.push_back(std::move(r));
      } else if (snapshot.live(*r.record) &&
                 catalog::companion_disk_id(snapshot.entry(*r.record).disk_id) == r.disk_id) {
        take_seed(*r.record);
      }
    }
    complete_answers(medium, found, std::move(alone));
  }
  say_stale(s, medium);
  catalog::release_catalog(p);
  table = found_table(medium.present());
  for (const Found& x : found) {
    if (passes(filters, x))
      table.rows.push_back(found_cells(x, medium.present(), x.record != 0 && medium.fresh(x.entry.disk_id)));
  }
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
  Medium medium;
  medium.open(s, snapshot.bytes);
  if (!medium.present()) {
    // The catalog alone, as it has always been listed.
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
  std::vector<Found> found;
  walk_names(p, "", [&](std::int16_t record, const std::string&) {
    if (!snapshot.live(record)) return true;
    Found x;
    x.record = record;
    x.entry = snapshot.entry(record);
    if (filter.keeps(x.entry.disk_id)) found.push_back(std::move(x));
    return true;
  });
  std::vector<MediumRow> alone;
  for (MediumRow& r : medium.rows("record IS NULL"))
    if (filter.keeps(r.disk_id)) alone.push_back(std::move(r));
  complete_answers(medium, found, std::move(alone));
  say_stale(s, medium);
  catalog::release_catalog(p);
  table = found_table(true);
  table.rows.reserve(found.size());
  for (const Found& x : found)
    table.rows.push_back(found_cells(x, true, x.record != 0 && medium.fresh(x.entry.disk_id)));
  return exit_ok;
}

int disks_rows(Session& s, Table& table) {
  EntrySnapshot snapshot;
  if (!open_for_reading(s, snapshot)) return exit_error;
  Program& p = *s.program;
  struct Totals {
    std::int64_t entries = 0, bytes = 0;
  };
  // By the identifier where the snapshot holds it: no entry decoded.
  std::unordered_map<std::string_view, Totals> totals;
  for (std::int32_t r = 1; r < snapshot.slots; ++r) {
    if (!snapshot.live(r)) continue;
    const std::span<const std::uint8_t> record = snapshot.record(r);
    Totals& t = totals[store::get_counted_view(record, catalog::entry_disk_id_at, catalog::disk_id_capacity)];
    ++t.entries;
    t.bytes += catalog::entry_size(record);
  }
  table = Table{{"disk", "entries", "bytes", "free"}, {false, true, true, true}, {}};
  Medium medium;
  medium.open(s, snapshot.bytes);
  const std::map<std::string, Medium::Disk> facts = medium.disks();
  if (medium.present()) {
    for (const char* c : {"label", "source", "filesystem", "capacity", "catalogued", "complete"}) {
      table.columns.emplace_back(c);
      table.numeric.push_back(std::string_view(c) == "capacity");
    }
  }
  // The volume index in key order; each key's entry gives the free space as filed.
  catalog::IndexWalk walk = catalog::IndexWalk::volumes(p);
  walk.reset();
  for (bool more = walk.next_listed(); more; more = walk.next_listed()) {
    if (!snapshot.live(walk.record())) continue;
    const catalog::CatalogEntry e = snapshot.entry(walk.record());
    const auto counted = totals.find(e.disk_id);
    const Totals t = counted != totals.end() ? counted->second : Totals{};
    table.rows.push_back(
        {utf8_field(e.disk_id), std::to_string(t.entries), std::to_string(t.bytes), std::to_string(e.disk_free)});
    if (!medium.present()) continue;
    if (const auto d = facts.find(catalog::companion_disk_id(e.disk_id)); d != facts.end()) {
      table.rows.back().insert(
          table.rows.back().end(),
          {shown_text(d->second.label), shown_text(d->second.source), shown_text(d->second.filesystem),
           d->second.capacity ? std::to_string(*d->second.capacity) : "", shown_text(d->second.catalogued),
           d->second.complete ? "yes" : "no"});
    } else {
      table.rows.back().insert(table.rows.back().end(), 6, "");
    }
  }
  say_stale(s, medium);
  catalog::release_catalog(p);
  return exit_ok;
}

int read_duplicate_source(Session& s, DuplicateSource& source) {
  if (!open_for_reading(s, source.snapshot)) return exit_error;
  source.catalog = s.request.catalog;
  Medium medium;
  medium.open(s, source.snapshot.bytes);
  source.medium = medium.present();
  if (source.medium) {
    // By content only the hashed rows take part.
    source.rows = s.request.by_content ? medium.rows("hash IS NOT NULL") : medium.rows();
    source.fresh.assign(static_cast<std::size_t>(std::max(source.snapshot.slots, 1)), false);
    for (std::int32_t r = 1; r < source.snapshot.slots; ++r)
      if (source.snapshot.live(r))
        source.fresh[static_cast<std::size_t>(r)] = medium.fresh(source.snapshot.entry(r).disk_id);
    say_stale(s, medium);
  }
  catalog::release_catalog(*s.program);
  return exit_ok;
}

namespace {

// One copy of a file for the duplicates: the seed entry it is (record), or the companion row
// alone (row), and what it is grouped by.
struct Copy {
  std::string key;  // the name (or content hash) it is grouped by
  std::int64_t size;
  std::size_t source;
  std::int32_t record;  // 0: a row alone
  std::int64_t row;     // index into the source's rows, -1 none
};

// The copies of sources grouped as today: by the stored name and size of each seed entry.
void seed_copies(const std::vector<DuplicateSource>& sources, std::vector<Copy>& copies) {
  for (std::size_t from = 0; from < sources.size(); ++from) {
    const EntrySnapshot& snapshot = sources[from].snapshot;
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
      copies.push_back({std::string(name), size, from, r, -1});
    }
  }
}

std::string utf8_of(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) platform::append_utf8(out, c < 0x10000 ? c : U'\uFFFD');
  return out;
}

// With a companion: the long name (case folded) and exact size of each fresh entry, the seed's
// name (its dot of no extension dropped) and size of the others, and the rows alone; or, by
// content, the hash and size of each hashed row.
void medium_copies(const std::vector<DuplicateSource>& sources, bool by_content, std::vector<Copy>& copies) {
  for (std::size_t from = 0; from < sources.size(); ++from) {
    const DuplicateSource& src = sources[from];
    std::map<std::int32_t, std::int64_t> row_of_record;
    for (std::size_t i = 0; i < src.rows.size(); ++i) {
      const MediumRow& row = src.rows[i];
      if (row.record) row_of_record[*row.record] = static_cast<std::int64_t>(i);
      // A size of exactly the largest the catalog files may be a clamped one copied from it.
      if (row.is_directory || row.size <= 0 || row.size == platform::size_limit) continue;
      if (by_content) {
        if (row.hash.empty()) continue;
        const std::int32_t record = row.record && src.snapshot.live(*row.record) ? *row.record : 0;
        copies.push_back(
            {std::string(row.hash.begin(), row.hash.end()), row.size, from, record, static_cast<std::int64_t>(i)});
      } else if (!row.record) {
        if (platform::utf8_to_cp437(row.short_name).value_or("").starts_with(platform::disk_marker_prefix)) continue;
        copies.push_back({utf8_of(folded_text(row.long_name)), row.size, from, 0, static_cast<std::int64_t>(i)});
      }
    }
    if (by_content) continue;
    const EntrySnapshot& snapshot = src.snapshot;
    for (std::int32_t r = 1; r < snapshot.slots; ++r) {
      if (!snapshot.live(r)) continue;
      const std::span<const std::uint8_t> record = snapshot.record(r);
      const std::string_view name = catalog::entry_file_name(record);
      if (scan::is_directory_name(name) || name.starts_with(platform::disk_marker_prefix)) continue;
      const auto found = src.fresh[static_cast<std::size_t>(r)] ? row_of_record.find(r) : row_of_record.end();
      if (found != row_of_record.end()) {
        const MediumRow& row = src.rows[static_cast<std::size_t>(found->second)];
        if (row.size > 0 && row.size != platform::size_limit)
          copies.push_back({utf8_of(folded_text(row.long_name)), row.size, from, r, found->second});
        continue;
      }
      const std::int32_t size = catalog::entry_size(record);
      if (size <= 0 || size == platform::size_limit) continue;
      std::string shown = utf8_field(name);
      if (shown.ends_with(".")) shown.pop_back();
      copies.push_back({utf8_of(folded_text(shown)), size, from, r, -1});
    }
  }
}

}  // namespace

bool duplicates_table(const std::vector<DuplicateSource>& sources, bool catalog_column, bool by_content, Table& table) {
  const bool medium = std::any_of(sources.begin(), sources.end(), [](const DuplicateSource& d) { return d.medium; });
  std::vector<Copy> copies;
  if (medium)
    medium_copies(sources, by_content, copies);
  else if (!by_content)
    seed_copies(sources, copies);
  table = found_table(medium);
  table.columns.insert(table.columns.begin(), "group");
  table.numeric.insert(table.numeric.begin(), true);
  if (catalog_column) {
    table.columns.insert(table.columns.begin(), "catalog");
    table.numeric.insert(table.numeric.begin(), false);
  }
  if (by_content && copies.empty()) return false;
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return std::tie(a.key, a.size, a.source, a.record, a.row) < std::tie(b.key, b.size, b.source, b.record, b.row);
  });
  struct Group {
    std::size_t first, count;
    std::int64_t waste;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0, j = 0; i < copies.size(); i = j) {
    for (j = i + 1; j < copies.size() && copies[j].key == copies[i].key && copies[j].size == copies[i].size; ++j) {}
    if (j - i > 1) groups.push_back({i, j - i, copies[i].size * static_cast<std::int64_t>(j - i - 1)});
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.waste > b.waste; });
  int number = 0;
  for (const Group& g : groups) {
    ++number;
    std::vector<std::pair<std::size_t, Found>> entries;
    for (std::size_t k = g.first; k < g.first + g.count; ++k) {
      const Copy& c = copies[k];
      const DuplicateSource& src = sources[c.source];
      Found x;
      x.record = static_cast<std::int16_t>(c.record);
      if (c.record != 0) x.entry = src.snapshot.entry(c.record);
      if (c.row >= 0) x.row = src.rows[static_cast<std::size_t>(c.row)];
      entries.emplace_back(c.source, std::move(x));
    }
    const auto place = [](const Found& x) {
      return x.record != 0 ? std::make_pair(x.entry.disk_id, x.entry.directory)
                           : std::make_pair(x.row->disk_id, x.row->dos_directory);
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
      return std::make_pair(a.first, place(a.second)) < std::make_pair(b.first, place(b.second));
    });
    for (const auto& [from, x] : entries) {
      std::vector<std::string> row = found_cells(
          x, medium, x.record != 0 && sources[from].medium && sources[from].fresh[static_cast<std::size_t>(x.record)]);
      row.insert(row.begin(), std::to_string(number));
      if (catalog_column) row.insert(row.begin(), sources[from].catalog);
      table.rows.push_back(std::move(row));
    }
  }
  return true;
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
  if (!duplicates_table(sources, false, s.request.by_content, table)) return say_no_hashes(s);
  write_table(s.out, s.request.format, table);
  return exit_ok;
}

int say_no_hashes(Session& s) {
  s.err << "tallivo duplicates: no file of " << (s.request.all ? "these catalogs" : "catalog " + s.request.catalog)
        << " has a content hash: catalogue the diskettes with `catalog --hash` (and --known update for those "
           "catalogued already) to compare contents\n";
  return exit_failed;
}

}  // namespace tallivo::commands
