#include "platform/output/printer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/machine.h"

extern char** environ;

namespace tallivo::platform {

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

constexpr std::size_t k_error_line_bytes = 160;  // of a command's standard error, kept for the message

// Text from outside (a command's standard error, a file name) as one line of printable ASCII:
// every other byte is a question mark.
std::string printable_line(std::string_view text) {
  std::string line(text.substr(0, std::min(text.size(), k_error_line_bytes)));
  for (char& c : line) {
    if (c < ' ' || c > '~') c = '?';
  }
  return line;
}

// The first line a command writes on its standard error, kept for the message of a failed
// listing. Everything after it is read and dropped as it comes, so that the command never waits
// on a full pipe while the program waits on the command.
class ErrorLine {
 public:
  ~ErrorLine() { close(); }
  void attach(int fd) {
    close();
    fd_ = fd;
    first_.clear();
    whole_ = false;
  }
  int fd() const { return fd_; }
  // Reads whatever is there now, never waiting.
  void drain() {
    char buffer[4096];
    while (fd_ >= 0) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // nothing more now (EAGAIN), or the end
      keep(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The first line, without its line end.
  std::string line() const {
    std::string text = first_;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return printable_line(text);
  }

 private:
  void keep(std::string_view bytes) {
    // Blank lines before the first words are passed over.
    while (!whole_ && first_.empty() && !bytes.empty() && (bytes.front() == '\n' || bytes.front() == '\r'))
      bytes.remove_prefix(1);
    if (whole_ || bytes.empty()) return;
    const std::size_t end = bytes.find('\n');
    first_.append(bytes.substr(0, std::min({end, bytes.size(), k_error_line_bytes - first_.size()})));
    whole_ = end != std::string_view::npos || first_.size() >= k_error_line_bytes;
  }

  int fd_ = -1;
  std::string first_;
  bool whole_ = false;
};

// Waits up to ms for fd to be ready for what events asks, while keeping the command's standard
// error (when there is one) drained.
void wait_for(int fd, short events, ErrorLine* errors, int ms) {
  pollfd p[2] = {{fd, events, 0}, {errors ? errors->fd() : -1, POLLIN, 0}};  // a -1 is passed over
  ::poll(p, 2, ms);  // EINTR or a timeout: the caller looks again
  if (errors) errors->drain();
}

enum class Written { all, failed, given_up };

// Writes bytes to fd whole. A write cut short by a signal is taken up again where it stopped;
// on a target that is not taking bytes (O_NONBLOCK: a pipe, a device) the wait is a poll, so a
// signal can never make a blocked write fail.
Written write_all(int fd, std::string_view bytes, DosError& error, ErrorLine* errors) {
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
      wait_for(fd, POLLOUT, errors, k_wait_slice_ms);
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
  explicit BlockWriter(ErrorLine* errors = nullptr) : errors_(errors) {}
  DosError add(int fd, std::string_view bytes) {
    if (given_up_) return dos_ok;
    pending_.append(bytes);
    return pending_.size() >= k_flush_bytes ? flush(fd) : dos_ok;
  }
  DosError flush(int fd) {
    DosError error = dos_ok;
    const Written w = given_up_ ? Written::given_up : write_all(fd, pending_, error, errors_);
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
  ErrorLine* errors_;
  std::string pending_;
  bool given_up_ = false;
};

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A host file, opened (created if missing) for appending at the first listing, so that a run
// that never prints leaves no file behind; a file that cannot be opened is refused then, with
// the reason. A symlink in its place is refused, dangling or not: nothing is created through it
// and its target gets no byte. A target that is not a plain file (a printer device or a named
// pipe the user named) is written without blocking, so a signal while it is busy is waited out,
// not reported as a failure.
class FilePrinter : public Printer {
 public:
  FilePrinter(std::string path, PrinterFile kind) : path_(std::move(path)), kind_(kind) {}
  ~FilePrinter() override {
    if (fd_ >= 0) ::close(fd_);  // what was not flushed by end_listing is dropped, never written here
  }
  DosError begin_listing() override {
    if (fd_ < 0 && !open_target()) return open_error_;
    out_.reset();
    return dos_ok;
  }
  DosError write(std::string_view bytes) override {
    if (fd_ < 0 && !open_target()) return open_error_;
    return out_.add(fd_, bytes);
  }
  DosError end_listing() override {
    if (fd_ < 0 && !open_target()) return open_error_;
    return out_.flush(fd_);
  }
  std::string refusal() const override { return fd_ < 0 ? refusal_ : std::string(); }

 private:
  bool open_target() {
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    // A named pipe nobody reads from is refused at once instead of waited on for ever.
    if (kind_ == PrinterFile::plain) flags |= O_NONBLOCK;
    do {
      fd_ = ::open(path_.c_str(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return refuse(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return refuse(errno);
    if (S_ISREG(st.st_mode)) {
      if (kind_ == PrinterFile::plain) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    } else if (kind_ == PrinterFile::plain || S_ISDIR(st.st_mode)) {
      return refuse(0);
    } else {
      set_nonblocking(fd_);
    }
    refusal_.clear();
    return true;
  }

  // Closes what was opened and says why the file is refused (host_errno 0: no plain file).
  bool refuse(int host_errno) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    struct stat st {};
    const bool there = ::lstat(path_.c_str(), &st) == 0;
    const std::string name = printable_line(base_name(path_));
    if (there && S_ISLNK(st.st_mode)) {
      refusal_ = name + " is a symbolic link: refused (only a plain file is used)";
      open_error_ = dos_access_denied;
    } else if (host_errno == 0 || (there && !S_ISREG(st.st_mode) && kind_ == PrinterFile::plain)) {
      refusal_ = name + " is not a plain file: refused (only a plain file is used)";
      open_error_ = dos_access_denied;
    } else {
      refusal_ = name + ": " + printable_line(std::strerror(host_errno));
      // With O_CREAT, a missing name means a folder on the way is missing: DOS says path not found.
      open_error_ = host_errno == ENOENT ? dos_path_not_found : dos_error_from_errno(host_errno);
    }
    return false;
  }

  std::string path_;
  PrinterFile kind_;
  int fd_ = -1;
  DosError open_error_ = dos_ok;
  std::string refusal_;
  BlockWriter out_;
};

// "|COMMAND": each listing is the standard input of one run of COMMAND through sh -c. A command
// that cannot start, stops reading or ends with a failure status makes the listing fail, and
// refusal then gives the first line it wrote on its standard error (which is read into the
// program, never left to the terminal under the screen), or how it ended.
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
    refusal_.clear();
    if (start()) return dos_ok;
    refusal_ = "the printer command could not be started: " + printable_line(std::strerror(errno));
    return dos_write_fault;
  }
  DosError write(std::string_view bytes) override {
    if (DosError e = begin_listing(); e != dos_ok) return e;
    const DosError written = out_.add(fd_, bytes);
    if (written != dos_ok) end_run(false);
    return written;
  }
  DosError end_listing() override {
    if (pid_ <= 0) return dos_ok;
    const DosError written = out_.flush(fd_);
    if (out_.given_up()) {  // the program is ending and the command took nothing more
      ::close(fd_);
      fd_ = -1;
      errors_.close();
      ::waitpid(pid_, nullptr, WNOHANG);
      pid_ = -1;
      return dos_ok;
    }
    const bool ended_well = end_run(written == dos_ok);
    if (written != dos_ok) return written;
    return ended_well ? dos_ok : dos_write_fault;
  }
  std::string refusal() const override { return refusal_; }

 private:
  // Runs sh -c COMMAND with the read end of a fresh pipe as its standard input and the write
  // end of another as its standard error; the command starts with SIGPIPE as usual, whatever
  // this program does with it.
  bool start() {
    int ends[2], error_ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    if (::pipe2(error_ends, O_CLOEXEC) != 0) {
      const int saved = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      errno = saved;
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error_ends[1], STDERR_FILENO);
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
    ::close(error_ends[1]);
    if (r != 0) {
      ::close(ends[1]);
      ::close(error_ends[0]);
      errno = r;
      return false;
    }
    pid_ = pid;
    fd_ = ends[1];
    set_nonblocking(fd_);
    set_nonblocking(error_ends[0]);
    errors_.attach(error_ends[0]);
    return true;
  }

  // Ends the run: the command gets the end of its input and is waited for. True when it ended
  // with status 0 and (wrote_all) took the whole listing; otherwise refusal says why.
  bool end_run(bool wrote_all) {
    ::close(fd_);
    fd_ = -1;
    int status = 0;
    const bool ended = wait_for_command(status);
    errors_.drain();
    errors_.close();
    pid_ = -1;
    const bool ended_well = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended_well && wrote_all) return true;
    refusal_ = errors_.line();
    if (!refusal_.empty()) return false;
    if (!ended)
      refusal_ = "the printer command could not be waited for";
    else if (WIFSIGNALED(status))
      refusal_ = "the printer command was ended by signal " + std::to_string(WTERMSIG(status));
    else if (!ended_well)
      refusal_ = "the printer command ended with exit status " + std::to_string(WEXITSTATUS(status));
    else
      refusal_ = "the printer command stopped reading the listing";
    return false;
  }

  // Waits for the command to end, through signals, as the writes are (the same patience once
  // the program is ending); its standard error is drained meanwhile. False when it could not
  // be waited for.
  bool wait_for_command(int& status) {
    Patience patience;
    for (;;) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) return true;
      if (r < 0 && errno != EINTR) return false;
      if (!patience.lasts()) return false;
      wait_for(-1, 0, &errors_, r == 0 ? 10 : 0);
    }
  }

  std::string command_;
  pid_t pid_ = -1;
  int fd_ = -1;
  ErrorLine errors_;
  BlockWriter out_{&errors_};
  std::string refusal_;
};

}  // namespace

std::unique_ptr<Printer> make_printer(const std::string& target, PrinterFile file) {
  if (!target.empty() && target[0] == '|') return std::make_unique<CommandPrinter>(target.substr(1));
  return std::make_unique<FilePrinter>(target, file);
}

bool printer_folder_exists(const std::string& target, std::string& why) {
  if (!target.empty() && target[0] == '|') return true;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = "is a folder, not a file";
    return false;
  }
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const bool there = ::stat(folder.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) return true;
  why = "the folder " + folder + (there || errno == ENOTDIR ? " is no folder" : " does not exist");
  return false;
}

}  // namespace tallivo::platform
