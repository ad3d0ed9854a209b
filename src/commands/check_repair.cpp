// check and repair. check reads the three files' bytes (each up to the largest a catalog file of
// its kind can be) and runs the catalog's integrity check. repair first settles a journal that
// an unfinished operation left, checks, and copies the files through the DOS services into a
// new backup folder that is on the medium before anything else changes. It then rebuilds in one
// span of the record store, behind its journal, so that a stop at any write leaves the files as
// they were or repaired: the data file's whole records kept (a cut tail dropped), the free chain
// made anew from the records' status, both indexes from the live entries (the rebuild the
// un-catalog uses). Last it checks again.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "catalog/catalog_check.h"
#include "catalog/catalog_names.h"
#include "catalog/companion.h"
#include "commands/session.h"
#include "program.h"
#include "store/record_file.h"
#include "store/span.h"

namespace tallivo::commands {

namespace {

constexpr std::uint8_t k_any_file = platform::attr_read_only | platform::attr_hidden | platform::attr_system;
constexpr std::size_t k_copy_chunk = std::size_t{1} << 20;
constexpr int k_backup_names = 999;  // NAME.001 to NAME.999

// A line of the check's words with bytes of the catalog's fields in it: each byte mapped as
// `list` maps text, so that no control byte reaches the terminal.
void say(std::ostream& out, const std::string& prefix, const std::string& line) {
  out << prefix << utf8_text(line) << "\n";
}

// A host path as typed by the user, its control bytes (if any) shown as '?'.
std::string shown_path(std::string path) {
  for (char& c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return path;
}

std::vector<std::string> file_names(const Settings& s) {
  return {s.data_file_name(), s.volume_index_name(), s.name_index_name()};
}

// Reads and checks; false (after the message) when the files cannot be read at all.
bool check_files(Session& s, catalog::CatalogBytes& bytes, catalog::CatalogCheck& check, int& code) {
  int error = 0;
  if (!catalog::read_catalog_bytes(*s.program, bytes, error)) {
    s.say_no_catalog();
    code = exit_error;
    return false;
  }
  if (error != 0) {
    if (!s.said_own_file_refusal())
      s.err << "tallivo " << s.request.command << ": the catalog's files cannot be read (DOS error " << error << ")\n";
    code = exit_error;
    return false;
  }
  check = catalog::check_catalog_bytes(bytes, s.program->settings);
  return true;
}

// The check as one JSON object, the problems as the text shows them; the companion's findings,
// when there are any, under a key of their own after them.
void report_json(Session& s, const catalog::CatalogCheck& check, const std::vector<std::string>& companion = {}) {
  nlohmann::ordered_json problems = nlohmann::ordered_json::array();
  for (const std::string& line : check.problems) problems.push_back(utf8_text(line));
  nlohmann::ordered_json object = {
      {"catalog", s.request.catalog},         {"sound", check.ok()}, {"entries", check.entries}, {"disks", check.disks},
      {"problem_count", check.problem_count}, {"problems", problems}};
  if (!companion.empty()) object["companion"] = companion;
  s.out << object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

// The companion store beside a sound catalog, checked with the catalog open for reading.
catalog::CompanionCheck check_companion(Session& s) {
  Program& p = *s.program;
  catalog::CompanionCheck companion;
  if (!catalog::open_existing_catalog(p)) return companion;
  companion = catalog::check_companion(p);
  catalog::release_catalog(p);
  return companion;
}

// The companion beside a sound catalog, repaired with the catalog open; its lines said. False
// when something of it could not be repaired.
bool repair_companion(Session& s) {
  Program& p = *s.program;
  if (!catalog::open_existing_catalog(p)) return true;
  const catalog::CompanionRepair repaired = catalog::repair_companion(p);
  catalog::release_catalog(p);
  for (const std::string& line : repaired.lines) s.out << line << "\n";
  return repaired.ok;
}

void report(Session& s, const catalog::CatalogCheck& check) {
  if (s.request.format == Format::json) return report_json(s, check);
  if (check.ok()) {
    s.out << s.request.catalog << ": sound, " << check.entries << " entries on " << check.disks << " diskettes\n";
    return;
  }
  for (const std::string& line : check.problems) say(s.out, "", line);
  const int unlisted = check.problem_count - static_cast<int>(check.problems.size());
  if (unlisted > 0) s.out << "... and " << unlisted << " more\n";
  s.out << s.request.catalog << ": damaged, " << check.problem_count << " problem"
        << (check.problem_count == 1 ? "" : "s") << "\n";
}

// Whether a journal lies beside the catalog: an operation left unfinished.
bool journal_there(Session& s) {
  platform::FindData dta;
  return s.program->machine.dos().find_first(catalog::journal_name(s.program->settings), k_any_file, dta) ==
         platform::dos_ok;
}

// A journal found before the writer's lock was taken is settled as the lock is taken (rolled
// back, or set aside when it cannot be applied), before anything is read: the check and the
// backup see the files as every other command will. Says so; true when there was one.
bool tell_settled_journal(Session& s, bool was_there) {
  if (!was_there) return false;
  const std::string journal = catalog::journal_name(s.program->settings);
  if (journal_there(s)) catalog::recover_catalog(*s.program);
  // A journal that could not be applied is told as every command tells it (set aside).
  if (s.program->store.set_aside_journals.empty()) {
    s.out << journal << ": an operation left unfinished; it was rolled back before the check"
          << (journal_there(s) ? ", yet a journal is still there" : "") << "\n";
  }
  return true;
}

std::int64_t limit_of(const Settings& names, const std::string& file) {
  return file == names.data_file_name() ? catalog::data_limit() : catalog::index_limit();
}

// A backup folder NAME.NNN beside the catalog's files and what it holds so far.
struct Backup {
  std::string folder;             // its DOS name
  std::string host_path;          // absolute
  std::vector<std::string> made;  // the copies created in it, by file name
  std::vector<std::string> notes;
};

// A new folder, made exclusively: a name that is taken (by anything) is never used.
bool make_backup_folder(Session& s, Backup& b, std::string& why) {
  platform::Dos& dos = s.program->machine.dos();
  const std::string name = catalog::catalog_name(s.program->settings);
  for (int n = 1; n <= k_backup_names; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, ".%03d", n);
    const platform::DosError e = dos.make_dir(name + number);
    if (e == platform::dos_access_denied) continue;  // taken (or refused: said at the end)
    if (e != platform::dos_ok) {
      why = "cannot make a backup folder " + name + number + " (DOS error " + std::to_string(e) + ")";
      return false;
    }
    b.folder = name + number;
    std::error_code ec;
    b.host_path = (std::filesystem::absolute(s.request.dir, ec).lexically_normal() / b.folder).string();
    return true;
  }
  why = "no backup folder can be made: each name from " + name + ".001 to " + name +
        ".999 is taken or refused (DOS error 5; remove old backups)";
  return false;
}

// One catalog file copied into the backup folder, from the file the DOS services open (the one
// the catalog works on), at most limit bytes; the copy gets the original's permissions and is
// on the medium, with its directory entry, before the answer. Nothing when the file is missing.
bool copy_into(Session& s, const std::string& file, std::int64_t limit, Backup& b, std::string& why) {
  platform::Dos& dos = s.program->machine.dos();
  platform::FileHandle from = 0, to = 0;
  const platform::DosError opened = dos.open_file(file, from, platform::FileUse::own);
  if (opened == platform::dos_file_not_found) return true;
  const auto fail = [&](const std::string& what, platform::DosError e) {
    why = what + " (DOS error " + std::to_string(e) + ")";
    return false;
  };
  if (opened != platform::dos_ok) return fail("cannot open " + file, opened);
  struct Closer {
    platform::Dos& dos;
    platform::FileHandle& handle;
    ~Closer() {
      if (handle != 0) dos.close_file(handle);
    }
  } close_from{dos, from}, close_to{dos, to};
  std::int64_t size = 0;
  if (const platform::DosError e = dos.file_size(from, size); e != platform::dos_ok)
    return fail("cannot size " + file, e);
  const std::string copy = b.folder + "\\" + file;
  if (const platform::DosError e = dos.create_file(copy, to, platform::FileUse::own); e != platform::dos_ok) {
    to = 0;  // NOLINT(clang-analyzer-deadcode.DeadStores): close_to reads it on the way out
    return fail(e == platform::dos_write_fault ? "the disk is full: cannot create " + copy : "cannot create " + copy,
                e);
  }
  b.made.push_back(file);
  if (const platform::DosError e = dos.copy_permissions(from, to); e != platform::dos_ok)
    return fail("cannot give " + copy + " the permissions of " + file, e);
  const std::int64_t keep = std::min(size, limit);
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(keep, k_copy_chunk)));
  for (std::int64_t at = 0; at < keep;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(keep - at, k_copy_chunk));
    std::size_t count = 0;
    platform::DosError e = dos.read_at(from, at, chunk.data(), n, count);
    if (e == platform::dos_ok && count != n) e = platform::dos_read_fault;
    if (e != platform::dos_ok) return fail("cannot read " + file, e);
    e = dos.write_at(to, at, chunk.data(), n, count);
    if (e == platform::dos_ok && count != n) {
      why = "the disk is full: " + copy + " could not be written whole";
      return false;
    }
    if (e != platform::dos_ok) return fail("cannot write " + copy, e);
    at += static_cast<std::int64_t>(n);
  }
  if (const platform::DosError e = dos.commit_file(to); e != platform::dos_ok)
    return fail("cannot make " + copy + " reach the disk", e);
  if (keep < size)
    b.notes.push_back(file + ": " + std::to_string(size) + " bytes; the backup holds its first " +
                      std::to_string(keep) + ", all a catalog file of its kind can hold");
  return true;
}

