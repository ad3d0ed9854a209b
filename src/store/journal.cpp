// The journal's records, encoded and decoded field by field, and the rollback.
#include "store/journal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dos.h"

namespace tallivo::store {

namespace {

constexpr std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> k_crc_table = crc_table();

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_i64(std::vector<std::uint8_t>& out, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return value;
}

std::int64_t get_i64(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
  return static_cast<std::int64_t>(value);
}

// The header's length and its names; false when the bytes hold no whole header.
bool read_header(std::span<const std::uint8_t> in, std::vector<std::string>& names, std::size_t& end) {
  if (in.size() < journal_names_at || std::memcmp(in.data(), journal_magic, journal_magic_bytes) != 0) return false;
  const std::size_t count = in[8] | (in[9] << 8);
  const std::size_t names_bytes = in[10] | (in[11] << 8);
  end = journal_names_at + names_bytes;
  if (count < 1 || count > journal_max_files || in.size() < end + journal_checksum_bytes) return false;
  if (crc32(in.first(end)) != get_u32(in, end)) return false;
  for (std::size_t at = journal_names_at; names.size() < count;) {
    if (at >= end) return false;
    const std::size_t length = in[at];
    if (at + 1 + length > end) return false;
    names.emplace_back(reinterpret_cast<const char*>(in.data() + at + 1), length);
    at += 1 + length;
  }
  end += journal_checksum_bytes;
  return true;
}

// Reads a whole file; false when it cannot be read.
bool read_whole(platform::Dos& dos, platform::FileHandle handle, std::vector<std::uint8_t>& bytes,
                platform::DosError& status) {
  std::int64_t size = 0;
  if ((status = dos.file_size(handle, size)) != platform::dos_ok) return false;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t count = 0;
  if (size > 0 && (status = dos.read_at(handle, 0, bytes.data(), bytes.size(), count)) != platform::dos_ok)
    return false;
  bytes.resize(count);
  return true;
}

// The open files of one rollback, by their place in the journal's name list.
class RollbackFiles {
 public:
  RollbackFiles(platform::Dos& dos, const std::vector<std::string>& names) : dos_(dos), names_(names) {
    handles_.assign(names.size(), -1);
  }
  ~RollbackFiles() {
    for (platform::FileHandle h : handles_)
      if (h >= 0) dos_.close_file(h);
  }
  RollbackFiles(const RollbackFiles&) = delete;
  RollbackFiles& operator=(const RollbackFiles&) = delete;

  // The file, opened, or created when it is missing (it had bytes before the operation).
  platform::DosError handle(int file, platform::FileHandle& out) {
    platform::FileHandle& h = handles_[static_cast<std::size_t>(file)];
    if (h < 0) {
      const std::string& name = names_[static_cast<std::size_t>(file)];
      platform::DosError error = dos_.open_file(name, h, platform::FileUse::own);
      if (error == platform::dos_file_not_found) error = dos_.create_file(name, h, platform::FileUse::own);
      if (error != platform::dos_ok) {
        h = -1;
        return error;
      }
    }
    out = h;
    return platform::dos_ok;
  }
  void close(int file) {
    platform::FileHandle& h = handles_[static_cast<std::size_t>(file)];
    if (h >= 0) dos_.close_file(h);
    h = -1;
  }
  const std::vector<platform::FileHandle>& open() const { return handles_; }

