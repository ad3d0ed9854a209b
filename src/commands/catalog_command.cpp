// catalog: each DISK in drive A: in turn (or in the drive its entries carry), catalogued by
// option 2's own pieces (scan/) with the catalog on C: and file comments off, the answer for a
// diskette already in the catalog given by --known instead of asked. Each diskette is one
// operation: its spans are held and written at its end, or let go whole when it is refused or
// interrupted. Progress on standard error, a summary at the end.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_names.h"
#include "catalog/companion.h"
#include "commands/session.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/media.h"
#include "program.h"
#include "scan/catalog_disks.h"
#include "scan/companion_rows.h"
#include "scan/directory_scan.h"
#include "scan/disk_identity.h"
#include "scan/diskette_pass.h"
#include "scan/drive_steps.h"
#include "scan/pass_state.h"
#include "scan/recatalog.h"
#include "store/record_file.h"
#include "store/span.h"

namespace tallivo::commands {

namespace {

constexpr char k_catalog_letter = 'C';  // the catalog's folder (run.cpp)
constexpr auto k_redraw_every = std::chrono::milliseconds(100);
constexpr int k_bar_width = 20;
constexpr int k_signal_base = 128;  // a signal's exit code is 128 + its number

// stop_run: the catalog's folder is full; busy: a commit gave up waiting for the readers at
// work. The DISKs after either are not begun.
enum class Outcome { catalogued, skipped, refused, stop_run, busy };

struct Tally {
  bool busy = false;  // a commit gave up waiting for the readers at work
  int catalogued = 0, skipped = 0, refused = 0;
  std::int64_t filed = 0, left_out = 0, not_walked = 0;
  // What else the walks left out, and the sizes they filed clamped (scan::CatalogPass).
  std::int64_t below_walk = 0, not_entered = 0, unreadable = 0, clamped = 0;
};

// What the walk left out of one diskette, each kind there was, for its line: "" for nothing.
std::string left_out_words(const scan::LeftOut& pass) {
  std::string words;
  const auto add = [&](std::int64_t n, const std::string& one, const std::string& many) {
    if (n > 0) words += (words.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
  };
  add(pass.entries_left_out, "entry past the first 298 of a directory", "entries past the first 298 of a directory");
  add(pass.directories_left_out, "directory's contents past the first 300 of a level",
      "directories' contents past the first 300 of a level");
  add(pass.entries_below_walk, "entry below the third level", "entries below the third level");
  add(pass.directories_not_entered, "directory not entered (a name with an extension or attributes other than 10h)",
      "directories not entered (a name with an extension or attributes other than 10h)");
  add(pass.directories_unreadable, "unreadable directory", "unreadable directories");
  if (!words.empty()) words = "; left out: " + words;
  if (pass.sizes_clamped > 0)
    words +=
        "; " + std::to_string(pass.sizes_clamped) +
        (pass.sizes_clamped == 1 ? " size over 2 GiB filed as 2147483647" : " sizes over 2 GiB filed as 2147483647");
  return words;
}

// Host text (a DISK path, a message naming one) as a terminal may be given it: printable ASCII
// and whole UTF-8 characters from U+00A0 on as they are; control bytes and bytes of no UTF-8
// character (C1 controls among them) as the glyph code page 437 shows for them, the mapping the
// listings use for the catalog's own text. So a crafted name never reaches the terminal as a
// control sequence.
std::string shown(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i;
    const std::optional<char32_t> code = platform::next_utf8(text, next);
    const std::size_t length = next - i;
    if (code && ((length == 1 && *code >= 0x20 && *code < 0x7F) || (length > 1 && *code >= 0xA0))) {
      out.append(text.substr(i, length));
      i = next;
      continue;
    }
    out += utf8_field(text.substr(i, 1));
    ++i;
  }
  return out;
}

// Text typed in UTF-8 as code page 437 holds it; false when a character is not there (or the
// text is no UTF-8).
bool to_cp437(std::string_view typed, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < typed.size();) {
    const std::optional<char32_t> code = platform::next_utf8(typed, i);
    const std::optional<std::uint8_t> byte = code ? platform::unicode_to_cp437(*code) : std::nullopt;
    if (!byte) return false;
    out += static_cast<char>(*byte);
  }
  return true;
}

// An identifier as filed (code page 437), as the listings show it.
std::string shown_id(std::string_view identifier) { return utf8_field(identifier); }

// The identifier --id gives, by option 6's rules: a volume label of up to 11 characters
// (upper-cased as identification reads labels back) from DOS 3.00 on, or DSKID and a code of 1
// to 3 characters a file name may hold. Empty, with why, when it follows neither.
std::string identifier_from_id(const std::string& typed, double dos_version, std::string& why) {
  std::string id;
  if (!to_cp437(typed, id)) {
    why = "holds a character code page 437 has not (or is no UTF-8 text)";
    return {};
  }
  id = platform::dos_upper(id);
  while (!id.empty() && id.back() == ' ') id.pop_back();
  const bool marker = id.size() > platform::disk_marker_prefix.size() &&
                      id.size() <= platform::disk_marker_prefix.size() + platform::disk_marker_code_width &&
                      id.starts_with(platform::disk_marker_prefix) &&
                      platform::is_dos_name_text(id.substr(platform::disk_marker_prefix.size()));
  if (marker) return id;
  if (dos_version < 3.0) {
    why =
        "below DOS 3.00 an identifier is a marker file: DSKID and a code of 1 to 3 letters, digits or "
        "$%'-_@~`!(){}^#&";
    return {};
  }
  std::string label = id;
  label.resize(platform::dos_label_width, ' ');
  if (id.empty() || id.size() > platform::dos_label_width || id.front() == ' ' || !platform::is_valid_label(label)) {
    why =
        "a volume label has 1 to 11 characters, no leading blank and none of * ? / \\ | . , ; : + = < > [ ] \" "
        "(or give DSKID and a code of 1 to 3 letters, digits or $%'-_@~`!(){}^#&)";
    return {};
  }
  return id;
}

// The progress line: redrawn in place on a terminal at most ten times a second; without one,
// one line per diskette.
class Progress {
 public:
  // quiet (--quiet): no progress and no notes, only the lines that report a refusal or error.
  Progress(std::ostream& err, int total, bool quiet)
      : err_(err), total_(total), live_(!quiet && platform::standard_error_is_terminal()), quiet_(quiet) {}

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
  // A line on what went as asked (a diskette catalogued or skipped).
  void note(const std::string& text) {
    if (!quiet_) line(text);
  }

