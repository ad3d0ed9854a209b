// Opens a whole catalog taken from the input and runs over it what the menus run: the count, a
// search, the three listings in every layout, Review all Files and an R re-catalog of a
// diskette. Each runs as one program over the same files, until its key script is used up. A
// fatal report is an allowed ending; a crash, a hang or anything a sanitizer reports is not.
// Oracle: when both index files were sound and no run ended with the fatal report, both are
// still sound afterwards (the index checker).
// Input: bytes 0-1 and 2-3 are the lengths (little-endian) of the data file and the volume
// index; the data file, the volume index and the name index follow in that order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "catalog/catalog.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/testing/memory_volume.h"
#include "program.h"
#include "reports/comments_editor.h"
#include "reports/listings.h"
#include "reports/search.h"
#include "scan/catalog_disks.h"
#include "shell/start_up.h"
#include "store/index_check.h"

namespace tallivo {

namespace {

using tallivo::Program;
using tallivo::testing::Bytes;
using tallivo::testing::MemoryVolume;

constexpr int k_key_length = 12;  // both indexes: disk_id and file_name

// One program over the catalog's medium (C:, the start directory) and a diskette in A:, runs
// routine after start-up with the keys typed. False when the run ended with the fatal report.
bool run_program(const std::shared_ptr<MemoryVolume::State>& catalogs,
                 const std::shared_ptr<MemoryVolume::State>& diskette, const char* keys,
                 const std::function<void(Program&)>& routine) {
  platform::HeadlessTerminal terminal;
  platform::Machine machine(terminal, std::make_unique<platform::MemoryPrinter>());
  machine.dos().add_medium(platform::DriveNumber{0}, std::make_unique<MemoryVolume>(diskette), false);
  machine.dos().add_medium(platform::DriveNumber{2}, std::make_unique<MemoryVolume>(catalogs), false);
  machine.dos().set_start("C:\\");
  Program p(machine);
  terminal.type(keys);
  try {
    tallivo::shell::start_up(p);
    routine(p);
  } catch (const platform::ProgramEnded& end) {
    return end.exit_code == platform::script_ran_out_exit;
  }
  return true;
}

void set_listing_options(Program& p, bool comments, bool details) {
  p.settings.comments_in_listings = comments;
  p.settings.directory_details = details;
}

bool index_sound(const Bytes& file, bool duplicates, bool after_close) {
  return tallivo::store::check_index_file(file, k_key_length, duplicates, after_close).ok();
}

void expect_sound(const MemoryVolume& volume, const char* name, bool duplicates) {
  const auto check = tallivo::store::check_index_file(volume.bytes(name), k_key_length, duplicates);
  if (check.ok()) return;
  std::fprintf(stderr, "%s was sound and is no longer:\n%s", name, check.report().c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t data_length = data[0] | (data[1] << 8), volume_length = data[2] | (data[3] << 8);
  if (4 + data_length + volume_length > size) return 0;
  const std::uint8_t* at = data + 4;
  MemoryVolume catalogs, diskette;
  catalogs.put("CATALOG.DAT", Bytes(at, at + data_length));
  catalogs.put("CATALOV.IXN", Bytes(at + data_length, at + data_length + volume_length));
  catalogs.put("CATALON.IXN", Bytes(at + data_length + volume_length, data + size));
  diskette.put("DSKIDA01", {});
  diskette.put("README.TXT", Bytes(10, 'x'));
  const bool sound = index_sound(catalogs.bytes("CATALOV.IXN"), false, false) &&
                     index_sound(catalogs.bytes("CATALON.IXN"), true, false);

  using namespace tallivo;
  const auto c = catalogs.state(), a = diskette.state();
  bool no_fatal = run_program(c, a, "", [](Program& p) { catalog::count_entries(p); });
  no_fatal = no_fatal && run_program(c, a, "a{ENTER}y{ENTER}y{ENTER}y{ENTER}", reports::search_for_filename);
  for (int layout = 0; layout < 4 && no_fatal; ++layout) {
    no_fatal = run_program(c, a, "{ENTER}", [layout](Program& p) {
      set_listing_options(p, (layout & 1) != 0, (layout & 2) != 0);
      reports::print_by_name(p);
    });
  }
  no_fatal = no_fatal && run_program(c, a, "dskida01{ENTER}{ENTER}", reports::print_disk_directory);
  no_fatal = no_fatal && run_program(c, a, "{ENTER}", reports::print_free_space);
  no_fatal = no_fatal && run_program(c, a, "dskida01{ENTER}r{ENTER}N{ENTER}N{ENTER}P{ENTER}", reports::edit_comments);
  no_fatal = no_fatal && run_program(c, a, "{ENTER}Y{ENTER}r{ENTER}", [](Program& p) {
               catalog::count_entries(p);
               scan::catalog_disks(p);
             });
  if (sound && no_fatal) {
    expect_sound(catalogs, "CATALOV.IXN", false);
    expect_sound(catalogs, "CATALON.IXN", true);
  }
  return 0;
}

}  // namespace tallivo
