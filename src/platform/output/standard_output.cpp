#include "platform/output/standard_output.h"

#include <cerrno>
#include <cstring>
#include <streambuf>
#include <vector>

#include <unistd.h>

namespace tallivo::platform {

// Collects the data in 64 KiB; on a terminal it writes each line as it ends instead (as stdio's
// line buffering does), so that lines show while a command works and stay in order with the
// messages on standard error.
class StandardOutput::Buffer : public std::streambuf {
 public:
  Buffer() : by_line_(::isatty(STDOUT_FILENO) == 1) {
    bytes_.reserve(k_size);
    if (!by_line_) {
      bytes_.resize(k_size);
      setp(bytes_.data(), bytes_.data() + bytes_.size());
    }
  }

  Outcome outcome = Outcome::written;
  std::string error_text;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return drain() ? traits_type::not_eof(c) : traits_type::eof();
    const char ch = traits_type::to_char_type(c);
    if (by_line_) {
      bytes_.push_back(ch);
      if ((ch == '\n' || bytes_.size() >= k_size) && !drain()) return traits_type::eof();
      return c;
    }
    if (!drain()) return traits_type::eof();
    *pptr() = ch;
    pbump(1);
    return c;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  static constexpr std::size_t k_size = 64 * 1024;

  // Writes the collected bytes; after the first failure nothing more is written.
  bool drain() {
    const char* at = by_line_ ? bytes_.data() : pbase();
    const char* end = by_line_ ? bytes_.data() + bytes_.size() : pptr();
    const bool written = outcome == Outcome::written && write_all(at, end);
    if (by_line_)
      bytes_.clear();
    else
      setp(bytes_.data(), bytes_.data() + bytes_.size());
    return written;
  }

  bool write_all(const char* at, const char* end) {
    while (at < end) {
      const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(end - at));
      if (n > 0) {
        at += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      const int error = n < 0 ? errno : EIO;
      outcome = error == EPIPE ? Outcome::reader_gone : Outcome::failed;
      error_text = std::strerror(error);
      return false;
    }
    return true;
  }

  bool by_line_;
  std::vector<char> bytes_;
};

StandardOutput::StandardOutput() : buffer_(std::make_unique<Buffer>()), stream_(buffer_.get()) {}

StandardOutput::~StandardOutput() { stream_.flush(); }

StandardOutput::Outcome StandardOutput::finish() {
  stream_.flush();
  return buffer_->outcome;
}

const std::string& StandardOutput::error_text() const { return buffer_->error_text; }

}  // namespace tallivo::platform
