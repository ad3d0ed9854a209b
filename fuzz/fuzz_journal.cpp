// Lays arbitrary bytes beside a catalog as its journal and lets the look at the catalog roll it
// back, as every open does. The fatal report is an allowed ending (a journal that cannot be put
// back stays for the next try); anything a sanitizer reports, a crash or a hang is not.
// Oracle: nothing but the catalog's three files is ever opened for writing, created, cut,
// renamed or deleted (the journal itself may be read, deleted or renamed aside to a name kept
// for inspection), the three are written and cut only within what each can hold, and every
// other file, on drive C: and on drive A:, keeps its bytes.
// Input: byte 0 bit 0 clear: the rest is the journal's bytes as they are. Set: the rest is
// sealed into a journal whose checksums hold (so that its records are reached): byte 1 picks
// its list of names, then records of 1 byte (kind in bit 0, file in bits 1-3), 8 bytes value,
// 1 byte count of the bytes that follow for an image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/testing/memory_volume.h"
#include "program.h"
#include "store/journal.h"

namespace tallivo {

namespace {

using tallivo::testing::Bytes;

// What each of the three files can hold: 32768 records of 99 bytes, and of 1703 for an index.
const std::map<std::string, std::int64_t> k_catalog_files = {
    {"CATALOG.DAT", 32768 * 99}, {"CATALOV.IXN", 32768 * 1703}, {"CATALON.IXN", 32768 * 1703}};

[[noreturn]] void fault(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "journal rollback: %s %s\n", what.c_str(), path.c_str());
  std::abort();
}

std::string joined(const platform::DosPath& path) {
  std::string out;
  for (const std::string& part : path) out += (out.empty() ? "" : "\\") + part;
  return out;
}

bool is_set_aside_name(const std::string& path) {
  return path.size() == 11 && path.compare(0, 9, "CATALOG.J") == 0 && path[9] >= '0' && path[9] <= '9' &&
         path[10] >= '0' && path[10] <= '9';
}

// A file opened for writing, watched: writes and cuts only within its bound (-1: none allowed).
class WatchedFile final : public platform::VolumeFile {
 public:
  WatchedFile(std::unique_ptr<platform::VolumeFile> inner, std::string path, std::int64_t bound)
      : inner_(std::move(inner)), path_(std::move(path)), bound_(bound) {}
  platform::DosError read_at(std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) override {
    return inner_->read_at(offset, buffer, n, count);
  }
  platform::DosError write_at(std::int64_t offset, const void* data, std::size_t n, std::size_t& count) override {
    if (offset < 0 || offset > bound_ || static_cast<std::int64_t>(n) > bound_ - offset) fault("write to", path_);
    return inner_->write_at(offset, data, n, count);
  }
  platform::DosError size(std::int64_t& bytes) override { return inner_->size(bytes); }
  platform::DosError lock(bool exclusive) override { return inner_->lock(exclusive); }
  platform::DosError truncate(std::int64_t length) override {
    if (length < 0 || length > bound_) fault("cut of", path_);
    return inner_->truncate(length);
  }
  platform::DosError sync() override { return inner_->sync(); }

 private:
  std::unique_ptr<platform::VolumeFile> inner_;
  std::string path_;
  std::int64_t bound_;
};

// The catalog folder's medium (or the diskette's, catalog false), refusing every change the
// oracle forbids.
class WatchedVolume final : public platform::Volume {
 public:
  WatchedVolume(std::unique_ptr<platform::Volume> inner, bool catalog) : inner_(std::move(inner)), catalog_(catalog) {}
  platform::DosError list(const platform::DosPath& dir, std::vector<platform::DirEntry>& entries) override {
    return inner_->list(dir, entries);
  }
  platform::DosError open(const platform::DosPath& file, bool read_only,
                          std::unique_ptr<platform::VolumeFile>& out) override {
    const std::string path = joined(file);
    std::int64_t bound = -1;
    if (catalog_ && k_catalog_files.count(path)) bound = k_catalog_files.at(path);
    // The DOS layer opens every file for reading and writing; the journal is then only read.
    if (!read_only && bound < 0 && !(catalog_ && path == "CATALOG.JNL")) fault("open for writing of", path);
    std::unique_ptr<platform::VolumeFile> inner;
    const platform::DosError e = inner_->open(file, read_only, inner);
    if (e == platform::dos_ok) out = std::make_unique<WatchedFile>(std::move(inner), path, bound < 0 ? -1 : bound);
    return e;
  }
  platform::DosError create(const platform::DosPath& file, std::unique_ptr<platform::VolumeFile>&) override {
    fault("create of", joined(file));
  }
  platform::DosError rename(const platform::DosPath& from, const platform::DosPath& to) override {
    if (!catalog_ || joined(from) != "CATALOG.JNL" || !is_set_aside_name(joined(to)))
      fault("rename of", joined(from) + " to " + joined(to));
    return inner_->rename(from, to);
  }
  platform::DosError remove(const platform::DosPath& file) override {
    const std::string path = joined(file);
    if (!catalog_ || (path != "CATALOG.JNL" && !k_catalog_files.count(path))) fault("delete of", path);
    return inner_->remove(file);
  }
  platform::DosError free_space(std::int64_t& bytes) override { return inner_->free_space(bytes); }
  platform::DosError create_label(const std::string& label11) override { fault("label", label11); }
  platform::DosError rename_label(const std::string& label11) override { fault("label", label11); }
  std::string description() const override { return inner_->description(); }

