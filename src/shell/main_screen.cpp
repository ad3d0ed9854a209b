#include "shell/main_screen.h"

#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_names.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "program.h"
#include "scan/catalog_pass.h"
#include "scan/directory_scan.h"
#include "scan/drive_steps.h"
#include "scan/pass_state.h"
#include "shell/catalog_selection.h"
#include "shell/options.h"
#include "shell/options_bar.h"
#include "shell/start_up.h"

namespace tallivo::shell {

using catalog::set_catalog_names;

namespace {

// Letters stand here in both cases because the key is looked up as typed; dispatch upper-cases it
// afterwards. A new option needs its key here as well as in dispatch or run_menu_option.
constexpr std::string_view k_accepted = "12345678DdFfSsMm";
constexpr const char* k_menu_lines[] = {
    "                          1. Initialize New Catalog Files",
    "                          2. Catalog Disks",
    "                          3. UN-Catalog a Disk",
    "                          4. Print Catalog",
    "                          5. Search for Filename",
    "                          6. Create Disk ID ",
    "                          7. Add/Edit File Comments",
    "                          8. End Program",
};

// Where the main loop goes after a key.
enum class Next { key_prompt, main_screen, end_of_action };

// The key prompt: three blanks at (38, 18), one key, echoed at (39, 18).
char read_choice(Program& p) {
  platform::TextConsole& con = p.machine.console();
  p.shell.choice = '0';
  console::write_at(p, 38, 18, "   ");
  p.shell.choice = static_cast<char>(console::read_key(p));
  con.goto_xy(39, 18);
  con.write_char(static_cast<std::uint8_t>(p.shell.choice));
  con.write_line();
  return p.shell.choice;
}

// Settings keys are handled here, and the rest goes to run_menu_option. M needs the whole screen
// drawn again, while F and D stay at the prompt. 8 only reports a finished action; main_loop
// recognises it by shell.choice.
Next dispatch(Program& p, char choice) {
  switch (console::upper_char(choice)) {
    case 'M': toggle_monitor(p); return Next::main_screen;
    case 'F': toggle_file_comments(p); return Next::key_prompt;
    case 'D': next_drive(p); return Next::key_prompt;
    case '8': return Next::end_of_action;
    default: break;
  }
  return run_menu_option(p, console::upper_char(choice)) == OptionEnd::back_to_start ? Next::end_of_action
                                                                                     : Next::main_screen;
}

// The message row under the menu: the refusal of a key, and the notice of what option 2 left
// out (on that row and the one below it), which stands until the next key.
constexpr int k_message_column = 13;
constexpr int k_message_row = 20;
// Columns from the message column to the right edge, both included: on an 80-column screen 80 - 13
// + 1 = 68.
constexpr std::size_t k_message_width = platform::screen_cols - k_message_column + 1;

// With shown false the same cells are overwritten with blanks, so erasing needs the very notice
// that was drawn. Lines are cut to the width first, which keeps both within the row.
void show_notice(Program& p, const std::vector<std::string>& notice, bool shown) {
  for (std::size_t i = 0; i < notice.size(); ++i) {
    const std::string line = notice[i].substr(0, k_message_width);
    console::write_at(p, k_message_column, k_message_row + static_cast<int>(i),
                      shown ? line : std::string(line.size(), ' '));
  }
}

// Keys are read until one needs the main screen drawn again or ends an action.
Next read_until_action(Program& p, const std::vector<std::string>& notice) {
  for (bool first = true;; first = false) {
    const char choice = read_choice(p);
    // Erased before the key is judged: the refusal goes on the same row and would be blanked if
    // this came after it.
    if (first) show_notice(p, notice, false);
    if (k_accepted.find(choice) == std::string_view::npos) {
      console::write_at(p, k_message_column, k_message_row, refusal_text);
      continue;
    }
    if (Next next = dispatch(p, choice); next != Next::key_prompt) return next;
  }
}

}  // namespace

void run_program(Program& p, const std::string& catalog_name) {
  start_up(p);
  if (!catalog_name.empty()) {  // --catalog: as if S had selected it, counted as start-up counts
    set_catalog_names(p.settings, catalog_name);
    p.settings.entry_count = catalog::look_at_data_file(p, p.settings.data_file_name()).used_entries;
  }
  show_title_screen(p);
  main_loop(p);
}

void main_loop(Program& p) {
  for (;;) {
    // Taken before the main screen forgets the last diskette's pass.
    std::vector<std::string> notice = scan::left_out_notice(p.pass);
    // Why the last pass recorded no long names beside the catalog, once, in a row left free.
    if (std::string& problem = p.pass.companion.problem; !problem.empty()) {
      if (notice.size() < 2) notice.push_back("Long names not recorded: " + problem);
      problem.clear();
    }
    draw_main_screen(p);
    // A journal set aside by the action (or the start-up's look at the catalog) is told first.
    if (tell_set_aside_journals(p)) draw_main_screen(p);
    show_notice(p, notice, true);
    if (read_until_action(p, notice) != Next::end_of_action) continue;
    scan::change_to_start_or_end(p, "main loop: back to the start directory");
    if (p.shell.choice == '8') {
      platform::TextConsole& con = p.machine.console();
      con.set_window(1, 1, platform::screen_cols, platform::screen_rows);
      con.clear_window();
      p.machine.refresh();  // shown before the end: a terminal without an alternate screen keeps it
      p.machine.end_program(0);
    }
  }
}

void draw_banner(Program& p) {
  platform::TextConsole& con = p.machine.console();
  const bool colour = console::colour_scheme(p);
  if (colour) {
    // Set before the rows are cleared, so that clear_eol fills them with red.
    con.set_text_background(console::red);
    for (int row = 1; row <= 4; ++row) {
      con.goto_xy(1, row);
      con.clear_eol();
    }
    con.set_text_color(console::white);
  }
  const std::string& today = p.shell.today_text;
  const std::size_t blank = today.find(' ');
  // "Wednesday Jan 4, 1995" splits at its first blank: "Wednesday " goes to column 2 and "Jan 4,
  // 1995" to column 68. A text without a blank goes to the left whole, and the right stays empty.
  console::write_at(p, 2, 1, today.substr(0, blank == std::string::npos ? today.size() : blank + 1));
  console::write_at(p, 68, 1, blank == std::string::npos ? std::string() : today.substr(blank + 1));
  con.goto_xy(29, 2);
  if (colour) con.set_text_color(console::black);
  con.write_text("***** ");
  if (colour) con.set_text_color(console::white);
  con.write_text("TALLIVO");
  if (colour) con.set_text_color(console::black);
  con.write_text(" *****");
  if (colour) con.set_text_color(console::white);
  console::write_at(p, 34, 3, "Version " TALLIVO_VERSION);
  // The banner's colours end here, before the work area is cleared; in monochrome a rule on row 5
  // separates the two instead of the red rows.
  console::use_work_colours(p);
  if (!colour) console::write_at(p, 1, 5, console::rule_text());
  console::clear_work_area(p);
}

void draw_menu(Program& p) {
  platform::TextConsole& con = p.machine.console();
  console::use_work_colours(p);
  // From row 7 two line ends lead to row 9, the eight menu lines fill rows 9 to 16, and the prompt
  // lands on row 18, where read_choice expects it. Adding a menu line moves the prompt, so the
  // fixed rows must move too.
  con.goto_xy(1, 7);
  con.write_line();
  con.write_line();
  for (const char* line : k_menu_lines) {
    con.write_text(line);
    con.write_line();
  }
  con.write_line();
  con.write_text("                         Your Choice: ");
  con.write_line();
}

void draw_main_screen(Program& p) {
  p.shell.last_key = ' ';
  scan::reset_pass_state(p);  // the last diskette's cataloguing state is forgotten
  platform::TextConsole& con = p.machine.console();
  con.set_window(1, 1, platform::screen_cols, platform::screen_rows);
  con.clear_window();
  // The banner comes first because it finishes by clearing the work area; the menu and the options
  // bar are drawn after that.
  draw_banner(p);
  draw_menu(p);
  draw_options_bar(p);
}

}  // namespace tallivo::shell
