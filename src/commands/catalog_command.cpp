// catalog: each DISK in drive A: in turn, catalogued by option 2's own pieces (scan/) with the
// catalog on C: and file comments off, the answer for a diskette already in the catalog given
// by --known instead of asked. Progress on standard error, a summary at the end.
#include <chrono>
#include <map>
#include <ostream>

#include "catalog/catalog.h"
#include "catalog/catalog_names.h"
#include "commands/session.h"
#include "platform/media.h"
#include "program.h"
#include "scan/catalog_disks.h"
#include "scan/directory_scan.h"
#include "scan/disk_identity.h"
#include "scan/drive_steps.h"
#include "scan/pass_state.h"
#include "scan/recatalog.h"
#include "store/record_file.h"

namespace tallivo::commands {

namespace {

constexpr platform::DriveNumber k_diskette_drive{0};  // A:
constexpr auto k_redraw_every = std::chrono::milliseconds(100);
constexpr int k_bar_width = 20;

enum class Outcome { catalogued, skipped, refused, catalog_full, busy };

struct Tally {
  bool busy = false;  // a commit gave up waiting for the readers at work
  int catalogued = 0, skipped = 0, refused = 0;
  std::int64_t filed = 0, left_out = 0, not_walked = 0;
};

// The progress line: redrawn in place on a terminal at most ten times a second; without one,
// one line per diskette.
class Progress {
 public:
  Progress(std::ostream& err, int total) : err_(err), total_(total), live_(platform::standard_error_is_terminal()) {}

  void show(int n, const std::string& identifier, std::int64_t filed, bool force) {
    if (!live_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < k_redraw_every) return;
    last_ = now;
    const int done = total_ == 0 ? k_bar_width : (n - 1) * k_bar_width / total_;
    err_ << "\r\x1b[K"
         << "diskette " << n << " of " << total_ << "  " << identifier << "  " << filed << " entries filed  ["
         << std::string(static_cast<std::size_t>(done), '#')
         << std::string(static_cast<std::size_t>(k_bar_width - done), ' ') << "]" << std::flush;
  }
  void line(const std::string& text) {
    if (live_) err_ << "\r\x1b[K";
    err_ << text << "\n";
  }

 private:
  std::ostream& err_;
  int total_;
  bool live_;
  std::chrono::steady_clock::time_point last_{};
};

// The comments of a diskette's entries by directory and name, for --known update.
using Comments = std::map<std::pair<std::string, std::string>, std::string>;

Comments disk_comments(Program& p, const std::string& disk_key) {
  Comments comments;
  for (std::int32_t r = 1; r < store::record_count(p.catalog.data_file); ++r) {
    const catalog::CatalogEntry e = catalog::read_entry(p, static_cast<std::int16_t>(r));
    if (e.status == catalog::status_live && e.disk_id == disk_key) comments[{e.directory, e.file_name}] = e.comments;
  }
  return comments;
}

// Gives back each comment to the entry filed anew in the same directory under the same name.
void restore_comments(Program& p, const std::string& disk_key, const Comments& comments) {
  if (comments.empty()) return;
  catalog::open_catalog(p);
  for (std::int32_t r = 1; r < store::record_count(p.catalog.data_file); ++r) {
    const auto record = static_cast<std::int16_t>(r);
    catalog::CatalogEntry e = catalog::read_entry(p, record);
    if (e.status != catalog::status_live || e.disk_id != disk_key) continue;
    const auto kept = comments.find({e.directory, e.file_name});
    if (kept == comments.end() || kept->second == e.comments) continue;
    e.comments = kept->second;
    catalog::write_entry(p, record, e);
  }
  catalog::close_catalog(p);
}

class Cataloguer {
 public:
  explicit Cataloguer(Session& s)
      : s_(s), p_(*s.program), progress_(s.err, static_cast<int>(s.request.arguments.size())) {}

  int run();

 private:
  Outcome one_diskette(int n, const std::string& path);
  Outcome refuse(const std::string& path, const std::string& why) {
    progress_.line("tallivo catalog: " + path + ": " + why);
    return Outcome::refused;
  }
  // The check the menus make before option 2: the catalog's used records, counted.
  void note_used_entries() {
    if (!catalog::open_existing_catalog(p_)) return;
    p_.shell.used_entries = static_cast<std::int16_t>(store::used_record_count(p_.catalog.data_file));
    catalog::close_catalog(p_);
  }
  // The used records as the data file was last closed: counting them needs no opening, which
  // would leave the files otherwise than the menus leave them.
  std::int32_t used_entries() const { return store::used_record_count(p_.catalog.data_file); }

