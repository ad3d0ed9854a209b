// Catalogs made by the program's own catalog code in a runner's drive C, for the shell tests that
// need one on disk before the program starts: n entries of one diskette, some of them freed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "shell/catalog_selection.h"
#include "store/index_checker.h"
#include "support/program_runner.h"

namespace tallivo::shell::on_disk {

// Makes catalog name (upper case) in r's drive C: entries FILE1.TXT ... on diskette DISK1, then
// the records in freed put on the free chain. Leaves the files closed.
inline void make_catalog(tallivo::testing::ProgramRunner& r, const std::string& name, int entries,
                         const std::vector<std::int16_t>& freed = {}) {
  r.run_started([&](Program& p) {
    set_catalog_names(p.settings, name);
    catalog::create_catalog(p);
    catalog::open_catalog(p);
    for (int i = 1; i <= entries; ++i) {
      catalog::CatalogEntry e;
      e.file_name = "FILE" + std::to_string(i) + ".TXT";
      e.file_name.resize(12, ' ');
      e.disk_id = "DISK1       ";
      e.directory = "A:\\";
      catalog::file_entry(p, e);
    }
    for (std::int16_t record : freed) store::delete_record(p.store, p.catalog.data_file, record);
    catalog::close_catalog(p);
  });
}

// The bytes of each file named, in r's drive C (empty for a missing file).
inline std::vector<std::vector<std::uint8_t>> c_files(const tallivo::testing::ProgramRunner& r,
                                                      const std::vector<std::string>& names) {
  std::vector<std::vector<std::uint8_t>> files;
  for (const std::string& name : names) {
    const std::string path = r.c_folder() + "/" + name;
    files.push_back(std::filesystem::exists(path) ? tallivo::testing::read_host_file(path)
                                                  : std::vector<std::uint8_t>{});
  }
  return files;
}

}  // namespace tallivo::shell::on_disk
