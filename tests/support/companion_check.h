// A check of the companion store as its readers see it beside an open catalog: every row of a
// fresh diskette that names a seed record names one of that diskette's live entries, with that
// entry's name, directory and size, and no record is named twice. So no long name, path, size
// or time is ever shown for an entry it does not belong to.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/companion.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/volumes/host_directory.h"
#include "platform/volumes/volume.h"
#include "program.h"
#include "store/record_file.h"

namespace tallivo::testing {

inline std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The catalog open (its lock held, as every reader holds it). fresh, when given, receives the
// number of diskettes whose rows a reader would use.
inline std::vector<std::string> companion_problems(Program& p, int* fresh = nullptr) {
  std::vector<std::string> problems;
  catalog::CompanionView view = catalog::open_companion_view(p);
  if (fresh != nullptr)
    *fresh = static_cast<int>(std::count_if(view.fresh_disks.begin(), view.fresh_disks.end(),
                                            [&view](const auto& d) { return view.fresh(d.first); }));
  if (!view.present) return problems;
  // A journal a stopped writer left: nothing is read until a writer rolls it back.
  if (!view.db().is_open()) return problems;
  platform::SqlStatement rows = view.db().prepare(
      "SELECT disk_id, record, short_name, dos_directory, size, long_name FROM entry WHERE record IS NOT NULL");
  if (!rows.valid()) return {"the rows cannot be read: " + view.db().error()};
  std::set<std::int64_t> named;
  while (rows.step() == platform::SqlStep::row) {
    const std::string disk = rows.column_text(0);
    if (!view.fresh(disk)) continue;
    const std::int64_t record = rows.column_int64(1);
    const std::string what = disk + " row " + rows.column_text(5) + " (record " + std::to_string(record) + ")";
    if (record < 1 || record >= store::record_count(p.catalog.data_file)) {
      problems.push_back(what + ": no such record");
      continue;
    }
    if (!named.insert(record).second) problems.push_back(what + ": the record is named twice");
    const catalog::CatalogEntry e = catalog::read_entry(p, static_cast<std::int16_t>(record));
    const std::int64_t size = std::min<std::int64_t>(rows.column_int64(4), platform::size_limit);
    if (e.status != catalog::status_live || without_trailing_blanks(e.disk_id) != disk ||
        without_trailing_blanks(e.file_name) != rows.column_text(2) ||
        without_trailing_blanks(e.directory) != rows.column_text(3).substr(0, catalog::directory_capacity) ||
        (e.size != size && rows.column_text(2).find("<D>") == std::string::npos))
      problems.push_back(what + ": belongs to " + e.disk_id + " " + e.directory + " " + e.file_name);
  }
  return problems;
}

// The same for the catalog in a host folder, opened by a program of its own as the next run
// opens it (rolling back what a stopped writer left of the catalog's files).
inline std::vector<std::string> companion_problems_in(const std::string& folder, int* fresh = nullptr) {
  platform::HeadlessTerminal terminal;
  platform::Machine machine(terminal, std::make_unique<platform::MemoryPrinter>());
  machine.dos().add_medium(platform::DriveNumber{2}, platform::make_host_directory_volume(folder), false);
  machine.dos().set_start("C:\\");
  Program p(machine);
  p.shell.start_directory = "C:\\";
  std::vector<std::string> problems;
  try {
    if (!catalog::open_existing_catalog(p)) return problems;
    problems = companion_problems(p, fresh);
    catalog::release_catalog(p);
  } catch (const platform::ProgramEnded& ended) {
    problems.push_back("opening the catalog ended the program: " + ended.report);
  }
  return problems;
}

}  // namespace tallivo::testing
