// The changes of drive and directory the cataloguing pass makes: to the diskette's directory
// being listed and back to the start directory where the catalog files are (the main loop goes
// back there the same way after every action), and the DOS version. Relies on the machine's DOS;
// a failure the program cannot go on from ends it with the I/O error report.
#pragma once

#include <string_view>

#include "platform/dos/dos_error.h"

namespace tallivo::scan {

struct Context;

// Changes to dos_path ("A:\DOS"), which makes its drive current.
platform::DosError change_to(Context& p, std::string_view dos_path);
// Changes to start_directory: its drive, then its directory.
platform::DosError change_to_start(Context& p);
// The same, ending the program with the I/O error report naming place when it fails.
void change_to_start_or_end(Context& p, std::string_view place);
void change_to_or_end(Context& p, std::string_view dos_path, std::string_view place);

// The DOS version as the program uses it (major + minor / 100), asked of DOS each time.
double dos_version(Context& p);

}  // namespace tallivo::scan
