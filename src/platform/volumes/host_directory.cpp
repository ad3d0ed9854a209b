#include "platform/volumes/host_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/dos_names.h"
#include "platform/volumes/medium_fields.h"
#include "platform/volumes/short_names.h"

namespace tallivo::platform {

namespace {

DosError last_error() { return dos_error_from_errno(errno); }

// --- Host entries ------------------------------------------------------------------------------

std::string join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// True when path is dir or lies below it (both canonical).
bool is_within(const std::string& dir, const std::string& path) {
  if (dir == "/") return true;
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

// Who this process is, for the permission bits that apply to it: asked once per directory read
// (the groups only when a file's owner is someone else), not once per entry.
class Credentials {
 public:
  uid_t uid() const { return uid_; }
  bool in_group(gid_t gid) {
    if (!groups_read) read_groups();
    return egid_ == gid || std::find(groups_.begin(), groups_.end(), gid) != groups_.end();
  }

 private:
  void read_groups() {
    groups_read = true;
    egid_ = ::getegid();
    int count = ::getgroups(0, nullptr);
    groups_.resize(static_cast<std::size_t>(std::max(count, 0)));
    count = ::getgroups(static_cast<int>(groups_.size()), groups_.data());
    groups_.resize(static_cast<std::size_t>(std::max(count, 0)));
  }
  uid_t uid_ = ::geteuid();
  bool groups_read = false;
  gid_t egid_ = 0;
  std::vector<gid_t> groups_;
};

// Read-only is decided from the permission bits that apply to this process; root, who may
// write anything, sees a file as read-only when no write bit at all is set.
bool write_permitted(const struct stat& st, Credentials& who) {
  const uid_t uid = who.uid();
  if (uid == 0) return (st.st_mode & 0222) != 0;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  if (who.in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

std::uint8_t attribute_byte(const struct stat& st, const std::string& host_name, Credentials& who) {
  std::uint8_t attr = attr_system;
  if (S_ISDIR(st.st_mode)) {
    attr = attr_directory;
  } else if (S_ISREG(st.st_mode)) {
    attr = write_permitted(st, who) ? attr_archive : attr_archive | attr_read_only;
  }
  if (host_name.front() == '.') attr |= attr_hidden;
  return attr;
}

// One entry of a host directory. A reading of the whole directory leaves the two paths empty
// (a symlink followed excepted) and examines each entry by its name; the entry find_listed hands
// on to be opened or changed has them.
struct HostEntry {
  std::string host_name;
  std::string host_path;  // where the entry itself lies
  std::string real_path;  // what it leads to: host_path, or a symlink's canonical target
  std::string dos_name;
  bool classified = false;  // attr and size are known
  bool is_directory = false;
  std::uint8_t attr = 0;
  std::int32_t size = 0;
  std::int64_t exact_size = 0;  // not capped
  std::int64_t modified = unknown_time;
};

// What a listing reports of a host entry. The long name is the host name itself; a host name
// is a string of bytes that need not be UTF-8, so each byte that is not part of a valid UTF-8
// character (and each control character) shows as U+FFFD, which keeps such a name readable and
// safe to print while every valid name stays exactly as it is. The entry is used up.
DirEntry dir_entry_of(HostEntry&& entry) {
  return {std::move(entry.dos_name),        entry.attr,       entry.size,
          name_from_bytes(entry.host_name), entry.exact_size, entry.modified};
}

// A host directory reached by a DOS path: its canonical path, the canonical paths of every
// directory on the way there from the root (the root first, itself last), and the DOS path it
// was reached by ("" for the root, "DOS\UTIL" below it).
struct HostDir {
  std::string path;
  std::vector<std::string> chain;
  std::string dos_path;
};

// Which directory a host path is and when its names last changed, as its own entry tells: the
// same stamp before a reading and now means the names read are the names there.
struct DirStamp {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{}, changed{};
  bool same_as(const DirStamp& other) const {
    return known && other.known && device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

DirStamp stamp_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

// fsync of a host directory: the entries created, deleted or renamed in it reach the medium.
DosError sync_host_directory(const std::string& path) {
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return last_error();
  int result = 0;
  while ((result = ::fsync(dir)) != 0 && errno == EINTR) {}
  const int error = errno;
  ::close(dir);
  return result == 0 ? dos_ok : dos_error_from_errno(error);
}

class HostFile final : public VolumeFile {
 public:
  // directory: the host directory of a file this handle created, whose entry sync makes
  // durable too; empty for a file that existed.
  explicit HostFile(int fd, std::string directory = {}) : fd_(fd), directory_(std::move(directory)) {}
  ~HostFile() override { ::close(fd_); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  DosError read_at(std::int64_t offset, void* buffer, std::size_t n, std::size_t& count) override {
    count = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (count < n) {
      ssize_t got = ::pread(fd_, bytes + count, n - count, offset + static_cast<off_t>(count));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return last_error();
      if (got == 0) break;  // end of file: a short count
      count += static_cast<std::size_t>(got);
    }
    return dos_ok;
  }

  DosError write_at(std::int64_t offset, const void* data, std::size_t n, std::size_t& count) override {
    count = 0;
    const auto* bytes = static_cast<const char*>(data);
    while (count < n) {
      ssize_t put = ::pwrite(fd_, bytes + count, n - count, offset + static_cast<off_t>(count));
      if (put < 0 && errno == EINTR) continue;
      // A full disk is a short count, as DOS reports it, not an error.
      if (put < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
      if (put < 0) return last_error();
      if (put == 0) break;
      count += static_cast<std::size_t>(put);
    }
    return dos_ok;
  }

  DosError size(std::int64_t& bytes) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return last_error();
    bytes = st.st_size;
    return dos_ok;
  }

  DosError lock(bool exclusive) override {
    for (;;) {
      if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return dos_ok;
      if (errno == EINTR) continue;
      return errno == EWOULDBLOCK ? dos_sharing_violation : last_error();
    }
  }

  DosError unlock() override {
    while (::flock(fd_, LOCK_UN) != 0) {
      if (errno != EINTR) return last_error();
    }
    return dos_ok;
  }

  // Open file description locks: held by this open file alone, so that neither another handle
  // of the same file in this process nor its closing takes them (as a process's record locks
  // would), and independent of flock's lock on the whole file.
  DosError lock_byte(std::int64_t offset, ByteLock mode) override {
    struct flock range {};
    range.l_type = mode == ByteLock::none ? F_UNLCK : mode == ByteLock::shared ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = 1;
    for (;;) {
      if (::fcntl(fd_, F_OFD_SETLK, &range) == 0) return dos_ok;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EACCES) return dos_sharing_violation;
      return errno == EBADF ? dos_access_denied : last_error();
    }
  }

  DosError truncate(std::int64_t length) override {
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return last_error();
    }
    return dos_ok;
  }

  DosError permissions(std::uint32_t& bits) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return last_error();
    bits = static_cast<std::uint32_t>(st.st_mode & 0777);
    return dos_ok;
  }

  DosError set_permissions(std::uint32_t bits) override {
    if (::fchmod(fd_, static_cast<mode_t>(bits & 0777)) != 0) return last_error();
    return dos_ok;
  }

  // The bytes and the length (fdatasync: what reading the data back needs, not the times).
  DosError sync() override {
    int result = 0;
    while ((result = ::fdatasync(fd_)) != 0 && errno == EINTR) {}
    if (result != 0) return last_error();
    if (directory_.empty()) return dos_ok;
    if (DosError error = sync_host_directory(directory_); error != dos_ok) return error;
    directory_.clear();  // the entry is on the medium now
    return dos_ok;
  }

  // Errors are left to the sync that follows.
  void start_sync() override { ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

 private:
  int fd_;
  std::string directory_;
};

// Opens a regular host file; anything else (a fifo, a device) is refused before it can block.
DosError open_host_file(const std::string& path, int flags, bool truncate, std::unique_ptr<VolumeFile>& out,
                        const std::string& created_in = {}) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  struct stat st;
  DosError error = dos_ok;
  if (::fstat(fd, &st) != 0) {
    error = last_error();
  } else if (!S_ISREG(st.st_mode)) {
    error = dos_access_denied;
  } else if (truncate && ::ftruncate(fd, 0) != 0) {
    error = last_error();
  }
  if (error != dos_ok) {
    ::close(fd);
    return error;
  }
  out = std::make_unique<HostFile>(fd, created_in);
  return dos_ok;
}

DosError rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return dos_ok;
  // File systems without RENAME_NOREPLACE: the target was found absent a moment ago.
  if ((errno == EINVAL || errno == ENOSYS) && ::rename(from.c_str(), to.c_str()) == 0) return dos_ok;
  return last_error();
}

// --- The volume --------------------------------------------------------------------------------

class HostDirectoryVolume final : public Volume {
 public:
  HostDirectoryVolume(std::string root, std::string description)
      : root_(std::move(root)), description_(std::move(description)) {}

  DosError list(const DosPath& dir, std::vector<DirEntry>& entries) override;
  DosError list_found(const DosPath& dir, std::string_view template11, std::uint8_t attr_mask,
                      std::vector<DirEntry>& entries) override;
  DosError check_directory(const DosPath& dir) override {
    HostDir host_dir;
    return open_dir(dir, dir.size(), host_dir);
  }
  DosError open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) override;
  DosError create(const DosPath& file, std::unique_ptr<VolumeFile>& out) override;
  DosError open_own(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out,
                    std::string& refusal) override;
  DosError create_own(const DosPath& file, std::unique_ptr<VolumeFile>& out, std::string& refusal) override;
  DosError rename_own(const DosPath& from, const DosPath& to) override;
  DosError open_directory(const DosPath& dir, std::unique_ptr<VolumeFile>& out) override;
  DosError rename(const DosPath& from, const DosPath& to) override;
  DosError remove(const DosPath& file) override;
  DosError sync_directory(const DosPath& dir) override;
  DosError make_directory(const DosPath& dir) override;
  DosError remove_directory(const DosPath& dir) override;
  DosError free_space(std::int64_t& bytes) override;
  Facts facts() override;
  void hold_directory_names(bool held) override {
    held_ = held;
    held_listings_.clear();
  }
  DosError create_label(const std::string&) override { return dos_access_denied; }
  DosError rename_label(const std::string&) override { return dos_access_denied; }
  std::string description() const override { return description_; }

 private:
  bool classify(const HostDir& dir, HostEntry& entry, Credentials& who, int dir_fd = -1) const;
  bool follow_link(const HostDir& dir, HostEntry& entry, struct stat& st) const;
  DosError read_dir(const HostDir& dir, bool classify_all, std::vector<HostEntry>& out,
                    const std::function<bool(const HostEntry&)>& examine = {}) const;
  DosError lookup(const HostDir& dir, const std::string& name, HostEntry& entry);
  DosError lookup_directory(const HostDir& dir, const std::string& name, HostEntry& entry);
  DosError find_listed(const HostDir& dir, const std::string& dos_name, HostEntry& entry);
  void keep_listing(const HostDir& dir, const std::vector<HostEntry>& entries, const DirStamp& stamp);
  void held_added(const HostDir& dir, const std::string& host_name);
  // A new file in dir under the DOS name leaf (upper-cased as its host name), never one that is
  // there, open for reading and writing; the held names learn it.
  DosError create_new(const HostDir& dir, const std::string& leaf, std::unique_ptr<VolumeFile>& out);
  void held_removed(const HostDir& dir, const std::string& host_name);
  void forget_below(const std::string& dos_path, bool itself);
  struct HeldListing;
  void name_again(const HostDir& dir, HeldListing& listing);
  DosError open_dir(const DosPath& dir, std::size_t depth, HostDir& out);
  DosError locate(const DosPath& file, HostDir& dir, HostEntry& entry);
  DosError locate_own(const DosPath& file, HostDir& dir, std::string& host_path, struct stat& st, std::string& refusal);

  std::string root_;  // canonical
  std::string description_;
  // While the names are held: the names of each directory read so far, by the DOS path of that
  // directory, with the DOS names the whole directory gave them. The volume's own creates,
  // deletes and renames update them, so that a commit's journal made and deleted in a folder of
  // thousands of names reads that folder no more; what anyone else changes is seen when the
  // directory is listed again or the hold ends.
  struct HeldListing {
    std::map<std::string, std::string> dos_by_host;   // in the listing's order
    std::map<std::string, std::string> host_by_dos;   // the inverse, in DOS name order
    std::unordered_map<std::string, int> kept_count;  // host names keeping each DOS name as is
    // The directory as it was before it was read, or just after the volume's own last change
    // in it (a change by another in that instant would go unseen until the hold ends).
    DirStamp stamp;
  };
  bool held_ = false;
  std::unordered_map<std::string, HeldListing> held_listings_;
};

// A symlink is followed only to a target inside the root, and to a directory only when that
// directory does not hold (or is) one on the way here: such a link would make the tree endless.
bool HostDirectoryVolume::follow_link(const HostDir& dir, HostEntry& entry, struct stat& st) const {
  if (entry.host_path.empty()) entry.host_path = join(dir.path, entry.host_name);
  char* resolved = ::realpath(entry.host_path.c_str(), nullptr);
  if (resolved == nullptr) return false;  // dangling, or a loop of links
  entry.real_path = resolved;
  std::free(resolved);
  if (!is_within(root_, entry.real_path) || ::stat(entry.real_path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return true;
  return std::none_of(dir.chain.begin(), dir.chain.end(),
                      [&](const std::string& step) { return is_within(entry.real_path, step); });
}

// Fills in what the entry is; false when it is not to be seen at all. dir_fd, when open, is the
// directory itself: the entry is then examined by its name there instead of by its whole path,
// which spares the kernel walking every directory on the way once more.
bool HostDirectoryVolume::classify(const HostDir& dir, HostEntry& entry, Credentials& who, int dir_fd) const {
  struct stat st;
  if (dir_fd < 0 && entry.host_path.empty()) entry.host_path = join(dir.path, entry.host_name);
  const int looked = dir_fd >= 0 ? ::fstatat(dir_fd, entry.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                                 : ::lstat(entry.host_path.c_str(), &st);
  if (looked != 0) return false;
  if (S_ISLNK(st.st_mode) && !follow_link(dir, entry, st)) return false;
  entry.classified = true;
  entry.is_directory = S_ISDIR(st.st_mode);
  entry.attr = attribute_byte(st, entry.host_name, who);
  entry.size = S_ISREG(st.st_mode) ? static_cast<std::int32_t>(std::min<off_t>(st.st_size, size_limit)) : 0;
  entry.exact_size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  entry.modified = static_cast<std::int64_t>(st.st_mtime);
  return true;
}

// The entries of a host directory, sorted by host name, with their DOS names. Symlinks (and
// entries of unknown type) are classified at once, since they may not be listed; the others
// when classify_all asks for it, or, once every entry has its DOS name, when examine picks them
// (an entry picked that is then not to be seen is left out).
DosError HostDirectoryVolume::read_dir(const HostDir& dir, bool classify_all, std::vector<HostEntry>& out,
                                       const std::function<bool(const HostEntry&)>& examine) const {
  DIR* stream = ::opendir(dir.path.c_str());
  if (stream == nullptr) return last_error();
  // The stream stays open while its entries are classified, so that each is examined by name.
  const std::unique_ptr<DIR, int (*)(DIR*)> closing(stream, ::closedir);
  // The names read go into one buffer and are sorted as places in it: a directory of thousands
  // of entries costs no string per entry until each becomes its HostEntry.
  // Each also carries its first eight bytes as one number, most significant first and padded with
  // zeros (no name holds one), which orders most pairs as their bytes do without reading them.
  struct Read {
    std::uint64_t lead;
    std::size_t at, length;
    unsigned char type;
  };
  std::string bytes;
  std::vector<Read> read;
  while (const dirent* e = ::readdir(stream)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::uint64_t lead = 0;
    for (std::size_t i = 0; i < 8; ++i) lead = lead << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    read.push_back({lead, bytes.size(), name.size(), e->d_type});
    bytes += name;
  }
  const auto name_of = [&bytes](const Read& r) { return std::string_view(bytes).substr(r.at, r.length); };
  std::sort(read.begin(), read.end(), [&](const Read& a, const Read& b) {
    if (a.lead != b.lead) return a.lead < b.lead;
    const int order = name_of(a).compare(name_of(b));
    return order != 0 ? order < 0 : a.type < b.type;
  });
  out.clear();
  out.reserve(read.size());
  Credentials who;
  const int dir_fd = ::dirfd(stream);
  for (const Read& r : read) {
    HostEntry entry;
    entry.host_name = name_of(r);
    entry.is_directory = r.type == DT_DIR;
    bool now = classify_all || r.type == DT_LNK || r.type == DT_UNKNOWN;
    if (!now || classify(dir, entry, who, dir_fd)) out.push_back(std::move(entry));
  }
  std::vector<std::string_view> host_names;
  host_names.reserve(out.size());
  for (const HostEntry& entry : out) host_names.push_back(entry.host_name);
  std::vector<std::string> dos_names = dos_names_of(host_names);
  for (std::size_t i = 0; i < out.size(); ++i) out[i].dos_name = std::move(dos_names[i]);
  std::erase_if(out, [](const HostEntry& entry) { return entry.dos_name.empty(); });
  if (examine) {
    for (HostEntry& entry : out) {
      if (!entry.classified && examine(entry) && !classify(dir, entry, who, dir_fd)) entry.dos_name.clear();
    }
    std::erase_if(out, [](const HostEntry& entry) { return entry.dos_name.empty(); });
  }
  return dos_ok;
}

// A host entry named exactly its DOS name (upper case, a valid 8.3 name) is found without reading
// its directory: it always keeps that name, since any other host name that upper-cases to it has
// a small letter where it has the capital, sorts after it, and so gets a short name. Everything
// else (an entry not there under that name, one not to be seen, and a directory, whose path
// must be the one the listing spells on a file system that ignores case, as symlink targets are
// compared with it) is looked for in the listing.
DosError HostDirectoryVolume::lookup(const HostDir& dir, const std::string& name, HostEntry& entry) {
  std::string wanted = dos_upper(name);
  Credentials who;
  if (is_creatable_dos_name(wanted, false)) {
    HostEntry direct;
    direct.host_name = wanted;
    direct.host_path = direct.real_path = join(dir.path, wanted);
    if (classify(dir, direct, who) && !direct.is_directory) {
      direct.dos_name = std::move(wanted);
      entry = std::move(direct);
      return dos_ok;
    }
  }
  HostEntry candidate;
  if (DosError error = find_listed(dir, wanted, candidate); error != dos_ok) return error;
  if (!candidate.classified && !classify(dir, candidate, who)) return dos_file_not_found;
  entry = std::move(candidate);
  return dos_ok;
}

// The entry the directory's listing names dos_name (upper case), as read_dir gives it: from the
// held names when they are held (read and kept the first time), else from a reading of the
// directory. 2 when no entry has that name.
DosError HostDirectoryVolume::find_listed(const HostDir& dir, const std::string& dos_name, HostEntry& entry) {
  if (held_) {
    const auto listing = held_listings_.find(dir.dos_path);
    if (listing != held_listings_.end()) {
      const auto found = listing->second.host_by_dos.find(dos_name);
      if (found == listing->second.host_by_dos.end()) return dos_file_not_found;
      entry = HostEntry{};
      entry.host_name = found->second;
      entry.host_path = entry.real_path = join(dir.path, found->second);
      entry.dos_name = dos_name;
      return dos_ok;
    }
  }
  std::vector<HostEntry> entries;
  const DirStamp stamp = held_ ? stamp_of(dir.path) : DirStamp{};
  if (DosError error = read_dir(dir, false, entries); error != dos_ok) return error;
  if (held_) keep_listing(dir, entries, stamp);
  for (HostEntry& candidate : entries) {
    if (candidate.dos_name != dos_name) continue;
    entry = std::move(candidate);
    if (entry.host_path.empty()) entry.host_path = join(dir.path, entry.host_name);
    if (entry.real_path.empty()) entry.real_path = entry.host_path;
    return dos_ok;
  }
  return dos_file_not_found;
}

void HostDirectoryVolume::keep_listing(const HostDir& dir, const std::vector<HostEntry>& entries,
                                       const DirStamp& stamp) {
  HeldListing& kept = held_listings_[dir.dos_path];
  kept = HeldListing{};
  kept.stamp = stamp;
  // Both maps are filled from their ends: a listing in host name order is mostly in DOS name
  // order too, and each name that is appended so costs no search.
  // A DOS name without a "~" tail is no short name, so it is the one its host name keeps as is.
  kept.kept_count.reserve(entries.size());
  for (const HostEntry& entry : entries) {
    kept.dos_by_host.emplace_hint(kept.dos_by_host.end(), entry.host_name, entry.dos_name);
    kept.host_by_dos.emplace_hint(kept.host_by_dos.end(), entry.dos_name, entry.host_name);
    if (entry.dos_name.find('~') == std::string::npos) {
      ++kept.kept_count[entry.dos_name];
    } else if (std::string as_is = kept_dos_name(entry.host_name); !as_is.empty()) {
      ++kept.kept_count[as_is];
    }
  }
}

// The held listings of the directories below the one at dos_path (and of that one itself when
// itself asks for it) are dropped: their DOS paths may now lead elsewhere.
void HostDirectoryVolume::forget_below(const std::string& dos_path, bool itself) {
  const std::string prefix = dos_path.empty() ? "" : dos_path + "\\";
  std::erase_if(held_listings_, [&](const auto& listing) {
    const std::string& path = listing.first;
    if (path == dos_path) return itself;
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
  });
}

// A name the volume gave a new entry of dir joins its held listing. When the DOS name it keeps as
// it is was no entry's, no other entry's name changes (each took the first name free to it, and
// that one was not taken); otherwise the whole directory is named again from its held names.
DosError HostDirectoryVolume::create_new(const HostDir& dir, const std::string& leaf,
                                         std::unique_ptr<VolumeFile>& out) {
  const std::string name = dos_upper(leaf);
  if (!is_creatable_dos_name(name, false)) return dos_access_denied;
  if (DosError made = open_host_file(join(dir.path, name), O_RDWR | O_CREAT | O_EXCL, false, out, dir.path);
      made != dos_ok) {
    return made;
  }
  held_added(dir, name);
  return dos_ok;
}

void HostDirectoryVolume::held_added(const HostDir& dir, const std::string& host_name) {
  const auto found = held_listings_.find(dir.dos_path);
  if (found == held_listings_.end()) return;
  HeldListing& listing = found->second;
  const std::string as_is = kept_dos_name(host_name);
  if (!as_is.empty()) ++listing.kept_count[as_is];
  listing.stamp = stamp_of(dir.path);
  const bool fresh = listing.dos_by_host.emplace(host_name, as_is).second;
  if (fresh && !as_is.empty() && listing.host_by_dos.emplace(as_is, host_name).second) return;
  name_again(dir, listing);
}

// A name the volume removed from dir leaves its held listing. When the name it had was its own
// (no "~" tail a short name could have probed) and no other host name wanted it as is, no other
// entry's name changes; otherwise the directory is named again from its held names.
void HostDirectoryVolume::held_removed(const HostDir& dir, const std::string& host_name) {
  const auto found = held_listings_.find(dir.dos_path);
  if (found == held_listings_.end()) return;
  HeldListing& listing = found->second;
  listing.stamp = stamp_of(dir.path);
  const auto held = listing.dos_by_host.find(host_name);
  if (held == listing.dos_by_host.end()) return;  // never listed: no other name depended on it
  const std::string dos_name = held->second;
  listing.dos_by_host.erase(held);
  if (const auto by_dos = listing.host_by_dos.find(dos_name);
      by_dos != listing.host_by_dos.end() && by_dos->second == host_name) {
    listing.host_by_dos.erase(by_dos);
  }
  const std::string as_is = kept_dos_name(host_name);
  if (!as_is.empty()) {
    const auto count = listing.kept_count.find(as_is);
    if (count != listing.kept_count.end() && --count->second <= 0) listing.kept_count.erase(count);
  }
  if (!as_is.empty() && dos_name == as_is && dos_name.find('~') == std::string::npos &&
      !listing.kept_count.contains(as_is)) {
    return;
  }
  name_again(dir, listing);
}

// The held listing of dir named again, as reading the directory would name it, from the host
// names held; the directories below may have other DOS names now.
void HostDirectoryVolume::name_again(const HostDir& dir, HeldListing& listing) {
  std::vector<std::string> host_names;
  for (const auto& [name, _] : listing.dos_by_host) host_names.push_back(name);
  const std::vector<std::string> dos_names = assign_dos_names(host_names);
  listing.host_by_dos.clear();
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (dos_names[i].empty()) {
      listing.dos_by_host.erase(host_names[i]);
    } else {
      listing.dos_by_host[host_names[i]] = dos_names[i];
      listing.host_by_dos.emplace(dos_names[i], host_names[i]);
    }
  }
  forget_below(dir.dos_path, false);
}

// lookup for a directory on the way to a path. While the names are held, the directory is read
// only the first time; the entry found is examined afresh each time.
DosError HostDirectoryVolume::lookup_directory(const HostDir& dir, const std::string& name, HostEntry& entry) {
  if (!held_) return lookup(dir, name, entry);
  HostEntry candidate;
  if (DosError error = find_listed(dir, dos_upper(name), candidate); error != dos_ok) return error;
  Credentials who;
  if (!classify(dir, candidate, who)) return dos_file_not_found;
  entry = std::move(candidate);
  return dos_ok;
}

// The host directory of the first depth components of dir; 3 when one is not a directory.
DosError HostDirectoryVolume::open_dir(const DosPath& dir, std::size_t depth, HostDir& out) {
  out.path = root_;
  out.chain = {root_};
  out.dos_path.clear();
  for (std::size_t i = 0; i < depth; ++i) {
    HostEntry entry;
    DosError error = lookup_directory(out, dir[i], entry);
    if (error == dos_file_not_found || (error == dos_ok && !entry.is_directory)) return dos_path_not_found;
    if (error != dos_ok) return error;
    out.path = entry.real_path;
    out.chain.push_back(entry.real_path);
    out.dos_path += (i == 0 ? "" : "\\") + entry.dos_name;
  }
  return dos_ok;
}

// The directory holding file and the file's entry: 3 when the directory is missing, 2 when the
// entry is.
DosError HostDirectoryVolume::locate(const DosPath& file, HostDir& dir, HostEntry& entry) {
  if (file.empty()) return dos_access_denied;  // the root is no file
  if (DosError error = open_dir(file, file.size() - 1, dir); error != dos_ok) return error;
  return lookup(dir, file.back(), entry);
}

DosError HostDirectoryVolume::list(const DosPath& dir, std::vector<DirEntry>& entries) {
  HostDir host_dir;
  std::vector<HostEntry> found;
  if (DosError error = open_dir(dir, dir.size(), host_dir); error != dos_ok) return error;
  const DirStamp stamp = held_ ? stamp_of(host_dir.path) : DirStamp{};
  if (DosError error = read_dir(host_dir, true, found); error != dos_ok) return error;
  if (held_) keep_listing(host_dir, found, stamp);
  entries.clear();
  entries.reserve(found.size());
  for (HostEntry& entry : found) entries.push_back(dir_entry_of(std::move(entry)));
  return dos_ok;
}

// Only the entries whose DOS names fit the template are examined, so that looking for one name
// in a large directory costs one examination, not one per entry; the DOS names themselves come
// from every name of the directory as in a listing (or, while names are held, from those held
// of a folder unchanged since). A host folder holds no volume label, so a search for labels
// reads nothing. The names read are held as a listing holds them.
DosError HostDirectoryVolume::list_found(const DosPath& dir, std::string_view template11, std::uint8_t attr_mask,
                                         std::vector<DirEntry>& entries) {
  HostDir host_dir;
  std::vector<HostEntry> found;
  entries.clear();
  if (DosError error = open_dir(dir, dir.size(), host_dir); error != dos_ok) return error;
  // A host folder holds no volume label: a search for labels alone finds nothing.
  if (attr_mask == attr_volume_label) return dos_ok;
  const DirStamp stamp = held_ ? stamp_of(host_dir.path) : DirStamp{};
  if (held_) {
    // Names held of a folder unchanged since are its names: only the entries that fit are
    // examined, with no reading of the folder.
    const auto kept = held_listings_.find(host_dir.dos_path);
    if (kept != held_listings_.end() && kept->second.stamp.same_as(stamp)) {
      // Every name that fits begins with the template's characters before its first "?" or
      // blank (upper case, as DOS names are): only those names are looked at.
      std::string start;
      for (const char c : template11.substr(0, dos_name_width)) {
        if (c == '?' || c == ' ' || static_cast<unsigned char>(c) >= 0x80) break;
        start += dos_upper_char(c);
      }
      std::vector<std::pair<std::string, std::string>> fitting;  // host name, DOS name, in the listing's order
      if (start.empty()) {
        for (const auto& [host_name, dos_name] : kept->second.dos_by_host) {
          if (template_matches(template11, dos_name)) fitting.emplace_back(host_name, dos_name);
        }
      } else {
        const auto& by_dos = kept->second.host_by_dos;
        for (auto at = by_dos.lower_bound(start); at != by_dos.end() && at->first.starts_with(start); ++at) {
          if (template_matches(template11, at->first)) fitting.emplace_back(at->second, at->first);
        }
        std::sort(fitting.begin(), fitting.end());
      }
      // Each examined by its name in the folder, as a reading examines it.
      const int dir_fd = ::open(host_dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      Credentials who;
      for (const auto& [host_name, dos_name] : fitting) {
        HostEntry entry;
        entry.host_name = host_name;
        entry.dos_name = dos_name;
        if (classify(host_dir, entry, who, dir_fd) && attributes_match(entry.attr, attr_mask)) {
          entries.push_back(dir_entry_of(std::move(entry)));
        }
      }
      if (dir_fd >= 0) ::close(dir_fd);
      return dos_ok;
    }
  }
  const auto wanted = [&](const HostEntry& entry) { return template_matches(template11, entry.dos_name); };
  if (DosError error = read_dir(host_dir, false, found, wanted); error != dos_ok) return error;
  if (held_) keep_listing(host_dir, found, stamp);
  entries.reserve(found.size());
  for (HostEntry& entry : found) {
    if (entry.classified && attributes_match(entry.attr, attr_mask) && template_matches(template11, entry.dos_name)) {
      entries.push_back(dir_entry_of(std::move(entry)));
    }
  }
  return dos_ok;
}

DosError HostDirectoryVolume::open(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out) {
  HostDir dir;
  HostEntry entry;
  if (DosError error = locate(file, dir, entry); error != dos_ok) return error;
  if (entry.attr & (attr_directory | attr_system)) return dos_access_denied;
  if (!read_only && (entry.attr & attr_read_only)) return dos_access_denied;
  return open_host_file(entry.real_path, read_only ? O_RDONLY : O_RDWR, false, out);
}

// A new file gets its DOS name, upper case, as host name; an existing one is truncated.
DosError HostDirectoryVolume::create(const DosPath& file, std::unique_ptr<VolumeFile>& out) {
  HostDir dir;
  HostEntry entry;
  DosError error = locate(file, dir, entry);
  if (error == dos_ok) {
    if (entry.attr & (attr_directory | attr_system | attr_read_only)) return dos_access_denied;
    return open_host_file(entry.real_path, O_RDWR, true, out);
  }
  if (error != dos_file_not_found) return error;
  return create_new(dir, file.back(), out);
}

// What an own file's entry is, as lstat saw it: a plain file, or why it is refused.
DosError judge_own_entry(const struct stat& st, std::string& refusal) {
  if (S_ISREG(st.st_mode)) return dos_ok;
  refusal = S_ISLNK(st.st_mode) ? "is a symbolic link" : S_ISDIR(st.st_mode) ? "is a folder" : "is not a plain file";
  return dos_access_denied;
}

// The host entry of an own file: the one named exactly its DOS name when there is one, so that
// no look-alike spelt otherwise ("catalog.dat", "Catalog.dat") ever stands in for it, else the one
// the listing gives that DOS name. Never followed: st is the entry itself (lstat), and an entry
// that is no plain file is refused. 2 when there is no such entry.
DosError HostDirectoryVolume::locate_own(const DosPath& file, HostDir& dir, std::string& host_path, struct stat& st,
                                         std::string& refusal) {
  if (file.empty()) return dos_access_denied;  // the root is no file
  if (DosError error = open_dir(file, file.size() - 1, dir); error != dos_ok) return error;
  const std::string wanted = dos_upper(file.back());
  if (is_creatable_dos_name(wanted, false)) {
    host_path = join(dir.path, wanted);
    if (::lstat(host_path.c_str(), &st) == 0) return judge_own_entry(st, refusal);
    if (errno != ENOENT) return last_error();
  }
  HostEntry entry;
  if (DosError error = find_listed(dir, wanted, entry); error != dos_ok) return error;
  host_path = entry.host_path;
  if (::lstat(host_path.c_str(), &st) != 0) return errno == ENOENT ? dos_file_not_found : last_error();
  return judge_own_entry(st, refusal);
}

DosError HostDirectoryVolume::open_own(const DosPath& file, bool read_only, std::unique_ptr<VolumeFile>& out,
                                       std::string& refusal) {
  HostDir dir;
  std::string host_path;
  struct stat st;
  if (DosError error = locate_own(file, dir, host_path, st, refusal); error != dos_ok) return error;
  Credentials who;
  if (!read_only && !write_permitted(st, who)) return dos_access_denied;
  return open_host_file(host_path, read_only ? O_RDONLY : O_RDWR, false, out);
}

// The entry named as an own file is renamed as it stands, in its directory: a symlink or a
// folder in its place moves itself, and nothing it points at is reached. The new name must be
// free.
DosError HostDirectoryVolume::rename_own(const DosPath& from, const DosPath& to) {
  HostDir dir;
  std::string host_path, refusal;
  struct stat st;
  const DosError found = locate_own(from, dir, host_path, st, refusal);
  if (found != dos_ok && refusal.empty()) return found;
  if (to.size() != from.size()) return dos_access_denied;
  const std::string name = dos_upper(to.back());
  if (!is_creatable_dos_name(name, false)) return dos_access_denied;
  HostEntry existing;
  const DosError taken = lookup(dir, name, existing);
  if (taken == dos_ok) return dos_access_denied;
  if (taken != dos_file_not_found) return taken;
  if (DosError moved = rename_no_replace(host_path, join(dir.path, name)); moved != dos_ok) return moved;
  // A folder renamed takes the names below it along.
  if (S_ISDIR(st.st_mode)) forget_below(dir.dos_path, false);
  held_removed(dir, host_path.substr(host_path.rfind('/') + 1));
  held_added(dir, name);
  return dos_ok;
}

// A new own file is made with an exclusive create of its DOS name, which no symlink can divert.
DosError HostDirectoryVolume::create_own(const DosPath& file, std::unique_ptr<VolumeFile>& out, std::string& refusal) {
  HostDir dir;
  std::string host_path;
  struct stat st;
  const DosError error = locate_own(file, dir, host_path, st, refusal);
  if (error == dos_ok) {
    Credentials who;
    if (!write_permitted(st, who)) return dos_access_denied;
    return open_host_file(host_path, O_RDWR, true, out);
  }
  if (error != dos_file_not_found) return error;
  return create_new(dir, file.back(), out);
}

// The folder's own descriptor: flock locks a directory as it locks a file.
DosError HostDirectoryVolume::open_directory(const DosPath& dir, std::unique_ptr<VolumeFile>& out) {
  HostDir host_dir;
  if (DosError error = open_dir(dir, dir.size(), host_dir); error != dos_ok) return error;
  const int fd = ::open(host_dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  out = std::make_unique<HostFile>(fd);
  return dos_ok;
}

DosError HostDirectoryVolume::remove(const DosPath& file) {
  HostDir dir;
  HostEntry entry;
  if (DosError error = locate(file, dir, entry); error != dos_ok) return error;
  if (entry.attr & (attr_directory | attr_system | attr_read_only)) return dos_access_denied;
  if (::unlink(entry.host_path.c_str()) != 0) return last_error();
  held_removed(dir, entry.host_name);
  return dos_ok;
}

DosError HostDirectoryVolume::sync_directory(const DosPath& dir) {
  HostDir host_dir;
  if (DosError error = open_dir(dir, dir.size(), host_dir); error != dos_ok) return error;
  return sync_host_directory(host_dir.path);
}

// Files may move between directories; directories are only renamed where they stand, as DOS
// allows. The target name must be free.
DosError HostDirectoryVolume::rename(const DosPath& from, const DosPath& to) {
  HostDir from_dir, to_dir;
  HostEntry entry, existing;
  if (DosError error = locate(from, from_dir, entry); error != dos_ok) return error;
  if (to.empty()) return dos_access_denied;
  if (DosError error = open_dir(to, to.size() - 1, to_dir); error != dos_ok) return error;
  std::string name = dos_upper(to.back());
  if (!is_creatable_dos_name(name, false)) return dos_access_denied;
  DosError error = lookup(to_dir, name, existing);
  if (error == dos_ok) return dos_access_denied;
  if (error != dos_file_not_found) return error;
  if (entry.is_directory && to_dir.path != from_dir.path) return dos_access_denied;
  if (DosError moved = rename_no_replace(entry.host_path, join(to_dir.path, name)); moved != dos_ok) return moved;
  if (entry.is_directory) forget_below(from_dir.dos_path, false);
  held_removed(from_dir, entry.host_name);
  held_added(to_dir, name);
  return dos_ok;
}

// The new directory gets its DOS name, upper case, as host name; mkdir itself refuses a name
// that exists (a symlink included), so a directory made here is always a new one.
DosError HostDirectoryVolume::make_directory(const DosPath& path) {
  if (path.empty()) return dos_access_denied;
  HostDir dir;
  HostEntry existing;
  if (DosError error = open_dir(path, path.size() - 1, dir); error != dos_ok) return error;
  DosError error = lookup(dir, path.back(), existing);
  if (error == dos_ok) return dos_access_denied;
  if (error != dos_file_not_found) return error;
  const std::string name = dos_upper(path.back());
  if (!is_creatable_dos_name(name, false)) return dos_access_denied;
  if (::mkdir(join(dir.path, name).c_str(), 0700) != 0) return errno == EEXIST ? dos_access_denied : last_error();
  held_added(dir, name);
  return sync_host_directory(dir.path);
}

DosError HostDirectoryVolume::remove_directory(const DosPath& path) {
  HostDir dir;
  HostEntry entry;
  if (DosError error = locate(path, dir, entry); error != dos_ok) return error;
  if (!entry.is_directory || entry.host_path != entry.real_path) return dos_access_denied;  // no symlink
  if (::rmdir(entry.host_path.c_str()) != 0)
    return errno == ENOTEMPTY || errno == EEXIST ? dos_access_denied : last_error();
  forget_below(dir.dos_path, false);
  held_removed(dir, entry.host_name);
  return sync_host_directory(dir.path);
}

DosError HostDirectoryVolume::free_space(std::int64_t& bytes) {
  struct statvfs fs;
  if (::statvfs(root_.c_str(), &fs) != 0) return last_error();
  bytes = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
  return dos_ok;
}

// A folder has no label of its own; its size is that of the file system it lies on.
Volume::Facts HostDirectoryVolume::facts() {
  Facts facts;
  facts.file_system = "folder";
  struct statvfs fs;
  if (::statvfs(root_.c_str(), &fs) == 0) {
    facts.capacity = static_cast<std::int64_t>(fs.f_blocks) * static_cast<std::int64_t>(fs.f_frsize);
  }
  return facts;
}

std::string describe(std::string host_root) {
  while (host_root.size() > 1 && host_root.back() == '/') host_root.pop_back();
  if (host_root == "/") return "/";
  std::size_t slash = host_root.rfind('/');
  return host_root.substr(slash == std::string::npos ? 0 : slash + 1) + "/";
}

}  // namespace

std::unique_ptr<Volume> make_host_directory_volume(const std::string& host_root, std::string* error) {
  char* resolved = ::realpath(host_root.c_str(), nullptr);
  DIR* probe = resolved ? ::opendir(resolved) : nullptr;
  if (probe == nullptr) {
    if (error) *error = errno == ENOTDIR ? "not a directory" : std::strerror(errno);
    std::free(resolved);
    return nullptr;
  }
  ::closedir(probe);
  std::string root = resolved;
  std::free(resolved);
  return std::make_unique<HostDirectoryVolume>(std::move(root), describe(host_root));
}

}  // namespace tallivo::platform
