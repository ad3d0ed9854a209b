/*
 * Hands the machine one DOS error number as both the exit code and part of the report.
 */
#include "console/io_error.h"

#include <string>

#include "program.h"

namespace tallivo::console {

void io_error_report(Program& p, int dos_error, std::string_view place) {
  p.machine.end_program(dos_error, "Runtime error " + std::to_string(dos_error) + " at " + std::string(place) + ".");
}

}  // namespace tallivo::console