 private:
  std::ostream& err_;
  int total_;
  bool live_;
  bool quiet_;
  std::chrono::steady_clock::time_point last_{};
};

// A comment of a diskette's entry, for --known update: where it was and on what.
struct OldComment {
  std::string directory, name;
  std::int32_t size = 0;
  std::string comment;
  std::string long_path;         // where the companion had the file, when it held the diskette fresh
  std::int64_t exact_size = -1;  // its exact size there
};

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string without_blanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

// The long path and exact size of each of the diskette's records, as the companion has them
// while its rows agree with the catalog; none otherwise. Catalog open.
std::map<std::int16_t, std::pair<std::string, std::int64_t>> long_paths(catalog::Context& p,
                                                                        const std::string& disk_key) {
  std::map<std::int16_t, std::pair<std::string, std::int64_t>> paths;
  catalog::CompanionView view = catalog::open_companion_view(p);
  const std::string disk = catalog::companion_disk_id(disk_key);
  if (!view.fresh(disk)) return paths;
  platform::SqlStatement rows =
      view.db().prepare("SELECT record, path, size FROM entry WHERE disk_id = ?1 AND record IS NOT NULL");
  if (!rows.valid()) return paths;
  rows.bind_text(1, disk);
  while (rows.step() == platform::SqlStep::row) {
    const std::int64_t record = rows.column_int64(0);
    if (record > 0 && record <= INT16_MAX)
      paths[static_cast<std::int16_t>(record)] = {rows.column_text(1), rows.column_int64(2)};
  }
  return paths;
}

std::vector<OldComment> disk_comments(catalog::Context& p, const std::string& disk_key) {
  std::vector<OldComment> comments;
  std::map<std::int16_t, std::pair<std::string, std::int64_t>> paths;
  bool paths_read = false;
  for (std::int32_t r = 1; r < store::record_count(p.catalog.data_file); ++r) {
    const catalog::CatalogEntry e = catalog::read_entry(p, static_cast<std::int16_t>(r));
    if (e.status != catalog::status_live || e.disk_id != disk_key || blank(e.comments)) continue;
    if (!paths_read) paths = long_paths(p, disk_key);
    paths_read = true;
    OldComment c{without_blanks(e.directory), without_blanks(e.file_name), e.size, e.comments, {}, -1};
    if (const auto at = paths.find(static_cast<std::int16_t>(r)); at != paths.end())
      std::tie(c.long_path, c.exact_size) = at->second;
    comments.push_back(std::move(c));
  }
  return comments;
}

// The family of a short name a host made from a longer one ("REPORT~2.DOC": REPORT and DOC):
// a rewrite of the folder may number the family's members afresh. Empty for other names.
std::string short_name_family(std::string_view name) {
  const std::size_t tilde = name.find('~');
  if (tilde == std::string_view::npos || tilde == 0) return {};
  const std::size_t dot = name.find('.', tilde);
  const std::string_view number = name.substr(tilde + 1, dot == std::string_view::npos ? dot : dot - tilde - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return {};
  return std::string(name.substr(0, tilde)) + "~" + std::string(dot == std::string_view::npos ? "" : name.substr(dot));
}

struct CommentsKept {
  int kept = 0, gone = 0, taken = 0;
  int moved = 0;  // of those kept: found by long path on a file of another directory or short name
};

// Gives each old comment back to an entry filed anew: first, where the companion knew both, the
// one of the same long path and exact size (short names can swap when a diskette is rewritten,
// the long names stay); then the one of the same directory, name
// and size; then, for a short name a host numbers (NAME~N.EXT), the one of the same directory,
// family and size, since a rewrite may have swapped the numbers; then the one of the same
// directory and name. Each entry takes one comment at most. The others are dropped: gone (no
// entry of that directory and name is left) or taken (that entry has another's comment).
CommentsKept restore_comments(Program& p, const std::string& disk_key, const std::vector<OldComment>& comments) {
  CommentsKept counts;
  if (comments.empty()) return counts;
  struct Filed {
    std::int16_t record;
    std::string directory, name, family;
    std::int32_t size;
    bool taken = false;
    std::string long_path;  // from the rows this pass recorded, where it recorded them
    std::int64_t exact_size = -1;
  };
  // The pass's rows of the medium by the directory and short name they are filed under, in the
  // order the rows are matched to records when they are written.
  std::map<std::pair<std::string, std::string>, std::vector<const catalog::CompanionEntry*>> rows;
  for (const catalog::CompanionEntry& e : p.pass.companion.disk.entries)
    rows[{e.dos_directory.substr(0, catalog::directory_capacity), e.short_name}].push_back(&e);
  catalog::open_catalog(p);
  std::vector<Filed> filed;
  for (std::int32_t r = 1; r < store::record_count(p.catalog.data_file); ++r) {
    const auto record = static_cast<std::int16_t>(r);
    const catalog::CatalogEntry e = catalog::read_entry(p, record);
    if (e.status != catalog::status_live || e.disk_id != disk_key) continue;
    const std::string name = without_blanks(e.file_name);
    filed.push_back({record, without_blanks(e.directory), name, short_name_family(name), e.size, false, {}, -1});
    if (auto& queue = rows[{filed.back().directory, name}]; !queue.empty()) {
      filed.back().long_path = queue.front()->path;
      filed.back().exact_size = queue.front()->size;
      queue.erase(queue.begin());
    }
  }
  std::vector<int> given(comments.size(), -1);  // the filed entry each comment went to
  const auto match = [&](const auto& fits, bool same_directory = true) {
    for (std::size_t c = 0; c < comments.size(); ++c) {
      if (given[c] >= 0) continue;
      for (std::size_t f = 0; f < filed.size(); ++f) {
        if (filed[f].taken || (same_directory && filed[f].directory != comments[c].directory) ||
            !fits(comments[c], filed[f]))
          continue;
        filed[f].taken = true;
        given[c] = static_cast<int>(f);
        break;
      }
    }
  };
  match(
      [](const OldComment& c, const Filed& f) {
        return !c.long_path.empty() && f.long_path == c.long_path && f.exact_size == c.exact_size;
      },
      false);
  const std::vector<int> by_long_path = given;
  match([](const OldComment& c, const Filed& f) { return f.name == c.name && f.size == c.size; });
  match([](const OldComment& c, const Filed& f) {
    return !f.family.empty() && f.family == short_name_family(c.name) && f.size == c.size;
  });
  match([](const OldComment& c, const Filed& f) { return f.name == c.name; });
  for (std::size_t c = 0; c < comments.size(); ++c) {
    if (given[c] < 0) {
      const bool there = std::any_of(filed.begin(), filed.end(), [&](const Filed& f) {
        return f.directory == comments[c].directory && f.name == comments[c].name;
      });
      ++(there ? counts.taken : counts.gone);
      continue;
    }
    const Filed& to = filed[static_cast<std::size_t>(given[c])];
    catalog::CatalogEntry e = catalog::read_entry(p, to.record);
    e.comments = comments[c].comment;
    catalog::write_entry(p, to.record, e);
    ++counts.kept;
    if (by_long_path[c] >= 0 && (to.directory != comments[c].directory || to.name != comments[c].name)) ++counts.moved;
  }
  catalog::close_catalog(p);
  return counts;
}

std::string comments_said(const CommentsKept& c) {
  std::string text = "; comments: " + std::to_string(c.kept) + " kept";
  if (c.moved > 0)
    text += " (" + std::to_string(c.moved) + " moved with " + (c.moved == 1 ? "its file" : "their files") +
            " to another short name or directory)";
  text += ", " + std::to_string(c.gone + c.taken) + " dropped";
  std::vector<std::string> why;
  if (c.gone > 0)
    why.push_back(std::to_string(c.gone) + (c.gone == 1 ? " file" : " files") +
                  " gone (no file of that directory and name)");
  if (c.taken > 0)
    why.push_back(std::to_string(c.taken) + " whose file took another comment (the same directory and name twice)");
  if (!why.empty()) text += " (" + why.front() + (why.size() > 1 ? ", " + why.back() : "") + ")";
  return text;
}

// The drive letter the entries of a diskette in the catalog carry ("D:\INSTALL": D); A when
// they carry none.
char filed_letter(catalog::Context& p, std::int16_t record) {
  const std::string directory = catalog::read_entry(p, record).directory;
  if (directory.size() >= 2 && directory[1] == ':' && directory[0] >= 'A' && directory[0] <= 'Z') return directory[0];
  return 'A';
}

std::string signal_name(int signal) {
  switch (signal) {
    case 1: return "SIGHUP";
    case 2: return "SIGINT";
    case 15: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
  }
}

// The diskette's identity: the one --id gives, or else its label or marker file.
class IdDriver final : public scan::PassDriver {
 public:
  explicit IdDriver(const std::string& id) : id_(id) {}
  std::optional<scan::DiskIdentity> identify(scan::Context& p) override {
    if (id_.empty()) return scan::read_disk_identity(p);
    scan::DiskIdentity identity;
    identity.identifier = identifier_from_id(id_, scan::dos_version(p), wrong);
    p.machine.dos().free_space(p.settings.drive_code(), identity.free_bytes);  // -1 when refused
    if (identity.identifier.empty()) return std::nullopt;
    return identity;
  }
  std::string wrong;  // why --id was refused

 private:
  const std::string& id_;
};

class Cataloguer {
 public:
  explicit Cataloguer(Session& s)
      : s_(s), p_(*s.program), progress_(s.err, static_cast<int>(s.request.arguments.size()), s.request.quiet) {
    // An interrupt rolls the diskette under way back: nothing of it has reached the files.
    p_.machine.set_signal_hook([this] {
      rolled_back_ = held_;
      if (held_)
        abandon_diskette();
      else
        catalog::close_open_catalog(p_);
    });
  }

  // The hook must not outlive this pass: a signal after it closes the catalog as run.cpp does.
  ~Cataloguer() {
    p_.machine.set_signal_hook([&p = p_] { catalog::close_open_catalog(p); });
  }
  Cataloguer(const Cataloguer&) = delete;
  Cataloguer& operator=(const Cataloguer&) = delete;

  int run();

 private:
  Outcome one_diskette(int n, const std::string& path);
  Outcome walk_and_file(int n, const std::string& path, const std::string& identifier, bool update,
                        const std::vector<OldComment>& comments);
  // The command line's answer for a diskette the catalog may hold: --known's, filed under the
  // letter its entries carry so that they are found again (the diskette opened again under that
  // drive), the comments kept for --known update before the re-catalog removes them.
  class KnownDriver final : public scan::PassDriver {
   public:
    KnownDriver(Cataloguer& c, const std::string& path, const std::string& id) : c_(c), path_(path), id_(id) {}
    Answer settle(scan::Context& p, std::optional<std::int16_t> filed_at) override {
      known = filed_at.has_value();
      Known answer = c_.s_.request.known;
      // A diskette whose last pass stopped before the end of the medium is not skipped: it is
      // catalogued again, whole.
      if (known && answer == Known::skip) {
        if (!catalog::recorded_incomplete(p, scan::disk_key(p.pass))) return Answer::declined;
        answer = Known::recatalog;
        again_incomplete = true;
      }
      const char letter = known ? filed_letter(p, *filed_at) : c_.s_.request.letter;
      if (letter == k_catalog_letter) {
        c_.refuse_whole(path_, id_ + " is filed under C:, the drive the catalog's folder is here: not catalogued");
        return Answer::refused;
      }
      if (letter != 'A') {
        platform::Medium again;
        std::string why;
        if (!platform::open_medium(path_, again, why)) {
          c_.refuse_whole(path_, why);
          return Answer::refused;
        }
        if (c_.s_.disk_wrap) again.volume = c_.s_.disk_wrap(std::move(again.volume));
        c_.use_drive(letter, std::move(again));
        p.pass.current_path = p.pass.saved_root = p.settings.drive_root();
      }
      if (known) {
        if (answer == Known::update) comments = disk_comments(p, scan::disk_key(p.pass));
        scan::recatalog_disk(
            p, scan::disk_key(p.pass),
            answer == Known::new_files ? scan::Recatalog::new_files_only : scan::Recatalog::entire_disk);
      }
      return Answer::go_on;
    }
    bool known = false;                // the catalog held the diskette already
    bool again_incomplete = false;     // known, but its last pass was incomplete: catalogued anew
    std::vector<OldComment> comments;  // its comments before the re-catalog, for --known update

   private:
    Cataloguer& c_;
    const std::string& path_;
    const std::string& id_;
  };
  // The command line's side of the walk: a pending interrupt taken before each directory, the
  // progress line after it.
  class WalkDriver final : public scan::PassDriver {
   public:
    WalkDriver(Cataloguer& c, int n, const std::string& id, std::int32_t before)
        : c_(c), n_(n), id_(id), before_(before) {}
    bool before_listing(scan::Context&) override {
      c_.take_pending_signal();
      return true;
    }
    void filed(scan::Context&) override {
      c_.progress_.show(n_, id_, c_.tally_.filed + c_.used_entries() - before_, false);
    }
    void walked(scan::Context&, const scan::LeftOut& counts) override { left_out = counts; }
    scan::LeftOut left_out;  // as the pass reported it

   private:
    Cataloguer& c_;
    int n_;
    const std::string& id_;
    std::int32_t before_;
  };
  Outcome refuse(const std::string& path, const std::string& why) {
    progress_.line(shown("tallivo catalog: " + path + ": " + why));
    return Outcome::refused;
  }
  // A refusal once the diskette's operation has begun: whatever it changed goes.
  Outcome refuse_whole(const std::string& path, const std::string& why) {
    abandon_diskette();
    return refuse(path, why);
  }
  // The check the menus make before option 2: the catalog's used records, counted.
  void note_used_entries() {
    if (!catalog::open_existing_catalog(p_)) return;
    p_.settings.entry_count = store::used_record_count(p_.catalog.data_file);
    catalog::close_catalog(p_);
  }
  // The used records as the data file was last closed: counting them needs no opening, which
  // would leave the files otherwise than the menus leave them.
  std::int32_t used_entries() const { return store::used_record_count(p_.catalog.data_file); }
  // The drive the diskette is walked in, and the letter its entries carry.
  void use_drive(char letter, platform::Medium medium) {
    const platform::DriveNumber drive = platform::number_of_letter(letter);
    p_.machine.dos().replace_media(drive, std::move(medium.volume), medium.is_image);
    p_.settings.drive_index = platform::index_of(drive);
    p_.settings.drive_picked = letter != 'A';  // drive A is shown as at start, with its blank
  }
  // One diskette, one operation: every open-close span of it is held until its end.
  void begin_diskette() {
    store::hold_spans(p_.store);
    held_ = true;
  }
  bool commit_diskette() {
    held_ = false;
    return store::release_spans(p_.store);
  }
  void abandon_diskette() {
    if (!held_) return;
    held_ = false;
    catalog::release_catalog(p_);  // the span held is let go: nothing of it was written
    store::release_spans(p_.store);
    // The data file's counts as the catalog stands again.
    note_used_entries();
  }
  // A signal noted while the walk ran is taken here (the hook rolls the diskette back).
  void take_pending_signal() {
    if (platform::pending_signal() != 0) p_.machine.key_pressed();
  }
  void summary(const std::string& first);

  Session& s_;
  Program& p_;
  Progress progress_;
  Tally tally_;
  bool held_ = false;
  bool rolled_back_ = false;                       // the signal came while a diskette's operation was under way
  bool companion_said_ = false;                    // the companion's problem was said once in this run
  std::map<std::string, std::string> identified_;  // a disk key met in this run -> its DISK
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

Outcome Cataloguer::one_diskette(int n, const std::string& path) {
  platform::Medium medium;
  std::string why;
  if (!platform::open_medium(path, medium, why)) {
    // The reason names the path as --drive's refusals do; the line names it once already.
    if (why.ends_with(": " + path)) why.resize(why.size() - path.size() - 2);
    return refuse(path, why);
  }
  if (s_.disk_wrap) medium.volume = s_.disk_wrap(std::move(medium.volume));
  use_drive('A', std::move(medium));
  // The diskette's folders and the catalog's are read once for all of this diskette's opening,
  // filing and committing, not once for each (the catalog may share a folder of many files).
  const platform::DirectoryNamesHeld names(p_.machine.dos());
  scan::reset_pass_state(p_);
  note_used_entries();
  if (scan::catalog_disk_almost_full(p_))
    return refuse(path, "the catalog's folder " + s_.request.dir + " is almost full (less than 15000 bytes free)");
  scan::CatalogPass& pass = p_.pass;
  pass.current_path = p_.settings.drive_root();
  pass.companion.hash_contents = s_.request.hash;
  std::error_code absolute_failed;
  const std::filesystem::path source = std::filesystem::absolute(path, absolute_failed);
  pass.companion.source = absolute_failed ? path : source.lexically_normal().string();
  IdDriver identify(s_.request.id);
  const scan::Identification identification = scan::identify_diskette(p_, identify);
  if (identification == scan::Identification::not_ready) return refuse(path, "cannot be read (not ready)");
  scan::change_to_start_or_end(p_, "catalog: to the catalog");
  if (!identify.wrong.empty()) return refuse(path, "--id " + s_.request.id + ": " + identify.wrong);
  if (identification == scan::Identification::none)
    return refuse(path,
                  "has no identifier: give it a volume label or a DSKID marker file (option 6 of the menus, "
                  "or mlabel / an empty file DSKIDxxx in its root), or catalogue it alone with --id ID");
  const std::string id = shown_id(pass.disk.identifier);
  // Two DISKs of one run under one identifier would be one diskette to the catalog: the later
  // one would replace the earlier or be skipped as known.
  // The same DISK named again is the same medium: --known answers for it as for any other.
  const std::string same = std::filesystem::path(path).lexically_normal().string();
  if (const auto met = identified_.find(scan::disk_key(pass));
      met != identified_.end() && std::filesystem::path(met->second).lexically_normal().string() != same)
    return refuse(path, id + " is the identifier of " + met->second +
                            " too, met earlier in this run: refused, neither replaces the other (give one of "
                            "them another identifier: a label through option 6, or --id ID with that DISK alone)");
  identified_[scan::disk_key(pass)] = path;

  begin_diskette();
  KnownDriver settle(*this, path, id);
  const scan::Settled settled = scan::settle_diskette(p_, settle);
  if (settled == scan::Settled::catalog_gone) return refuse_whole(path, "the catalog has gone");
  if (settled == scan::Settled::refused) return Outcome::refused;
  if (settled == scan::Settled::declined) {
    abandon_diskette();  // nothing was changed
    progress_.note(shown("tallivo catalog: " + path + ": " + id +
                         " is in the catalog already: skipped (--known new, recatalog or update files it)"));
    return Outcome::skipped;
  }
  // Held spans commit nothing on a close (not_closed never comes): the diskette's end says
  // whether it was written.
  if (settle.again_incomplete)
    progress_.note(shown("tallivo catalog: " + path + ": " + id +
                         " is in the catalog, but its last pass did not go over the whole medium: catalogued again"));
  return walk_and_file(n, path, id, settle.known && s_.request.known == Known::update, settle.comments);
}

Outcome Cataloguer::walk_and_file(int n, const std::string& path, const std::string& id, bool update,
                                  const std::vector<OldComment>& comments) {
  scan::CatalogPass& pass = p_.pass;
  const std::int32_t before = used_entries();
  const std::int32_t room = store::records_available(p_.catalog.data_file);
  pass.count_past_full = true;
  pass.over_full = false;
  pass.entries_wanted = 0;
  // A directory that cannot be read (damaged media) is left out and counted, as option 2 leaves
  // it out; the diskette's line and the exit status say so.
  WalkDriver driver(*this, n, id, before);
  const scan::PassEnd end = scan::walk_and_file_diskette(p_, driver);
  pass.count_past_full = false;
  const scan::LeftOut& left_out = driver.left_out;
  tally_.left_out += left_out.entries_left_out;
  tally_.not_walked += left_out.directories_left_out;
  tally_.below_walk += left_out.entries_below_walk;
  tally_.not_entered += left_out.directories_not_entered;
  tally_.unreadable += left_out.directories_unreadable;
  tally_.clamped += left_out.sizes_clamped;
  if (pass.over_full)
    return refuse_whole(path, id + " does not fit: it needs " + std::to_string(pass.entries_wanted) +
                                  " entries, the catalog has room for " + std::to_string(room) +
                                  " more (32767 at most): refused, nothing of it filed");
  CommentsKept kept;
  if (update) kept = restore_comments(p_, scan::disk_key(pass), comments);
  const std::int32_t filed = used_entries() - before;
  take_pending_signal();
  if (end == scan::PassEnd::disk_full || !commit_diskette()) {
    abandon_diskette();
    if (p_.store.lock.busy) {
      progress_.line(shown("tallivo catalog: " + path + ": the catalog is in use by another program (readers that " +
                           "did not finish): " + id + " refused, the catalog as it was before it"));
      return Outcome::busy;
    }
    progress_.line(shown("tallivo catalog: " + path + ": the catalog's folder " + s_.request.dir + " is full: " + id +
                         " refused, the catalog as it was before it"));
    return Outcome::stop_run;
  }
  tally_.filed += filed;
  // The seed's entries are committed: the rows beside them follow, in one transaction.
  if (!scan::write_companion_rows(p_, end == scan::PassEnd::diskette_done) && !companion_said_) {
    progress_.line(shown("tallivo catalog: " + pass.companion.problem));
    companion_said_ = true;
  }
  std::string line =
      std::to_string(n) + "/" + std::to_string(s_.request.arguments.size()) + " " + path + ": " + id + " catalogued";
  if (p_.settings.drive_root() != "A:\\") line += " as drive " + p_.settings.drive_root().substr(0, 2);
  line += ", " + std::to_string(filed) + (filed == 1 ? " entry filed" : " entries filed") + left_out_words(left_out);
  if (update) line += comments_said(kept);
  progress_.note(shown(line));
  return Outcome::catalogued;
}

void Cataloguer::summary(const std::string& first) {
  if (s_.request.quiet && first.empty()) return;  // an interrupted run's summary is said even so
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
  s_.err << first << "catalogued " << tally_.catalogued << ", skipped " << tally_.skipped << ", refused "
         << tally_.refused << "; " << tally_.filed << (tally_.filed == 1 ? " entry filed, " : " entries filed, ")
         << tally_.left_out << " entries and " << tally_.not_walked
         << " directories' contents left out by the walk's limits, " << tally_.below_walk
         << " entries below the third level, " << tally_.not_entered << " directories not entered and "
         << tally_.unreadable << " unreadable directories left out, " << tally_.clamped
         << " sizes over 2 GiB filed as 2147483647; " << elapsed << " seconds\n";
}

int Cataloguer::run() {
  const std::vector<std::string>& disks = s_.request.arguments;
  // One companion writer for every diskette of the run, closed when the run ends however it
  // ends, so that another program finds the store free after it.
  const scan::KeptCompanionWriter companion(p_);
  bool full = false;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    if (full) {
      refuse(disks[i], tally_.busy ? "not catalogued: the catalog is in use by another program"
                                   : "not catalogued: the catalog's folder is full");
      ++tally_.refused;
      continue;
    }
    progress_.show(static_cast<int>(i + 1), shown(disks[i]), tally_.filed, true);
    Outcome outcome = Outcome::refused;
    try {
      take_pending_signal();
      outcome = one_diskette(static_cast<int>(i + 1), disks[i]);
    } catch (const platform::ProgramEnded& end) {
      // An interrupt: the diskette under way was rolled back by the signal hook; the summary
      // names it before the run ends with the signal's status.
      if (end.exit_code > k_signal_base) {
        const std::string disk = shown(disks[i]), signal = signal_name(end.exit_code - k_signal_base);
        const std::string at = std::to_string(i + 1) + "/" + std::to_string(disks.size()) + " " + disk;
        const std::size_t rest = disks.size() - i - (rolled_back_ ? 1 : 0);
        const std::string not_begun = rest > 0 ? std::to_string(rest) + " not begun" : std::string();
        if (rolled_back_) {
          progress_.line("tallivo catalog: " + disk + ": interrupted (" + signal +
                         "): rolled back, the catalog as it was before it");
          summary("interrupted at " + at + " (rolled back" + (rest > 0 ? ", " + not_begun : std::string()) + "); ");
        } else {
          progress_.line("tallivo catalog: interrupted (" + signal + ") before " + disk);
          summary("interrupted before " + at + " (" + not_begun + "); ");
        }
      }
      throw;
    }
    switch (outcome) {
      case Outcome::catalogued: ++tally_.catalogued; break;
      case Outcome::skipped: ++tally_.skipped; break;
      case Outcome::refused: ++tally_.refused; break;
      case Outcome::stop_run:
        ++tally_.refused;
        full = true;
        break;
      case Outcome::busy:
        ++tally_.refused;
        full = tally_.busy = true;
        break;
    }
  }
  summary("");
  if (tally_.busy) return exit_busy;
  return tally_.refused > 0 || tally_.unreadable > 0 ? exit_failed : exit_ok;
}

// Makes the catalog while the folder is held, then takes its writer lock; false after one line.
bool make_catalog(Session& s) {
  Program& p = *s.program;
  // Making the files would empty index files that another catalog's entries rely on.
  if (catalog::index_files_present(p)) {
    if (const std::string other = catalog::catalog_sharing_indexes(p); !other.empty()) {
      s.err << "tallivo catalog: catalog " << s.request.catalog << " cannot be made: its index files "
            << p.settings.volume_index_name() << " and " << p.settings.name_index_name() << " are catalog " << other
            << "'s; nothing was changed\n";
      return false;
    }
  }
  scan::clear_scan_tables(p);
  if (!catalog::create_catalog(p)) {
    s.say_commit_refused();
    return false;
  }
  catalog::empty_companion(p);
  if (!s.request.quiet)
    s.err << "tallivo catalog: made catalog " << s.request.catalog << " in " << shown(s.request.dir) << "\n";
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
      s.err << "tallivo catalog: --dir " << shown(s.request.dir) << " is a disk image; catalogs are made in a folder\n";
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
