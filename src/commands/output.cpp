#include "commands/output.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>

namespace tallivo::commands {

namespace {

// Characters, not bytes, for the column widths of UTF-8 text.
std::size_t width_of(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Nothing at all when there is nothing to show, as grep shows nothing.
void write_text(std::ostream& out, const Table& t) {
  if (t.rows.empty()) return;
  std::vector<std::size_t> widths(t.columns.size());
  for (std::size_t c = 0; c < t.columns.size(); ++c) widths[c] = width_of(t.columns[c]);
  for (const auto& row : t.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], width_of(row[c]));
  }
  const auto line = [&](const std::vector<std::string>& cells, bool header) {
    std::string text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // The widths are the maximum over header and cells, so this unsigned subtraction cannot
      // wrap.
      const std::string pad(widths[c] - width_of(cells[c]), ' ');
      if (c > 0) text += "  ";
      text += (t.numeric[c] && !header) ? pad + cells[c] : cells[c] + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  std::vector<std::string> header;
  for (const std::string& c : t.columns) {
    std::string upper = c;
    // Only ASCII letters change, so the widths measured on the original column names still hold.
    for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    header.push_back(upper);
  }
  line(header, true);
  for (const auto& row : t.rows) line(row, false);
}

// A text cell that a spreadsheet would take for a formula (its first character one of = + - @,
// a tab or a carriage return) gets a leading apostrophe, which the spreadsheet shows as text.
// Numeric columns hold plain numbers and keep them.
std::string csv_field(const std::string& value, bool numeric) {
  const bool formula_like =
      !numeric && !value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos;
  const std::string cell = formula_like ? "'" + value : value;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void write_csv(std::ostream& out, const Table& t) {
  const auto line = [&](const std::vector<std::string>& cells, bool header) {
    for (std::size_t c = 0; c < cells.size(); ++c)
      out << (c > 0 ? "," : "") << csv_field(cells[c], !header && t.numeric[c]);
    out << "\r\n";
  };
  line(t.columns, true);
  for (const auto& row : t.rows) line(row, false);
}

void write_json(std::ostream& out, const Table& t) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& row : t.rows) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (t.numeric[c] && row[c].empty())
        object[t.columns[c]] = nullptr;  // a number not known
      else if (t.numeric[c])
        object[t.columns[c]] = std::stoll(row[c]);
      else
        object[t.columns[c]] = row[c];
    }
    array.push_back(std::move(object));
  }
  out << array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace

void write_table(std::ostream& out, Format format, const Table& table) {
  switch (format) {
    case Format::text: write_text(out, table); break;
    case Format::csv: write_csv(out, table); break;
    case Format::json: write_json(out, table); break;
  }
}

}  // namespace tallivo::commands
