// The printer: a byte stream that takes the listings exactly as they are sent (text, CR LF, SI,
// DC2, FF). Its target is a host file appended to, or a command run once per listing with the
// listing on its standard input. A failed write is reported as a DOS error; the caller ends the
// program with the I/O error report. A write that a signal interrupts is taken up again, never
// reported: the signal is taken at the next key wait or poll.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual DosError begin_listing() = 0;  // a command target starts its run here
  virtual DosError write(std::string_view bytes) = 0;
  virtual DosError end_listing() = 0;  // flushes; a command target ends its run
};

// Once a signal that ends the program is pending, how long a printer that takes no bytes (a
// command that does not read) is still waited for; then the rest of the listing is dropped, so
// the program can end at the next key poll.
inline constexpr int printer_grace_ms = 3000;

// target: a host file path, or "|COMMAND" for a command run through sh -c.
std::unique_ptr<Printer> make_printer(const std::string& target);

}  // namespace platform
