// A check of a whole catalog at rest, from its files' bytes alone (sharing no code with the
// store): no journal left, both indexes sound by the index checker, the data file's free chain
// whole, every record live or free, and the live entries exactly those the name keys name, their
// diskettes exactly those the volume keys name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog_entry.h"
#include "store/index_checker.h"

namespace tallivo::testing {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

inline const std::string k_data = "CATALOG.DAT", k_volumes = "CATALOV.IXN", k_names = "CATALON.IXN",
                         k_journal = "CATALOG.JNL";

// The default catalog's files (and its journal) in a host folder.
inline Files catalog_files_in(const std::string& folder) {
  Files files;
  for (const std::string& name : {k_data, k_volumes, k_names, k_journal}) {
    if (std::filesystem::exists(folder + "/" + name)) files[name] = read_host_file(folder + "/" + name);
  }
  return files;
}

// Whatever is wrong with a catalog at rest: the indexes by the checker, the data file's free
// chain, every live entry with its name key and its diskette's volume key, and every volume key
// at a live entry of its diskette.
inline std::vector<std::string> catalog_problems(const Files& files) {
  std::vector<std::string> problems;
  if (files.count(k_journal)) problems.push_back("a journal is left");
  if (!files.count(k_data)) return problems;  // no catalog at all: nothing more to hold
  for (const auto& name : {k_volumes, k_names}) {
    if (!files.count(name)) {
      problems.push_back(name + " is missing");
      return problems;
    }
  }
  const std::vector<std::uint8_t>& data = files.at(k_data);
  const auto names = testing::check_index_file(files.at(k_names), 12, true);
  const auto volumes = testing::check_index_file(files.at(k_volumes), 12, false);
  for (const auto& p : names.problems) problems.push_back("name index: " + p);
  for (const auto& p : volumes.problems) problems.push_back("volume index: " + p);
  if (data.size() < catalog::slot_bytes) {
    problems.push_back("data file shorter than its header");
    return problems;
  }
  const auto int16_at = [&](std::size_t at) { return static_cast<std::int16_t>(data[at] | (data[at + 1] << 8)); };
  const std::int32_t slots = static_cast<std::int32_t>(data.size() / catalog::slot_bytes);
  std::set<std::int32_t> freed;
  std::int16_t link = int16_at(0);
  const std::int16_t free_count = int16_at(2);
  for (int steps = 0; link != -1; ++steps) {
    if (steps >= free_count || link < 1 || link >= slots || !freed.insert(link).second) {
      problems.push_back("data file free chain broken at " + std::to_string(link));
      break;
    }
    link = int16_at(static_cast<std::size_t>(link) * catalog::slot_bytes);
  }
  if (static_cast<int>(freed.size()) != free_count) problems.push_back("free_count does not match the chain");
  std::multiset<std::pair<std::string, std::int16_t>> live;
  std::set<std::string> disks;
  std::map<std::int16_t, std::string> disk_of;  // live record -> its diskette
  for (std::int32_t r = 1; r < slots; ++r) {
    if (freed.count(r)) continue;
    const auto e = catalog::decode_entry(
        std::span(data).subspan(static_cast<std::size_t>(r) * catalog::slot_bytes, catalog::entry_bytes));
    if (e.status != catalog::status_live) {
      problems.push_back("record " + std::to_string(r) + " neither live nor free");
      continue;
    }
    live.insert({e.file_name, static_cast<std::int16_t>(r)});
    disks.insert(e.disk_id);
    disk_of[static_cast<std::int16_t>(r)] = e.disk_id;
  }
  std::multiset<std::pair<std::string, std::int16_t>> keyed;
  for (const auto& k : names.keys)
    if (k.text != catalog::name_sentinel) keyed.insert({k.text, k.record});
  if (keyed != live) problems.push_back("name keys and live entries differ");
  std::set<std::string> keyed_disks;
  for (const auto& k : volumes.keys) {
    if (k.text == catalog::volume_sentinel) continue;
    keyed_disks.insert(k.text);
    const auto entry = disk_of.find(k.record);
    if (entry == disk_of.end() || entry->second != k.text)
      problems.push_back("volume key " + k.text + " names no entry of its diskette");
  }
  if (keyed_disks != disks) problems.push_back("volume keys and diskettes differ");
  return problems;
}

}  // namespace tallivo::testing
