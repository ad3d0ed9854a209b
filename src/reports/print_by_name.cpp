// Choice 1 of the print menu: every live entry of the catalog in name-index order with the
// diskette it lies on. The detail layout (one entry a line, with the comments column, the
// directory column or both, the last in condensed print) when either listing option is on;
// otherwise the two-column layout, laid out page by page from the number of entries.
#include <string>

#include "console/screen.h"
#include "console/text.h"
#include "reports/catalog_walk.h"
#include "reports/listings.h"
#include "reports/print_common.h"

namespace tallivo::reports {

namespace {

constexpr std::string_view k_place = "listing by file name: printer";
constexpr std::string_view k_title_heading = "                     Disk Directory  ";
constexpr std::string_view k_title_gap = "     ";
constexpr std::string_view k_detail_heading = "    Filename   Ext.  Size     Disk        Directory/Comments     ";
constexpr std::string_view k_two_column_heading =
    "    Filename   Ext.  Size   Disk         Filename   Ext.  Size   Disk";

// --- Detail layout -----------------------------------------------------------------------------

constexpr int k_first_entry_line = 4;  // the line counter after the headings
constexpr int k_last_entry_line = 54;  // past it a page break follows: 51 entry lines a page

struct DetailColumns {
  bool comments = false;
  bool directory = false;
  bool both() const { return comments && directory; }
};

void detail_headings(Printout& out, const DetailColumns& columns) {
  const Program& p = out.program();
  if (columns.both()) {
    out.line("    " + p.shell.report_header);
    out.line("    " + p.shell.report_rule);
    return;
  }
  if (columns.directory)
    out.line("  " + std::string(k_detail_heading.substr(0, 51)));
  else
    out.line("  " + std::string(k_detail_heading.substr(0, 42)) + std::string(k_detail_heading.substr(52, 13)));
  out.line("  " + console::rule_text());
}

// Name, extension, size and disk: the start of every entry line of both layouts.
std::string name_size_disk(const catalog::CatalogEntry& entry, std::size_t size_width) {
  const SplitName split = split_file_name(entry.file_name);
  return split.name + "  " + split.extension + console::right_aligned(entry.size, size_width) + " " + entry.disk_id;
}

std::string detail_line(const catalog::CatalogEntry& entry, const DetailColumns& columns) {
  std::string line = (columns.both() ? "  " : "") + std::string(6, ' ') + name_size_disk(entry, 8);
  if (columns.comments) line += "   " + console::pad_text(entry.comments, 35);
  if (columns.directory) {
    // The drive root (A:\) becomes a single "\": a root file shows "\" alone.
    line += "  " + console::pad_text("\\" + path_below_root(entry.directory), 34);
  }
  return line;
}

void detail_layout(Printout& out, const DetailColumns& columns) {
  Program& p = out.program();
  if (columns.both()) out.text(std::string{printer_si});
  title_line(out, k_title_heading, k_title_gap);
  if (columns.both()) out.text(" -     Full Detail Listing");
  out.line_end();
  out.line_end();
  out.line_end();
  detail_headings(out, columns);
  int counter = k_first_entry_line;
  const std::int32_t limit = store::used_record_count(p.catalog.data_file);
  IndexWalk walk = IndexWalk::names(p);
  for (std::int32_t taken = 0; taken < limit && walk.next_entry(); ++taken) {
    if (walk.entry().status == catalog::status_live) {
      out.line(detail_line(walk.entry(), columns));
      if (++counter > k_last_entry_line) {
        out.text(std::string{printer_ff});
        out.line_end();
        out.line_end();
        detail_headings(out, columns);
        counter = k_first_entry_line;
      }
    }
    if (abort_requested(p)) break;
  }
  take_abort_key(p);
  out.line(std::string{printer_dc2, printer_ff});  // DC2 also when condensed print was not selected
}

// --- Two-column layout -------------------------------------------------------------------------

constexpr std::int32_t k_page_lines = 52;
constexpr std::int32_t k_page_entries = 2 * k_page_lines;

// The entry after which the next line's left column continues.
struct Anchor {
  bool set = false;
  std::string file_name;
  std::int16_t record = 0;
};

void two_column_headings(Printout& out) {
  out.line("  " + std::string(k_two_column_heading));
  out.line("  " + console::rule_text());
}

std::string left_column(const catalog::CatalogEntry& entry) { return std::string(6, ' ') + name_size_disk(entry, 8); }
std::string right_column(const catalog::CatalogEntry& entry) { return " :  " + name_size_disk(entry, 7); }

// Moves the walk to the first live entry after the anchor (the first live entry when there is
// none yet). The name index allows equal names, so the anchor is found among the keys of its
// name by its record number: equal names on different diskettes, or even an entry filed twice
// with the same diskette and directory, each come once and in order.
bool left_after_anchor(IndexWalk& walk, const Anchor& anchor) {
  walk.reset();
  if (!anchor.set) return walk.live_entry(false);
  if (!walk.search(anchor.file_name)) return false;
  while (walk.key() == anchor.file_name && walk.record() != anchor.record)
    if (!walk.next()) return false;
  // Not found among its name's keys (the index changed under the listing): go on from the first
  // key past that name, where the walk now stands.
  const bool found = walk.key() == anchor.file_name && walk.record() == anchor.record;
  return walk.live_entry(!found);
}

// The live entry `steps` live entries further on; false when the sentinel or the end comes first.
bool further_on(IndexWalk& walk, std::int32_t steps) {
  for (std::int32_t i = 0; i < steps; ++i)
    if (!walk.live_entry(false)) return false;
  return true;
}

// One page of `lines` lines: line i shows the page's entry i on the left and entry lines + i on
// the right. Returns false when the listing is to stop (a key, or no entry left for a line).
bool two_column_page(Printout& out, IndexWalk& walk, Anchor& anchor, std::int32_t lines, std::int32_t entries) {
  Program& p = out.program();
  for (std::int32_t i = 1; i <= lines; ++i) {
    if (abort_requested(p) || !left_after_anchor(walk, anchor)) return false;
    anchor = Anchor{true, walk.key(), walk.record()};
    std::string line = left_column(walk.entry());
    const bool has_right = lines + i <= entries && further_on(walk, lines);
    if (has_right) line += right_column(walk.entry());
    out.line(line);
    if (i == k_page_lines) {
      // The next page continues after this line's right entry.
      if (has_right) anchor = Anchor{true, walk.key(), walk.record()};
      out.text(std::string{printer_ff});
      out.line_end();
      two_column_headings(out);
    }
  }
  return true;
}

void two_column_layout(Printout& out) {
  Program& p = out.program();
  title_line(out, k_title_heading, k_title_gap);
  out.line_end();
  out.line_end();
  out.line_end();
  two_column_headings(out);
  // The layout comes from the number of live entries, which the name index holds one key each.
  std::int32_t remaining = store::used_record_count(p.catalog.data_file);
  IndexWalk walk = IndexWalk::names(p);
  Anchor anchor;
  while (remaining > 0) {
    const std::int32_t entries = remaining > k_page_entries ? k_page_entries : remaining;
    if (!two_column_page(out, walk, anchor, (entries + 1) / 2, entries)) break;
    remaining -= entries;
  }
}

}  // namespace

void print_by_name(Program& p) {
  const DetailColumns columns{p.settings.listing_comments == "ON ", p.settings.listing_details == "ON "};
  const bool detail = columns.comments || columns.directory;
  if (!confirm_printer(p, !detail)) return;
  if (!catalog::open_existing_catalog(p)) return;
  store::reset_index(p.catalog.name_index);
  show_printing(p);
  Printout out(p, k_place);
  if (detail) {
    detail_layout(out, columns);
    catalog::close_catalog(p);
  } else {
    two_column_layout(out);
    catalog::close_catalog(p);
    out.text(std::string{printer_ff});
    out.line_end();
    take_abort_key(p);  // no condensed print to switch off in this layout
  }
  out.finish();
}

}  // namespace tallivo::reports
