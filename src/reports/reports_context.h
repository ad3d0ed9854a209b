// What the reports layer's operations receive: the catalog's and the console's contexts, one of
// each, nothing of the cataloguing pass or the layers above.
#pragma once

#include "catalog/catalog.h"
#include "console/console_state.h"

namespace tallivo::reports {

struct Context : virtual catalog::Context, virtual console::Context {
  explicit Context(platform::Machine& m) : Common(m), catalog::Context(m), console::Context(m) {}
};

}  // namespace tallivo::reports