// Takes an unfinished backup away again; false when something of it stays.
bool remove_backup(platform::Dos& dos, Backup& b) {
  std::erase_if(b.made, [&](const std::string& file) {
    const platform::DosError e = dos.delete_file(b.folder + "\\" + file);
    return e == platform::dos_ok || e == platform::dos_file_not_found;
  });
  return b.made.empty() && dos.remove_dir(b.folder) == platform::dos_ok;
}

// The three files copied into a new backup folder, each copy on the medium before the next
// step; on any failure the folder is taken away again (why then says what, if anything, stays).
bool back_up(Session& s, Backup& b, std::string& why) {
  if (!make_backup_folder(s, b, why)) return false;
  const Settings& names = s.program->settings;
  for (const std::string& file : file_names(names)) {
    if (copy_into(s, file, limit_of(names, file), b, why)) continue;
    if (remove_backup(s.program->machine.dos(), b)) {
      why += "; the unfinished backup was removed";
    } else {
      why += "; the unfinished backup folder " + shown_path(b.host_path) + " is left";
      for (const std::string& made : b.made) why += (made == b.made.front() ? " holding " : ", ") + made;
      why += b.made.empty() ? " empty (remove it)" : " (incomplete copies: remove it)";
    }
    return false;
  }
  return true;
}

