// The companion store NAME.TDB as anything may have left it: the input is the file's bytes,
// beside a small sound catalog of two diskettes. Its readers' view, check, the test for an
// incomplete diskette and repair must each answer for any bytes (SQLite judges the file, our
// code its schema and rows) without crashing, and a repaired store must check clean.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "catalog/catalog.h"
#include "catalog/companion.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/testing/memory_volume.h"
#include "program.h"

namespace tallivo {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallivo;
  platform::HeadlessTerminal terminal;
  platform::Machine machine(terminal, std::make_unique<platform::MemoryPrinter>());
  auto medium = std::make_unique<testing::MemoryVolume>();
  testing::MemoryVolume* volume = medium.get();
  machine.dos().add_medium(platform::DriveNumber{2}, std::move(medium), false);
  machine.dos().set_start("C:\\");
  Program p(machine);
  p.shell.start_directory = "C:\\";
  try {
    catalog::create_catalog(p);
    catalog::open_catalog(p);
    for (const char* disk : {"DISK1", "DISK2"}) {
      catalog::CatalogEntry e;
      e.file_name = "README.TXT";
      e.disk_id = disk;
      e.directory = "A:\\";
      e.size = 10;
      catalog::file_entry(p, e);
    }
    catalog::close_catalog(p);
    volume->put("CATALOG.TDB", testing::Bytes(data, data + size));
    catalog::open_catalog(p);
    catalog::CompanionView view = catalog::open_companion_view(p);
    if (view.present && view.db().is_open()) {
      platform::SqlStatement rows = view.db().prepare("SELECT disk_id, record, long_name FROM entry");
      while (rows.valid() && rows.step() == platform::SqlStep::row) (void)view.fresh(rows.column_text(0));
    }
    (void)catalog::check_companion(p);
    (void)catalog::recorded_incomplete(p, "DISK1");
    (void)catalog::repair_companion(p);
    const catalog::CompanionCheck after = catalog::check_companion(p);
    if (after.present && !after.clean() && after.refusal.empty()) std::abort();
    catalog::release_catalog(p);
  } catch (const platform::ProgramEnded&) {}
  return 0;
}

}  // namespace tallivo
