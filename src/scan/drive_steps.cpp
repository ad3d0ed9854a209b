/*
 * Moves between the diskette's directory and the start directory through DOS calls, either handing
 * the error back or passing it to the I/O error report.
 */
#include "scan/drive_steps.h"

#include "console/io_error.h"
#include "scan/scan_context.h"

namespace tallivo::scan {

platform::DosError change_to(Context& p, std::string_view dos_path) {
  return p.machine.dos().change_dir(std::string(dos_path));
}

platform::DosError change_to_start(Context& p) {
  platform::Dos& dos = p.machine.dos();
  platform::DosError e = dos.select_drive(p.shell.catalog_drive);
  // The directory is tried only once the drive is selected, so the first failure is the one
  // returned.
  if (e == platform::dos_ok) e = dos.change_dir(p.shell.start_directory);
  return e;
}

void change_to_start_or_end(Context& p, std::string_view place) {
  if (platform::DosError e = change_to_start(p); e != platform::dos_ok) console::io_error_report(p, e, place);
}

void change_to_or_end(Context& p, std::string_view dos_path, std::string_view place) {
  if (platform::DosError e = change_to(p, dos_path); e != platform::dos_ok) console::io_error_report(p, e, place);
}

double dos_version(Context& p) {
  int major = 0, minor = 0;
  p.machine.dos().get_version(major, minor);
  // DOS 3.30 gives 3 + 30 / 100.0 = 3.3; dividing by 100 would drop the minor part.
  p.shell.dos_version = major + minor / 100.0;
  return p.shell.dos_version;
}

}  // namespace tallivo::scan
