// Preloaded into the real binary by the kill test: it counts the changes the program makes to
// the files of one folder (writes, cuts, renames, deletions) and stops the program with SIGKILL
// just before the one numbered TALLIVO_KILL_AT, so a kill lands on a chosen change rather than
// at a moment. With TALLIVO_KILL_AT unset or 0 nothing is stopped; the count so far is written
// to the file TALLIVO_KILL_COUNT (when set) after each change, for the test to learn how many
// changes a whole run makes.
//
//   LD_PRELOAD=libtallivo_kill_at_change.so TALLIVO_KILL_DIR=/abs/cats TALLIVO_KILL_AT=17 tallivo ...
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<long> changes{0};

const char* folder() {
  const char* dir = getenv("TALLIVO_KILL_DIR");
  return dir != nullptr && dir[0] != '\0' ? dir : nullptr;
}

bool in_folder(const char* path) {
  const char* dir = folder();
  if (dir == nullptr || path == nullptr) return false;
  const size_t n = strlen(dir);
  return strncmp(path, dir, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

bool fd_in_folder(int fd) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return in_folder(target);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Called before a change to the folder: counts it, and stops the program at the chosen one.
void change() {
  const long n = ++changes;
  const char* at = getenv("TALLIVO_KILL_AT");
  if (at != nullptr && atol(at) == n) raise(SIGKILL);
  const char* count = getenv("TALLIVO_KILL_COUNT");
  if (count == nullptr) return;
  using Open = int (*)(const char*, int, ...);
  using Write = ssize_t (*)(int, const void*, size_t);
  using Close = int (*)(int);
  static const Open open_ = next<Open>("open");
  static const Write write_ = next<Write>("write");
  static const Close close_ = next<Close>("close");
  const int fd = open_(count, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[32];
  const int len = snprintf(text, sizeof text, "%ld\n", n);
  if (write_(fd, text, static_cast<size_t>(len)) < 0) {}
  close_(fd);
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  using F = ssize_t (*)(int, const void*, size_t, off_t);
  static const F real = next<F>("pwrite");
  if (fd_in_folder(fd)) change();
  return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  using F = ssize_t (*)(int, const void*, size_t, off_t);
  static const F real = next<F>("pwrite64");
  if (fd_in_folder(fd)) change();
  return real(fd, buf, count, offset);
}

ssize_t write(int fd, const void* buf, size_t count) {
  using F = ssize_t (*)(int, const void*, size_t);
  static const F real = next<F>("write");
  if (fd > 2 && fd_in_folder(fd)) change();
  return real(fd, buf, count);
}

int ftruncate(int fd, off_t length) {
  using F = int (*)(int, off_t);
  static const F real = next<F>("ftruncate");
  if (fd_in_folder(fd)) change();
  return real(fd, length);
}

int ftruncate64(int fd, off_t length) {
  using F = int (*)(int, off_t);
  static const F real = next<F>("ftruncate64");
  if (fd_in_folder(fd)) change();
  return real(fd, length);
}

int rename(const char* from, const char* to) {
  using F = int (*)(const char*, const char*);
  static const F real = next<F>("rename");
  if (in_folder(from) || in_folder(to)) change();
  return real(from, to);
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned int flags) {
  using F = int (*)(int, const char*, int, const char*, unsigned int);
  static const F real = next<F>("renameat2");
  if (in_folder(from) || in_folder(to)) change();
  return real(olddirfd, from, newdirfd, to, flags);
}

// A file made or emptied by its opening.
int open(const char* path, int flags, ...) {
  using F = int (*)(const char*, int, ...);
  static const F real = next<F>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & (O_CREAT | O_TRUNC)) != 0 && in_folder(path)) change();
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  using F = int (*)(const char*, int, ...);
  static const F real = next<F>("open64");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & (O_CREAT | O_TRUNC)) != 0 && in_folder(path)) change();
  return real(path, flags, mode);
}

int unlink(const char* path) {
  using F = int (*)(const char*);
  static const F real = next<F>("unlink");
  if (in_folder(path)) change();
  return real(path);
}

}  // extern "C"
