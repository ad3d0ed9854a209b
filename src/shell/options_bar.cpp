#include "shell/options_bar.h"

#include "catalog/catalog_names.h"
#include "console/screen.h"
#include "console/text.h"
#include "program.h"

namespace tallivo::shell {

namespace {

constexpr int k_bar_row = 23;
constexpr int k_drive_column = 25, k_comments_column = 71;

// Writes text at (column, row) in the bar's colours, then goes back to the work area's.
void write_on_bar(Program& p, int column, int row, const std::string& text) {
  console::use_bar_colours(p);
  console::write_at(p, column, row, text);
  console::use_work_colours(p);
}

}  // namespace

std::string catalog_name(const Settings& s) { return catalog::catalog_name(s); }

void draw_options_bar(Program& p) {
  platform::TextConsole& con = p.machine.console();
  const Settings& s = p.settings;
  if (!console::colour_scheme(p)) console::write_at(p, 1, 22, console::rule_text());
  console::use_bar_colours(p);
  if (console::colour_scheme(p)) {
    for (int row = 23; row <= 25; ++row) {
      con.goto_xy(1, row);
      con.clear_eol();
    }
  }
  console::write_at(p, 5, k_bar_row, "[D]rive to Catalog: ");
  console::write_at(p, k_drive_column, k_bar_row, s.drive_letter());
  con.write_text(std::string("     [M]onitor: ") + (s.monitor == 'C' ? "Color      " : "Mono       ") +
                 "[F]ile Comments: ");
  console::write_at(p, k_comments_column, k_bar_row, s.file_comments_text());
  console::write_at(p, 24, 24, "[S]elected Catalog: ");
  console::write_at(p, 44, 24, catalog_name(s));
  console::write_at(p, 55, 24, "Files: " + console::right_aligned(s.entry_count, 4));
  console::write_at(p, 10, 25, "Enter [F]irst Letter to Change Defaults or Option Number to Run");
  console::use_work_colours(p);
  con.goto_xy(37, 18);
}

void next_drive(Program& p) {
  Settings& s = p.settings;
  const ShellValues& v = p.shell;
  // Only drives that did not answer the removable-media query are passed over. When none
  // answered, the search comes round to the drive it started from and stays there.
  int index = s.drive_index.value;
  for (int step = 0; step < 26; ++step) {
    index = index % 26 + 1;
    if (v.drive_types[table_slot(platform::DriveIndex{index})] != drive_missing) break;
  }
  select_drive(s, platform::DriveIndex{index});
  write_on_bar(p, k_drive_column, k_bar_row, s.drive_letter());
}

void toggle_monitor(Program& p) {
  if (p.settings.monitor == 'M') {
    p.settings.monitor = 'C';
    return;
  }
  p.settings.monitor = 'M';
  // Back to mono: the text mode is entered again, so no colour is left on the screen.
  p.machine.console().reset_text_mode(p.shell.saved_video_mode);
}

void toggle_file_comments(Program& p) {
  Settings& s = p.settings;
  s.file_comments = !s.file_comments;
  write_on_bar(p, k_comments_column, k_bar_row, s.file_comments_text());
}

}  // namespace tallivo::shell
