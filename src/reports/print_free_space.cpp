// Choice 3 of the print menu: every catalogued diskette's identifier and free space, in the order
// of the volume index, three to a line; no totals and no page breaks of its own.
#include <string>

#include "catalog/catalog_entry.h"
#include "catalog/index_walk.h"
#include "console/screen.h"
#include "console/text.h"
#include "reports/listings.h"
#include "reports/print_common.h"
#include "reports/reports_context.h"

namespace tallivo::reports {

namespace {

constexpr std::string_view k_place = "free space listing: printer";
constexpr int k_items_per_line = 3;
constexpr std::size_t k_rule_width = 73;  // under the headings of the three columns

void print_headings(Printout& out) {
  title_line(out, "                       Disk Directory  ", "      ");
  out.line_end();
  out.line("                          Free Space Listing");
  out.line("");
  out.line("     Disk          Free        Disk          Free        Disk          Free");
  out.line("     " + std::string(k_rule_width, '='));
}

// The stored identifier cut after the first blank of its first pair of blanks, then filled to 12:
// MY  DISK prints as MY, and a 12-character identifier takes 13 (itself and one blank).
std::string identifier_field(const std::string& disk_id) {
  const std::string spaced = console::pad_text(disk_id, catalog::disk_id_capacity) + "  ";
  const std::string kept = spaced.substr(0, spaced.find("  ") + 1);
  return kept.size() < catalog::disk_id_capacity ? console::pad_text(kept, catalog::disk_id_capacity) : kept;
}

// Each diskette once: its volume key refers to one of its entries; a second key of the same
// identifier (which the index refuses) would be passed over.
void print_items(Printout& out, catalog::IndexWalk& walk) {
  std::string previous;  // the identifier printed last
  int on_line = 0;
  for (bool more = walk.begin(); more; more = !abort_requested(out) && walk.further()) {
    const catalog::CatalogEntry& entry = walk.read();
    if (entry.status == catalog::status_live && entry.disk_id != previous) {
      previous = entry.disk_id;
      out.text(std::string(on_line > 0 ? 6 : 5, ' ') + identifier_field(printed_field(entry.disk_id)) +
               console::right_aligned(entry.disk_free, size_column_width));
      if (++on_line == k_items_per_line) {
        out.line_end();
        on_line = 0;
      }
    }
  }
}

}  // namespace

void print_free_space(Context& p) {
  console::clear_work_area(p);
  if (!confirm_printer(p, false)) return;
  show_printing(p);
  Printout out(p, k_place);
  print_headings(out);
  const bool opened = catalog::open_existing_catalog(p);
  if (opened) {
    catalog::IndexWalk walk = catalog::IndexWalk::volumes(p);
    print_items(out, walk);
  }
  take_abort_key(p);
  // A partly filled last line gets the form feed straight after its last item.
  out.text(std::string{printer_ff});
  out.line_end();
  if (opened) catalog::close_catalog(p);
  out.finish();
}

}  // namespace tallivo::reports
