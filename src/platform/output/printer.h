// The printer: a byte stream that takes the listings exactly as they are sent (text, CR LF, SI,
// DC2, FF). Its target is a host file appended to, or a command run once per listing with the
// listing on its standard input. A failed write is reported as a DOS error; the caller ends the
// program with the I/O error report. A write that a signal interrupts is taken up again, never
// reported: the signal is taken at the next key wait or poll.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/dos_error.h"

namespace tallivo::platform {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual DosError begin_listing() = 0;  // a command target starts its run here
  virtual DosError write(std::string_view bytes) = 0;
  virtual DosError end_listing() = 0;  // flushes; a command target ends its run
  // After a failed call: one line of printable ASCII saying why, when the target itself refused
  // the listing (a file that is a symlink or cannot be opened, a command that could not run or
  // failed: its own first line on standard error). Empty for a failure of the medium under a
  // file that was open (a full disk, an I/O error), which stays a DOS error for the caller.
  virtual std::string refusal() const { return {}; }
};

// What a file target may be. plain: a regular file only, as for the printer file the program
// chooses itself beside the catalogs; device_too: also a device or a named pipe the user named.
// A symlink is never followed, dangling or not.
enum class PrinterFile { plain, device_too };

// Once a signal that ends the program is pending, how long a printer that takes no bytes (a
// command that does not read) is still waited for; then the rest of the listing is dropped, so
// the program can end at the next key poll.
inline constexpr int printer_grace_ms = 3000;

// target: a host file path, or "|COMMAND" for a command run through sh -c. A file is opened
// (created if missing) at the first listing, never before: a run that prints nothing leaves none.
std::unique_ptr<Printer> make_printer(const std::string& target, PrinterFile file = PrinterFile::device_too);

// For a file target: false, with why in a few words, when the folder it is to be in does not
// exist or is no folder, or when the target itself is a folder. Command targets always pass.
bool printer_folder_exists(const std::string& target, std::string& why);

}  // namespace tallivo::platform
