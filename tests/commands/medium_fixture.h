// A companion store written beside a catalog in a host folder, for the queries' tests: one row
// per seed entry of a diskette (its short name, DOS directory, size and record), which a test
// then gives long names, paths, dates and hashes, and rows of its own for files the menus' walk
// left out. Written through the companion's own writer with the fingerprints of the seed as it
// is, so the rows read as fresh until the seed changes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_names.h"
#include "catalog/companion.h"
#include "platform/machine.h"
#include "platform/terminal/batch_terminal.h"
#include "platform/volumes/host_directory.h"
#include "program.h"
#include "scan/scan_fixture.h"

namespace tallivo::testing {

struct MediumDisk {
  std::string disk;  // the seed's identifier
  std::vector<catalog::CompanionEntry> entries;
  // The row of a seed entry by its DOS path ("A:\DOCS\LETTER.DOC"); fails the test when absent.
  catalog::CompanionEntry& at(const std::string& dos_path) {
    for (catalog::CompanionEntry& e : entries) {
      const std::string whole = e.dos_directory + (e.dos_directory.ends_with("\\") ? "" : "\\") + e.short_name;
      if (whole == dos_path) return e;
    }
    ADD_FAILURE() << "no entry " << dos_path;
    return entries.front();
  }
};

// The catalog of folder as a program sees it: C: is the folder, the catalog selected.
struct FolderProgram {
  explicit FolderProgram(const std::string& folder, const std::string& catalog = "CATALOG")
      : machine(terminal, nullptr) {
    machine.dos().add_medium(platform::DriveNumber{2}, platform::make_host_directory_volume(folder), false);
    EXPECT_EQ(machine.dos().set_start("C:\\"), platform::dos_ok);
    program = std::make_unique<Program>(machine);
    program->shell.start_directory = "C:\\";
    catalog::set_catalog_names(program->settings, catalog);
  }
  platform::BatchTerminal terminal;
  platform::Machine machine;
  std::unique_ptr<Program> program;
};

// One row per live seed entry of disk, in record order: long name and path from the short name,
// no date.
inline MediumDisk medium_from_seed(const std::string& folder, const std::string& disk,
                                   const std::string& data_file = "CATALOG.DAT") {
  MediumDisk m{disk, {}};
  const std::vector<catalog::CatalogEntry> records = catalog_records(folder, data_file);
  for (std::size_t r = 1; r < records.size(); ++r) {
    const catalog::CatalogEntry& e = records[r];
    if (e.status != catalog::status_live || e.file_name.empty() || trimmed(e.disk_id) != disk) continue;
    catalog::CompanionEntry row;
    row.short_name = trimmed(e.file_name);
    row.dos_directory = trimmed(e.directory);
    row.is_directory = row.short_name.ends_with(".<D>");
    row.long_name = row.is_directory ? row.short_name.substr(0, row.short_name.size() - 4) : row.short_name;
    if (row.long_name.ends_with(".")) row.long_name.pop_back();
    std::string dir = row.dos_directory.substr(std::min<std::size_t>(3, row.dos_directory.size()));
    for (char& c : dir)
      if (c == '\\') c = '/';
    row.path = dir.empty() ? row.long_name : dir + "/" + row.long_name;
    row.size = e.size;
    row.record = static_cast<std::int16_t>(r);
    m.entries.push_back(std::move(row));
  }
  return m;
}

// Writes the rows of each diskette with the fingerprint of its seed entries as they are now.
inline void write_medium(const std::string& folder, const std::vector<MediumDisk>& disks,
                         const std::string& catalog_name = "CATALOG") {
  FolderProgram fp(folder, catalog_name);
  Program& p = *fp.program;
  catalog::open_catalog(p);
  const auto prints = catalog::seed_fingerprints(p);
  catalog::release_catalog(p);
  catalog::CompanionWriter writer;
  ASSERT_TRUE(writer.open(p)) << writer.problem();
  for (const MediumDisk& m : disks) {
    catalog::CompanionDisk d;
    d.disk_id = m.disk;
    d.label = "Label of " + m.disk;
    d.source = "/media/" + m.disk;
    d.filesystem = "FAT12";
    d.capacity = 1474560;
    d.catalogued = catalog::iso_utc(1798761600);  // 2027-01-01
    d.complete = true;
    d.fingerprint = prints.at(m.disk);
    d.entries = m.entries;
    ASSERT_TRUE(writer.write_disk(d)) << writer.problem();
  }
}

}  // namespace tallivo::testing
