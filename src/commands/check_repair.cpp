// check and repair. check reads the three files' bytes and runs the catalog's integrity check;
// repair first copies the files into a new backup folder, then rebuilds the free chain from the
// records' status and both indexes from the live entries (the rebuild the un-catalog uses), and
// checks again.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <ostream>

#include "catalog/catalog.h"
#include "catalog/catalog_check.h"
#include "commands/session.h"
#include "platform/dos_names.h"
#include "program.h"
#include "store/record_file.h"

namespace tallivo::commands {

namespace {

// Reads and checks; false (after the message) when the files cannot be read at all.
bool check_files(Session& s, catalog::CatalogCheck& check, int& code) {
  catalog::CatalogBytes bytes;
  int error = 0;
  if (!catalog::read_catalog_bytes(*s.program, bytes, error)) {
    s.say_no_catalog();
    code = exit_error;
    return false;
  }
  if (error != 0) {
    s.err << "tallivo " << s.request.command << ": the catalog's files cannot be read (DOS error " << error << ")\n";
    code = exit_error;
    return false;
  }
  check = catalog::check_catalog_bytes(bytes, s.program->settings);
  return true;
}

void report(Session& s, const catalog::CatalogCheck& check) {
  if (check.ok()) {
    s.out << s.request.catalog << ": sound, " << check.entries << " entries on " << check.disks << " diskettes\n";
    return;
  }
  for (const std::string& line : check.problems) s.out << line << "\n";
  const int unlisted = check.problem_count - static_cast<int>(check.problems.size());
  if (unlisted > 0) s.out << "... and " << unlisted << " more\n";
  s.out << s.request.catalog << ": damaged, " << check.problem_count << " problem"
        << (check.problem_count == 1 ? "" : "s") << "\n";
}

// The host file of a DOS name in the catalog folder (host names are matched as DOS matches them).
std::filesystem::path host_file(const std::string& folder, const std::string& dos_name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (platform::dos_upper(entry.path().filename().string()) == dos_name) return entry.path();
  }
  return {};
}

// A new folder NAME-backup-YYYYMMDD-HHMMSS (with -2, -3 ... when taken) holding copies of the
// files present. False, with why, when it cannot be made.
bool back_up(Session& s, std::filesystem::path& folder, std::string& why) {
  const Settings& names = s.program->settings;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::error_code ec;
  const std::string base = s.request.catalog + "-backup-" + stamp;
  for (int n = 1;; ++n) {
    folder = std::filesystem::path(s.request.dir) / (n == 1 ? base : base + "-" + std::to_string(n));
    if (std::filesystem::create_directory(folder, ec)) break;
    if (ec || n > 100) {
      why = "cannot make a backup folder in " + s.request.dir + (ec ? ": " + ec.message() : "");
      return false;
    }
  }
  for (const std::string* name : {&names.data_file_name, &names.volume_index_name, &names.name_index_name}) {
    const std::filesystem::path from = host_file(s.request.dir, *name);
    if (from.empty()) continue;
    if (!std::filesystem::copy_file(from, folder / from.filename(), ec)) {
      why = "cannot copy " + from.string() + " into " + folder.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// The free chain made anew from the records' status: every record that is not live is freed.
int rebuild_free_chain(Program& p) {
  store::RecordFile& data = p.catalog.data_file;
  data.free_head = -1;
  data.free_count = 0;
  int freed = 0;
  for (std::int32_t r = 1; r < store::record_count(data); ++r) {
    const catalog::CatalogEntry e = catalog::read_entry(p, static_cast<std::int16_t>(r));
    if (e.status == catalog::status_live) continue;
    store::delete_record(p.store, data, static_cast<std::int16_t>(r));
    ++freed;
  }
  return freed;
}

}  // namespace

int run_check(Session& s) {
  if (!s.catalog_exists()) {
    s.say_no_catalog();
    return exit_error;
  }
  if (const int locked = s.lock(false); locked != exit_ok) return locked;
  catalog::CatalogCheck check;
  int code = exit_ok;
  if (!check_files(s, check, code)) return code;
  report(s, check);
  return check.ok() ? exit_ok : exit_failed;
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
  if (const int locked = s.lock(true); locked != exit_ok) return locked;
  catalog::CatalogCheck before;
  int code = exit_ok;
  if (!check_files(s, before, code)) return code;
  if (!before.readable) {
    for (const std::string& line : before.problems) s.err << "tallivo repair: " << line << "\n";
    s.err << "tallivo repair: the data file cannot be read as a catalog; nothing written\n";
    return exit_failed;
  }
  if (before.ok()) {
    s.out << s.request.catalog << ": sound, " << before.entries << " entries on " << before.disks
          << " diskettes; nothing to repair\n";
    return exit_ok;
  }
  std::filesystem::path backup;
  std::string why;
  if (!back_up(s, backup, why)) {
    s.err << "tallivo repair: " << why << "; nothing written\n";
    return exit_failed;
  }
  s.out << "backup: " << backup.string() << "\n";
  Program& p = *s.program;
  if (!store::open_record_file(p.store, p.catalog.data_file, p.settings.data_file_name,
                               catalog::opened_record_length)) {
    s.err << "tallivo repair: " << p.settings.data_file_name << " cannot be opened; nothing written\n";
    return exit_failed;
  }
  const int freed = rebuild_free_chain(p);
  catalog::create_and_fill_indexes(p);
  catalog::close_catalog(p);
  s.out << "free chain rebuilt: " << freed << " free records\n";
  s.out << "indexes rebuilt: " << p.settings.name_index_name << " and " << p.settings.volume_index_name << " from "
        << before.entries << " live entries\n";
  catalog::CatalogCheck after;
  if (!check_files(s, after, code)) return code;
  report(s, after);
  return after.ok() ? exit_ok : exit_failed;
}

}  // namespace tallivo::commands
