/*
 * Joins a DOS error number and a place into one report line and ends the program with it.
 */
#include "console/io_error.h"

#include <string>

#include "console/console_state.h"

namespace tallivo::console {

void io_error_report(Context& p, int dos_error, std::string_view place) {
  p.machine.end_program(dos_error, "Runtime error " + std::to_string(dos_error) + " at " + std::string(place) + ".");
}

}  // namespace tallivo::console
