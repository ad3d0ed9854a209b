// The main screen (banner, menu, options bar) and the main loop: read one key, change a setting
// in place or run a menu option, go back to the start directory, draw the main screen again,
// until option 8 ends the program.
#pragma once

#include <string>

#include <string_view>

namespace tallivo {
struct Program;
}

namespace tallivo::shell {

// The whole run: start-up, title screen, main loop. Ends only through Machine::end_program.
[[noreturn]] void run_program(Program& p, const std::string& catalog_name = {});
[[noreturn]] void main_loop(Program& p);

void draw_banner(Program& p);  // rows 1-4, the mono rule on row 5, then the work area cleared
void draw_menu(Program& p);    // rows 7-18
void draw_main_screen(Program& p);

inline constexpr std::string_view refusal_text = "Only 1-8, D, S, F and M are acceptable inputs - try again";

}  // namespace tallivo::shell
