// The scan context's one out-of-line part: it owns the cataloguing pass, whose type only this
// layer sees.
#include "scan/scan_context.h"

#include "scan/catalog_pass.h"

namespace tallivo::scan {

Context::Context(platform::Machine& m)
    : Common(m),
      catalog::Context(m),
      console::Context(m),
      pass_storage_(std::make_unique<CatalogPass>()),
      pass(*pass_storage_) {}

Context::~Context() = default;

}  // namespace tallivo::scan
