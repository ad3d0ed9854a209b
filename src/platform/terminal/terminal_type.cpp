// Whether the terminal that TERM names can show the screen, asked of the terminal database before
// ncurses starts, so a refusal changes nothing and leaves nothing behind. Apart from the curses
// front end because the database's header defines every capability name as a macro.
#include "platform/terminal/curses_terminal.h"

#include <curses.h>
#include <term.h>  // last: every name below it may be a capability's macro

namespace tallivo::platform {

std::string terminal_refusal(int output_fd) {
  int error = 0;
  if (setupterm(nullptr, output_fd, &error) != OK) return "tallivo: cannot use this terminal (check TERM)";
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  return addressable ? "" : "tallivo: cannot use this terminal: it cannot place the cursor (check TERM)";
}

}  // namespace tallivo::platform
