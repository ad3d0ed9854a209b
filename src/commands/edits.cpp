// remove, comment and comments: keeping a catalog from scripts. remove takes diskettes out with
// the removal option 3 runs (scan/recatalog.h); comment and comments import set comments as
// option 7 takes them; comments export writes them out. Each diskette's change is one operation
// of the catalog (one open-close span behind the journal), so it is made whole or not at all.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/companion.h"
#include "catalog/index_walk.h"
#include "commands/medium_rows.h"
#include "commands/output.h"
#include "commands/session.h"
#include "platform/dos/cp437.h"
#include "platform/host/plain_file.h"
#include "program.h"
#include "scan/recatalog.h"
#include "store/record_file.h"

namespace tallivo::commands {

namespace {

// The largest comment list import reads: 32767 entries of a catalog at a few hundred bytes a row.
constexpr std::size_t k_import_limit = 16 * 1024 * 1024;
// A cell a spreadsheet would take for a formula gets a leading apostrophe in CSV (output.cpp);
// export also marks a cell that begins with an apostrophe before one of these, so that import
// can take exactly one apostrophe off again.
constexpr std::string_view k_formula_starts = "=+-@\t\r'";

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// A host path as typed, for a message: control bytes as '?', never sent raw to the terminal.
std::string shown_path(std::string text) {
  for (char& c : text)
    if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

std::string folded(std::string_view cp437) { return platform::cp437_upper(trimmed(cp437)); }

// A directory as compared: without its drive letter ("A:\DOCS" and "\DOCS" are one), folded.
std::string directory_key(std::string_view directory) {
  if (directory.size() >= 2 && directory[1] == ':') directory.remove_prefix(2);
  std::string key = folded(directory);
  if (key.empty() || key.front() != '\\') key.insert(key.begin(), '\\');
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  return key;
}

// Whether the stored name is the one typed: as filed (README., DOS.<D>) or without what filing
// adds (README, DOS).
bool name_fits(std::string_view stored, const std::string& typed_folded) {
  const std::string name = folded(stored);
  if (name == typed_folded) return true;
  for (const std::string_view tail : {std::string_view("."), std::string_view(".<D>")}) {
    if (name.size() == typed_folded.size() + tail.size() && name.starts_with(typed_folded) && name.ends_with(tail))
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> stored_disk_key(Program& p, const std::string& typed_cp437) {
  const std::string wanted = folded(typed_cp437);
  catalog::IndexWalk walk = catalog::IndexWalk::volumes(p);
  walk.reset();
  for (bool more = walk.next_listed(); more; more = walk.next_listed()) {
    if (folded(walk.key()) == wanted) return catalog::read_entry(p, walk.record()).disk_id;
  }
  return std::nullopt;
}

namespace {

// The live entries of a diskette, in record order. Catalog open.
std::vector<std::pair<std::int16_t, catalog::CatalogEntry>> disk_entries(Program& p, const std::string& disk_key) {
  std::vector<std::pair<std::int16_t, catalog::CatalogEntry>> entries;
  for (std::int32_t r = 1; r < store::record_count(p.catalog.data_file); ++r) {
    const auto record = static_cast<std::int16_t>(r);
    catalog::CatalogEntry e = catalog::read_entry(p, record);
    if (e.status == catalog::status_live && e.disk_id == disk_key) entries.emplace_back(record, std::move(e));
  }
  return entries;
}

std::string dos_path(const catalog::CatalogEntry& e) {
  const std::string directory = utf8_field(e.directory);
  return directory + (directory.ends_with("\\") ? "" : "\\") + utf8_field(e.file_name);
}

// A comment as option 7 takes one: at most 30 characters of code page 437, none a control
// character. False with why.
bool comment_text(const std::string& typed, std::string& cp437, std::string& why) {
  char32_t bad = 0;
  const std::optional<std::string> converted = platform::utf8_to_cp437(typed, &bad);
  if (!converted) {
    why = bad == 0 ? "is not UTF-8 text" : "holds a character code page 437 lacks";
    return false;
  }
  if (std::any_of(converted->begin(), converted->end(), [](char c) {
        const auto b = static_cast<std::uint8_t>(c);
        return b < 0x20 || b == 0x7F;
      })) {
    why = "holds a control character (a comment takes none)";
    return false;
  }
  if (converted->size() > catalog::comments_capacity) {
    why = "has " + std::to_string(converted->size()) + " characters; a comment has at most 30";
    return false;
  }
  cp437 = *converted;
  return true;
}

// One operation's end: false after the line saying why nothing was written.
bool committed(Session& s) {
  if (catalog::close_catalog(*s.program)) return true;
  s.say_commit_refused();
  return false;
}

}  // namespace

int run_remove(Session& s) {
  Program& p = *s.program;
  int status = exit_ok;
  for (const std::string& typed : s.request.arguments) {
    std::string cp437;
    if (!typed_cp437(s, "DISK", typed, cp437)) {
      status = std::max(status, exit_failed);
      continue;
    }
    catalog::open_catalog(p);
    const std::optional<std::string> key = stored_disk_key(p, cp437);
    if (!key) {
      catalog::release_catalog(p);
      s.err << "tallivo remove: no diskette " << utf8_field(cp437) << " in catalog " << s.request.catalog << "\n";
      status = std::max(status, exit_failed);
      continue;
    }
    const auto entries = disk_entries(p, *key);
    if (s.request.dry_run) {
      catalog::release_catalog(p);
      s.out << utf8_field(*key) << ": " << entries.size() << (entries.size() == 1 ? " entry" : " entries")
            << " would be removed\n";
      for (const auto& [record, e] : entries) s.out << "  " << dos_path(e) << "\n";
      continue;
    }
    // Option 3's own removal; the companion's rows go after the catalog's commit, so a stop
    // between the two leaves rows of a diskette the catalog no longer holds, which no query shows
    // and repair drops.
    std::string problem;
    if (!scan::uncatalog_found_disk(p, *key, problem)) {
      // A full folder or readers that did not finish: this diskette stays; the rest are not begun.
      s.say_commit_refused();
      return p.store.lock.busy ? exit_busy : exit_failed;
    }
    s.out << utf8_field(*key) << ": removed, " << entries.size() << (entries.size() == 1 ? " entry" : " entries")
          << "\n";
    if (!problem.empty())
      s.err << "tallivo remove: " << utf8_field(*key) << ": its long names could not be dropped ("
            << shown_text(problem) << "); no query shows them, and repair drops them\n";
  }
  return status;
}

namespace {

// PATH of comment: A:\DIR\NAME.EXT or \DIR\NAME.EXT (in code page 437), split into its
// directory key and its folded name. False when it names no file.
bool split_dos_path(const std::string& cp437, std::string& directory, std::string& name) {
  const std::size_t slash = cp437.find_last_of('\\');
  if (slash == std::string::npos) return false;
  name = folded(cp437.substr(slash + 1));
  directory = directory_key(cp437.substr(0, slash));
  return !name.empty();
}

}  // namespace

namespace {

// A long path ("Photos/2019/Strand ü.jpg", a leading '/' or not) of a diskette the companion
// holds fresh: the seed record its file is filed as, or 0; there says whether the companion
// knows the file at all.
bool is_long_path(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t at = 0; at < text.size();)
    if (!platform::next_utf8(text, at)) return false;
  return true;
}

std::int16_t record_of_long_path(Session& s, const std::string& key, const std::string& typed, bool& there,
                                 bool& known) {
  there = false;
  Medium medium;
  medium.open(s);
  known = medium.fresh(key);
  if (!known) return 0;
  std::string wanted = typed;
  while (!wanted.empty() && wanted.front() == '/') wanted.erase(0, 1);
  while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
  const std::u32string folded = folded_text(wanted);
  for (const MediumRow& r : medium.rows("disk_id = ?1", catalog::companion_disk_id(key))) {
    if (folded_text(r.path) != folded) continue;
    there = true;
    if (r.record) return *r.record;
  }
  return 0;
}

}  // namespace

int run_comment(Session& s) {
  const std::vector<std::string>& a = s.request.arguments;
  std::string disk, text, why;
  if (!typed_cp437(s, "DISK", a[0], disk)) return exit_error;
  if (!comment_text(a[2], text, why)) {
    s.err << "tallivo comment: TEXT " << why << "; nothing was changed\n";
    return exit_error;
  }
  // A DOS path (A:\DIR\NAME.EXT, \DIR\NAME.EXT) names the entry by the catalog's own fields;
  // anything else is a long path, which the companion resolves.
  const std::optional<std::string> path = platform::utf8_to_cp437(a[1]);
  std::string directory, name;
  const bool dos = path && a[1].find('/') == std::string::npos && split_dos_path(*path, directory, name);
  if (!dos && !is_long_path(a[1])) {
    s.err << "tallivo comment: PATH names no file: give A:\\DIR\\NAME.EXT, \\DIR\\NAME.EXT or a long path\n";
    return exit_error;
  }
  Program& p = *s.program;
  catalog::open_catalog(p);
  const std::optional<std::string> key = stored_disk_key(p, disk);
  if (!key) {
    catalog::release_catalog(p);
    s.err << "tallivo comment: no diskette " << utf8_field(disk) << " in catalog " << s.request.catalog << "\n";
    return exit_failed;
  }
  std::vector<std::pair<std::int16_t, catalog::CatalogEntry>> found;
  if (dos) {
    for (auto& entry : disk_entries(p, *key)) {
      if (directory_key(entry.second.directory) == directory && name_fits(entry.second.file_name, name))
        found.push_back(std::move(entry));
    }
  } else {
    bool there = false, known = false;
    const std::int16_t record = record_of_long_path(s, *key, a[1], there, known);
    if (record == 0) {
      catalog::release_catalog(p);
      s.err << "tallivo comment: " << utf8_field(*key) << " " << shown_text(a[1])
            << (there   ? ": the menus' walk left it out of the catalog, which keeps comments only for what it files"
                : known ? ": no such entry"
                        : ": no such entry (a long path needs the diskette's long names, which catalog --known "
                          "update records)")
            << "\n";
      return exit_failed;
    }
    catalog::CatalogEntry e = catalog::read_entry(p, record);
    if (e.status == catalog::status_live && e.disk_id == *key) found.emplace_back(record, std::move(e));
  }
  if (found.size() != 1) {
    catalog::release_catalog(p);
    s.err << "tallivo comment: " << utf8_field(*key) << " " << shown_text(a[1])
          << (found.empty() ? ": no such entry" : ": names " + std::to_string(found.size()) + " entries") << "\n";
    return exit_failed;
  }
  auto& [record, entry] = found.front();
  if (trimmed(entry.comments) == trimmed(text)) {
    catalog::release_catalog(p);
    s.out << utf8_field(*key) << " " << dos_path(entry) << ": unchanged\n";
    return exit_ok;
  }
  entry.comments = text;
  catalog::write_entry(p, record, entry);
  if (!committed(s)) return p.store.lock.busy ? exit_busy : exit_failed;
  s.out << utf8_field(*key) << " " << dos_path(entry) << ": comment set\n";
  return exit_ok;
}

namespace {

// A text cell of export's CSV, marked so that import reads it back as it was (see
// k_formula_starts).
std::string export_cell(std::string text) {
  if (text.size() > 1 && text[0] == '\'' && k_formula_starts.find(text[1]) != std::string_view::npos)
    text.insert(text.begin(), '\'');
  return text;
}

std::string import_cell(std::string text) {
  if (text.size() > 1 && text[0] == '\'' && k_formula_starts.find(text[1]) != std::string_view::npos) text.erase(0, 1);
  return text;
}

int export_comments(Session& s) {
  Program& p = *s.program;
  EntrySnapshot snapshot;
  catalog::open_catalog(p);
  if (p.catalog.catalog_missing) return exit_error;
  take_snapshot(p, snapshot);
  catalog::release_catalog(p);
  std::vector<catalog::CatalogEntry> entries;
  for (std::int32_t r = 1; r < snapshot.slots; ++r) {
    if (!snapshot.live(r)) continue;
    catalog::CatalogEntry e = snapshot.entry(r);
    if (!trimmed(e.comments).empty()) entries.push_back(std::move(e));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const catalog::CatalogEntry& a, const catalog::CatalogEntry& b) {
    return std::tie(a.disk_id, a.directory, a.file_name) < std::tie(b.disk_id, b.directory, b.file_name);
  });
  Table table{{"disk", "directory", "name", "comment"}, {false, false, false, false}, {}};
  const bool csv = s.request.format == Format::csv;
  for (const catalog::CatalogEntry& e : entries) {
    std::vector<std::string> row = {utf8_field(e.disk_id), utf8_field(e.directory), utf8_field(e.file_name),
                                    utf8_field(e.comments)};
    if (csv)
      for (std::string& cell : row) cell = export_cell(cell);
    table.rows.push_back(std::move(row));
  }
  write_table(s.out, s.request.format, table);
  return exit_ok;
}

// RFC 4180 records: fields split at commas, quoted fields with doubled quotes, lines ended by
// CR LF or LF. False when a quoted field is never closed.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& records) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark some editors write
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    any = true;
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (quoted) return false;
  if (any) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return true;
}

struct ImportRow {
  std::size_t line;                            // in the file, from 1 (the header)
  std::string disk, directory, name, comment;  // directory as directory_key, name folded, comment in cp437
  std::string shown;                           // disk, directory and name as the file has them
};

struct ImportTally {
  int changed = 0, unchanged = 0, not_found = 0, refused = 0;
};

// The rows of one diskette, given to its entries in file order, each entry one comment at most.
// Catalog open; the caller commits.
void import_disk(Session& s, const std::string& key, const std::vector<const ImportRow*>& rows, ImportTally& tally,
                 bool& changed) {
  Program& p = *s.program;
  auto entries = disk_entries(p, key);
  std::vector<bool> taken(entries.size(), false);
  for (const ImportRow* row : rows) {
    std::size_t at = 0;
    for (; at < entries.size(); ++at) {
      if (taken[at] || directory_key(entries[at].second.directory) != row->directory ||
          !name_fits(entries[at].second.file_name, row->name))
        continue;
      break;
    }
    if (at == entries.size()) {
      ++tally.not_found;
      s.out << "not found: line " << row->line << ": " << row->shown << "\n";
      continue;
    }
    taken[at] = true;
    catalog::CatalogEntry& e = entries[at].second;
    if (trimmed(e.comments) == trimmed(row->comment)) {
      ++tally.unchanged;
      continue;
    }
    e.comments = row->comment;
    catalog::write_entry(p, entries[at].first, e);
    changed = true;
    ++tally.changed;
  }
}

int import_comments(Session& s) {
  std::string bytes, why;
  const std::string& file = s.request.arguments[1];
  if (!platform::read_plain_file(file, k_import_limit, bytes, why)) {
    s.err << "tallivo comments: " << shown_path(file) << ": " << why << "\n";
    return exit_error;
  }
  std::vector<std::vector<std::string>> records;
  if (!parse_csv(bytes, records) || records.empty()) {
    s.err << "tallivo comments: " << shown_path(file) << ": not a CSV file of comments (a quote left open, or empty)\n";
    return exit_error;
  }
  const std::vector<std::string>& header = records.front();
  const auto column = [&](std::string_view name) -> std::size_t {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t c_disk = column("disk"), c_dir = column("directory"), c_name = column("name"),
                    c_comment = column("comment");
  if (std::max({c_disk, c_dir, c_name, c_comment}) >= header.size()) {
    s.err << "tallivo comments: " << shown_path(file)
          << ": its header row lacks one of disk,directory,name,comment (as comments export writes it)\n";
    return exit_error;
  }
  ImportTally tally;
  std::vector<ImportRow> rows;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::vector<std::string>& r = records[i];
    if (r.size() == 1 && r[0].empty()) continue;  // a blank line
    const auto cell = [&](std::size_t c) { return c < r.size() ? import_cell(r[c]) : std::string(); };
    ImportRow row;
    row.line = i + 1;
    std::string disk, directory, name;
    const bool typed = platform::utf8_to_cp437(cell(c_disk)).has_value() &&
                       platform::utf8_to_cp437(cell(c_dir)).has_value() &&
                       platform::utf8_to_cp437(cell(c_name)).has_value();
    row.shown = typed ? utf8_field(*platform::utf8_to_cp437(cell(c_disk))) + " " +
                            utf8_field(*platform::utf8_to_cp437(cell(c_dir))) + " " +
                            utf8_field(*platform::utf8_to_cp437(cell(c_name)))
                      : std::string("(not code page 437 text)");
    if (!typed || !comment_text(cell(c_comment), row.comment, why)) {
      ++tally.refused;
      s.out << "refused: line " << row.line << ": " << row.shown << ": "
            << (typed ? "its comment " + why : std::string("not text a catalog holds")) << "\n";
      continue;
    }
    row.disk = folded(*platform::utf8_to_cp437(cell(c_disk)));
    row.directory = directory_key(*platform::utf8_to_cp437(cell(c_dir)));
    row.name = folded(*platform::utf8_to_cp437(cell(c_name)));
    rows.push_back(std::move(row));
  }
  // Grouped by diskette, in the order each is first named; each diskette one operation.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const ImportRow*>> by_disk;
  for (const ImportRow& row : rows) {
    if (!by_disk.contains(row.disk)) order.push_back(row.disk);
    by_disk[row.disk].push_back(&row);
  }
  Program& p = *s.program;
  int status = exit_ok;
  for (const std::string& disk : order) {
    const std::vector<const ImportRow*>& disk_rows = by_disk[disk];
    catalog::open_catalog(p);
    const std::optional<std::string> key = stored_disk_key(p, disk);
    if (!key) {
      catalog::release_catalog(p);
      for (const ImportRow* row : disk_rows) s.out << "not found: line " << row->line << ": " << row->shown << "\n";
      tally.not_found += static_cast<int>(disk_rows.size());
      continue;
    }
    ImportTally before = tally;
    bool changed = false;
    import_disk(s, *key, disk_rows, tally, changed);
    if (!changed) {
      catalog::release_catalog(p);
    } else if (!committed(s)) {
      tally.changed = before.changed;  // nothing of this diskette was written
      status = p.store.lock.busy ? exit_busy : exit_failed;
      break;
    }
  }
  s.out << "matched " << tally.changed + tally.unchanged << " (" << tally.changed << " changed, " << tally.unchanged
        << " unchanged), not found " << tally.not_found << ", refused " << tally.refused << "\n";
  if (status != exit_ok) return status;
  return tally.not_found + tally.refused > 0 ? exit_failed : exit_ok;
}

}  // namespace

int run_comments(Session& s) {
  return s.request.arguments.front() == "export" ? export_comments(s) : import_comments(s);
}

}  // namespace tallivo::commands
