// The Program context: every program-wide instance of one run, in one place, received by
// reference by the menus and the subcommands. Nothing in the program is a mutable global, so
// tests can run many programs side by side, each over its own Machine.
//
// Each layer owns the part it works with (catalog::Context, console::Context, scan::Context,
// reports::Context); a layer's operations receive only that part, so code of a lower layer
// cannot reach the state or the operations of a higher one. The Program gathers them, sharing
// the common values and the catalog's and console's parts between the scan and reports parts.
#pragma once

#include "platform/machine.h"
#include "reports/reports_context.h"
#include "scan/scan_context.h"

namespace tallivo {

struct Program final : scan::Context, reports::Context {
  explicit Program(platform::Machine& m)
      : Common(m), catalog::Context(m), console::Context(m), scan::Context(m), reports::Context(m) {}
};

}  // namespace tallivo
