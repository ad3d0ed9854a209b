// What the scan layer's operations receive: the catalog's and the console's contexts, one of
// each, and the cataloguing pass of one diskette, which only this layer sees.
#pragma once

#include <memory>

#include "catalog/catalog.h"
#include "console/console_state.h"

namespace tallivo::scan {

struct CatalogPass;

struct Context : virtual catalog::Context, virtual console::Context {
  explicit Context(platform::Machine& m);
  ~Context();

 private:
  std::unique_ptr<CatalogPass> pass_storage_;

 public:
  CatalogPass& pass;  // the cataloguing pass of one diskette (scan/catalog_pass.h)
};

}  // namespace tallivo::scan
