#include "platform/host/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tallivo::platform {

namespace {

std::string system_words(int error) { return std::strerror(error); }

}  // namespace

bool read_plain_file(const std::string& path, std::size_t limit, std::string& bytes, std::string& why) {
  bytes.clear();
  // O_NONBLOCK: a fifo named here is refused below instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP ? "is a symbolic link (only a plain file is read)" : system_words(errno);
    return false;
  }
  struct stat st {};
  bool ok = false;
  if (::fstat(fd, &st) != 0) {
    why = system_words(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "is not a plain file";
  } else if (static_cast<std::size_t>(st.st_size) > limit) {
    why = "is larger than " + std::to_string(limit) + " bytes";
  } else {
    ok = true;
    // Read to the end, still bounded: the file may grow while it is read.
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        why = system_words(errno);
        ok = false;
        break;
      }
      if (got == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
      if (bytes.size() > limit) {
        why = "is larger than " + std::to_string(limit) + " bytes";
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

}  // namespace tallivo::platform
