// A medium held in memory, for the store's and the catalog's tests and for fuzzing: files by
// DOS path and directories, matched without regard to letter case. Tests read and plant file
// bytes directly; faults come from wrapping it in the platform's fault volume.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/volumes/volume.h"

namespace tallivo::testing {

using Bytes = std::vector<std::uint8_t>;

// Keeps a volume as maps keyed by path text. DosPath arguments go through join to become keys,
// while the test helpers take the key itself. Open files share their byte buffer with the map, so
// a write through a handle shows at once in bytes() and list.
class MemoryVolume : public platform::Volume {
 public:
  struct State {
    // Shared pointers let an open File keep its buffer after the entry is removed or replaced.
    std::map<std::string, std::shared_ptr<Bytes>> files;
    // The empty string is the root directory, present from the start.
    std::set<std::string> dirs{""};
    std::map<std::string, std::string> long_names;  // a file's or directory's long name by its path
  };

  // Volumes built on the same State see each other's changes; without an argument each gets a new
  // one.
  explicit MemoryVolume(std::shared_ptr<State> state = std::make_shared<State>()) : state_(std::move(state)) {}
  std::shared_ptr<State> state() const { return state_; }

  platform::DosError list(const platform::DosPath& dir, std::vector<platform::DirEntry>& entries) override {
    const std::string at = join(dir);
    // Checked before the clear, so a failed listing leaves entries as they were.
    if (!state_->dirs.count(at)) return platform::dos_path_not_found;
    entries.clear();
    for (const auto& [path, bytes] : state_->files) {
      // Only direct children match: for A, the file A\X is listed and A\B\X is not.
      if (parent_of(path) == at)
        entries.push_back({leaf_of(path), platform::attr_archive, static_cast<std::int32_t>(bytes->size()),
                           long_name_of(path), static_cast<std::int64_t>(bytes->size()), platform::unknown_time});
    }
    for (const std::string& d : state_->dirs) {
      // The root's parent also comes out as the empty string, so without the first test the root
      // would list itself.
      if (!d.empty() && parent_of(d) == at)
        entries.push_back({leaf_of(d), platform::attr_directory, 0, long_name_of(d), 0, platform::unknown_time});
    }
    // Mixes files and directories into one order by name.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return platform::dos_ok;
  }

  // The unnamed flag has no effect: the handle reads and writes either way.
  platform::DosError open(const platform::DosPath& file, bool, std::unique_ptr<platform::VolumeFile>& out) override {
    auto it = state_->files.find(join(file));
    if (it == state_->files.end()) return missing(file);
    out = std::make_unique<File>(it->second);
    return platform::dos_ok;
  }

  platform::DosError create(const platform::DosPath& file, std::unique_ptr<platform::VolumeFile>& out) override {
    const std::string at = join(file);
    if (!state_->dirs.count(parent_of(at))) return platform::dos_path_not_found;
    auto& slot = state_->files[at];
    // Creating over an existing file puts in a new empty buffer; handles opened earlier keep the
    // old bytes.
    slot = std::make_shared<Bytes>();
    out = std::make_unique<File>(slot);
    return platform::dos_ok;
  }

  platform::DosError rename(const platform::DosPath& from, const platform::DosPath& to) override {
    auto it = state_->files.find(join(from));
    if (it == state_->files.end()) return missing(from);
    // An existing target is never replaced, and renaming a file to its own name is refused too.
    if (state_->files.count(join(to))) return platform::dos_access_denied;
    // The buffer itself moves to the new key, so handles already open still reach the renamed
    // file.
    state_->files[join(to)] = it->second;
    state_->files.erase(join(from));
    return platform::dos_ok;
  }

  platform::DosError remove(const platform::DosPath& file) override {
    auto it = state_->files.find(join(file));
    if (it == state_->files.end()) return missing(file);
    state_->files.erase(it);
    return platform::dos_ok;
  }

  platform::DosError free_space(std::int64_t& bytes) override {
    // A fixed 1 GiB, whatever the volume holds.
    bytes = std::int64_t{1} << 30;
    return platform::dos_ok;
  }
  platform::DosError create_label(const std::string&) override { return platform::dos_access_denied; }
  platform::DosError rename_label(const std::string&) override { return platform::dos_access_denied; }
  std::string description() const override { return "memory"; }

