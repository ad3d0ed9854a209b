// Status mapping and the fatal report.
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

void init_page_buffers(Store& store) {
  for (PageBuffer& b : store.buffers) {
    b.owner = nullptr;
    b.dirty = false;
  }
  store.use_order = {0, 1, 2};
}

void fail_named(Store& store, std::string_view name, std::int16_t status, std::int32_t record_number) {
  store.io_status = status;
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
  store.machine.end_program(fatal_report_exit, report);
}

void check_io(Store& store, const RecordFile& file, std::int32_t record_number) {
  if (store.io_status == status_ok || store.io_status == status_too_many_files) return;
  fail_named(store, file.name, store.io_status, record_number);
}

void fail_io(Store& store, const RecordFile& file, std::int16_t status, std::int32_t record_number) {
  fail_named(store, file.name, status, record_number);
}

}  // namespace tallivo::store
