// Standard output as the subcommands write their data to it: a buffered stream over file
// descriptor 1 that keeps how its first failed write failed, so that a full disk or an I/O
// error is reported instead of passing as success. A reader that went away (EPIPE; SIGPIPE is
// ignored by the program) is told apart: a pipeline's `| head` is no failure of the command.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace tallivo::platform {

class StandardOutput {
 public:
  enum class Outcome { written, reader_gone, failed };

  StandardOutput();
  ~StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  std::ostream& stream() { return stream_; }
  // Writes what is buffered and tells how all the writes went.
  Outcome finish();
  // The system's words for the failure ("No space left on device"); empty when none.
  const std::string& error_text() const;

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_;
};

}  // namespace tallivo::platform
