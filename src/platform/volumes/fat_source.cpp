// The image source of FAT image drives: a host file or block device through positioned reads
// and writes that go on after the host cuts them short.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/volumes/fat_image.h"

namespace tallivo::platform {

namespace {

// A host file or block device, open for the drive's lifetime.
class HostImage : public ImageSource {
 public:
  // Takes over fd, which the destructor closes; a copy would close it a second time, hence no
  // copying.
  HostImage(int fd, bool block_device, bool read_only) : fd_(fd), block_device_(block_device), read_only_(read_only) {}
  ~HostImage() override { ::close(fd_); }
  HostImage(const HostImage&) = delete;
  HostImage& operator=(const HostImage&) = delete;

  DosError read(std::uint64_t offset, void* buffer, std::size_t n) override {
    // Compared by subtraction, as offset + n could overflow. With 1000 bytes, a read of 200 at 900
    // fails here because only 100 remain, before any byte is moved.
    if (offset > size() || n > size() - offset) return dos_general_failure;
    return read_all(
        [this](void* to, std::size_t count, std::uint64_t at) -> long {
          const ssize_t got = ::pread(fd_, to, count, static_cast<off_t>(at));
          // The negated errno is the form read_all expects, which lets it tell an interruption
          // from a real error.
          return got < 0 ? -errno : got;
        },
        offset, buffer, n);
  }

  DosError write(std::uint64_t offset, const void* data, std::size_t n) override {
    if (read_only_) return dos_write_protected;
    return write_all(
        [this](const void* from, std::size_t count, std::uint64_t at) -> long {
          const ssize_t put = ::pwrite(fd_, from, count, static_cast<off_t>(at));
          return put < 0 ? -errno : put;
        },
        offset, data, n);
  }

  DosError flush() override { return ::fsync(fd_) == 0 ? dos_ok : dos_write_fault; }

  // Asked afresh each time: a block device's medium may have been changed.
  std::uint64_t size() const override {
    // fstat gives no useful length for a block device, so its end is sought. Moving the file
    // position is harmless because reads and writes here carry their own offsets.
    if (block_device_) {
      off_t end = ::lseek(fd_, 0, SEEK_END);
      return end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }

  bool read_only() const override { return read_only_; }

 private:
  int fd_;
  bool block_device_;
  bool read_only_;
};

// Opens path for reading and, when allowed, writing. Never blocks (a fifo is refused by the caller
// once it is seen for what it is).
int open_image_fd(const std::string& path, bool& read_only) {
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = read_only ? -1 : ::open(path.c_str(), O_RDWR | flags);
  // Only a refusal of write access leads to a second, read-only attempt; a missing file, for one,
  // fails at once.
  if (fd < 0 && !read_only && errno != EACCES && errno != EROFS && errno != EPERM) return -1;
  if (fd < 0) {
    read_only = true;
    fd = ::open(path.c_str(), O_RDONLY | flags);
  }
  return fd;
}

}  // namespace

// After 200 of 512 bytes, the next call asks for 312 at offset + 200. On failure the buffer may
// already hold the bytes moved so far.
DosError read_all(const PositionedRead& read, std::uint64_t offset, void* buffer, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (n > 0) {
    const long got = read(p, n, offset);
    if (got == -EINTR) continue;
    if (got < 0) return dos_not_ready;         // no medium, or it cannot be read
    if (got == 0) return dos_general_failure;  // the image shrank under us
    // Capped at n so that a callback reporting more than was asked cannot wrap the remaining count
    // round.
    const auto moved = std::min(static_cast<std::size_t>(got), n);
    p += moved;
    n -= moved;
    offset += moved;
  }
  return dos_ok;
}

DosError write_all(const PositionedWrite& write, std::uint64_t offset, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const long put = write(p, n, offset);
    if (put == -EINTR) continue;
    if (put == -EROFS) return dos_write_protected;
    // A write that moves nothing counts as a fault, since repeating it might never end.
    if (put <= 0) return dos_write_fault;
    const auto moved = std::min(static_cast<std::size_t>(put), n);
    p += moved;
    n -= moved;
    offset += moved;
  }
  return dos_ok;
}

// Trailing slashes go first, so "disks/boot.img/" still gives "boot.img"; a path without a slash
// is returned whole.
std::string image_description(const std::string& host_path) {
  std::string p = host_path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool open_host_image(const std::string& host_path, bool read_only, std::unique_ptr<ImageSource>& out,
                     bool& block_device, std::string& error) {
  int fd = open_image_fd(host_path, read_only);
  if (fd < 0) {
    // Taken before any other call can change errno.
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    error = reason + ": " + host_path;
    return false;
  }
  struct stat st {};
  // The open descriptor is examined, not the path, so what is checked is the very file that will
  // be used even if the path is replaced meanwhile.
  bool usable = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
  // Root's open for writing succeeds even on mode 0444, so the mode is checked as well. The
  // descriptor may then be writable, but HostImage refuses the writes.
  if (usable && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) read_only = true;
  int flags = usable ? ::fcntl(fd, F_GETFL) : -1;
  // Non-blocking mode was needed only for the open. An unusable file arrives here with flags at
  // -1, so both failures share one exit that closes fd.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(fd);
    error = "not an image: " + host_path;
    return false;
  }
  block_device = S_ISBLK(st.st_mode);
  out = std::make_unique<HostImage>(fd, block_device, read_only);
  return true;
}

bool open_fat_image(const std::string& host_path, std::unique_ptr<Volume>& out, std::string& error, bool read_only) {
  std::unique_ptr<ImageSource> source;
  bool block_device = false;
  if (!open_host_image(host_path, read_only, source, block_device, error)) {
    // Only this message is reworded; a failure to open keeps the host's own reason.
    if (error.rfind("not an image", 0) == 0) error = "not a FAT image: " + host_path;
    return false;
  }
  FatLayout layout;
  // On refusal, source goes out of scope and closes the file; out is left untouched.
  if (!block_device && read_fat_layout(*source, layout) != dos_ok) {
    error = "not a FAT image: " + host_path;
    return false;
  }
  out = make_fat_volume(std::move(source), image_description(host_path));
  return true;
}

}  // namespace tallivo::platform