 private:
  platform::Dos& dos_;
  const std::vector<std::string>& names_;
  std::vector<platform::FileHandle> handles_;
};

// Applies the complete records: the bytes put back, then each file cut to its old length (or
// deleted when it did not exist).
platform::DosError apply(platform::Dos& dos, const JournalContents& journal, bool sync) {
  RollbackFiles files(dos, journal.names);
  std::vector<std::int64_t> lengths(journal.names.size(), 0);
  std::vector<bool> known(journal.names.size(), false);
  for (const JournalRecord& r : journal.records) {
    const auto f = static_cast<std::size_t>(r.file);
    if (r.kind == journal_length_record) {
      lengths[f] = r.value;
      known[f] = true;
      continue;
    }
    if (!known[f] || lengths[f] < 0) continue;  // bytes of a file that had none: nothing to put back
    platform::FileHandle h = -1;
    std::size_t count = 0;
    if (platform::DosError e = files.handle(r.file, h); e != platform::dos_ok) return e;
    if (platform::DosError e = dos.write_at(h, r.value, r.bytes.data(), r.bytes.size(), count); e != platform::dos_ok)
      return e;
    if (count < r.bytes.size()) return platform::dos_write_fault;
  }
  for (std::size_t f = 0; f < journal.names.size(); ++f) {
    if (!known[f]) continue;
    const int file = static_cast<int>(f);
    if (lengths[f] < 0) {
      files.close(file);
      const platform::DosError e = dos.delete_file(journal.names[f]);
      if (e != platform::dos_ok && e != platform::dos_file_not_found) return e;
      continue;
    }
    platform::FileHandle h = -1;
    if (platform::DosError e = files.handle(file, h); e != platform::dos_ok) return e;
    if (platform::DosError e = dos.truncate_file(h, lengths[f]); e != platform::dos_ok) return e;
  }
  if (sync) {
    for (platform::FileHandle h : files.open()) {
      if (h < 0) continue;
      if (platform::DosError e = dos.commit_file(h); e != platform::dos_ok) return e;
    }
  }
  return platform::dos_ok;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  crc = ~crc;
  for (std::uint8_t b : bytes) crc = k_crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string journal_name_for(std::string_view data_file_name) {
  const std::size_t dot = data_file_name.rfind('.');
  const std::size_t slash = data_file_name.find_last_of("\\:");
  std::string_view stem = data_file_name;
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    stem = data_file_name.substr(0, dot);
  return std::string(stem) + ".JNL";
}

JournalWriter::JournalWriter(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < journal_magic_bytes; ++i) bytes_.push_back(static_cast<std::uint8_t>(journal_magic[i]));
  put_u16(bytes_, static_cast<std::uint16_t>(names.size()));
  std::size_t names_bytes = 0;
  for (const std::string& name : names) names_bytes += 1 + name.size();
  put_u16(bytes_, static_cast<std::uint16_t>(names_bytes));
  for (const std::string& name : names) {
    bytes_.push_back(static_cast<std::uint8_t>(name.size()));
    for (char c : name) bytes_.push_back(static_cast<std::uint8_t>(c));
  }
  last_checksum_ = crc32(bytes_);
  put_u32(bytes_, last_checksum_);
}

void JournalWriter::seal_record(std::size_t start) {
  last_checksum_ = crc32(std::span<const std::uint8_t>(bytes_).subspan(start), last_checksum_);
  put_u32(bytes_, last_checksum_);
}

void JournalWriter::add_length(int file, std::int64_t length) {
  const std::size_t start = bytes_.size();
  bytes_.push_back(journal_length_record);
  bytes_.push_back(static_cast<std::uint8_t>(file));
  put_i64(bytes_, length);
  put_u32(bytes_, 0);
  seal_record(start);
}

void JournalWriter::add_image(int file, std::int64_t offset, std::span<const std::uint8_t> image) {
  const std::size_t start = bytes_.size();
  bytes_.push_back(journal_image_record);
  bytes_.push_back(static_cast<std::uint8_t>(file));
  put_i64(bytes_, offset);
  put_u32(bytes_, static_cast<std::uint32_t>(image.size()));
  bytes_.insert(bytes_.end(), image.begin(), image.end());
  seal_record(start);
}

JournalContents read_journal(std::span<const std::uint8_t> in) {
  JournalContents out;
  std::size_t at = 0;
  if (!read_header(in, out.names, at)) {
    out.names.clear();
    out.cut_short = !in.empty();
    return out;
  }
  out.header_whole = true;
  std::uint32_t checksum = get_u32(in, at - journal_checksum_bytes);
  while (at < in.size()) {
    if (in.size() - at < journal_record_fixed + journal_checksum_bytes) break;
    JournalRecord r;
    r.kind = in[at];
    r.file = in[at + 1];
    r.value = get_i64(in, at + 2);
    const std::size_t size = get_u32(in, at + 10);
    if (size > in.size() - at - journal_record_fixed - journal_checksum_bytes) break;
    const std::size_t end = at + journal_record_fixed + size;
    const std::uint32_t expected = crc32(in.subspan(at, end - at), checksum);
    if (expected != get_u32(in, end)) break;
    const bool sound =
        (r.kind == journal_length_record && size == 0) || (r.kind == journal_image_record && r.value >= 0);
    if (!sound || static_cast<std::size_t>(r.file) >= out.names.size()) break;
    r.bytes = in.subspan(at + journal_record_fixed, size);
    out.records.push_back(r);
    checksum = expected;
    at = end + journal_checksum_bytes;
  }
  out.cut_short = at < in.size();
  return out;
}

Rollback roll_back_journal(platform::Dos& dos, const std::string& journal_name, std::string_view owner, bool sync,
                           platform::DosError& status) {
  status = platform::dos_ok;
  platform::FileHandle handle = -1;
  const platform::DosError opened = dos.open_file(journal_name, handle, platform::FileUse::own);
  if (opened == platform::dos_file_not_found || opened == platform::dos_path_not_found) return Rollback::none;
  if ((status = opened) != platform::dos_ok) return Rollback::failed;
  std::vector<std::uint8_t> bytes;
  const bool read = read_whole(dos, handle, bytes, status);
  dos.close_file(handle);
  if (!read) return Rollback::failed;
  const JournalContents journal = read_journal(bytes);
  const bool ours = journal.header_whole && !journal.names.empty() && journal.names.front() == owner;
  if (ours && (status = apply(dos, journal, sync)) != platform::dos_ok) return Rollback::failed;
  if ((status = dos.delete_file(journal_name)) != platform::dos_ok) return Rollback::failed;
  return ours ? Rollback::rolled_back : Rollback::discarded;
}

}  // namespace tallivo::store
