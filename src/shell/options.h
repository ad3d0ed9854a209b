// The main menu's options S and 1 to 7: one function each, looked up by key. An option that works
// on the catalog runs only after the catalog has been found ready.
#pragma once

namespace tallivo {
struct Program;
}
namespace tallivo::store {
enum class LockOutcome;
}

namespace tallivo::shell {

// How an option hands back to the main loop: through the end of an action (back to the start
// directory, then the main screen), or straight to the main screen.
enum class OptionEnd { back_to_start, main_screen };

// key is "S" or "1" to "7" (upper case).
OptionEnd run_menu_option(Program& p, char key);
// The work area's message for a catalog lock that was not had (in use, read-only), then a key.
void show_catalog_in_use(Program& p, store::LockOutcome outcome);

}  // namespace tallivo::shell
