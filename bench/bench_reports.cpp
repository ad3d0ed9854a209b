// The printed listings over a catalog of 32767 entries (110 diskettes of up to 300 entries, filed
// in random name order as the catalog files them): the listing by file name in the two-column
// layout (which finds its anchor in the name index again for every line) and in the detail
// layouts, one diskette's directory (a walk of the whole name index) and the free space summary.
// The printer is in memory; the keyboard is the headless one, polled after every entry.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "catalog/catalog.h"
#include "platform/headless_terminal.h"
#include "platform/host_directory.h"
#include "program.h"
#include "reports/listings.h"
#include "shell/start_up.h"

namespace {

namespace fs = std::filesystem;
using namespace tallivo;

constexpr int k_entries = 32767;
constexpr int k_per_diskette = 300;

fs::path fresh_directory() {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("tallivo-bench-reports-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

catalog::CatalogEntry entry_for(int i) {
  char text[32];
  catalog::CatalogEntry e;
  std::snprintf(text, sizeof text, "F%05d.TXT   ", i % 20000);  // some names on several diskettes
  e.file_name = text;
  e.size = i * 17;
  std::snprintf(text, sizeof text, "DISK%03d     ", i / k_per_diskette);
  e.disk_id = text;
  e.comments = "benchmark entry";
  e.directory = "A:\\SUB\\DEEPER";
  e.disk_free = 100000 + i;
  return e;
}

// A program over a host directory drive C: holding the filed catalog.
struct ReportsRig {
  fs::path dir = fresh_directory();
  platform::HeadlessTerminal terminal;
  platform::MemoryPrinter* printer = nullptr;
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<Program> program;

  ReportsRig() {
    auto memory = std::make_unique<platform::MemoryPrinter>();
    printer = memory.get();
    machine = std::make_unique<platform::Machine>(terminal, std::move(memory));
    machine->dos().add_medium(2, platform::make_host_directory_volume(dir.string()), false);
    machine->dos().set_start("C:\\");
    program = std::make_unique<Program>(*machine);
    shell::start_up(*program);
    file_all();
  }
  ~ReportsRig() { fs::remove_all(dir); }

  void file_all() {
    std::vector<int> order(k_entries);
    for (int i = 0; i < k_entries; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    catalog::create_catalog(*program);
    catalog::open_catalog(*program);
    for (int i : order) {
      const catalog::CatalogEntry e = entry_for(i);
      const std::int16_t r = catalog::add_entry(*program, e);
      std::string volume_key = e.disk_id, name_key = e.file_name;
      store::add_key(program->store, program->catalog.volume_index, r, volume_key);
      store::add_key(program->store, program->catalog.name_index, r, name_key);
    }
    catalog::close_catalog(*program);
  }

  // Runs one listing: the answers typed first, then no key for the whole listing.
  void run(const std::string& answers, void (*listing)(Program&)) {
    printer->clear();
    terminal.type(answers + "{POLLS 999999999}");
    listing(*program);
  }
};

void by_name(benchmark::State& state, const char* comments, const char* details) {
  ReportsRig rig;
  rig.program->settings.listing_comments = comments;
  rig.program->settings.listing_details = details;
  for (auto _ : state) rig.run("{POLLS 0}{ENTER}", reports::print_by_name);
  state.SetItemsProcessed(state.iterations() * k_entries);
  state.counters["bytes"] = static_cast<double>(rig.printer->bytes().size());
}

void BM_ByNameTwoColumn(benchmark::State& state) { by_name(state, "OFF", "OFF"); }
void BM_ByNameDetailBoth(benchmark::State& state) { by_name(state, "ON ", "ON "); }
void BM_ByNameDetailComments(benchmark::State& state) { by_name(state, "ON ", "OFF"); }
BENCHMARK(BM_ByNameTwoColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByNameDetailBoth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByNameDetailComments)->Unit(benchmark::kMillisecond);

void BM_DiskDirectory(benchmark::State& state) {
  ReportsRig rig;
  const long paused_before = rig.terminal.paused_ms();
  for (auto _ : state) rig.run("{POLLS 0}DISK050{ENTER}{ENTER}", reports::print_disk_directory);
  state.SetItemsProcessed(state.iterations() * k_entries);
  // What a real terminal would have slept in idle polls, per listing.
  state.counters["paused_ms"] = static_cast<double>(rig.terminal.paused_ms() - paused_before) / static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(rig.printer->bytes().size());
}
BENCHMARK(BM_DiskDirectory)->Unit(benchmark::kMillisecond);

void BM_FreeSpace(benchmark::State& state) {
  ReportsRig rig;
  for (auto _ : state) rig.run("{POLLS 0}{ENTER}", reports::print_free_space);
  state.counters["bytes"] = static_cast<double>(rig.printer->bytes().size());
}
BENCHMARK(BM_FreeSpace)->Unit(benchmark::kMillisecond);

}  // namespace
