#include "scan/directory_scan.h"

#include <vector>

#include "catalog/catalog.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/volume.h"
#include "scan/catalog_pass.h"
#include "scan/companion_rows.h"
#include "scan/disk_identity.h"
#include "scan/drive_steps.h"
#include "scan/scan_context.h"

namespace tallivo::scan {

namespace {

constexpr std::string_view k_directory_mark = "<D>";
constexpr int k_first_comment_row = 6;
constexpr int k_last_comment_row = 21;
constexpr std::size_t k_compare_width = 30;  // disk_id and directory are compared blank-filled
// The notice of what a diskette's walk left out has the main screen's two message rows, each
// 68 columns wide.
constexpr std::size_t notice_rows = 2;
constexpr std::size_t notice_width = 68;

std::string name_key(const DirectoryListing& l, std::size_t slot) {
  return console::pad_text(l.names[slot], catalog::key_length);
}

bool is_marked(const DirectoryListing& l, std::size_t slot) { return l.skip[slot]; }

void mark_slot(DirectoryListing& l, std::size_t slot) { l.skip[slot] = true; }

// The entry read for a name key is this diskette's, in the directory being filed.
bool filed_here(Context& p, std::int16_t record) {
  const catalog::CatalogEntry e = catalog::read_entry(p, record);
  return console::pad_text(e.disk_id, k_compare_width) == console::pad_text(disk_key(p.pass), k_compare_width) &&
         console::pad_text(e.directory, k_compare_width) == console::pad_text(p.pass.current_path, k_compare_width);
}

// With file comments on: one comment per slot, asked in rows 6 to 21 of the work area; "." repeats
// the comment of the slot before. In new-files-only mode filed entries get no prompt.
void ask_comments(Context& p) {
  DirectoryListing& l = p.pass.listing;
  platform::TextConsole& con = p.machine.console();
  console::clear_work_area(p);
  int row = k_first_comment_row;
  catalog::open_catalog(p);
  for (std::size_t i = 1; i <= l.count; ++i) {
    if (p.pass.new_files_only && find_filed_entry(p, i)) {
      if (l.filed_states[i] == filed_file) mark_slot(l, i);
      continue;
    }
    console::write_at(p, 10, row, l.names[i]);
    console::write_at(p, 25, row, std::string(catalog::comments_capacity, '-'));
    con.goto_xy(25, row);
    std::string comment = console::read_line(p, catalog::comments_capacity);
    if (i > 1 && comment == ".") {
      comment = l.comments[i - 1];
      console::write_at(p, 25, row, comment);
    }
    l.comments[i] = comment;
    if (++row > k_last_comment_row) {
      console::clear_work_area(p);
      row = k_first_comment_row;
    }
  }
  catalog::close_catalog(p);
}

// With file comments off, new-files-only still marks the files already filed.
void mark_filed_files(Context& p) {
  DirectoryListing& l = p.pass.listing;
  catalog::open_catalog(p);
  for (std::size_t i = 1; i <= l.count; ++i) {
    if (find_filed_entry(p, i) && l.filed_states[i] == filed_file) mark_slot(l, i);
  }
  catalog::close_catalog(p);
}

bool passed_over(const CatalogPass& pass, std::size_t slot) {
  return is_marked(pass.listing, slot) || (pass.new_files_only && pass.listing.filed_states[slot] == filed_file);
}

bool to_be_filed(const CatalogPass& pass, std::size_t slot) {
  return !passed_over(pass, slot) && (!pass.new_files_only || pass.listing.filed_states[slot] == filed_none);
}

// Files one slot as an entry with both keys; in new-files-only mode after an entry of the
// diskette was found, the volume key moves on to the entry just filed. Returns its record.
std::int16_t file_slot(Context& p, std::size_t slot) {
  CatalogPass& pass = p.pass;
  catalog::CatalogEntry e;
  e.status = catalog::status_live;
  e.file_name = name_key(pass.listing, slot);
  e.size = pass.listing.sizes[slot];
  e.disk_id = disk_key(pass);
  e.comments = pass.listing.comments[slot];
  e.directory = pass.current_path.substr(0, catalog::directory_capacity);
  e.disk_free = pass.disk.free_bytes;
  const std::int16_t r = catalog::file_entry(p, e);
  if (!pass.move_volume_key) return r;
  catalog::CatalogEntry keyed = catalog::read_entry(p, pass.volume_key_record);
  keyed.disk_free = pass.disk.free_bytes;
  std::int16_t old_record = 0;
  std::string old_key = keyed.disk_id;
  store::delete_key(p.store, p.catalog.volume_index, old_record, old_key);
  catalog::write_entry(p, pass.volume_key_record, keyed);
  std::string volume = disk_key(pass);
  store::add_key(p.store, p.catalog.volume_index, r, volume);
  return r;
}

// The filing proper: subdirectories collected, entries filed, in listing order, in one opening
// of the catalog. A directory that would take the data file past its last record is not begun.
Filing file_entries(Context& p) {
  const DirectoryListing& l = p.pass.listing;
  catalog::open_catalog(p);
  int wanted = 0;
  for (std::size_t i = 1; i <= l.count; ++i) wanted += to_be_filed(p.pass, i) ? 1 : 0;
  p.pass.entries_wanted += wanted;
  if (store::records_available(p.catalog.data_file) < wanted) {
    if (!p.pass.count_past_full) {
      catalog::close_catalog(p);
      return Filing::catalog_full;
    }
    p.pass.over_full = true;
  }
  std::vector<std::int16_t> filed;
  for (std::size_t i = 1; i <= l.count; ++i) {
    if (passed_over(p.pass, i)) continue;
    if (is_directory_name(l.names[i])) collect_subdirectory(p, l.names[i]);
    if (to_be_filed(p.pass, i) && !p.pass.over_full) filed.push_back(file_slot(p, i));
  }
  // A disk that filled: this directory is rolled back, the ones filed before it stay.
  if (!catalog::close_catalog(p)) return Filing::disk_full;
  if (std::optional<std::vector<std::int16_t>>& records = p.pass.companion.records)
    records->insert(records->end(), filed.begin(), filed.end());
  return Filing::filed;
}

bool slot_free(const TreeWalk& w, std::size_t depth, std::size_t slot) {
  return slot == 0 || slot > w.filled[depth] || w.levels[depth][slot].empty();
}

// Below the deepest walked level a counting walk goes no deeper than this, and looks at no more
// directories than this in one diskette: a damaged medium may hold a tree without end.
constexpr int k_deepest_counted = 32;
constexpr std::int32_t k_most_directories_counted = 100000;

// The entries of directory (a path from the current directory, "NAME" or "NAME\\SUB") and of
// every directory below it, as the listing would take them; a directory that cannot be read is
// counted as unreadable.
void count_below(Context& p, const std::string& directory, int depth) {
  const std::string full = entry_path(p.pass.current_path, directory);
  if (depth > k_deepest_counted || p.pass.directories_counted >= k_most_directories_counted) {
    p.pass.companion.cut_short = true;
    return;
  }
  ++p.pass.directories_counted;
  platform::Dos& dos = p.machine.dos();
  platform::FindData dta;
  std::vector<std::string> subdirectories;
  platform::DosError e = dos.find_first(directory + "\\*.*", every_entry_mask, dta);
  for (; e == platform::dos_ok; e = dos.find_next(dta)) {
    if (dta.found.name.front() == '.') continue;
    add_companion_row(p, full, dta.found);
    // Hidden and system entries are recorded beside the catalog, not counted.
    if (!platform::attributes_match(dta.found.attr, platform::attr_directory)) {
      if ((dta.found.attr & platform::attr_directory) != 0)
        record_tree_below(p, entry_path(full, dta.found.name), depth + 1);
      continue;
    }
    ++p.pass.left_out.entries_below_walk;
    if (dta.found.size == platform::size_limit) ++p.pass.left_out.sizes_clamped;
    if ((dta.found.attr & platform::attr_directory) != 0) subdirectories.push_back(dta.found.name);
  }
  if (e != platform::dos_no_more_files && e != platform::dos_file_not_found) ++p.pass.left_out.directories_unreadable;
  for (const std::string& sub : subdirectories) count_below(p, directory + "\\" + sub, depth + 1);
}

// What the walk will leave out of one entry just listed: a size that did not fit; for a
// subdirectory at the deepest walked level what it holds, above it the directory itself when
// the walk does not enter it.
void note_left_out(Context& p, const platform::DirEntry& found, const std::string& listed) {
  CatalogPass& pass = p.pass;
  if ((found.attr & platform::attr_directory) == 0) {
    if (found.size == platform::size_limit) ++pass.left_out.sizes_clamped;
    return;
  }
  if (pass.walk.depth >= deepest_walked) {
    count_below(p, found.name, 1);
  } else if (!is_directory_name(listed)) {
    ++pass.left_out.directories_not_entered;
    record_tree_below(p, entry_path(pass.current_path, found.name), 1);
  }
}
}  // namespace

// Past its list's 300 slots a subdirectory is filed but not walked, as directories at depth 4
// are, and counted as left out.
void collect_subdirectory(Context& p, std::string_view name) {
  TreeWalk& w = p.pass.walk;
  if (w.depth >= deepest_walked) return;
  const std::string stem(name.substr(0, name.find('.')));
  if (w.next_slot > walk_slots) {
    ++p.pass.left_out.directories_left_out;
    p.pass.companion.pending.push_back(entry_path(p.pass.current_path, stem));
    return;
  }
  const std::size_t next_depth = w.depth + 1;
  std::string path = w.depth == 0 ? stem : p.pass.current_path.substr(platform::dos_drive_root_length) + "\\" + stem;
  if (path.size() > level_capacity[next_depth]) path.resize(level_capacity[next_depth]);
  w.levels[next_depth][w.next_slot++] = path;
  w.filled[next_depth] = std::max(w.filled[next_depth], w.next_slot - 1);
}

bool is_directory_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot != std::string_view::npos && name.substr(dot + 1, k_directory_mark.size()) == k_directory_mark;
}

