// Opens arbitrary bytes as a key index file and searches, walks, adds and deletes on it. The
// fatal report is an allowed ending; anything a sanitizer reports, a crash or a hang is not.
// Oracle: an input that the index checker finds sound must still be sound after close_index (a
// damaged input may stay damaged: the store checks only what it reads).
// Input: byte 0 chooses the key length (1 to 13) and duplicates, bytes 1-16 are the operations,
// the rest is the index file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/testing/memory_volume.h"
#include "store/index_check.h"
#include "store/key_index.h"

namespace tallivo {

namespace {

constexpr std::size_t k_ops = 16;

std::string key_for(std::uint8_t op) {
  static const char* const texts[] = {"", "A", "M", "ZZ", "~~~~~~~~~~~~~", "M0", "\xFF", "B7"};
  return texts[(op >> 3) & 7];
}

void run_operation(tallivo::store::Store& store, tallivo::store::KeyIndex& index, std::uint8_t op) {
  using namespace tallivo::store;
  std::string key = key_for(op);
  std::int16_t record = static_cast<std::int16_t>(op >> 6);
  switch (op & 7) {
    case 0: find_key(store, index, record, key); break;
    case 1: search_key(store, index, record, key); break;
    case 2:
      for (int i = 0; i < 300 && next_key(store, index, record, key); ++i) {}
      break;
    case 3:
      for (int i = 0; i < 300 && prev_key(store, index, record, key); ++i) {}
      break;
    case 4: add_key(store, index, static_cast<std::int16_t>(record + 1), key); break;
    case 5: delete_key(store, index, record, key); break;
    case 6:
      for (int i = 0; i < 120; ++i) {
        std::string k = "K" + std::to_string(i);
        add_key(store, index, 7, k);
      }
      break;
    default: reset_index(index); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + k_ops) return 0;
  platform::HeadlessTerminal terminal;
  platform::Machine machine(terminal, std::make_unique<platform::MemoryPrinter>());
  const tallivo::testing::Bytes file(data + 1 + k_ops, data + size);
  auto medium = std::make_unique<tallivo::testing::MemoryVolume>();
  tallivo::testing::MemoryVolume& volume = *medium;
  medium->put("FUZZ.IXN", file);
  machine.dos().add_medium(platform::DriveNumber{2}, std::move(medium), false);
  machine.dos().set_start("C:\\");
  tallivo::store::Store store(machine);
  tallivo::store::KeyIndex index;
  const int key_length = 1 + data[0] % 13;
  const int duplicates = data[0] >> 7;
  const bool sound = tallivo::store::check_index_file(file, key_length, duplicates != 0, false).ok();
  try {
    if (!open_index(store, index, "FUZZ.IXN", key_length, duplicates)) return 0;
    for (std::size_t i = 0; i < k_ops; ++i) run_operation(store, index, data[1 + i]);
    close_index(store, index);
  } catch (const platform::ProgramEnded&) {
    return 0;  // the fatal report: the store refused the file
  }
  if (!sound) return 0;
  const auto check = tallivo::store::check_index_file(volume.bytes("FUZZ.IXN"), key_length, duplicates != 0);
  if (!check.ok()) {
    std::fprintf(stderr, "a sound index was left unsound:\n%s", check.report().c_str());
    std::abort();
  }
  return 0;
}

}  // namespace tallivo
