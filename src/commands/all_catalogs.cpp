// --all of search, list, disks and duplicates: every catalog of the folder in name order, each
// read as the subcommand reads one (its own session, lock and checks), its rows after a catalog
// column; duplicates grouped over all of them at once. A NAME.DAT that is no catalog's (or is a
// symlink, which is never followed) is left out with one line.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "catalog/catalog_names.h"
#include "commands/session.h"
#include "platform/dos/dos.h"
#include "program.h"

namespace tallivo::commands {

namespace {

constexpr std::string_view k_data_extension = ".DAT";

// The catalog names the folder's *.DAT files give, in name order.
std::vector<std::string> catalogs_in_folder(Session& s) {
  std::vector<std::string> names;
  platform::Dos& dos = s.machine.dos();
  platform::FindData dta;
  for (platform::DosError e = dos.find_first("*.DAT", platform::attr_read_only, dta); e == platform::dos_ok;
       e = dos.find_next(dta)) {
    const std::string& file = dta.found.name;
    if (!file.ends_with(k_data_extension)) continue;
    const std::string name = file.substr(0, file.size() - k_data_extension.size());
    if (catalog::is_catalog_name(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// A NAME.DAT that is no catalog's data file (or a symlink in its place): left out, said.
constexpr int k_no_catalog = -1;

// One catalog's session, locked and checked as a reader: exit_ok when it can be read, else the
// status its refusal gives (said on err), or k_no_catalog.
int open_one(Session& one) {
  if (!one.open_folder()) return exit_error;
  one.one_of_all = true;
  if (const int locked = one.lock(false); locked != exit_ok) return locked;
  if (!one.looks_like_a_catalog()) return k_no_catalog;
  return exit_ok;
}

void with_catalog_column(Table& table, const std::string& name) {
  table.columns.insert(table.columns.begin(), "catalog");
  table.numeric.insert(table.numeric.begin(), false);
  for (auto& row : table.rows) row.insert(row.begin(), name);
}

}  // namespace

int run_over_all_catalogs(Session& s) {
  const Request& request = s.request;
  const std::vector<std::string> names = catalogs_in_folder(s);
  Table all;
  std::vector<DuplicateSource> sources;
  int worst = exit_ok;  // a catalog that could not be read (said) makes the run fail in the end
  bool disk_found = request.disk.empty();
  for (const std::string& name : names) {
    Request one_request = request;
    one_request.catalog = name;
    one_request.all = false;
    Session one(one_request, s.out, s.err);
    int status = open_one(one);
    if (status == exit_busy) return status;
    if (status == k_no_catalog) continue;
    if (status != exit_ok) {
      worst = std::max(worst, exit_failed);
      continue;
    }
    try {
      Table table;
      if (request.command == "duplicates") {
        sources.emplace_back();
        status = read_duplicate_source(one, sources.back());
      } else if (request.command == "search") {
        status = search_rows(one, table);
      } else if (request.command == "list") {
        status = list_rows(one, table);
      } else {
        status = disks_rows(one, table);
      }
      if (status == exit_error) return status;  // a bad PATTERN or --disk: said once
      if (status != exit_ok) continue;          // a --disk this catalog does not hold
      disk_found = true;
      if (request.command == "duplicates") continue;
      with_catalog_column(table, name);
      // A catalog with a companion brings more columns than one without: the widest table's
      // columns are every catalog's, the cells a catalog lacks empty.
      if (table.columns.size() > all.columns.size()) {
        all.columns = table.columns;
        all.numeric = table.numeric;
      }
      for (auto& row : table.rows) all.rows.push_back(std::move(row));
    } catch (const platform::ProgramEnded& end) {
      // A damaged catalog: the record store's report, and the others are still read.
      std::string report = end.report;
      while (!report.empty() && report.front() == '\n') report.erase(0, 1);
      if (!report.empty())
        s.err << "tallivo " << request.command << ": catalog " << name << ": " << report
              << (report.back() == '\n' ? "" : "\n");
      if (end.exit_code > 128) return end.exit_code;  // a signal
      if (request.command == "duplicates") sources.pop_back();
      worst = std::max(worst, exit_failed);
    }
  }
  if (names.empty()) {
    s.err << "tallivo " << request.command << ": no catalog in " << request.dir
          << " (make one with: tallivo catalog --create --dir " << request.dir << " DISK...)\n";
    return exit_error;
  }
  if (!disk_found) {
    std::string disk;
    if (typed_cp437(s, "--disk", request.disk, disk))
      s.err << "tallivo " << request.command << ": no diskette " << utf8_field(disk) << " in any catalog of "
            << request.dir << "\n";
    return exit_failed;
  }
  if (request.command == "duplicates" && !duplicates_table(sources, true, request.by_content, all))
    return say_no_hashes(s);
  for (auto& row : all.rows) row.resize(all.columns.size());
  write_table(s.out, request.format, all);
  if (request.command == "search" && all.rows.empty()) return exit_failed;
  return worst;
}

}  // namespace tallivo::commands
