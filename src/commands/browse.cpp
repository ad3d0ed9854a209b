// ls and du: one catalogued diskette browsed from the catalog alone, as ls -l and du browse a
// folder. The tree comes from the companion's rows when the diskette is fresh there (long names,
// every depth, exact sizes, dates), else from the catalog's own entries (short names, the
// directories the menus filed); comments always come from the catalog.
#include <algorithm>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/companion.h"
#include "commands/medium_rows.h"
#include "commands/output.h"
#include "commands/session.h"
#include "platform/dos/cp437.h"
#include "program.h"
#include "scan/directory_scan.h"

namespace tallivo::commands {

namespace {

// One file or directory of the diskette's tree.
struct Node {
  std::string name;        // shown: the long name, or the short name without what filing adds
  std::string short_name;  // as the catalog spells it
  std::string parent;      // the directory's path from the root ("" the root), names joined by '/'
  std::string dos_parent;  // the same in short names, for a PATH typed as a DOS path
  bool is_directory = false;
  std::int64_t size = 0;
  std::optional<std::int64_t> modified;
  std::string comment;

  std::string path() const { return parent.empty() ? name : parent + "/" + name; }
  std::string dos_path() const {
    std::string shown = short_name;
    if (is_directory && shown.ends_with(".<D>")) shown.resize(shown.size() - 4);
    return dos_parent.empty() ? shown : dos_parent + "/" + shown;
  }
};

// "A:\PHOTOS\2019" or "\PHOTOS" or "Photos/2019/" as "PHOTOS/2019" / "Photos/2019".
std::string slash_path(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
  while (!text.empty() && text.front() == '/') text.erase(0, 1);
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string seed_name(const std::string& filed, bool is_directory) {
  std::string name = filed;
  if (is_directory && name.ends_with(".<D>")) name.resize(name.size() - 4);
  if (!is_directory && name.ends_with(".")) name.pop_back();
  return name;
}

// Text the companion holds in DOS fields: UTF-8, or the catalog's code page.
std::string dos_field(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && platform::next_utf8(text, at)) {}
  return at == text.size() ? shown_text(text) : utf8_field(text);
}

// The diskette's tree; false after one line when the catalog holds no such diskette.
bool read_tree(Session& s, std::string& shown_disk, std::vector<Node>& nodes) {
  std::string typed;
  if (!typed_cp437(s, "DISK", s.request.arguments.front(), typed)) return false;
  Program& p = *s.program;
  catalog::open_catalog(p);
  if (p.catalog.catalog_missing) return false;
  const std::optional<std::string> key = stored_disk_key(p, typed);
  if (!key) {
    catalog::release_catalog(p);
    s.err << "tallivo " << s.request.command << ": no diskette " << utf8_field(typed) << " in catalog "
          << s.request.catalog << "\n";
    return false;
  }
  shown_disk = utf8_field(*key);
  EntrySnapshot snapshot;
  take_snapshot(p, snapshot);
  Medium medium;
  medium.open(s, snapshot.bytes);
  if (const std::string line = medium.stale_line(); !line.empty() && !medium.fresh(*key))
    s.err << "tallivo " << s.request.command << ": " << shown_text(line) << "\n";
  std::map<std::int16_t, std::string> comments;
  for (std::int32_t r = 1; r < snapshot.slots; ++r) {
    if (!snapshot.live(r)) continue;
    const catalog::CatalogEntry e = snapshot.entry(r);
    if (e.disk_id != *key) continue;
    comments[static_cast<std::int16_t>(r)] = utf8_field(e.comments);
    if (medium.fresh(*key)) continue;
    Node n;
    n.short_name = utf8_field(e.file_name);
    n.is_directory = scan::is_directory_name(e.file_name);
    n.name = seed_name(n.short_name, n.is_directory);
    n.parent = n.dos_parent = slash_path(utf8_field(e.directory));
    n.size = e.size;
    n.comment = utf8_field(e.comments);
    nodes.push_back(std::move(n));
  }
  if (medium.fresh(*key)) {
    for (const MediumRow& r : medium.rows("disk_id = ?1", catalog::companion_disk_id(*key))) {
      Node n;
      n.is_directory = r.is_directory;
      n.name = shown_text(r.long_name);
      const std::string path = shown_text(r.path);
      const std::size_t slash = path.rfind('/');
      n.parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
      n.short_name = dos_field(r.short_name);
      n.dos_parent = slash_path(dos_field(r.dos_directory));
      n.size = r.size;
      n.modified = r.modified;
      if (r.record) {
        if (const auto c = comments.find(*r.record); c != comments.end()) n.comment = c->second;
      }
      nodes.push_back(std::move(n));
    }
  }
  catalog::release_catalog(p);
  return true;
}

// The directory PATH names, as its path from the root ("" the root), or the one file it names
// (file set). False when it names nothing on the diskette.
bool find_path(const std::vector<Node>& nodes, const std::string& typed, std::string& directory, const Node*& file) {
  file = nullptr;
  const std::u32string wanted = folded_text(slash_path(typed));
  if (wanted.empty()) {
    directory.clear();
    return true;
  }
  for (const Node& n : nodes) {
    if (folded_text(n.path()) != wanted && folded_text(n.dos_path()) != wanted) continue;
    if (n.is_directory)
      directory = n.path();
    else
      file = &n;
    return true;
  }
  // A directory no entry stands for (the seed files no entry for the root's own folders' parents).
  for (const Node& n : nodes) {
    if (folded_text(n.parent) == wanted || folded_text(n.dos_parent) == wanted) {
      directory = n.parent;
      return true;
    }
  }
  return false;
}

bool below(const std::string& path, const std::string& directory) {
  return directory.empty() || path == directory || path.starts_with(directory + "/");
}

std::string shown_time(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return "";
  const std::string iso = catalog::iso_utc(*seconds);  // 2019-05-01T12:00:00Z
  return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

bool by_name(const Node* a, const Node* b) {
  const std::u32string fa = folded_text(a->name), fb = folded_text(b->name);
  return fa != fb ? fa < fb : a->name < b->name;
}

std::string shown_directory(const std::string& path) { return "/" + path; }

}  // namespace

int run_ls(Session& s) {
  std::string disk;
  std::vector<Node> nodes;
  if (!read_tree(s, disk, nodes)) return exit_failed;
  std::string directory;
  const Node* file = nullptr;
  const std::string typed = s.request.arguments.size() > 1 ? s.request.arguments[1] : "";
  if (!find_path(nodes, typed, directory, file)) {
    s.err << "tallivo ls: " << disk << ": no " << shown_text(typed) << " on it\n";
    return exit_failed;
  }
  // The directories listed: the one asked for, and with -R every one below it, in path order.
  std::map<std::string, std::vector<const Node*>> listed;
  if (file != nullptr) {
    listed[file->parent].push_back(file);
  } else {
    listed[directory];
    for (const Node& n : nodes) {
      if (n.parent == directory || (s.request.recursive && below(n.parent, directory))) listed[n.parent].push_back(&n);
      if (s.request.recursive && n.is_directory && below(n.path(), directory)) listed[n.path()];
    }
  }
  for (auto& [dir, entries] : listed) std::sort(entries.begin(), entries.end(), by_name);
  if (s.request.format != Format::text) {
    Table t{{"directory", "name", "type", "size", "modified", "comment", "short_name"},
            {false, false, false, true, false, false, false},
            {}};
    for (const auto& [dir, entries] : listed)
      for (const Node* n : entries)
        t.rows.push_back({shown_directory(dir), n->name, n->is_directory ? "directory" : "file",
                          std::to_string(n->size), modified_text(n->modified), n->comment, n->short_name});
    write_table(s.out, s.request.format, t);
    return exit_ok;
  }
  // As ls -l: a type letter, the size, the date, the name (a directory's with a '/'), the comment;
  // with -R each directory under a heading of its path.
  bool first = true;
  for (const auto& [dir, entries] : listed) {
    if (s.request.recursive) s.out << (first ? "" : "\n") << shown_directory(dir) << ":\n";
    first = false;
    // Unnamed columns: their widths are those of the rows alone, and the header line is blank.
    Table t{{"", "", "", "", ""}, {false, true, false, false, false}, {}};
    for (const Node* n : entries)
      t.rows.push_back({n->is_directory ? "d" : "-", std::to_string(n->size), shown_time(n->modified),
                        n->name + (n->is_directory ? "/" : ""), n->comment});
    // Without the header line: a listing, not a table.
    std::ostringstream lines;
    write_table(lines, Format::text, t);
    const std::string text = lines.str();
    if (!text.empty()) s.out << text.substr(text.find('\n') + 1);
  }
  return exit_ok;
}

int run_du(Session& s) {
  std::string disk;
  std::vector<Node> nodes;
  if (!read_tree(s, disk, nodes)) return exit_failed;
  std::string directory;
  const Node* file = nullptr;
  const std::string typed = s.request.arguments.size() > 1 ? s.request.arguments[1] : "";
  if (!find_path(nodes, typed, directory, file) || file != nullptr) {
    s.err << "tallivo du: " << disk << ": no directory " << shown_text(typed) << " on it\n";
    return exit_failed;
  }
  // Each directory's files and bytes, its subdirectories' included.
  struct Total {
    std::int64_t bytes = 0, files = 0;
  };
  std::map<std::string, Total> totals;
  totals[directory];
  for (const Node& n : nodes) {
    if (n.is_directory && below(n.path(), directory)) totals[n.path()];
    if (n.is_directory || !below(n.parent, directory)) continue;
    // Every directory from the file's own up to the one asked for.
    for (std::string up = n.parent;;) {
      totals[up].bytes += n.size;
      ++totals[up].files;
      if (up == directory) break;
      const std::size_t slash = up.rfind('/');
      up = slash == std::string::npos ? std::string() : up.substr(0, slash);
    }
  }
  // Directories on the way that no entry stands for.
  for (auto it = totals.begin(); it != totals.end(); ++it) {
    for (std::string up = it->first; up != directory;) {
      const std::size_t slash = up.rfind('/');
      up = slash == std::string::npos ? std::string() : up.substr(0, slash);
      totals[up];
    }
  }
  // As du prints them: each directory after those below it, the one asked for last.
  std::map<std::string, std::vector<std::string>> children;
  for (const auto& [path, total] : totals) {
    if (path == directory) continue;
    const std::size_t slash = path.rfind('/');
    children[slash == std::string::npos ? std::string() : path.substr(0, slash)].push_back(path);
  }
  std::vector<std::string> order;
  const auto visit = [&](const auto& self, const std::string& path) -> void {
    std::vector<std::string>& below_it = children[path];
    std::sort(below_it.begin(), below_it.end(),
              [](const std::string& a, const std::string& b) { return folded_text(a) < folded_text(b); });
    for (const std::string& child : below_it) self(self, child);
    order.push_back(path);
  };
  visit(visit, directory);
  Table t{{"bytes", "files", "directory"}, {true, true, false}, {}};
  for (const std::string& path : order)
    t.rows.push_back({std::to_string(totals[path].bytes), std::to_string(totals[path].files), shown_directory(path)});
  write_table(s.out, s.request.format, t);
  return exit_ok;
}

}  // namespace tallivo::commands
