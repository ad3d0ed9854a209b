// Judges arbitrary bytes as a catalog's data file, as S and start-up do before anything is
// opened, and holds the judgement against the record store: a file judged a catalog opens with
// 99-byte records to exactly the used record count the look gave, and its header's free chain
// starts within the file. Anything a sanitizer reports, a crash or a hang is a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "catalog/catalog.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/testing/memory_volume.h"
#include "program.h"
#include "store/record_file.h"

namespace tallivo {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallivo;
  platform::HeadlessTerminal terminal;
  platform::Machine machine(terminal, std::make_unique<platform::MemoryPrinter>());
  auto medium = std::make_unique<testing::MemoryVolume>();
  medium->put("FUZZ.DAT", testing::Bytes(data, data + size));
  machine.dos().add_medium(platform::DriveNumber{2}, std::move(medium), false);
  machine.dos().set_start("C:\\");
  Program program(machine);
  const catalog::DataFileLook look = catalog::look_at_data_file(program, "FUZZ.DAT");
  // The look reads the first two slots; the judgement of the whole file is the same.
  if (look.state != catalog::judge_data_file(std::span(data, size), static_cast<std::int64_t>(size)).state)
    std::abort();
  if (look.state != catalog::DataFileState::catalog) return 0;
  try {
    store::RecordFile file;
    if (!store::open_record_file(program.store, file, "FUZZ.DAT", catalog::opened_record_length)) std::abort();
    if (store::used_record_count(file) != look.used_entries || look.used_entries < 0) std::abort();
    if (file.free_count > 0 && (file.free_head < 1 || file.free_head >= file.slot_count)) std::abort();
  } catch (const platform::ProgramEnded&) {
    std::abort();  // a file judged a catalog opens without the fatal report
  }
  return 0;
}

}  // namespace tallivo
