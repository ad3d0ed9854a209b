/*
 * Draws the screen parts and messages shared by the program straight into the machine's text
 * console. The monitor setting decides the colours and which rows count as work area. Each message
 * clears that area, writes its lines through write_at, then blocks for a key and stores it in
 * last_key; only the drive message clears the area again afterwards.
 */
#include "console/screen.h"

#include "console/console_state.h"
#include "console/keyboard.h"

namespace tallivo::console {

std::string rule_text() { return "    " + std::string(71, '='); }

bool colour_scheme(const Context& p) { return p.settings.monitor == 'C'; }

void use_bar_colours(Context& p) {
  if (!colour_scheme(p)) return;
  p.machine.console().set_text_background(red);
  p.machine.console().set_text_color(white);
}

void use_work_colours(Context& p) {
  if (!colour_scheme(p)) return;
  p.machine.console().set_text_background(blue);
  p.machine.console().set_text_color(white);
}

void error_beep(Context& p) {
  platform::Machine& m = p.machine;
  m.sound(200);
  m.delay_ms(100);
  m.sound(350);
  m.delay_ms(100);
  m.sound(100);
  m.delay_ms(100);
  m.no_sound();
}

void clear_work_area(Context& p) {
  // A monitor value other than 'C' or 'M' keeps this empty range, so the loop below clears
  // nothing.
  int first = 0, last = -1;
  if (p.settings.monitor == 'C') {
    use_work_colours(p);
    first = 5;
    last = 22;
  } else if (p.settings.monitor == 'M') {
    // Rows 5 and 22 hold the mono rule lines, so 16 rows are cleared here against 18 in colour.
    first = 6;
    last = 21;
  }
  platform::TextConsole& con = p.machine.console();
  for (int row = first; row <= last; ++row) {
    con.goto_xy(1, row);
    con.clear_eol();
  }
}

void clear_bottom_rows(Context& p) {
  platform::TextConsole& con = p.machine.console();
  // The colours must be set before the loop, since clear_eol blanks with the current attribute.
  use_bar_colours(p);
  for (int row = 23; row <= 25; ++row) {
    con.goto_xy(1, row);
    con.clear_eol();
  }
  use_work_colours(p);
}

void show_drive_not_ready(Context& p) {
  platform::TextConsole& con = p.machine.console();
  clear_work_area(p);
  write_at(p, 15, 12, "Disk " + p.settings.drive_letter() + " Is Not Ready or Wrong Drive Selected.");
  con.write_line();
  write_at(p, 10, 14, "Recheck to see if correct drive selected - <D> at Main Menu");
  con.write_line();
  write_at(p, 15, 16, "and try again.  Press <ENTER> to continue.......");
  // The raw form stores 0 for an extended key such as F1 and drops its scan code.
  p.shell.last_key = read_whole_raw_key(p);
  clear_work_area(p);
}

void show_disk_not_in_catalog(Context& p, std::string_view identifier) {
  clear_work_area(p);
  write_at(p, 20, 10, "Disk " + std::string(identifier) + " NOT found in the catalog!");
  write_at(p, 20, 15, "     Press <ENTER> to continue......");
  // An extended key is stored as 27 here, the same value as ESC itself.
  p.shell.last_key = read_whole_key_when_pressed(p);
}

void show_catalog_disk_full(Context& p) {
  clear_work_area(p);
  write_at(p, 9, 12, "The Catalog Disk Is Almost Full.  You Must Start Another Disk");
  write_at(p, 20, 14, "See your instruction manual for details!");
  write_at(p, 27, 16, "Press <ENTER> To Continue");
  p.shell.last_key = read_whole_key(p);
}

void show_catalog_in_use(Context& p) {
  clear_work_area(p);
  write_at(p, 15, 10, "The Catalog is in use by another program!");
  write_at(p, 15, 12, "Try again when it is done.  Press any key to continue......");
  p.shell.last_key = read_key(p);
}

void show_commit_refused(Context& p, bool in_use) {
  if (in_use) {
    show_catalog_in_use(p);
  } else {
    show_catalog_disk_full(p);
  }
}

void write_at(Context& p, int column, int row, std::string_view text) {
  p.machine.console().goto_xy(column, row);
  p.machine.console().write_text(text);
}

}  // namespace tallivo::console