  // For tests: a file's bytes (empty when missing), planting a file, and whether it exists.
  Bytes bytes(const std::string& path) const {
    auto it = state_->files.find(path);
    return it == state_->files.end() ? Bytes{} : *it->second;
  }
  // The path must have the form join makes, upper case with backslashes and no leading one, or
  // open will not find it. Handles open on an earlier file of that name keep its old bytes.
  void put(const std::string& path, Bytes bytes) { state_->files[path] = std::make_shared<Bytes>(std::move(bytes)); }
  bool exists(const std::string& path) const { return state_->files.count(path) != 0; }
  // Every file's bytes, and putting them back: what a process killed at some moment left.
  std::map<std::string, Bytes> snapshot() const {
    std::map<std::string, Bytes> copy;
    // Copies the bytes, not the pointer, so later writes do not reach the snapshot.
    for (const auto& [path, bytes] : state_->files) copy[path] = *bytes;
    return copy;
  }
  void restore(const std::map<std::string, Bytes>& copy) {
    // Files planted since the snapshot go away. Directories and long names are not part of it and
    // stay as they are.
    state_->files.clear();
    for (const auto& [path, bytes] : copy) put(path, bytes);
  }
  void remove(const std::string& path) { state_->files.erase(path); }

 private:
  class File : public platform::VolumeFile {
   public:
    explicit File(std::shared_ptr<Bytes> bytes) : bytes_(std::move(bytes)) {}
    platform::DosError read_at(std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) override {
      const auto size = static_cast<std::int64_t>(bytes_->size());
      // A read at or past the end succeeds with count 0, and one across it is cut short: with 10
      // bytes, offset 8 and n 5 give 2.
      count = offset >= size ? 0 : std::min(n, static_cast<std::size_t>(size - offset));
      if (count) std::memcpy(buffer, bytes_->data() + offset, count);
      return platform::dos_ok;
    }
    platform::DosError write_at(std::int64_t offset, const void* data, std::size_t n, std::size_t& count) override {
      const auto end = static_cast<std::size_t>(offset) + n;
      // Writing past the end grows the file and fills the gap with zeros: 2 bytes at offset 10 of
      // a 4-byte file make it 12 long, with 4 to 9 zero.
      if (end > bytes_->size()) bytes_->resize(end);
      count = n;
      if (count) std::memcpy(bytes_->data() + offset, data, count);
      return platform::dos_ok;
    }
    platform::DosError size(std::int64_t& bytes) override {
      bytes = static_cast<std::int64_t>(bytes_->size());
      return platform::dos_ok;
    }
    platform::DosError truncate(std::int64_t length) override {
      // A length beyond the present size extends the file with zeros.
      bytes_->resize(static_cast<std::size_t>(length));
      return platform::dos_ok;
    }

   private:
    std::shared_ptr<Bytes> bytes_;
  };

  // Makes the map key: the parts docs and a.txt become DOCS\A.TXT, and a path without parts
  // becomes the root's empty string. Only a to z are raised; other characters stay as they are.
  static std::string join(const platform::DosPath& path) {
    std::string out;
    for (std::string part : path) {
      for (char& c : part) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      out += (out.empty() ? "" : "\\") + part;
    }
    return out;
  }
  static std::string parent_of(const std::string& path) {
    const auto cut = path.rfind('\\');
    // A path without a backslash lies in the root.
    return cut == std::string::npos ? "" : path.substr(0, cut);
  }
  static std::string leaf_of(const std::string& path) {
    const auto cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
  }
  std::string long_name_of(const std::string& path) const {
    const auto found = state_->long_names.find(path);
    return found == state_->long_names.end() ? std::string() : found->second;
  }
  // Picks the error for a file that was not found: file not found when its directory exists, path
  // not found when that is missing too.
  platform::DosError missing(const platform::DosPath& file) const {
    return state_->dirs.count(parent_of(join(file))) ? platform::dos_file_not_found : platform::dos_path_not_found;
  }

  std::shared_ptr<State> state_;
};

}  // namespace tallivo::testing