 private:
  std::unique_ptr<platform::Volume> inner_;
  bool catalog_;
};

// The journal of the sealed form (see the top).
Bytes sealed_journal(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::vector<std::string>> k_name_lists = {
      {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"},
      {"CATALOG.DAT", "C:\\EVIL.SH", "CATALON.IXN"},
      {"CATALOG.DAT", "NOTES.TXT", "CATALON.IXN"},
      {"CATALOG.DAT", "A:\\THESIS.TXT", "CATALON.IXN"},
      {"CATALOG.DAT", "CATALOV.IXN"},
      {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN", "SUB\\X.TXT"},
      {"CATALOG.DAT", "..\\CATALOV.IXN", "CATALON.IXN"}};
  if (size == 0) return {};
  tallivo::store::JournalWriter w(k_name_lists[data[0] % k_name_lists.size()], 1);
  for (std::size_t at = 1; at + 10 <= size;) {
    const std::uint8_t head = data[at];
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(data[at + 1 + i]) << (8 * i);
    const std::size_t count = data[at + 9];
    at += 10;
    const int file = (head >> 1) & 7;
    if ((head & 1) == 0) {
      w.add_length(file, static_cast<std::int64_t>(value));
      continue;
    }
    const std::size_t n = std::min(count, size - at);
    w.add_image(file, static_cast<std::int64_t>(value), Bytes(data + at, data + at + n));
    at += n;
  }
  return w.bytes();
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Bytes journal = (data[0] & 1) ? sealed_journal(data + 1, size - 1) : Bytes(data + 1, data + size);
  platform::HeadlessTerminal terminal;
  platform::Machine machine(terminal, std::make_unique<platform::MemoryPrinter>());
  auto folder = std::make_unique<tallivo::testing::MemoryVolume>();
  auto diskette = std::make_unique<tallivo::testing::MemoryVolume>();
  tallivo::testing::MemoryVolume& c = *folder;
  tallivo::testing::MemoryVolume& a = *diskette;
  c.put("CATALOG.DAT", pattern(2 * 99, 1));
  c.put("CATALOV.IXN", pattern(2 * 1703, 2));
  c.put("CATALON.IXN", pattern(2 * 1703, 3));
  c.put("EVIL.SH", pattern(40, 4));
  c.put("NOTES.TXT", pattern(12, 5));
  c.state()->dirs.insert("SUB");
  c.put("SUB\\X.TXT", pattern(9, 6));
  a.put("THESIS.TXT", pattern(30, 7));
  c.put("CATALOG.JNL", journal);
  std::map<std::string, Bytes> others = c.snapshot();
  for (const auto& [name, bound] : k_catalog_files) others.erase(name);
  others.erase("CATALOG.JNL");
  const std::map<std::string, Bytes> diskette_before = a.snapshot();
  machine.dos().add_medium(platform::DriveNumber{0}, std::make_unique<WatchedVolume>(std::move(diskette), false),
                           false);
  machine.dos().add_medium(platform::DriveNumber{2}, std::make_unique<WatchedVolume>(std::move(folder), true), false);
  machine.dos().set_start("C:\\");
  tallivo::Program program(machine);
  try {
    tallivo::catalog::look_at_data_file(program, "CATALOG.DAT");
  } catch (const platform::ProgramEnded&) {
    // The fatal report: the journal could not be put back and stays.
  }
  std::map<std::string, Bytes> after = c.snapshot();
  for (const auto& [name, bound] : k_catalog_files) after.erase(name);
  after.erase("CATALOG.JNL");
  for (auto it = after.begin(); it != after.end();) {
    if (is_set_aside_name(it->first)) {
      if (it->second != journal) fault("set aside with other bytes:", it->first);
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  if (after != others) fault("changed files beside the catalog", "");
  if (a.snapshot() != diskette_before) fault("changed files on", "A:");
  return 0;
}

}  // namespace tallivo