void list_directory(Context& p) {
  DirectoryListing& l = p.pass.listing;
  l.count = 0;
  l.empty = false;
  platform::Dos& dos = p.machine.dos();
  platform::FindData dta;
  platform::DosError e = dos.find_first("*.*", every_entry_mask, dta);
  for (; e == platform::dos_ok; e = dos.find_next(dta)) {
    std::string name = dta.found.name;
    if (name.find('.') == std::string::npos) name += '.';
    if (name.front() == '.') continue;  // "." and ".."
    add_companion_row(p, p.pass.current_path, dta.found);
    const bool is_directory = (dta.found.attr & platform::attr_directory) != 0;
    // Hidden and system entries are recorded beside the catalog only, with what they hold.
    if (!platform::attributes_match(dta.found.attr, platform::attr_directory)) {
      if (is_directory) record_tree_below(p, entry_path(p.pass.current_path, dta.found.name), 1);
      continue;
    }
    if (l.count == listing_limit) {  // the listing is full: the rest is only counted
      ++p.pass.left_out.entries_left_out;
      if (is_directory) record_tree_below(p, entry_path(p.pass.current_path, dta.found.name), 1);
      continue;
    }
    if (dta.found.attr == platform::attr_directory) name += k_directory_mark;
    if (name.size() > catalog::file_name_capacity) name.resize(catalog::file_name_capacity);
    ++l.count;
    l.names[l.count] = name;
    l.skip[l.count] = false;
    l.sizes[l.count] = dta.found.size;
    note_left_out(p, dta.found, name);
  }
  // A directory whose records cannot be read is left out as a whole.
  if (e != platform::dos_no_more_files && e != platform::dos_file_not_found) {
    ++p.pass.left_out.directories_unreadable;
    l.count = 0;
  }
  l.empty = l.count == 0;
}