// Files longer than the largest of their kind lose what lies past it: no catalog reads it, and
// the journal of the rebuild need only hold what a catalog file can hold. The backup holds the
// part kept. False, after the message, when a file cannot be cut.
bool cut_oversized(Session& s, const catalog::CatalogBytes& bytes) {
  Program& p = *s.program;
  platform::Dos& dos = p.machine.dos();
  const std::int64_t sizes[] = {bytes.data_size, bytes.volumes_size, bytes.names_size};
  const std::vector<std::string> names = file_names(p.settings);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::int64_t limit = limit_of(p.settings, names[i]);
    if (sizes[i] <= limit) continue;
    platform::FileHandle h = 0;
    platform::DosError e = dos.open_file(names[i], h, platform::FileUse::own);
    if (e == platform::dos_ok) {
      e = dos.truncate_file(h, limit);
      if (e == platform::dos_ok) e = dos.commit_file(h);
      dos.close_file(h);
    }
    if (e != platform::dos_ok) {
      s.err << "tallivo repair: " << names[i] << " cannot be cut to " << limit << " bytes (DOS error " << e
            << "); nothing else written\n";
      return false;
    }
    s.out << names[i] << ": cut to " << limit << " bytes, the largest a catalog file of its kind can be\n";
  }
  return true;
}

// The free chain made anew from the records' status: every record that holds no live entry is
// freed (a record of zeros included).
int rebuild_free_chain(Program& p) {
  store::RecordFile& data = p.catalog.data_file;
  data.free_head = -1;
  data.free_count = 0;
  int freed = 0;
  catalog::Slot slot;
  for (std::int32_t r = 1; r < store::record_count(data); ++r) {
    store::read_record(p.store, data, static_cast<std::int16_t>(r), slot);
    if (catalog::is_live_record(slot)) continue;
    store::delete_record(p.store, data, static_cast<std::int16_t>(r));
    ++freed;
  }
  return freed;
}

// The data file within the span: opened as it is, or, when it ends in part of a record, made
// anew from its whole records (the tail is dropped with the rest of the rewrite, all behind the
// journal). A file of fewer than two whole records is a new catalog's form and keeps its bytes.
// Returns the bytes dropped.
std::int64_t open_data_file(Program& p, const std::vector<std::uint8_t>& bytes) {
  store::RecordFile& data = p.catalog.data_file;
  const std::string name = p.settings.data_file_name();
  const std::size_t whole = std::min<std::size_t>(bytes.size() / catalog::slot_bytes, store::max_records + 1);
  const std::size_t tail = bytes.size() - whole * catalog::slot_bytes;
  if (tail == 0 || whole < 2) {
    store::open_record_file(p.store, data, name, catalog::opened_record_length);
    return 0;
  }
  store::create_record_file(p.store, data, name, catalog::opened_record_length);
  for (std::size_t r = 1; r < whole; ++r) {
    const std::int16_t n = store::allocate_record(p.store, data);
    store::write_record(p.store, data, n,
                        std::span<const std::uint8_t>(bytes).subspan(r * catalog::slot_bytes, catalog::slot_bytes));
  }
  return static_cast<std::int64_t>(tail);
}

}  // namespace

