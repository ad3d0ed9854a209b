// The journal's records, encoded and decoded field by field, and the rollback.
#include "store/journal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <random>

#include "platform/dos/dos.h"

namespace tallivo::store {

namespace {

// CRC-32 by eight bytes at a time (slice-by-8): table 0 is the bytewise table of the IEEE
// polynomial (reflected, EDB88320h); table k gives the CRC of a byte followed by k zero bytes,
// so eight lookups fold in eight bytes. The checksums are those of the bytewise form.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crc_tables() {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t n = 0; n < 256; ++n) tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  }
  return tables;
}
constexpr std::array<std::array<std::uint32_t, 256>, 8> k_crc_tables = crc_tables();

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  // Low byte first whatever the machine's own order: 0x0102 is stored as 02 01.
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_i64(std::vector<std::uint8_t>& out, std::int64_t value) {
  // Shifting the unsigned form keeps the bit pattern of negative values: -1 becomes eight FF
  // bytes, which get_i64 turns back into -1.
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

std::uint16_t get_u16(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
}

// The caller must have checked that four bytes lie at that offset; nothing is checked here.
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

// Whether the bytes begin as a journal of either form does (fewer than the magic's bytes: as
// far as they go).
bool starts_as_journal(std::span<const std::uint8_t> in) {
  const auto start = in.first(std::min(in.size(), journal_magic_bytes));
  const auto begins = [&](const char* magic) {
    return std::equal(start.begin(), start.end(), magic,
                      [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
  };
  return begins(journal_magic) || begins(journal_first_form_magic);
}

// The header's length, its nonce and its names; false when the bytes hold no whole header.
bool read_header(std::span<const std::uint8_t> in, JournalContents& out, std::size_t& end) {
  if (in.size() < journal_names_at - journal_nonce_bytes) return false;
  const bool first_form = std::memcmp(in.data(), journal_first_form_magic, journal_magic_bytes) == 0;
  if (!first_form && std::memcmp(in.data(), journal_magic, journal_magic_bytes) != 0) return false;
  const std::size_t names_at = first_form ? journal_first_form_names_at : journal_names_at;
  const std::size_t count = get_u16(in, 8);
  const std::size_t names_bytes = get_u16(in, 10);
  end = names_at + names_bytes;
  if (count < 1 || count > journal_max_files || in.size() < end + journal_checksum_bytes) return false;
  if (crc32(in.first(end)) != get_u32(in, end)) return false;
  if (!first_form) out.nonce = static_cast<std::uint64_t>(get_i64(in, journal_nonce_at));
  for (std::size_t at = names_at; out.names.size() < count;) {
    if (at >= end) return false;
    const std::size_t length = in[at];
    if (at + 1 + length > end) return false;
    out.names.emplace_back(reinterpret_cast<const char*>(in.data() + at + 1), length);
    at += 1 + length;
  }
  end += journal_checksum_bytes;
  return true;
}

std::array<std::uint8_t, journal_nonce_bytes> nonce_bytes(std::uint64_t nonce) {
  std::array<std::uint8_t, journal_nonce_bytes> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(nonce >> (8 * i));
  return out;
}

// The open files of one rollback, by their place in the journal's list. Each is opened by the
// name its target gives, and only opened: a rollback creates no file.
class RollbackFiles {
 public:
  RollbackFiles(platform::Dos& dos, std::size_t count) : dos_(dos) { handles_.assign(count, -1); }
  ~RollbackFiles() {
    for (platform::FileHandle h : handles_)
      if (h >= 0) dos_.close_file(h);
  }
  RollbackFiles(const RollbackFiles&) = delete;
  RollbackFiles& operator=(const RollbackFiles&) = delete;

  platform::FileHandle& operator[](std::size_t file) { return handles_[file]; }

 private:
  platform::Dos& dos_;
  std::vector<platform::FileHandle> handles_;
};

// The directory a DOS path lies in, as a path ("" for the current directory).
std::string folder_of(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\:");
  if (cut == std::string_view::npos) return {};
  if (path[cut] == ':') return std::string(path.substr(0, cut + 1));
  return std::string(path.substr(0, cut == 0 || path[cut - 1] == ':' ? cut + 1 : cut));
}

struct Applied {
  platform::DosError error = platform::dos_ok;
  JournalFault why = JournalFault::none;  // found before anything was written
};
Applied failed_on(platform::DosError error) { return {error, JournalFault::none}; }

RollbackResult ended(Rollback outcome, platform::DosError status = platform::dos_ok) {
  return {outcome, status, JournalFault::none, {}};
}

// Applies the complete records of a journal judge_journal let through: every file opened first
// (a file gone that had bytes stops it before any write), then the bytes put back, each file cut
// to its old length, the files committed, and only then the files that did not exist deleted.
Applied apply(platform::Dos& dos, const JournalContents& journal, const std::vector<JournalTarget>& files,
              const std::string& folder) {
  const std::size_t count = files.size();
  std::vector<std::int64_t> lengths(count, 0);
  std::vector<bool> known(count, false);
  for (const JournalRecord& r : journal.records) {
    if (r.kind != journal_length_record) continue;
    lengths[static_cast<std::size_t>(r.file)] = r.value;
    known[static_cast<std::size_t>(r.file)] = true;
  }
  RollbackFiles handles(dos, count);
  for (std::size_t f = 0; f < count; ++f) {
    if (!known[f] || lengths[f] < 0) continue;
    const platform::DosError e = dos.open_file(files[f].name, handles[f], platform::FileUse::own);
    if (e == platform::dos_ok) continue;
    handles[f] = -1;
    if (e != platform::dos_file_not_found && e != platform::dos_path_not_found) return failed_on(e);
    // Gone: a file that had bytes cannot be put back without creating it; an empty one is
    // left as it is (there is nothing to put back).
    if (lengths[f] > 0) return {platform::dos_ok, JournalFault::missing_file};
  }
  std::vector<bool> seen(count, false);
  for (const JournalRecord& r : journal.records) {
    const auto f = static_cast<std::size_t>(r.file);
    if (r.kind == journal_length_record) {
      seen[f] = true;
      continue;
    }
    // Bytes of a file whose length came not before them, or of one that had none: nothing to
    // put back.
    if (!seen[f] || handles[f] < 0) continue;
    std::size_t written = 0;
    if (platform::DosError e = dos.write_at(handles[f], r.value, r.bytes.data(), r.bytes.size(), written);
        e != platform::dos_ok)
      return failed_on(e);
    if (written < r.bytes.size()) return failed_on(platform::dos_write_fault);
  }
  for (std::size_t f = 0; f < count; ++f) {
    if (handles[f] < 0) continue;
    if (platform::DosError e = dos.truncate_file(handles[f], lengths[f]); e != platform::dos_ok) return failed_on(e);
    if (platform::DosError e = dos.commit_file(handles[f]); e != platform::dos_ok) return failed_on(e);
  }
  bool deleted = false;
  for (std::size_t f = 0; f < count; ++f) {
    if (!known[f] || lengths[f] >= 0) continue;
    const platform::DosError e = dos.delete_file(files[f].name);
    if (e != platform::dos_ok && e != platform::dos_file_not_found) return failed_on(e);
    deleted = deleted || e == platform::dos_ok;
  }
  // The files' removal on the medium before the journal's: a cut between them finds the
  // journal and the files as it leaves them.
  if (deleted) {
    if (platform::DosError e = dos.commit_directory(folder); e != platform::dos_ok) return failed_on(e);
  }
  return {};
}

// Renames the journal to the first free name kept for inspection, and commits its directory.
RollbackResult set_aside(platform::Dos& dos, const std::string& journal_name, const std::string& folder,
                         JournalFault why) {
  constexpr std::uint8_t k_any_entry =
      platform::attr_read_only | platform::attr_hidden | platform::attr_system | platform::attr_directory;
  RollbackResult result{Rollback::failed, platform::dos_access_denied, why, {}};
  for (int n = 0; n < set_aside_names; ++n) {
    const std::string aside = set_aside_name_for(journal_name, n);
    platform::FindData dta;
    if (dos.find_first(aside, k_any_entry, dta) == platform::dos_ok) continue;
    // Taken meanwhile (DOS answers 5, and never replaces a file): the next name.
    const platform::DosError e = dos.rename_file(journal_name, aside, platform::FileUse::own);
    if (e == platform::dos_access_denied) continue;
    if (e != platform::dos_ok) {
      result.status = e;
      return result;
    }
    if ((result.status = dos.commit_directory(folder)) != platform::dos_ok) return result;
    return {Rollback::set_aside, platform::dos_ok, why, aside};
  }
  return result;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  const auto& t = k_crc_tables;
  crc = ~crc;
  std::size_t at = 0;
  for (; bytes.size() - at >= 8; at += 8) {
    const std::uint32_t low =
        crc ^ (static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][bytes[at + 4]] ^ t[2][bytes[at + 5]] ^ t[1][bytes[at + 6]] ^ t[0][bytes[at + 7]];
  }
  for (; at < bytes.size(); ++at) crc = t[0][(crc ^ bytes[at]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string journal_name_for(std::string_view data_file_name) {
  const std::size_t dot = data_file_name.rfind('.');
  const std::size_t slash = data_file_name.find_last_of("\\:");
  std::string_view stem = data_file_name;
  // A dot counts as the start of an extension only after the last backslash or colon:
  // DATA.V2\\CATALOG becomes DATA.V2\\CATALOG.JNL, not DATA.JNL.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    stem = data_file_name.substr(0, dot);
  return std::string(stem) + ".JNL";
}

std::uint64_t fresh_journal_nonce() {
  try {
    std::random_device source;
    return (static_cast<std::uint64_t>(source()) << 32) ^ source();
  } catch (const std::exception&) {
    // No random source: the clock still tells one journal from the one before it.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
           0x9E3779B97F4A7C15u;
  }
}

JournalWriter::JournalWriter(const std::vector<std::string>& names, std::uint64_t nonce) : nonce_(nonce_bytes(nonce)) {
  for (std::size_t i = 0; i < journal_magic_bytes; ++i) bytes_.push_back(static_cast<std::uint8_t>(journal_magic[i]));
  put_u16(bytes_, static_cast<std::uint16_t>(names.size()));
  std::size_t names_bytes = 0;
  for (const std::string& name : names) names_bytes += 1 + name.size();
  put_u16(bytes_, static_cast<std::uint16_t>(names_bytes));
  bytes_.insert(bytes_.end(), nonce_.begin(), nonce_.end());
  for (const std::string& name : names) {
    bytes_.push_back(static_cast<std::uint8_t>(name.size()));
    for (char c : name) bytes_.push_back(static_cast<std::uint8_t>(c));
  }
  last_checksum_ = crc32(bytes_);
  put_u32(bytes_, last_checksum_);
}

void JournalWriter::seal_record(std::size_t start) {
  last_checksum_ = crc32(std::span<const std::uint8_t>(bytes_).subspan(start), crc32(nonce_, last_checksum_));
  put_u32(bytes_, last_checksum_);
}

void JournalWriter::add_length(int file, std::int64_t length) {
  const std::size_t start = bytes_.size();
  bytes_.push_back(journal_length_record);
  bytes_.push_back(static_cast<std::uint8_t>(file));
  put_i64(bytes_, length);
  // The zero size gives both kinds the same 14 fixed bytes, and read_journal refuses a length
  // record with any other size.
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
  if (!read_header(in, out, at)) {
    out.names.clear();
    out.nonce = 0;
    out.foreign = !starts_as_journal(in);
    out.cut_short = !in.empty();
    return out;
  }
  out.header_whole = true;
  // The first form's records take in no nonce.
  const bool first_form = std::memcmp(in.data(), journal_first_form_magic, journal_magic_bytes) == 0;
  const std::array<std::uint8_t, journal_nonce_bytes> nonce = nonce_bytes(out.nonce);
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
    const std::uint32_t seed = first_form ? checksum : crc32(nonce, checksum);
    const std::uint32_t expected = crc32(in.subspan(at, end - at), seed);
    if (expected != get_u32(in, end)) break;
    const bool sound =
        (r.kind == journal_length_record && size == 0) || (r.kind == journal_image_record && r.value >= 0);
    if (!sound || static_cast<std::size_t>(r.file) >= out.names.size()) {
      out.odd_record = true;
      break;
    }
    r.bytes = in.subspan(at + journal_record_fixed, size);
    out.records.push_back(r);
    checksum = expected;
    at = end + journal_checksum_bytes;
  }
  out.cut_short = at < in.size();
  return out;
}

std::int64_t journal_size_limit(const std::vector<JournalTarget>& files) {
  constexpr auto k_record = static_cast<std::int64_t>(journal_record_fixed + journal_checksum_bytes);
  auto limit = static_cast<std::int64_t>(journal_names_at + journal_checksum_bytes);
  for (const JournalTarget& f : files) {
    const std::int64_t length = std::max<std::int64_t>(f.record_length, 1);
    const std::int64_t records = (f.max_bytes + length - 1) / length;
    limit += static_cast<std::int64_t>(1 + f.name.size()) + k_record * (1 + records) + f.max_bytes;
  }
  return limit;
}

JournalFault judge_journal(const JournalContents& journal, const std::vector<JournalTarget>& files) {
  if (!journal.header_whole) return journal.foreign ? JournalFault::not_a_journal : JournalFault::none;
  if (journal.names.size() != files.size()) return JournalFault::other_files;
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (journal.names[f] != files[f].name) return JournalFault::other_files;
  }
  if (journal.odd_record) return JournalFault::beyond_limits;
  for (const JournalRecord& r : journal.records) {
    const std::int64_t most = files[static_cast<std::size_t>(r.file)].max_bytes;
    const bool within =
        r.kind == journal_length_record
            ? r.value >= -1 && r.value <= most
            : r.value >= 0 && r.value <= most && static_cast<std::int64_t>(r.bytes.size()) <= most - r.value;
    if (!within) return JournalFault::beyond_limits;
  }
  return JournalFault::none;
}

const char* journal_fault_text(JournalFault why) {
  switch (why) {
    case JournalFault::none: break;
    case JournalFault::not_a_journal: return "it is not a journal";
    case JournalFault::other_files: return "it names other files than the catalog's";
    case JournalFault::beyond_limits: return "it reaches past what the catalog's files can hold";
    case JournalFault::missing_file: return "a file it would put back is missing";
    case JournalFault::too_large: return "it is larger than any journal of the catalog";
    case JournalFault::unreadable: return "it cannot be opened as a regular file";
  }
  return "it cannot be applied";
}

std::string set_aside_name_for(std::string_view journal_name, int number) {
  std::string name = journal_name_for(journal_name);
  name.resize(name.size() - 2);  // "JNL" -> "J"
  name += static_cast<char>('0' + (number / 10) % 10);
  name += static_cast<char>('0' + number % 10);
  return name;
}

RollbackResult roll_back_journal(platform::Dos& dos, const std::string& journal_name,
                                 const std::vector<JournalTarget>& files) {
  const std::string folder = folder_of(journal_name);
  platform::FileHandle handle = -1;
  const platform::DosError opened = dos.open_file(journal_name, handle, platform::FileUse::own);
  if (opened == platform::dos_file_not_found || opened == platform::dos_path_not_found) return ended(Rollback::none);
  // DOS refuses a directory, a device or a fifo, and a file it may not write: no journal this
  // program wrote, and no reason to stop every later open.
  if (opened == platform::dos_access_denied) return set_aside(dos, journal_name, folder, JournalFault::unreadable);
  if (opened != platform::dos_ok) return ended(Rollback::failed, opened);
  std::vector<std::uint8_t> bytes;
  std::int64_t size = 0;
  const std::int64_t limit = journal_size_limit(files);
  platform::DosError status = platform::read_file_start(dos, handle, limit, bytes, size, platform::Oversize::read_none);
  dos.close_file(handle);
  if (status != platform::dos_ok) return ended(Rollback::failed, status);
  if (size < 0 || size > limit) return set_aside(dos, journal_name, folder, JournalFault::too_large);
  const JournalContents journal = read_journal(bytes);
  if (const JournalFault why = judge_journal(journal, files); why != JournalFault::none)
    return set_aside(dos, journal_name, folder, why);
  if (journal.header_whole) {
    const Applied applied = apply(dos, journal, files, folder);
    if (applied.why != JournalFault::none) return set_aside(dos, journal_name, folder, applied.why);
    if (applied.error != platform::dos_ok) return ended(Rollback::failed, applied.error);
  }
  if ((status = dos.delete_file(journal_name)) != platform::dos_ok) return ended(Rollback::failed, status);
  if ((status = dos.commit_directory(folder)) != platform::dos_ok) return ended(Rollback::failed, status);
  return ended(journal.header_whole ? Rollback::rolled_back : Rollback::discarded);
}

}  // namespace tallivo::store