  Session& s_;
  Program& p_;
  Progress progress_;
  Tally tally_;
};

Outcome Cataloguer::one_diskette(int n, const std::string& path) {
  platform::Medium medium;
  std::string why;
  if (!platform::open_medium(path, medium, why)) return refuse(path, why);
  p_.machine.dos().replace_media(k_diskette_drive, std::move(medium.volume), medium.is_image);
  scan::reset_pass_state(p_);
  note_used_entries();
  if (scan::catalog_disk_almost_full(p_))
    return refuse(path, "the catalog's folder " + s_.request.dir + " is almost full (less than 15000 bytes free)");
  scan::CatalogPass& pass = p_.pass;
  pass.current_path = p_.settings.drive_root;
  scan::clear_scan_tables(p_);
  pass.saved_root = pass.current_path;
  if (scan::change_to(p_, pass.current_path) != platform::dos_ok) return refuse(path, "cannot be read (not ready)");
  const std::optional<scan::DiskIdentity> identity = scan::read_disk_identity(p_);
  scan::change_to_start_or_end(p_, "catalog: to the catalog");
  if (!identity)
    return refuse(path,
                  "has no identifier: give it a volume label or a DSKID marker file (option 6 of the menus, "
                  "or mlabel / an empty file DSKIDxxx in its root), then catalogue it again");
  scan::take_identity(p_, *identity);
  Comments comments;
  if (!catalog::open_existing_catalog(p_)) return refuse(path, "the catalog has gone");
  std::int16_t record = 0;
  if (catalog::find_disk(p_, pass.disk_key, record)) {
    const Known known = s_.request.known;
    if (known == Known::skip) {
      catalog::close_catalog(p_);
      progress_.line("tallivo catalog: " + path + ": " + identity->identifier +
                     " is in the catalog already: skipped (--known new, recatalog or update files it)");
      return Outcome::skipped;
    }
    if (known == Known::update) comments = disk_comments(p_, pass.disk_key);
    scan::recatalog_disk(p_, pass.disk_key,
                         known == Known::new_files ? scan::Recatalog::new_files_only : scan::Recatalog::entire_disk);
  }
  if (!catalog::close_catalog(p_)) {
    if (p_.store.lock.busy) {
      refuse(path, "the catalog is in use by another program (readers that did not finish): " + identity->identifier +
                       " left as it was");
      return Outcome::busy;
    }
    return refuse(path,
                  "the catalog's folder " + s_.request.dir + " is full: " + identity->identifier + " left as it was");
  }

  const std::int32_t before = used_entries();
  scan::WalkStep step = scan::WalkStep::next_directory;
  {
    // Each directory is read once for the whole walk, as option 2 reads it.
    const platform::DirectoryNamesHeld held(p_.machine.dos());
    scan::start_walk(p_);
    while (step == scan::WalkStep::next_directory) {
      scan::list_walked_directory(p_);
      step = scan::file_walked_directory(p_);
      progress_.show(n, identity->identifier, tally_.filed + used_entries() - before, false);
    }
  }
  scan::end_diskette(p_);
  if (s_.request.known == Known::update) restore_comments(p_, pass.disk_key, comments);
  const std::int32_t filed = used_entries() - before;
  tally_.filed += filed;
  tally_.left_out += pass.entries_left_out;
  tally_.not_walked += pass.directories_left_out;
  if (step == scan::WalkStep::disk_full && p_.store.lock.busy) {
    progress_.line("tallivo catalog: " + path + ": the catalog is in use by another program (readers that did not " +
                   "finish): stopped after " + std::to_string(filed) + " entries of " + identity->identifier +
                   ", every directory filed before kept");
    return Outcome::busy;
  }
  if (step == scan::WalkStep::disk_full) {
    progress_.line("tallivo catalog: " + path + ": the catalog's folder " + s_.request.dir +
                   " is full: stopped after " + std::to_string(filed) + " entries of " + identity->identifier +
                   ", every directory filed before kept");
    return Outcome::catalog_full;
  }
  if (step == scan::WalkStep::catalog_full) {
    progress_.line("tallivo catalog: " + path + ": The Catalog Files Are Full (32767 entries): stopped after " +
                   std::to_string(filed) + " entries of " + identity->identifier + ", everything filed so far kept");
    return Outcome::catalog_full;
  }
  progress_.line(std::to_string(n) + "/" + std::to_string(s_.request.arguments.size()) + " " + path + ": " +
                 identity->identifier + " catalogued, " + std::to_string(filed) + " entries filed");
  return Outcome::catalogued;
}

int Cataloguer::run() {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::string>& disks = s_.request.arguments;
  bool full = false;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    if (full) {
      refuse(disks[i], tally_.busy ? "not catalogued: the catalog is in use" : "not catalogued: the catalog is full");
      ++tally_.refused;
      continue;
    }
    progress_.show(static_cast<int>(i + 1), disks[i], tally_.filed, true);
    switch (one_diskette(static_cast<int>(i + 1), disks[i])) {
      case Outcome::catalogued: ++tally_.catalogued; break;
      case Outcome::skipped: ++tally_.skipped; break;
      case Outcome::refused: ++tally_.refused; break;
      case Outcome::catalog_full:
        ++tally_.refused;
        full = true;
        break;
      case Outcome::busy:
        ++tally_.refused;
        full = tally_.busy = true;
        break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
  s_.err << "catalogued " << tally_.catalogued << ", skipped " << tally_.skipped << ", refused " << tally_.refused
         << "; " << tally_.filed << " entries filed, " << tally_.left_out << " entries and " << tally_.not_walked
         << " directories' contents left out by the walk's limits; " << elapsed << " seconds\n";
  if (tally_.busy) return exit_busy;
  return tally_.refused > 0 ? exit_failed : exit_ok;
}

// Makes the catalog while the folder is held, then takes its writer lock; false after one line.
bool make_catalog(Session& s) {
  Program& p = *s.program;
  // Making the files would empty index files that another catalog's entries rely on.
  if (catalog::index_files_present(p)) {
    if (const std::string other = catalog::catalog_sharing_indexes(p); !other.empty()) {
      s.err << "tallivo catalog: catalog " << s.request.catalog << " cannot be made: its index files "
            << p.settings.volume_index_name << " and " << p.settings.name_index_name << " are catalog " << other
            << "'s; nothing was changed\n";
      return false;
    }
  }
  scan::clear_scan_tables(p);
  if (!catalog::create_catalog(p)) {
    s.say_commit_refused();
    return false;
  }
  s.err << "tallivo catalog: made catalog " << s.request.catalog << " in " << s.request.dir << "\n";
  if (const store::LockOutcome locked = catalog::lock_catalog(p, true); locked != store::LockOutcome::ok) {
    p.store.lock.busy = store::is_busy(locked);
    s.say_not_locked(locked);
    return false;
  }
  return true;
}

}  // namespace

int run_catalog(Session& s) {
  if (!s.request.create || s.catalog_exists()) {
    if (const int locked = s.lock(true); locked != exit_ok) return locked;
  } else {
    if (s.folder_is_image) {
      s.err << "tallivo catalog: --dir " << s.request.dir << " is a disk image; catalogs are made in a folder\n";
      return exit_error;
    }
    // The folder is held while the catalog is made (of two runs making it at once, one makes it
    // and the other then files into it), and the catalog's writer lock taken before it is let go.
    const store::LockOutcome locked = catalog::lock_new_catalog(*s.program);
    if (locked == store::LockOutcome::missing) {  // the folder itself has gone
      s.say_no_catalog();
      return exit_error;
    }
    if (locked != store::LockOutcome::ok) return s.say_not_locked(locked);
    if (s.program->store.lock.handle == 0 && !make_catalog(s))
      return s.program->store.lock.busy ? exit_busy : exit_failed;
  }
  if (!s.catalog_exists()) {
    s.say_no_catalog();
    return exit_error;
  }
  if (!s.looks_like_a_catalog()) return exit_failed;
  return Cataloguer(s).run();
}

}  // namespace tallivo::commands
