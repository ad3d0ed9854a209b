#include "platform/printer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/machine.h"

extern char** environ;

namespace platform {

namespace {

constexpr std::size_t k_flush_bytes = 4096;
constexpr int k_wait_slice_ms = 100;

// Whether the printer may still be waited for. A printer that is slow to take its bytes is
// waited for as long as it takes; once a signal that ends the program is pending, it gets
// printer_grace_ms more, so a command that never reads cannot keep the program from ending.
class Patience {
 public:
  bool lasts() {
    if (pending_signal() == 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!ending_) {
      ending_ = true;
      since_ = now;
    }
    return now - since_ < std::chrono::milliseconds(printer_grace_ms);
  }

 private:
  bool ending_ = false;
  std::chrono::steady_clock::time_point since_;
};

enum class Written { all, failed, given_up };

// Writes bytes to fd whole. A write cut short by a signal is taken up again where it stopped;
// on a target that is not taking bytes (O_NONBLOCK: a pipe, a device) the wait is a poll, so a
// signal can never make a blocked write fail.
Written write_all(int fd, std::string_view bytes, DosError& error) {
  Patience patience;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!patience.lasts()) return Written::given_up;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, k_wait_slice_ms);  // EINTR or a timeout: the loop looks again
      continue;
    }
    error = n < 0 ? dos_error_from_errno(errno) : dos_write_fault;
    return Written::failed;
  }
  return Written::all;
}

// The listing's bytes, gathered and written to the target in blocks. When the program is ending
// by a signal and the target has stopped taking bytes, the rest of the listing is dropped: the
// signal is taken at the next key poll, between two entries.
class BlockWriter {
 public:
  DosError add(int fd, std::string_view bytes) {
    if (given_up_) return dos_ok;
    pending_.append(bytes);
    return pending_.size() >= k_flush_bytes ? flush(fd) : dos_ok;
  }
  DosError flush(int fd) {
    DosError error = dos_ok;
    const Written w = given_up_ ? Written::given_up : write_all(fd, pending_, error);
    pending_.clear();
    given_up_ = w == Written::given_up;
    return w == Written::failed ? error : dos_ok;
  }
  void reset() {
    pending_.clear();
    given_up_ = false;
  }
  bool given_up() const { return given_up_; }

 private:
  std::string pending_;
  bool given_up_ = false;
};

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A host file, opened (created if missing) for appending when the program starts. A file that
// cannot be opened is reported at the first listing, so a run that never prints is not hindered.
// A target that is not a plain file (a printer device, a named pipe) is written without
// blocking, so a signal while it is busy is waited out, not reported as a failure.
class FilePrinter : public Printer {
 public:
  explicit FilePrinter(const std::string& path) {
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } while (fd_ < 0 && errno == EINTR);
    // With O_CREAT, a missing name means a folder on the way is missing: DOS says path not found.
    if (fd_ < 0) open_error_ = errno == ENOENT ? dos_path_not_found : dos_error_from_errno(errno);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) set_nonblocking(fd_);
  }
  ~FilePrinter() override {
    if (fd_ >= 0) ::close(fd_);  // what was not flushed by end_listing is dropped, never written here
  }
  DosError begin_listing() override {
    if (open_error_ == dos_ok) out_.reset();
    return open_error_;
  }
  DosError write(std::string_view bytes) override { return open_error_ != dos_ok ? open_error_ : out_.add(fd_, bytes); }
  DosError end_listing() override { return open_error_ != dos_ok ? open_error_ : out_.flush(fd_); }

 private:
  int fd_ = -1;
  DosError open_error_ = dos_ok;
  BlockWriter out_;
};

// "|COMMAND": each listing is the standard input of one run of COMMAND through sh -c. A command
// that cannot start, stops reading or ends with a failure status makes the listing fail.
class CommandPrinter : public Printer {
 public:
  explicit CommandPrinter(std::string command) : command_(std::move(command)) {
    std::signal(SIGPIPE, SIG_IGN);  // a command that stops reading gives a write error instead
  }
  ~CommandPrinter() override {
    // Only when the program ends in the middle of a listing: the command gets the end of its
    // input and finishes on its own; it is not waited for.
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, WNOHANG);
  }
  DosError begin_listing() override {
    if (pid_ > 0) return dos_ok;
    out_.reset();
    return start() ? dos_ok : dos_write_fault;
  }
  DosError write(std::string_view bytes) override {
    if (DosError e = begin_listing(); e != dos_ok) return e;
    return out_.add(fd_, bytes);
  }
  DosError end_listing() override {
    if (pid_ <= 0) return dos_ok;
    const DosError written = out_.flush(fd_);
    ::close(fd_);
    fd_ = -1;
    if (out_.given_up()) {  // the program is ending and the command took nothing more
      ::waitpid(pid_, nullptr, WNOHANG);
      pid_ = -1;
      return dos_ok;
    }
    const bool ended_well = wait_for_command();
    pid_ = -1;
    if (written != dos_ok) return written;
    return ended_well ? dos_ok : dos_write_fault;
  }

 private:
  // Runs sh -c COMMAND with the read end of a fresh pipe as its standard input; the command
  // starts with SIGPIPE as usual, whatever this program does with it.
  bool start() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {"sh", "-c", command_.c_str(), nullptr};
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(ends[0]);
    if (r != 0) {
      ::close(ends[1]);
      return false;
    }
    pid_ = pid;
    fd_ = ends[1];
    set_nonblocking(fd_);
    return true;
  }

  // True when the command ended with status 0. Its end is waited for, through signals, as the
  // writes are (the same patience once the program is ending).
  bool wait_for_command() {
    Patience patience;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (r < 0 && errno != EINTR) return false;
      if (!patience.lasts()) return false;
      ::poll(nullptr, 0, r == 0 ? 10 : 0);
    }
  }

  std::string command_;
  pid_t pid_ = -1;
  int fd_ = -1;
  BlockWriter out_;
};

}  // namespace

std::unique_ptr<Printer> make_printer(const std::string& target) {
  if (!target.empty() && target[0] == '|') return std::make_unique<CommandPrinter>(target.substr(1));
  return std::make_unique<FilePrinter>(target);
}

}  // namespace platform
