// The printed listings over a catalog of 32767 entries (110 diskettes of up to 300 entries, filed
// in random name order as the catalog files them): the listing by file name in the two-column
// layout, also over the worst catalog for it (32767 entries of one name), and in the detail
// layouts, one diskette's directory (a walk of the whole name index) and the free space summary.
// The printer is in memory; the keyboard is the headless one, polled after every entry.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "catalog/catalog.h"
#include "program.h"
#include "reports/listings.h"

namespace {

using namespace tallivo;

constexpr int k_entries = 32767;
constexpr int k_per_diskette = 300;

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

// The worst catalog for the two-column layout: every entry of one name.
catalog::CatalogEntry one_name_entry_for(int i) {
  catalog::CatalogEntry e = entry_for(i);
  e.file_name = "README.     ";
  return e;
}

// A started program over a folder drive C: holding the filed catalog.
struct ReportsRig : bench::BenchProgram {
  explicit ReportsRig(catalog::CatalogEntry (*entry)(int) = entry_for) : BenchProgram(true) {
    bench::file_catalog(*program, bench::entry_order(k_entries, true), entry);
  }

  // Runs one listing: the answers typed first, then no key for the whole listing.
  void run(const std::string& answers, void (*listing)(reports::Context&)) {
    printer->clear();
    terminal.type(answers + "{POLLS 999999999}");
    listing(*program);
  }
};

void by_name(benchmark::State& state, bool comments, bool details, catalog::CatalogEntry (*entry)(int) = entry_for) {
  ReportsRig rig(entry);
  Settings& settings = rig.program->settings;
  settings.comments_in_listings = comments;
  settings.directory_details = details;
  for (auto _ : state) rig.run("{POLLS 0}{ENTER}", reports::print_by_name);
  state.SetItemsProcessed(state.iterations() * k_entries);
  state.counters["bytes"] = static_cast<double>(rig.printer->bytes().size());
}

void BM_ByNameTwoColumn(benchmark::State& state) { by_name(state, false, false); }
void BM_ByNameDetailBoth(benchmark::State& state) { by_name(state, true, true); }
void BM_ByNameDetailComments(benchmark::State& state) { by_name(state, true, false); }
void BM_ByNameTwoColumnOneName(benchmark::State& state) { by_name(state, false, false, one_name_entry_for); }
BENCHMARK(BM_ByNameTwoColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByNameTwoColumnOneName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByNameDetailBoth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByNameDetailComments)->Unit(benchmark::kMillisecond);

void BM_DiskDirectory(benchmark::State& state) {
  ReportsRig rig;
  const long paused_before = rig.terminal.paused_ms();
  for (auto _ : state) rig.run("{POLLS 0}DISK050{ENTER}{ENTER}", reports::print_disk_directory);
  state.SetItemsProcessed(state.iterations() * k_entries);
  // What a real terminal would have slept in idle polls, per listing.
  state.counters["paused_ms"] =
      static_cast<double>(rig.terminal.paused_ms() - paused_before) / static_cast<double>(state.iterations());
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