bool find_filed_entry(Context& p, std::size_t slot) {
  DirectoryListing& l = p.pass.listing;
  store::KeyIndex& names = p.catalog.name_index;
  const std::string wanted = name_key(l, slot);
  std::string key = wanted;
  std::int16_t record = 0;
  store::reset_index(names);
  if (store::find_key(p.store, names, record, key)) {
    l.filed_states[slot] = is_directory_name(l.names[slot]) ? filed_directory : filed_file;
    do {
      if (filed_here(p, record)) {
        p.pass.move_volume_key = true;
        return true;
      }
    } while (store::next_key(p.store, names, record, key) && key == wanted);
  }
  l.filed_states[slot] = filed_none;
  return false;
}

Filing file_directory(Context& p) {
  DirectoryListing& l = p.pass.listing;
  for (std::size_t i = 1; i <= l.count; ++i) l.comments[i] = std::string(catalog::comments_capacity, ' ');
  if (p.settings.file_comments)
    ask_comments(p);
  else if (p.pass.new_files_only)
    mark_filed_files(p);
  const Filing filing = file_entries(p);
  // A key typed meanwhile is dropped.
  if (filing == Filing::filed && console::key_pressed(p)) console::read_whole_key(p);
  l.filed_states.fill(filed_file);
  return filing;
}

