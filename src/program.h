// The Program context: every program-wide instance of one run, in one place, received by
// reference by the code of every layer above platform/. Nothing in the program is a mutable
// global, so tests can run many programs side by side, each over its own Machine.
//
// Each layer's state type lives in that layer (data only in its header); this header only
// gathers them. The cataloguing pass is held through a pointer, so that only the scan layer,
// which alone uses it, sees its type and is rebuilt when it changes.
#pragma once

#include <memory>

#include "catalog/catalog.h"
#include "console/console_state.h"
#include "platform/machine.h"
#include "settings.h"
#include "store/store.h"

namespace tallivo::scan {
struct CatalogPass;
}

namespace tallivo {

struct Program {
  explicit Program(platform::Machine& m);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  platform::Machine& machine;
  Settings settings;
  ShellValues shell;
  console::ConsoleState console;
  store::Store store{machine};  // io_status, ok, scratch record, page buffers
  catalog::Catalog catalog;     // the three files, catalog_missing

 private:
  std::unique_ptr<scan::CatalogPass> pass_storage_;

 public:
  scan::CatalogPass& pass;  // the cataloguing pass of one diskette (scan/catalog_pass.h)
};

}  // namespace tallivo
