// Running one subcommand: the catalog folder as drive C: of a machine without a screen, the
// catalog selected, the lock that lets one writer at a time work on it, and the subcommand
// itself. Data goes to out, diagnostics to err; the result is the exit code.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

#include "commands/request.h"

namespace tallivo::platform {
class Volume;
}

namespace tallivo::commands {

// Receives the catalog folder's volume as opened and gives back the one the subcommand works
// on: for tests, which wrap it in a fault-injecting volume to see a full disk or a failing one.
using FolderWrap = std::function<std::unique_ptr<platform::Volume>(std::unique_ptr<platform::Volume>)>;

// disk_wrap, when given, wraps each DISK's volume the same way as `catalog` opens it (a medium
// that fails or is interrupted at a chosen directory, for tests).
int run_subcommand(const Request& request, std::ostream& out, std::ostream& err, const FolderWrap& wrap = {},
                   const FolderWrap& disk_wrap = {});

}  // namespace tallivo::commands
