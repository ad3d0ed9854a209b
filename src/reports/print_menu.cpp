/*
 * Runs the print menu as a loop: draw the screen, read keys until a number is chosen, run that
 * listing, draw again. C and D are dealt with while reading; they change p.settings directly, so
 * the next listing started sees the new values.
 */
#include "reports/print_menu.h"

#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"
#include "reports/listings.h"
#include "reports/print_common.h"
#include "reports/reports_context.h"

namespace tallivo::reports {

namespace {

// A new choice needs its character here and a case in print_menu; without the case it would end
// the menu.
constexpr std::string_view k_accepted = "1234CcDd";
// The seven menu lines start at row 10, which puts the prompt on row 17; adding a line moves the
// prompt and needs a new row here.
constexpr int k_choice_column = 42, k_choice_row = 17;
constexpr const char* k_menu_lines[] = {
    "                         Catalog Print Routine",
    "",
    "                        1. Print by Filename",
    "                        2. Print Specific Disk ID # (Disk Label)",
    "                        3. Print Free Space Summary (All Disks)",
    "                        4. End Print Routine",
    "",
};

void draw_print_menu(Context& p) {
  platform::TextConsole& con = p.machine.console();
  console::clear_work_area(p);
  draw_listing_options(p);
  // Positioned only now, since draw_listing_options leaves the cursor elsewhere.
  con.goto_xy(1, 10);
  for (const char* line : k_menu_lines) {
    con.write_text(line);
    con.write_line();
  }
  con.write_text("                           Your Choice: ");
}

// "OFF" becomes "ON " and back; the new value is shown at column on row 23 (on red in colour).
void toggle_option(Context& p, bool& option, int column) {
  option = !option;
  const char* shown = on_off_text(option);
  platform::TextConsole& con = p.machine.console();
  if (console::colour_scheme(p)) con.set_text_background(console::red);
  console::write_at(p, column, 23, shown);
  // Back to blue, or the next message written would stand on red.
  if (console::colour_scheme(p)) con.set_text_background(console::blue);
}

char read_menu_key(Context& p) {
  // Set before every key, because messages and toggled options move the cursor.
  p.machine.console().goto_xy(k_choice_column, k_choice_row);
  return static_cast<char>(console::read_key_when_pressed(p));
}

// Reads keys until one that runs a listing or ends the menu; the options change in place.
char read_menu_choice(Context& p) {
  for (;;) {
    const char choice = read_menu_key(p);
    if (k_accepted.find(choice) == std::string_view::npos) {
      // This message stays on row 19 until the menu is drawn again; a valid C or D does not clear
      // it.
      console::write_at(p, 10, 19, "Only 1,2,3,4,C and D are acceptable inputs ... Try Again!");
      console::write_at(p, k_choice_column, k_choice_row, "    ");
    } else if (console::upper_char(choice) == 'C') {
      toggle_option(p, p.settings.comments_in_listings, 36);
    } else if (console::upper_char(choice) == 'D') {
      toggle_option(p, p.settings.directory_details, 64);
    } else {
      return choice;
    }
  }
}

}  // namespace

void print_menu(Context& p) {
  for (;;) {
    draw_print_menu(p);
    switch (read_menu_choice(p)) {
      case '1': print_by_name(p); break;
      case '2': print_disk_directory(p); break;
      case '3': print_free_space(p); break;
      // Only 4 gets here, as read_menu_choice returns nothing but the digits 1 to 4.
      default: return;
    }
  }
}

}  // namespace tallivo::reports
