// The I/O error report: a failed change of drive or directory, or a failed printer write, ends
// the program with "Runtime error N at PLACE." and exit code N (the DOS error number).
#pragma once

#include <string_view>

namespace tallivo::console {

struct Context;

// place names where the failure happened, e.g. "main loop: back to start directory". Does not
// return.
[[noreturn]] void io_error_report(Context& p, int dos_error, std::string_view place);

}  // namespace tallivo::console