int run_check(Session& s) {
  if (!s.catalog_exists()) {
    s.say_no_catalog();
    return exit_error;
  }
  if (const int locked = s.lock(false); locked != exit_ok) return locked;
  catalog::CatalogBytes bytes;
  catalog::CatalogCheck check;
  int code = exit_ok;
  if (!check_files(s, bytes, check, code)) return code;
  // The companion is judged against the catalog only when the catalog itself is sound.
  const catalog::CompanionCheck companion = check.ok() ? check_companion(s) : catalog::CompanionCheck{};
  const std::vector<std::string> lines = companion.lines(s.program->settings);
  if (s.request.format == Format::json) {
    report_json(s, check, lines);
  } else {
    report(s, check);
    for (const std::string& line : lines) s.out << line << "\n";
  }
  return check.ok() && companion.ok() ? exit_ok : exit_failed;
}

int run_repair(Session& s) {
  if (!s.catalog_exists()) {
    s.say_no_catalog();
    return exit_error;
  }
  if (s.folder_is_image) {
    s.err << "tallivo repair: --dir " << s.request.dir << " is a disk image; a catalog is repaired in a folder\n";
    return exit_error;
  }
  const bool journal_was_there = journal_there(s);
  if (const int locked = s.lock(true); locked != exit_ok) return locked;
  const bool settled = tell_settled_journal(s, journal_was_there);
  const std::string unchanged = settled ? "nothing more written" : "nothing written";
  catalog::CatalogBytes bytes;
  catalog::CatalogCheck before;
  int code = exit_ok;
  if (!check_files(s, bytes, before, code)) return code;
  if (!before.readable) {
    for (const std::string& line : before.problems) say(s.err, "tallivo repair: ", line);
    s.err << "tallivo repair: the data file cannot be read as a catalog; " << unchanged << "\n";
    return exit_failed;
  }
  if (before.ok()) {
    const catalog::CompanionCheck companion = check_companion(s);
    if (companion.clean()) {
      s.out << s.request.catalog << ": sound, " << before.entries << " entries on " << before.disks
            << " diskettes; nothing to repair\n";
      return exit_ok;
    }
    s.out << s.request.catalog << ": sound, " << before.entries << " entries on " << before.disks << " diskettes\n";
    return repair_companion(s) ? exit_ok : exit_failed;
  }
  Backup backup;
  std::string why;
  if (!back_up(s, backup, why)) {
    s.err << "tallivo repair: " << why << "; " << unchanged << " to the catalog's files\n";
    return exit_failed;
  }
  s.out << "backup: " << shown_path(backup.host_path) << "\n";
  for (const std::string& note : backup.notes) s.out << "backup: " << note << "\n";
  if (!cut_oversized(s, bytes)) return exit_failed;

  Program& p = *s.program;
  store::begin_span(p.store, catalog::journal_name(p.settings), file_names(p.settings));
  const std::int64_t dropped = open_data_file(p, bytes.data);
  const int freed = rebuild_free_chain(p);
  catalog::create_and_fill_indexes(p);
  if (!catalog::close_catalog(p)) {
    s.err << "tallivo repair: the disk is full: the repair was undone and the catalog's files are as they were "
             "(the backup is in "
          << shown_path(backup.host_path) << ")\n";
    return exit_failed;
  }
  if (dropped > 0)
    s.out << p.settings.data_file_name() << ": cut after its last whole record: " << dropped << " bytes dropped\n";
  s.out << "free chain rebuilt: " << freed << " free records\n";
  s.out << "indexes rebuilt: " << p.settings.name_index_name() << " and " << p.settings.volume_index_name() << " from "
        << before.entries << " live entries\n";
  catalog::CatalogBytes after_bytes;
  catalog::CatalogCheck after;
  if (!check_files(s, after_bytes, after, code)) return code;
  report(s, after);
  if (!after.ok()) return exit_failed;
  // The catalog's entries may have changed: the companion is judged against them anew.
  return repair_companion(s) ? exit_ok : exit_failed;
}

}  // namespace tallivo::commands
