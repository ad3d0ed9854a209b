// Status mapping and the fatal report (fail_named; check_io and fail_io name a record file).
#include "store/store.h"

#include <string>

#include "store/record_file.h"
#include "store/span.h"

namespace tallivo::store {

std::int16_t io_status_from_dos(platform::DosError error) {
  switch (error) {
    case platform::dos_ok: return status_ok;
    case platform::dos_file_not_found:
    case platform::dos_path_not_found:
    case platform::dos_invalid_access_code:
    case platform::dos_invalid_drive:
    case 16:  // attempt to remove the current directory
    case 17:  // not the same device
      return status_missing;
    case platform::dos_too_many_open_files: return status_too_many_files;
    case platform::dos_access_denied: return status_access_denied;
    case platform::dos_invalid_handle: return status_not_open;
    default: return status_other;
  }
}

void fail_named(Store& store, std::string_view name, std::int16_t status, std::int32_t record_number) {
  store.io_status = status;
  // Taken before the rollback, which opens files of its own.
  const std::string refusal = store.machine.dos().own_file_refusal();
  // Nothing half-written stays: the span's changes are rolled back before the program ends.
  abandon_span(store);
  platform::TextConsole& console = store.machine.console();
  const std::string lines[] = {
      "",
      "Record store I/O error " + std::to_string(status),
      "File " + std::string(name) + " Record " + std::to_string(record_number),
      "Program aborted",
  };
  std::string report;
  for (const std::string& line : lines) {
    console.write_text(line);
    console.write_line();
    report += line + "\n";
  }
  // A file refused for what it is (a symlink put in its place) is named in plain words.
  if (!refusal.empty() && refusal.starts_with(std::string(name) + " ")) {
    console.write_text(refusal);
    console.write_line();
    report += refusal + "\n";
    store.machine.end_program(fatal_report_exit, report);
  }
  store.machine.end_program(fatal_report_exit, report, plain_reason(name, status));
}

std::string plain_reason(std::string_view name, std::int16_t status) {
  const std::string file(name);
  switch (status) {
    case status_access_denied:
      return "The host refused " + file + ": permission denied, or a read-only folder or medium.";
    case status_short_write: return "The disk holding " + file + " is full, or the file reached its record limit.";
    case status_missing: return file + " or its folder is not there.";
    case status_too_many_files: return "Too many files are open.";
    case status_short_read:
    case status_other:
      return "An I/O error, or damaged catalog files: `tallivo check` tells which, `tallivo repair` mends them.";
    default: return "";
  }
}

}  // namespace tallivo::store
