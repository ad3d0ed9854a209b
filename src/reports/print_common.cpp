/*
 * Carries the screens and the printer stream that the listings share. A listing asks with
 * confirm_printer, puts up show_printing, then sends its bytes through one Printout, whose check
 * judges the result of every printer call. Success goes on, a refusal is kept in refusal_ and
 * silences later output, and any other error ends the run after the catalog is closed. Between
 * entries the listings poll abort_requested, which sees both a waiting key and a refusal, and
 * take_abort_key then removes the key.
 */
#include "reports/print_common.h"

#include <algorithm>

#include "catalog/catalog.h"
#include "console/io_error.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "platform/dos/dos_names.h"
#include "reports/reports_context.h"

namespace tallivo::reports {

namespace {

constexpr int k_frame_left = 9, k_frame_right = 71, k_frame_top = 7, k_frame_bottom = 17;
// Code page 437 single-line box characters.
constexpr std::uint8_t k_top_left = 0xDA, k_top_right = 0xBF, k_bottom_left = 0xC0, k_bottom_right = 0xD9;
constexpr std::uint8_t k_horizontal = 0xC4, k_vertical = 0xB3;

void put_at(platform::TextConsole& con, int column, int row, std::uint8_t c) {
  con.goto_xy(column, row);
  con.write_char(c);
}

// Only the left corner is positioned; the rest relies on the cursor moving on with each character.
// The loop fills columns 10 to 70, so the right corner lands on column 71, in line with the sides.
void frame_rule(platform::TextConsole& con, int row, std::uint8_t left, std::uint8_t right) {
  put_at(con, k_frame_left, row, left);
  for (int column = k_frame_left + 1; column < k_frame_right; ++column) con.write_char(k_horizontal);
  con.write_char(right);
}

// The work area after a printer refused a listing: what it said, then a key.
void show_printer_refusal(Context& p, const std::string& refusal) {
  constexpr std::size_t k_width = 76;
  console::clear_work_area(p);
  console::write_at(p, 15, 10, "The printer did not take the listing!");
  // Cut to 76 characters: starting at column 3, the text ends at column 78 at the latest.
  console::write_at(p, 3, 12, refusal.substr(0, std::min(refusal.size(), k_width)));
  console::write_at(p, 15, 14, "The listing has stopped.  Press any key to continue......");
  p.shell.last_key = console::read_whole_key_when_pressed(p);
}

}  // namespace

SplitName split_file_name(std::string_view file_name) {
  const std::size_t dot = file_name.find('.');
  using platform::dos_extension_width, platform::dos_name_width;
  if (dot == std::string_view::npos)
    return SplitName{console::pad_text(file_name, dos_name_width), std::string(dos_extension_width, ' ')};
  // ARCHIVE.C gives "ARCHIVE " and "C  ", so the columns after it line up whatever the name's
  // length.
  return SplitName{console::pad_text(file_name.substr(0, dot), dos_name_width),
                   console::pad_text(file_name.substr(dot + 1), dos_extension_width)};
}

std::string printed_field(std::string_view field) {
  std::string printed(field);
  for (char& c : printed) {
    // Where char is signed, bytes from 80h up are negative and would pass the test below 20h; as
    // unsigned values they stay as filed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return printed;
}

std::string path_below_root(std::string_view directory) {
  // The size test comes first because substr throws when its start lies past the end of the text.
  return std::string(
      directory.size() > platform::dos_drive_root_length ? directory.substr(platform::dos_drive_root_length) : "");
}

void draw_listing_options(Context& p) {
  platform::TextConsole& con = p.machine.console();
  const Settings& s = p.settings;
  if (!console::colour_scheme(p)) console::write_at(p, 1, 22, console::rule_text());
  console::clear_bottom_rows(p);
  console::use_bar_colours(p);
  console::write_at(p, 12, 23, "[C]omments in listings: ");
  // The values stand at columns 36 and 64 of row 23, where toggle_option in the print menu
  // overwrites them; move both together.
  console::write_at(p, 36, 23, s.listing_comments());
  console::write_at(p, 42, 23, "[D]irectory Details: ");
  console::write_at(p, 64, 23, s.listing_details());
  console::write_at(p, 10, 25, "Enter [F]irst Letter to Change Defaults or Option Number to Run");
  console::use_work_colours(p);
  con.goto_xy(37, 18);
}

void draw_print_frame(Context& p) {
  platform::TextConsole& con = p.machine.console();
  console::clear_work_area(p);
  // The red stays in force for the messages written inside the frame.
  if (console::colour_scheme(p)) con.set_text_background(console::red);
  frame_rule(con, k_frame_top, k_top_left, k_top_right);
  for (int row = k_frame_top + 1; row < k_frame_bottom; ++row) {
    put_at(con, k_frame_left, row, k_vertical);
    put_at(con, k_frame_right, row, k_vertical);
  }
  frame_rule(con, k_frame_bottom, k_bottom_left, k_bottom_right);
}

bool confirm_printer(Context& p, bool wide_gap) {
  draw_print_frame(p);
  console::write_at(p, 25, 10, "Be Sure Printer Is Ready!");
  console::write_at(
      p, 19, 14,
      wide_gap ? "Press <ENTER> to Continue  -  <X>  to Abort" : "Press <ENTER> to Continue  -  <X> to Abort");
  // Any key other than X or x starts the listing, not just ENTER.
  return console::upper_char(static_cast<char>(console::read_whole_key_when_pressed(p))) != 'X';
}

void show_printing(Context& p) {
  draw_print_frame(p);
  console::write_at(p, 25, 12, "     P R I N T I N G . . . . ");
  console::write_at(p, 24, 14, "Press Any Key To Abort Printing");
}

bool abort_requested(Context& p) { return console::key_pressed(p); }

// A refusal is tested first, so a refused listing stops without looking at the keyboard.
bool abort_requested(Printout& out) { return out.refused() || abort_requested(out.program()); }

void take_abort_key(Context& p) {
  // With no key waiting, last_key keeps its value.
  if (console::key_pressed(p)) p.shell.last_key = console::read_whole_key(p);
}

// The printer may refuse right here; the object is still usable, and its output calls then do
// nothing.
Printout::Printout(Context& p, std::string_view place) : p_(p), place_(place) {
  check(p_.machine.printer().begin_listing());
}

void Printout::text(std::string_view bytes) {
  if (!refused()) check(p_.machine.printer().write(bytes));
}

void Printout::line_end() { text(printer_line_end); }

void Printout::finish() {
  // Ending the listing can itself bring the refusal, so refused() is asked again afterwards.
  if (!refused()) check(p_.machine.printer().end_listing());
  if (refused()) show_printer_refusal(p_, refusal_);
}

void Printout::check(platform::DosError error) {
  if (error == platform::dos_ok) return;
  // An empty refusal text marks a real I/O error. With a text, check returns and leaves the
  // catalog open, for the listing to close in its usual way.
  refusal_ = p_.machine.printer().refusal();
  if (refused()) return;
  // The listing holds the catalog open: it is closed as close_catalog would close it, so the
  // ending leaves every header and index page on disk complete.
  catalog::close_open_catalog(p_);
  console::io_error_report(p_, error, place_);
}

void title_line(Printout& out, std::string_view heading, std::string_view gap) {
  const Context& p = out.program();
  out.text(heading);
  out.text(p.settings.data_file_name());
  out.text(gap);
  out.text(p.shell.today_text);
}

}  // namespace tallivo::reports
