// The program's start: every setting and shell value gets its initial value, the DOS version and
// the drives are probed, the start directory and the date are noted, and the title screen is
// shown. Relies on the machine's DOS for the version, drives and current directory.
#pragma once

#include <string>

#include "platform/machine.h"

namespace tallivo {
struct Program;
}

namespace tallivo::shell {

// Everything before the title screen, in the order the program has always done it.
void start_up(Program& p);
void show_title_screen(Program& p);

void probe_removable_drives(Program& p);
void init_drive_tables(Program& p);

// "Wednesday Jan 4, 1995": weekday, month, day, year, at most 28 characters.
std::string make_today_text(const platform::Date& date);
std::string make_report_header();  // the listings' column header, 89 characters
std::string make_report_rule();    // the listings' long rule, 125 characters

}  // namespace tallivo::shell
