// Shared by the cataloguing tests: folder diskettes built by the test, the catalog's entries read
// back from its data file's bytes, and the index checker run on its two index files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog_entry.h"
#include "store/index_checker.h"
#include "support/program_runner.h"

namespace tallivo::testing {

// Writes a file of size bytes at root/relative, folders on the way created.
inline void put_file(const std::string& root, const std::string& relative, std::size_t size = 0) {
  const std::filesystem::path path = std::filesystem::path(root) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

inline void put_folder(const std::string& root, const std::string& relative) {
  std::filesystem::create_directories(std::filesystem::path(root) / relative);
}

// The data file's records by number: [0] is the header's place, then every slot of 99 bytes.
inline std::vector<catalog::CatalogEntry> catalog_records(const std::string& folder,
                                                          const std::string& data_file = "CATALOG.DAT") {
  const std::vector<std::uint8_t> bytes = read_host_file(folder + "/" + data_file);
  std::vector<catalog::CatalogEntry> records(1);
  for (std::size_t at = catalog::slot_bytes; at + catalog::entry_bytes <= bytes.size(); at += catalog::slot_bytes)
    records.push_back(catalog::decode_entry(std::span(bytes).subspan(at, catalog::entry_bytes)));
  return records;
}

// The live entries only, in record order.
inline std::vector<catalog::CatalogEntry> live_entries(const std::string& folder) {
  std::vector<catalog::CatalogEntry> live;
  for (const catalog::CatalogEntry& e : catalog_records(folder))
    if (e.status == catalog::status_live && !e.file_name.empty()) live.push_back(e);
  return live;
}

inline std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The keys of one index file, after the checker has found it sound.
inline std::vector<IndexKey> index_keys(const std::string& folder, const std::string& file, bool duplicates) {
  const IndexCheck check = check_index_file(read_host_file(folder + "/" + file), 12, duplicates);
  EXPECT_TRUE(check.ok()) << file << ":\n" << check.report();
  return check.keys;
}

inline std::vector<IndexKey> volume_keys(const std::string& folder) { return index_keys(folder, "CATALOV.IXN", false); }
inline std::vector<IndexKey> name_keys(const std::string& folder) { return index_keys(folder, "CATALON.IXN", true); }

// A diskette of its own in a new folder of drive letter, identified by a marker file.
inline std::string marked_diskette(ProgramRunner& r, char letter, const std::string& marker) {
  const std::string root = r.add_folder(letter);
  put_file(root, marker);
  return root;
}

// Title key, option 1 making the catalog, option 2 taking the diskette in the drive.
inline constexpr const char* create_and_catalog = "x1Y2{ENTER}";

}  // namespace tallivo::testing

// The cataloguing tests live in tallivo::scan, next to what they test, and name the fixture's
// pieces without qualification.
namespace tallivo::scan {
using testing::catalog_records;
using testing::IndexKey;
using testing::live_entries;
using testing::ProgramRunner;
using testing::put_file;
using testing::read_host_file;
using testing::trimmed;
}  // namespace tallivo::scan
