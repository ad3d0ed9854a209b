// Running one subcommand: the catalog folder as drive C: of a machine without a screen, the
// catalog selected, the lock that lets one writer at a time work on it, and the subcommand
// itself. Data goes to out, diagnostics to err; the result is the exit code.
#pragma once

#include <iosfwd>

#include "commands/request.h"

namespace tallivo::commands {

int run_subcommand(const Request& request, std::ostream& out, std::ostream& err);

}  // namespace tallivo::commands
