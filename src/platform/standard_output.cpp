/*
 * Collects output in a 64 KiB buffer in front of file descriptor 1 and remembers how the writing
 * went. Text put into the stream reaches the buffer's drain when the buffer fills or is flushed.
 * The first failed write settles the outcome and its text, and later bytes are dropped. Call
 * finish before reading the result, since buffered bytes have not been tried until then.
 */
#include "platform/standard_output.h"

#include <cerrno>
#include <cstring>
#include <streambuf>
#include <vector>

#include <unistd.h>

namespace platform {

class StandardOutput::Buffer : public std::streambuf {
 public:
  Buffer() : bytes_(64 * 1024) { setp(bytes_.data(), bytes_.data() + bytes_.size()); }

  Outcome outcome = Outcome::written;
  std::string error_text;

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    // An eof argument asks only for the flush; otherwise c goes into the space the drain has just
    // freed.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  // Writes the buffered bytes; after the first failure nothing more is written.
  bool drain() {
    const char* at = pbase();
    const char* end = pptr();
    // Empties the buffer even when writing fails, so later output still has room; at and end keep
    // the old range.
    setp(bytes_.data(), bytes_.data() + bytes_.size());
    if (outcome != Outcome::written) return false;
    while (at < end) {
      const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(end - at));
      if (n > 0) {
        at += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A write that returns 0 sets no errno, so it counts as EIO and cannot loop for ever.
      const int error = n < 0 ? errno : EIO;
      outcome = error == EPIPE ? Outcome::reader_gone : Outcome::failed;
      error_text = std::strerror(error);
      return false;
    }
    return true;
  }

  std::vector<char> bytes_;
};

StandardOutput::StandardOutput() : buffer_(std::make_unique<Buffer>()), stream_(buffer_.get()) {}

StandardOutput::~StandardOutput() { stream_.flush(); }

StandardOutput::Outcome StandardOutput::finish() {
  stream_.flush();
  return buffer_->outcome;
}

const std::string& StandardOutput::error_text() const { return buffer_->error_text; }

}  // namespace platform
