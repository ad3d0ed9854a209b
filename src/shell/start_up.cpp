#include "shell/start_up.h"

#include "catalog/catalog.h"
#include "console/io_error.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/windows.h"
#include "program.h"
#include "scan/drive_steps.h"
#include "store/store.h"

namespace tallivo::shell {

namespace {

constexpr const char* k_day_names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* k_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* k_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t k_today_limit = 28;

// The current drive and directory, as "C:\" followed by the path.
std::string current_directory(Program& p) {
  platform::Dos& dos = p.machine.dos();
  std::string path;
  if (platform::DosError e = dos.get_current_dir(platform::default_drive, path); e != platform::dos_ok)
    console::io_error_report(p, e, "start-up: current directory");
  return std::string(1, k_letters[dos.current_drive().value]) + ":\\" + path;
}

}  // namespace

void probe_removable_drives(Program& p) {
  for (int i = 1; i <= 26; ++i) {
    const platform::DriveIndex index{i};
    const int answer = p.machine.dos().ioctl_removable(platform::code_of(platform::number_of(index)));
    p.shell.drive_types[table_slot(index)] =
        (answer == 0 || answer == 1) ? static_cast<std::uint8_t>(answer) : drive_missing;
  }
}

void init_drive_tables(Program& p) {
  for (int i = 1; i <= 26; ++i) {
    const platform::DriveIndex index{i};
    const platform::DriveNumber drive = platform::number_of(index);
    p.shell.drive_letters[table_slot(index)] = k_letters[drive.value];
    p.shell.drive_numbers[table_slot(index)] = drive;
    p.shell.drive_codes[table_slot(index)] = platform::code_of(drive);
  }
}

std::string make_today_text(const platform::Date& date) {
  std::string text = std::string(k_day_names[((date.weekday % 7) + 7) % 7]) + " " +
                     k_month_names[(date.month >= 1 && date.month <= 12) ? date.month - 1 : 0] + " " +
                     std::to_string(date.day) + ", " + std::to_string(date.year);
  if (text.size() > k_today_limit) text.resize(k_today_limit);
  return text;
}

std::string make_report_header() {
  const std::string columns = "    Filename   Ext.  Size     Disk        Directory/Comments     ";
  return columns.substr(0, 40) + "    " + "Comments   " + std::string(25, ' ') + "Directory";
}

std::string make_report_rule() {
  const std::string rule = console::rule_text();
  return rule + rule.substr(4, 50);
}

void start_up(Program& p) {
  // The console and the printer came up with the machine; the key reader starts empty.
  console::init_window_stack(p);
  p.console.pending_scan = -1;
  p.settings = Settings{};  // catalog CATALOG, drive A, mono, no file comments, no entries
  // catalog_missing and the cataloguing pass's current_path start as their types define them.
  p.shell.report_header = make_report_header();
  p.shell.report_rule = make_report_rule();
  p.shell.drive_types.fill(0);  // below DOS 3.0 nothing is probed and every letter is offered
  if (scan::dos_version(p) >= 3.0) probe_removable_drives(p);
  p.shell.saved_video_mode = static_cast<std::int16_t>(p.machine.console().video_mode());
  store::init_page_buffers(p.store);
  init_drive_tables(p);
  p.machine.console().reset_text_mode(p.shell.saved_video_mode);
  std::string start = current_directory(p);
  if (start.size() > start_directory_limit) start.resize(start_directory_limit);
  p.shell.start_directory = start;
  p.shell.catalog_drive = p.shell.drive_numbers[std::string_view(k_letters).find(start[0]) + 1];
  p.shell.catalog_drive_code = platform::code_of(p.shell.catalog_drive);
  p.shell.today_text = make_today_text(p.machine.today());
  // The options bar shows the default catalog's entries from the first main screen on. They are
  // counted from a look at its data file, not an open and close, so that starting the program
  // changes no byte of the catalog's files.
  p.settings.entry_count = catalog::look_at_data_file(p, p.settings.data_file_name()).used_entries;
  // A signal is taken at a key wait; the catalog may be open there (while comments are typed,
  // during a search or the comments editor), so its files are closed as a close would leave them.
  p.machine.set_signal_hook([&p] { catalog::close_open_catalog(p); });
}

void show_title_screen(Program& p) {
  platform::TextConsole& con = p.machine.console();
  con.set_window(1, 1, platform::screen_cols, platform::screen_rows);
  con.clear_window();
  console::write_at(p, 20, 4, "T A L L I V O");
  console::write_at(p, 20, 6, "        Disk Cataloging Program");
  console::write_at(p, 20, 23, "        Press any key to begin!");
  console::read_whole_key(p);
}

}  // namespace tallivo::shell
