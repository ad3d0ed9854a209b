// Choice 1 of the print menu: every live entry of the catalog in name-index order with the
// diskette it lies on. The detail layout (one entry a line, with the comments column, the
// directory column or both, the last in condensed print) when either listing option is on;
// otherwise the two-column layout, laid out page by page from the number of entries.
#include <algorithm>
#include <deque>
#include <string>

#include "catalog/index_walk.h"
#include "console/screen.h"
#include "console/text.h"
#include "reports/listings.h"
#include "reports/print_common.h"
#include "reports/reports_context.h"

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

constexpr std::size_t k_comments_width = 35;   // the comment, blank-filled
constexpr std::size_t k_directory_width = 34;  // "\" and the directory below the drive root

struct DetailColumns {
  bool comments = false;
  bool directory = false;
  bool both() const { return comments && directory; }
};

void detail_headings(Printout& out, const DetailColumns& columns) {
  const Context& p = out.program();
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
  const SplitName split = split_file_name(printed_field(entry.file_name));
  return split.name + "  " + split.extension + console::right_aligned(entry.size, size_width) + " " +
         printed_field(entry.disk_id);
}

std::string detail_line(const catalog::CatalogEntry& entry, const DetailColumns& columns) {
  std::string line = (columns.both() ? "  " : "") + std::string(6, ' ') + name_size_disk(entry, size_column_width);
  if (columns.comments) line += "   " + console::pad_text(printed_field(entry.comments), k_comments_width);
  if (columns.directory) {
    // The drive root (A:\) becomes a single "\": a root file shows "\" alone.
    line += "  " + console::pad_text("\\" + printed_field(path_below_root(entry.directory)), k_directory_width);
  }
  return line;
}

void detail_layout(Printout& out, const DetailColumns& columns) {
  Context& p = out.program();
  if (columns.both()) out.text(std::string{printer_si});
  title_line(out, k_title_heading, k_title_gap);
  if (columns.both()) out.text(" -     Full Detail Listing");
  out.line_end();
  out.line_end();
  out.line_end();
  detail_headings(out, columns);
  int counter = k_first_entry_line;
  const std::int32_t limit = store::used_record_count(p.catalog.data_file);
  catalog::IndexWalk walk = catalog::IndexWalk::names(p);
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
    if (abort_requested(out)) break;
  }
  take_abort_key(p);
  out.line(std::string{printer_dc2, printer_ff});  // DC2 also when condensed print was not selected
}

// --- Two-column layout -------------------------------------------------------------------------

constexpr std::int32_t k_page_lines = 52;
constexpr std::int32_t k_page_entries = 2 * k_page_lines;

void two_column_headings(Printout& out) {
  out.line("  " + std::string(k_two_column_heading));
  out.line("  " + console::rule_text());
}

std::string left_column(const catalog::CatalogEntry& entry) {
  return std::string(6, ' ') + name_size_disk(entry, size_column_width);
}
std::string right_column(const catalog::CatalogEntry& entry) {
  return " :  " + name_size_disk(entry, narrow_size_column_width);
}

// The live entries after the anchor, the entry after which the next line's left column
// continues. They are read from the name index once each, in key order, as the page needs them:
// the index holds one current position only, and finding the anchor again for every line would
// walk all the keys of its name each time (every entry of one name makes that quadratic).
class EntriesAfterAnchor {
 public:
  explicit EntriesAfterAnchor(catalog::IndexWalk& walk) : walk_(walk) { walk_.reset(); }

  // The live entry n places after the anchor (1: the first after it); null when the last key
  // comes first.
  const catalog::CatalogEntry* at(std::int32_t n) {
    while (static_cast<std::int32_t>(ahead_.size()) < n && !ended_) {
      if (walk_.live_entry(false))
        ahead_.push_back(walk_.entry());
      else
        ended_ = true;
    }
    return n <= static_cast<std::int32_t>(ahead_.size()) ? &ahead_[static_cast<std::size_t>(n - 1)] : nullptr;
  }

  // The anchor becomes the entry n places after it.
  void move_anchor(std::int32_t n) {
    const std::size_t gone = std::min(ahead_.size(), static_cast<std::size_t>(n));
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(gone));
  }

 private:
  catalog::IndexWalk& walk_;
  std::deque<catalog::CatalogEntry> ahead_;  // at most a page of entries
  bool ended_ = false;
};

// One page of `lines` lines: line i shows the page's entry i on the left and entry lines + i on
// the right. Returns false when the listing is to stop (a key, or no entry left for a line).
bool two_column_page(Printout& out, EntriesAfterAnchor& entries_after, std::int32_t lines, std::int32_t entries) {
  for (std::int32_t i = 1; i <= lines; ++i) {
    if (abort_requested(out)) return false;
    const catalog::CatalogEntry* left = entries_after.at(i);
    if (left == nullptr) return false;
    std::string line = left_column(*left);
    const catalog::CatalogEntry* right = lines + i <= entries ? entries_after.at(lines + i) : nullptr;
    if (right != nullptr) line += right_column(*right);
    out.line(line);
    if (i == k_page_lines) {
      // The next page continues after this line's right entry, or after its left one when the
      // index ended before the right column was filled.
      entries_after.move_anchor(right != nullptr ? lines + i : i);
      out.text(std::string{printer_ff});
      out.line_end();
      two_column_headings(out);
    }
  }
  return true;
}

void two_column_layout(Printout& out) {
  Context& p = out.program();
  title_line(out, k_title_heading, k_title_gap);
  out.line_end();
  out.line_end();
  out.line_end();
  two_column_headings(out);
  // The layout comes from the number of live entries, which the name index holds one key each.
  std::int32_t remaining = store::used_record_count(p.catalog.data_file);
  catalog::IndexWalk walk = catalog::IndexWalk::names(p);
  EntriesAfterAnchor entries_after(walk);
  while (remaining > 0) {
    const std::int32_t entries = remaining > k_page_entries ? k_page_entries : remaining;
    if (!two_column_page(out, entries_after, (entries + 1) / 2, entries)) break;
    remaining -= entries;
  }
}

}  // namespace

void print_by_name(Context& p) {
  const DetailColumns columns{p.settings.comments_in_listings, p.settings.directory_details};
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
