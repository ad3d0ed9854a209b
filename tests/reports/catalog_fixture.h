// Small catalogs for the report tests, filed the way the cataloguing pass files them: the catalog
// created with its sentinel, then each entry filed with its keys in the name index and the volume
// index (the volume key of a diskette stays on its first entry), then closed. Also the
// printer's expected bytes, written as readable lines with named control characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "console/text.h"
#include "program.h"
#include "reports/print_common.h"

namespace tallivo::reports::testing {

inline const std::string SI = "\x0f", DC2 = "\x12", FF = "\x0c", CRLF = "\r\n";

struct Filed {
  Filed(std::string name, std::int32_t bytes, std::string disk, std::string path = "A:\\", std::string comment = "",
        std::int32_t free = 0)
      : file_name(std::move(name)),
        size(bytes),
        disk_id(std::move(disk)),
        directory(std::move(path)),
        comments(std::move(comment)),
        disk_free(free) {}
  std::string file_name;  // as typed: padded to 12 when filed
  std::int32_t size;
  std::string disk_id;  // padded to 12 when filed
  std::string directory;
  std::string comments;
  std::int32_t disk_free;
};

// Creates the catalog (if it is not there) and files the entries; the catalog is left closed.
inline void file_entries(Program& p, const std::vector<Filed>& entries) {
  if (!catalog::open_existing_catalog(p)) {
    catalog::create_catalog(p);
    catalog::open_catalog(p);
  }
  for (const Filed& f : entries) {
    catalog::CatalogEntry e;
    e.file_name = console::pad_text(f.file_name, 12);
    e.size = f.size;
    e.disk_id = console::pad_text(f.disk_id, 12);
    e.comments = f.comments;
    e.directory = f.directory;
    e.disk_free = f.disk_free;
    catalog::file_entry(p, e);
  }
  catalog::close_catalog(p);
}

// The lines, each followed by CR LF.
inline std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + CRLF;
  return out;
}

// The first difference of two printouts, line by line, for failure messages.
inline std::string first_difference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t line_start = want.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  const auto show = [](std::string s) {
    std::string shown;
    for (char c : s.substr(0, 140))
      shown += (static_cast<unsigned char>(c) < 32) ? "<" + std::to_string(c) + ">" : std::string(1, c);
    return shown;
  };
  return "printouts differ at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + "/" +
         std::to_string(want.size()) + "\n got: " + show(got.substr(std::min(from, got.size()))) +
         "\nwant: " + show(want.substr(from));
}

}  // namespace tallivo::reports::testing

namespace tallivo::reports::testing {

// Whether the printer received exactly want; the message shows the first line that differs.
inline ::testing::AssertionResult same_printout(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << first_difference(got, want);
}

}  // namespace tallivo::reports::testing
