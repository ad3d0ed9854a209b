// Runs of the comments editor over small catalogs filed as cataloguing files them
// (catalog_fixture.h), and the bytes the edits leave in the data file.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "reports/catalog_fixture.h"
#include "reports/comments_editor.h"
#include "reports/print_common.h"
#include "support/program_runner.h"

namespace tallivo::reports::testing {

// What filing stores as the comment when nobody typed one.
inline const std::string k_no_comment(30, ' ');

inline Filed file_of(const std::string& disk, const std::string& name, const std::string& directory = "A:\\",
                     const std::string& comment = k_no_comment) {
  return Filed(name, 100, disk, directory, comment, 1000);
}

// count files NAME0001.TXT ... of disk, in directory A:\SUB.
inline std::vector<Filed> numbered_files(const std::string& disk, int count) {
  std::vector<Filed> files;
  for (int i = 1; i <= count; ++i) {
    std::string n = std::to_string(i);
    files.push_back(file_of(disk, "F" + std::string(4 - n.size(), '0') + n + ".TXT", "A:\\SUB"));
  }
  return files;
}

// The editor over a test catalog, and what it left in the data file.
struct EditorRun {
  std::unique_ptr<tallivo::testing::ProgramRunner> runner = std::make_unique<tallivo::testing::ProgramRunner>();
  tallivo::testing::Outcome outcome;

  tallivo::testing::ProgramRunner& r() { return *runner; }
  template <typename SetUp>
  void start(SetUp set_up, const std::string& keys);
  std::string data_file() const { return runner->c_folder() + "/CATALOG.DAT"; }
  // The stored bytes of one record of the data file (99-byte slots).
  std::vector<std::uint8_t> slot(int record) const {
    std::ifstream in(data_file(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = static_cast<std::size_t>(record) * catalog::slot_bytes;
    if (bytes.size() < at + catalog::slot_bytes) return {};
    return {bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + catalog::slot_bytes)};
  }
  // The comments field of a record as stored: its length byte's worth of characters.
  std::string stored_comment(int record) const {
    const std::vector<std::uint8_t> s = slot(record);
    if (s.empty()) return "<no record>";
    const std::size_t at = catalog::entry_comments_at;
    return std::string(s.begin() + static_cast<long>(at + 1), s.begin() + static_cast<long>(at + 1 + s[at]));
  }
};

// Runs set_up (with the start-up values in place) and then the editor, keys typed; the run
// stops where the editor waits after the last key.
template <typename SetUp>
void EditorRun::start(SetUp set_up, const std::string& keys) {
  runner->keys(keys);
  outcome = runner->run_started([&](Program& p) {
    set_up(p);
    edit_comments(p);
  });
}

inline EditorRun run_editor(const std::vector<Filed>& files, const std::string& keys) {
  EditorRun run;
  run.start([&](Program& p) { file_entries(p, files); }, keys);
  return run;
}

template <typename SetUp>
EditorRun run_editor_with(SetUp set_up, const std::string& keys) {
  EditorRun run;
  run.start(set_up, keys);
  return run;
}

// Overwrites one byte of a host file in place.
inline void poke(const std::string& path, std::size_t offset, std::uint8_t value) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.put(static_cast<char>(value));
}

}  // namespace tallivo::reports::testing