void start_walk(Context& p) {
  p.pass.left_out.entries_left_out = p.pass.left_out.directories_left_out = 0;
  p.pass.left_out.entries_below_walk = p.pass.left_out.directories_not_entered =
      p.pass.left_out.directories_unreadable = 0;
  p.pass.left_out.sizes_clamped = p.pass.directories_counted = 0;
  TreeWalk& w = p.pass.walk;
  w.depth = 0;
  w.dir_index = 0;
  w.next_slot = 1;
  for (std::size_t depth = 1; depth <= deepest_walked; ++depth) w.levels[depth].fill("~");
  w.filled.fill(0);
}

std::optional<std::string> advance_walk(Context& p) {
  TreeWalk& w = p.pass.walk;
  if (w.depth > deepest_walked) return std::nullopt;  // the walk is over already
  if (w.depth == 0) {
    w.depth = 1;
    w.dir_index = 1;
    w.next_slot = 1;
  } else {
    ++w.dir_index;
  }
  while (slot_free(w, w.depth, w.dir_index)) {
    ++w.depth;
    w.dir_index = 1;
    w.next_slot = 1;
    if (w.depth > deepest_walked) return std::nullopt;
  }
  return w.levels[w.depth][w.dir_index];
}

std::vector<std::string> left_out_notice(const CatalogPass& pass) {
  std::vector<std::string> lines;
  const auto counted = [](std::int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (pass.left_out.entries_left_out > 0)
    lines.push_back("Left out: " + counted(pass.left_out.entries_left_out, "entry", "entries") + " past the first " +
                    std::to_string(listing_limit) + " of a directory");
  // Such a directory is filed as an entry; what it holds is left out.
  if (pass.left_out.directories_left_out > 0)
    lines.push_back("Left out: what " +
                    counted(pass.left_out.directories_left_out, "directory holds", "directories hold") +
                    ", past the first " + std::to_string(walk_slots) + " of a level");
  // The other kinds, in the rows the two lines above leave free, as many as fit there.
  std::vector<std::string> more;
  if (pass.left_out.entries_below_walk > 0)
    more.push_back(counted(pass.left_out.entries_below_walk, "entry", "entries") + " below level 3");
  if (pass.left_out.directories_not_entered > 0)
    more.push_back(counted(pass.left_out.directories_not_entered, "directory", "directories") + " not entered");
  if (pass.left_out.directories_unreadable > 0)
    more.push_back(counted(pass.left_out.directories_unreadable, "unreadable directory", "unreadable directories"));
  std::string clamped;
  if (pass.left_out.sizes_clamped > 0)
    clamped = counted(pass.left_out.sizes_clamped, "size", "sizes") + " over 2 GB filed as " +
              std::to_string(platform::size_limit);
  if (more.empty() && clamped.empty()) return lines;
  std::string line = more.empty() ? "Note: " : lines.empty() ? "Left out: " : "Also left out: ";
  for (std::size_t i = 0; i <= more.size(); ++i) {
    const bool last = i == more.size();
    if (last && clamped.empty()) break;
    const std::string part = last ? clamped : more[i];
    const std::string separator = i == 0 ? "" : last ? "; " : ", ";
    if (line.size() + separator.size() + part.size() > notice_width && i > 0) {
      lines.push_back(line + separator.substr(0, 1));
      line = part;
    } else {
      line += separator + part;
    }
    if (lines.size() == notice_rows) return lines;
  }
  lines.push_back(line);
  if (lines.size() > notice_rows) lines.resize(notice_rows);
  return lines;
}

void show_catalog_full(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 9, 12, "The Catalog Files Are Full.  You Must Start Another Catalog Disk");
  console::write_at(p, 27, 15, "Press <ENTER> To Continue");
  p.shell.last_key = console::read_whole_key(p);
}

}  // namespace tallivo::scan
