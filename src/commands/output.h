// The subcommands' three output formats over one table: text in aligned columns for people,
// CSV as RFC 4180 with a header row, JSON as one array of objects whose numeric columns are
// numbers. Internal to the commands layer.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "commands/request.h"

namespace tallivo::commands {

struct Table {
  std::vector<std::string> columns;  // the CSV header and the JSON keys
  std::vector<bool> numeric;         // right-aligned in text, numbers in JSON
  std::vector<std::vector<std::string>> rows;
};

void write_table(std::ostream& out, Format format, const Table& table);

}  // namespace tallivo::commands
