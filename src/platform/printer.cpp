#include "platform/printer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t k_flush_bytes = 4096;

// A host file, opened (created if missing) for appending when the program starts. A file that
// cannot be opened is reported at the first listing, so a run that never prints is not hindered.
class FilePrinter : public Printer {
 public:
  explicit FilePrinter(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) open_error_ = dos_error_from_errno(errno);
  }
  ~FilePrinter() override {
    if (fd_ >= 0) ::close(fd_);  // what was not flushed by end_listing is dropped, never written here
  }
  DosError begin_listing() override { return open_error_; }
  DosError write(std::string_view bytes) override {
    if (open_error_ != dos_ok) return open_error_;
    pending_.append(bytes);
    return pending_.size() >= k_flush_bytes ? flush() : dos_ok;
  }
  DosError end_listing() override { return open_error_ != dos_ok ? open_error_ : flush(); }

 private:
  DosError flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
      const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const DosError e = n < 0 ? dos_error_from_errno(errno) : dos_write_fault;
        pending_.clear();
        return e;
      }
      done += static_cast<std::size_t>(n);
    }
    pending_.clear();
    return dos_ok;
  }

  int fd_ = -1;
  DosError open_error_ = dos_ok;
  std::string pending_;
};

// "|COMMAND": each listing is the standard input of one run of COMMAND through sh -c. A command
// that cannot start, stops reading or ends with a failure status makes the listing fail.
class CommandPrinter : public Printer {
 public:
  explicit CommandPrinter(std::string command) : command_(std::move(command)) {
    std::signal(SIGPIPE, SIG_IGN);  // a command that stops reading gives a write error instead
  }
  ~CommandPrinter() override {
    if (pipe_ != nullptr) pclose(pipe_);
  }
  DosError begin_listing() override {
    if (pipe_ != nullptr) return dos_ok;
    std::fflush(nullptr);
    pipe_ = popen(command_.c_str(), "w");
    return pipe_ != nullptr ? dos_ok : dos_write_fault;
  }
  DosError write(std::string_view bytes) override {
    if (DosError e = begin_listing(); e != dos_ok) return e;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), pipe_) == bytes.size()) return dos_ok;
    return errno != 0 ? dos_error_from_errno(errno) : dos_write_fault;
  }
  DosError end_listing() override {
    if (pipe_ == nullptr) return dos_ok;
    const bool flushed = std::fflush(pipe_) == 0;
    const int status = pclose(pipe_);
    pipe_ = nullptr;
    return (flushed && status == 0) ? dos_ok : dos_write_fault;
  }

 private:
  std::string command_;
  std::FILE* pipe_ = nullptr;
};

}  // namespace

std::unique_ptr<Printer> make_printer(const std::string& target) {
  if (!target.empty() && target[0] == '|') return std::make_unique<CommandPrinter>(target.substr(1));
  return std::make_unique<FilePrinter>(target);
}

}  // namespace platform
