// Choice 2 of the print menu: the entries of one diskette, named by its identifier, in file-name
// order, four to a line in condensed print, under a heading with the diskette's free space. Up to
// 76 entries always take 22 printed lines; the listing ends without a form feed.
#include <string>

#include "catalog/catalog_entry.h"
#include "catalog/index_walk.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "reports/listings.h"
#include "reports/print_common.h"
#include "reports/reports_context.h"

namespace tallivo::reports {

namespace {

constexpr std::string_view k_place = "disk directory listing: printer";
constexpr int k_entries_per_line = 4;
constexpr int k_body_lines = 19;  // entry lines, filled up with empty lines

std::string ask_identifier(Context& p) {
  console::clear_work_area(p);
  console::write_at(p, 10, 10, "Enter Disk Identifier to Print: ");
  return console::upper_case(console::read_line(
      p, catalog::disk_id_capacity, {catalog::disk_identifiers_title, [&p] { return catalog::disk_identifiers(p); }}));
}

void show_not_catalogued(Context& p, const std::string& identifier) {
  console::clear_work_area(p);
  console::write_at(p, 15, 10, "A Disk Named " + identifier + " has NOT been cataloged!");
  console::write_at(p, 28, 12, "Press <ENTER> to Continue");
  p.shell.last_key = console::read_whole_key_when_pressed(p);
  console::clear_work_area(p);
}

// The stored disk_id names the typed identifier when it begins with it and goes on with no
// printable character: an identifier that continues after a blank also matches the text before it.
bool belongs(const std::string& disk_id, const std::string& identifier) {
  const std::string stored = console::pad_text(disk_id, catalog::disk_id_capacity);
  const std::size_t n = identifier.size();
  if (stored.compare(0, n, identifier) != 0) return false;
  return n >= catalog::disk_id_capacity || stored[n] < '!' || stored[n] > '~';
}

std::string entry_item(const catalog::CatalogEntry& entry) {
  const SplitName split = split_file_name(printed_field(entry.file_name));
  return "   " + split.name + " " + split.extension + console::right_aligned(entry.size, narrow_size_column_width);
}

// The diskette's entries in key order; returns the number of entry lines printed.
int print_entries(Printout& out, const std::string& identifier) {
  Context& p = out.program();
  catalog::IndexWalk walk = catalog::IndexWalk::names(p);
  std::string previous_name, previous_directory;  // of the entry printed last
  int on_line = 0, lines = 0;
  for (bool more = walk.begin(); more; more = !abort_requested(out) && walk.further()) {
    const catalog::CatalogEntry& entry = walk.read();
    const bool repeated = entry.file_name == previous_name && entry.directory == previous_directory;
    if (entry.status == catalog::status_live && belongs(entry.disk_id, identifier) && !repeated) {
      out.text(entry_item(entry));
      previous_name = entry.file_name;
      previous_directory = entry.directory;
      if (++on_line == k_entries_per_line) {
        out.line_end();
        on_line = 0;
        ++lines;
      }
    }
  }
  take_abort_key(p);
  if (on_line > 0) {
    out.line_end();
    ++lines;
  }
  return lines;
}

void print_listing(Context& p, const std::string& identifier, std::int32_t disk_free) {
  show_printing(p);
  Printout out(p, k_place);
  out.line("Directory - Volume:" + printed_field(identifier) +
           " (Free: " + console::right_aligned(disk_free, narrow_size_column_width) + " bytes)");
  out.line(std::string{printer_si});
  for (int lines = print_entries(out, identifier); lines < k_body_lines; ++lines) out.line_end();
  out.line(std::string{printer_dc2} + std::string(52, '-'));
  out.finish();
}

}  // namespace

void print_disk_directory(Context& p) {
  const std::string identifier = ask_identifier(p);
  if (!catalog::open_existing_catalog(p)) return;
  std::int16_t record = 0;
  if (!catalog::find_disk(p, console::pad_text(identifier, catalog::disk_id_capacity), record)) {
    show_not_catalogued(p, identifier);
  } else if (confirm_printer(p, false)) {
    const std::int32_t disk_free = catalog::read_entry(p, record).disk_free;
    print_listing(p, identifier, disk_free);
  }
  catalog::close_catalog(p);
}

}  // namespace tallivo::reports
