// Every crash point of the operations that change a catalog: each workload runs once without a
// fault, noting every state of the catalog's files between two operations (no journal beside
// them); then once per change the medium receives, with that change failing as on a full disk,
// failing with an I/O error (once, and from then on), and with the program stopped before it as
// kill -9 would stop it. After each, the catalog is opened as the next run would open it: the
// journal must be gone, the index and data file checks must pass, and the three files must be
// byte for byte one of the states between operations, never one in the middle of an operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_entry.h"
#include "platform/machine.h"
#include "platform/testing/fault_volume.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/testing/memory_volume.h"
#include "program.h"
#include "shell/main_screen.h"
#include "support/catalog_check.h"
#include "support/companion_check.h"

namespace tallivo {
namespace {

using testing::Bytes;
using testing::catalog_problems;
using testing::Files;
using testing::MemoryVolume;
using DisketteState = std::shared_ptr<MemoryVolume::State>;

using testing::k_data;
using testing::k_journal;

// The seed's files (and journal) of a state of the catalog disk: what the states between
// operations are told by. The companion store beside them is judged by its readers' check. An
// empty journal holds nothing to roll back, as every opener reads it: the files beside it are
// between operations, as without one.
Files seed_of(const Files& files) {
  Files seed;
  for (const auto& [name, bytes] : files)
    if (name != "CATALOG.TDB" && name != "CATALOG.TDJ" && !(name == k_journal && bytes.empty())) seed[name] = bytes;
  return seed;
}

// A stop as kill -9 makes it: thrown from the medium before a change, caught only here.
struct Killed {};

// A diskette in memory: a marker file, files of a few bytes, and folders.
DisketteState diskette(const std::string& marker, const std::vector<std::pair<std::string, int>>& folders) {
  auto state = std::make_shared<MemoryVolume::State>();
  MemoryVolume v(state);
  v.put(marker, {});
  for (const auto& [folder, files] : folders) {
    std::string path;
    for (std::size_t at = 0; at <= folder.size() && !folder.empty();) {
      const std::size_t next = std::min(folder.find('\\', at), folder.size());
      path = folder.substr(0, next);
      state->dirs.insert(path);
      at = next + 1;
    }
    char name[16];
    for (int i = 0; i < files; ++i) {
      std::snprintf(name, sizeof name, "F%03d.DAT", i);
      v.put((folder.empty() ? "" : folder + "\\") + name, Bytes(static_cast<std::size_t>(i % 7), 'x'));
    }
  }
  return state;
}

// One run of the whole program: drive C: (the catalogs) in memory behind a fault plan, drive A:
// holding a diskette, the keys typed.
struct ProgramRun {
  platform::HeadlessTerminal terminal;
  platform::Machine machine{terminal, std::make_unique<platform::MemoryPrinter>()};
  std::shared_ptr<platform::FaultPlan> faults = std::make_shared<platform::FaultPlan>();
  MemoryVolume* catalog_disk = nullptr;
  bool sync = false;  // false: as with --no-sync; true: the default (--sync)

  ProgramRun(const Files& catalog, const DisketteState& in_drive) {
    auto c = std::make_unique<MemoryVolume>();
    c->restore(catalog);
    catalog_disk = c.get();
    machine.dos().add_medium(platform::DriveNumber{2}, platform::make_fault_volume(std::move(c), faults), false);
    if (in_drive) machine.dos().add_medium(platform::DriveNumber{0}, std::make_unique<MemoryVolume>(in_drive), false);
    machine.dos().set_start("C:\\");
  }

  // The program from its start to its end (or to a stop from the medium).
  void program(const std::string& keys) {
    terminal.type(keys);
    Program p(machine);
    p.store.sync_writes = sync;
    try {
      shell::run_program(p);
    } catch (const platform::ProgramEnded&) {
    } catch (const Killed&) {}
  }

  // The next run opens the catalog, and so rolls back what was left: the seed's files as it
  // finds them once open; what a reader of the companion would show wrongly, in
  // companion_faults.
  std::vector<std::string> companion_faults;
  int fresh_diskettes = 0;
  Files open_catalog() {
    Program p(machine);
    p.shell.start_directory = "C:\\";
    Files opened;
    try {
      const bool exists = catalog::open_existing_catalog(p);
      opened = seed_of(files());
      if (exists) companion_faults = testing::companion_problems(p, &fresh_diskettes);
      if (exists) catalog::close_catalog(p);
    } catch (const platform::ProgramEnded& ended) {
      ADD_FAILURE() << "opening the catalog ended the program: " << ended.report;
    }
    return opened;
  }

  Files files() const { return catalog_disk->snapshot(); }
};

Files run_to_state(const Files& start, const DisketteState& in_drive, const std::string& keys) {
  ProgramRun run(start, in_drive);
  run.program(keys);
  return run.files();
}

enum class Fault { full_disk, io_error_once, io_error_on, kill };
const char* fault_name(Fault f) {
  switch (f) {
    case Fault::full_disk: return "full disk";
    case Fault::io_error_once: return "I/O error once";
    case Fault::io_error_on: return "I/O error from then on";
    case Fault::kill: return "kill -9";
  }
  return "";
}

struct Workload {
  const char* what;
  Files start;
  DisketteState in_drive;
  std::string keys;
  bool sync = false;
  // Some run after a fault finds diskettes with rows beside the catalog that a reader uses (a
  // workload that ends with diskettes catalogued); false for one that ends with none.
  bool long_names_read = true;
};

struct Tally {
  int points = 0;
  int runs = 0;
  int unsound = 0;
  int half_done = 0;
  int with_long_names = 0;  // runs after which a reader used the companion's rows of a diskette
};

// One more run judged as the next run finds the files: the catalog sound and every long name the
// companion gave true to its entry, and whether any diskette's long names were read (either
// tally).
template <typename Counts>
void count_soundness(const ProgramRun& next, const Files& after, Counts& tally) {
  ++tally.runs;
  const std::vector<std::string> problems = catalog_problems(after);
  if (!problems.empty()) {
    ++tally.unsound;
    ADD_FAILURE() << problems.front();
  }
  if (!next.companion_faults.empty()) {
    ++tally.unsound;
    ADD_FAILURE() << next.companion_faults.front();
  }
  if (next.fresh_diskettes > 0) ++tally.with_long_names;
}

// The states between operations: every state of the files without a journal, as a run without
// faults passes through them; and the number of changes that run makes.
std::set<Files> states_between_operations(const Workload& w, int& changes) {
  std::set<Files> states;
  ProgramRun run(w.start, w.in_drive);
  run.sync = w.sync;
  run.faults->set_change_hook([&](int, platform::FaultOp) {
    Files now = seed_of(run.files());
    if (!now.count(k_journal)) states.insert(std::move(now));
  });
  run.program(w.keys);
  states.insert(seed_of(run.files()));
  changes = run.faults->changes();
  return states;
}

Tally try_every_point(const Workload& w) {
  int changes = 0;
  const std::set<Files> between = states_between_operations(w, changes);
  Tally tally;
  tally.points = changes;
  for (Fault fault : {Fault::full_disk, Fault::io_error_once, Fault::io_error_on, Fault::kill}) {
    for (int n = 1; n <= changes; ++n) {
      SCOPED_TRACE(std::string(w.what) + ": " + fault_name(fault) + " at change " + std::to_string(n));
      ProgramRun run(w.start, w.in_drive);
      run.sync = w.sync;
      Files left;
      bool killed = false;
      // Faults are placed by change number, whatever kind of change it is.
      run.faults->set_change_hook([&](int change, platform::FaultOp) {
        if (change != n) return;
        if (fault == Fault::kill) {
          left = run.files();
          killed = true;
          throw Killed{};
        }
        const int write = run.faults->calls(platform::FaultOp::write);
        if (fault == Fault::full_disk) run.faults->set_space(0);
        if (fault == Fault::io_error_once || fault == Fault::io_error_on) {
          const bool on = fault == Fault::io_error_on;
          run.faults->fail_at(platform::FaultOp::write, write + 1, platform::dos_general_failure, on);
          run.faults->fail_at(platform::FaultOp::remove, run.faults->calls(platform::FaultOp::remove) + 1,
                              platform::dos_general_failure, on);
          run.faults->fail_at(platform::FaultOp::create, run.faults->calls(platform::FaultOp::create) + 1,
                              platform::dos_general_failure, on);
        }
      });
      run.program(w.keys);
      if (!killed) left = run.files();
      ProgramRun next(left, w.in_drive);
      const Files after = next.open_catalog();
      count_soundness(next, after, tally);
      if (!between.count(after)) {
        ++tally.half_done;
        std::string shown;
        for (const auto& [name, bytes] : after) shown += " " + name + ":" + std::to_string(bytes.size());
        for (const Files& b : between) {
          shown += "\n  state:";
          for (const auto& [name, bytes] : b) {
            shown += " " + name + ":" + std::to_string(bytes.size());
            if (after.count(name) && after.at(name).size() == bytes.size()) {
              const auto m = std::mismatch(bytes.begin(), bytes.end(), after.at(name).begin());
              if (m.first != bytes.end()) shown += "@" + std::to_string(m.first - bytes.begin());
            }
          }
        }
        ADD_FAILURE() << "the catalog holds part of an operation:" << shown;
      }
    }
  }
  return tally;
}

// --- Power cuts -------------------------------------------------------------------------------

// A power cut at every change the medium receives, in each of its kinds (what was not synced
// dropped; the unsynced changes kept in order up to a point, torn at a 512-byte sector; each
// unsynced sector kept or not, in any order), the last two with several seeds. The program runs
// as by default, syncing; a last cut comes after it has ended. After the cut the next run opens
// the catalog: it must be sound and hold the state of the last operation finished before the
// cut or that of the one under way, finished; never half of one and never an older state.
const platform::PowerCut k_power_cuts[] = {platform::PowerCut::dropped, platform::PowerCut::torn,
                                           platform::PowerCut::any_order};
const char* power_cut_name(platform::PowerCut kind) {
  switch (kind) {
    case platform::PowerCut::dropped: return "unsynced dropped";
    case platform::PowerCut::torn: return "torn in order";
    case platform::PowerCut::any_order: return "kept in any order";
  }
  return "";
}
constexpr std::uint32_t k_power_cut_seeds = 6;

// The files a power cut leaves on the catalog disk: the medium as it is, with every file the
// fault plan saw as the cut leaves it.
Files after_power_cut(const Files& now, const platform::PowerCutFiles& cut) {
  Files left = now;
  for (const auto& [path, bytes] : cut) {
    if (bytes) {
      left[path] = *bytes;
    } else {
      left.erase(path);
    }
  }
  return left;
}

struct PowerCutTally {
  int points = 0;
  int runs = 0;
  int lost_nothing_to_lose = 0;  // cuts with nothing unsynced
  int unsound = 0;
  int wrong_state = 0;
  int with_long_names = 0;  // runs after which a reader used the companion's rows of a diskette
};

// The fault-free run: the states between operations in their order, and for each change (and
// for the end, one past the last change) the last of them reached before it; the changes made.
int states_in_order(const Workload& w, std::vector<Files>& states, std::vector<std::size_t>& last_state_before) {
  states = {seed_of(w.start)};
  last_state_before = {0};
  ProgramRun run(w.start, w.in_drive);
  run.sync = true;
  run.faults->set_change_hook([&](int, platform::FaultOp) {
    Files now = seed_of(run.files());
    if (!now.count(k_journal) && now != states.back()) states.push_back(std::move(now));
    last_state_before.push_back(states.size() - 1);
  });
  run.program(w.keys);
  Files end = seed_of(run.files());
  if (end != states.back()) states.push_back(std::move(end));
  last_state_before.push_back(states.size() - 1);  // after the end: only the end will do
  return run.faults->changes();
}

// Opens the catalog as the next run would, then judges it: sound, and the state before the
// operation under way (the one last reached before the change numbered before) or the one after.
void judge_after_cut(const Files& left, const Workload& w, const std::vector<Files>& states, std::size_t before,
                     PowerCutTally& tally) {
  ProgramRun next(left, w.in_drive);
  const Files after = next.open_catalog();
  count_soundness(next, after, tally);
  const bool as_before = after == states[before];
  const bool as_after = before + 1 < states.size() && after == states[before + 1];
  if (!as_before && !as_after) {
    ++tally.wrong_state;
    std::string shown;
    for (const auto& [name, bytes] : after) shown += " " + name + ":" + std::to_string(bytes.size());
    ADD_FAILURE() << "the catalog holds neither the state before the operation under way nor the one after it:"
                  << shown;
  }
}

PowerCutTally try_every_power_cut(const Workload& w) {
  std::vector<Files> states;
  std::vector<std::size_t> last_state_before;
  const int changes = states_in_order(w, states, last_state_before);
  PowerCutTally tally;
  tally.points = changes;
  for (platform::PowerCut kind : k_power_cuts) {
    const std::uint32_t seeds = kind == platform::PowerCut::dropped ? 1 : k_power_cut_seeds;
    // Change changes + 1 is none: the cut comes once the program has ended.
    for (int n = 1; n <= changes + 1; ++n) {
      for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(std::string(w.what) + ": power cut, " + power_cut_name(kind) + ", seed " + std::to_string(seed) +
                     ", at change " + std::to_string(n));
        ProgramRun run(w.start, w.in_drive);
        run.sync = true;
        run.faults->track_power_cuts();
        Files left;
        const auto cut = [&] {
          if (run.faults->unsynced_changes() == 0) ++tally.lost_nothing_to_lose;
          left = after_power_cut(run.files(), run.faults->power_cut(kind, seed * 7919 + static_cast<std::uint32_t>(n)));
        };
        run.faults->set_change_hook([&](int change, platform::FaultOp) {
          if (change != n) return;
          cut();
          throw Killed{};
        });
        run.program(w.keys);
        if (n == changes + 1) cut();
        judge_after_cut(left, w, states, last_state_before.at(static_cast<std::size_t>(n)), tally);
      }
    }
  }
  return tally;
}

// The rollback of what a killed run left, cut by a power failure: the run killed at each change
// that leaves a journal, then the next run's opening of the catalog (which rolls the journal
// back) cut at each change it makes and after it, in each kind of cut. The run after that must
// find the catalog sound and as before the killed operation (or after it).
PowerCutTally try_power_cuts_in_rollbacks(const Workload& w) {
  std::vector<Files> states;
  std::vector<std::size_t> last_state_before;
  const int changes = states_in_order(w, states, last_state_before);
  PowerCutTally tally;
  for (int n = 1; n <= changes; ++n) {
    Files killed;
    {
      ProgramRun run(w.start, w.in_drive);
      run.faults->set_change_hook([&](int change, platform::FaultOp) {
        if (change != n) return;
        killed = run.files();
        throw Killed{};
      });
      run.program(w.keys);
    }
    if (!killed.count(k_journal)) continue;
    int rollback_changes = 0;
    {
      ProgramRun opening(killed, w.in_drive);
      opening.open_catalog();
      rollback_changes = opening.faults->changes();
    }
    tally.points += rollback_changes;
    for (platform::PowerCut kind : k_power_cuts) {
      const std::uint32_t seeds = kind == platform::PowerCut::dropped ? 1 : k_power_cut_seeds;
      for (int m = 1; m <= rollback_changes + 1; ++m) {
        for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
          SCOPED_TRACE(std::string(w.what) + ": killed at change " + std::to_string(n) + ", its rollback cut, " +
                       power_cut_name(kind) + ", seed " + std::to_string(seed) + ", at change " + std::to_string(m));
          ProgramRun opening(killed, w.in_drive);
          opening.faults->track_power_cuts();
          Files left;
          const auto cut = [&] {
            if (opening.faults->unsynced_changes() == 0) ++tally.lost_nothing_to_lose;
            left = after_power_cut(opening.files(),
                                   opening.faults->power_cut(kind, seed * 7919 + static_cast<std::uint32_t>(m)));
          };
          opening.faults->set_change_hook([&](int change, platform::FaultOp) {
            if (change != m) return;
            cut();
            throw Killed{};
          });
          try {
            opening.open_catalog();
          } catch (const Killed&) {}
          if (m == rollback_changes + 1) cut();
          judge_after_cut(left, w, states, last_state_before.at(static_cast<std::size_t>(n)), tally);
        }
      }
    }
  }
  return tally;
}

class PowerCuts : public ::testing::Test {
 protected:
  static void report(const Workload& w, const PowerCutTally& t) {
    std::cout << "power cuts: " << w.what << ": " << t.points << " changes, " << t.runs << " runs ("
              << t.lost_nothing_to_lose << " with everything synced), " << t.unsound << " unsound, " << t.wrong_state
              << " neither before nor after, " << t.with_long_names << " with long names read\n";
    EXPECT_EQ(t.unsound, 0);
    if (w.long_names_read) {
      EXPECT_GT(t.with_long_names, 0) << "the companion's rows were never read: its check tested nothing";
    }
    EXPECT_EQ(t.wrong_state, 0);
  }
};

// --- The workloads --------------------------------------------------------------------------

const std::string k_title = "x";
const std::string k_end = "8";

// A three-level diskette: enough entries to split the name index's root, in five directories.
DisketteState three_levels() {
  return diskette("DSKIDY01", {{"", 6}, {"TOP1", 40}, {"TOP1\\MID", 45}, {"TOP1\\MID\\DEEP", 12}, {"TOP2", 20}});
}
DisketteState small_disk(const std::string& marker, int files) { return diskette(marker, {{"", files}, {"SUB", 4}}); }

// A new catalog, then diskettes catalogued one after another (the run's keys for each).
Files catalog_of(const std::vector<DisketteState>& disks) {
  Files files = run_to_state({}, nullptr, k_title + "1Y" + k_end);
  for (const DisketteState& d : disks) files = run_to_state(files, d, k_title + "2{ENTER}" + k_end);
  return files;
}

class CrashPoints : public ::testing::Test {
 protected:
  static void report(const Workload& w, const Tally& t) {
    std::cout << "crash points: " << w.what << ": " << t.points << " changes, " << t.runs << " runs, " << t.unsound
              << " unsound, " << t.half_done << " half done, " << t.with_long_names << " with long names read\n";
    EXPECT_EQ(t.unsound, 0);
    if (w.long_names_read) {
      EXPECT_GT(t.with_long_names, 0) << "the companion's rows were never read: its check tested nothing";
    }
    EXPECT_EQ(t.half_done, 0);
  }
};

TEST_F(CrashPoints, CataloguingAThreeLevelDisketteIntoFreedRecords) {
  // Diskette X's entries freed by UN-catalog: the new diskette's entries reuse its records.
  Files start = catalog_of({small_disk("DSKIDX01", 30)});
  start = run_to_state(start, nullptr, k_title + "3DSKIDX01{ENTER}" + k_end);
  const Workload w{"cataloguing a three-level diskette", start, three_levels(), k_title + "2{ENTER}" + k_end};
  report(w, try_every_point(w));
  const Workload synced{"the same with --sync", start, three_levels(), k_title + "2{ENTER}" + k_end, true};
  report(synced, try_every_point(synced));
}

TEST_F(CrashPoints, UnCataloguingTheMiddleDiskette) {
  const Files start = catalog_of({small_disk("DSKIDA01", 20), small_disk("DSKIDB01", 30), small_disk("DSKIDC01", 20)});
  const Workload w{"un-cataloguing the middle diskette", start, nullptr, k_title + "3DSKIDB01{ENTER}" + k_end};
  report(w, try_every_point(w));
}

TEST_F(CrashPoints, ReCataloguingAnewAndNewFilesOnly) {
  const Files start = catalog_of({small_disk("DSKIDA01", 20), small_disk("DSKIDB01", 30)});
  const DisketteState changed = diskette("DSKIDB01", {{"", 25}, {"SUB", 6}, {"NEW", 3}});
  const Workload anew{"re-cataloguing anew (R)", start, changed, k_title + "2{ENTER}Y{ENTER}R{ENTER}" + k_end};
  report(anew, try_every_point(anew));
  const Workload added{"re-cataloguing new files only (N)", start, changed,
                       k_title + "2{ENTER}Y{ENTER}N{ENTER}" + k_end};
  report(added, try_every_point(added));
}

TEST_F(CrashPoints, EditingAComment) {
  const Files start = catalog_of({small_disk("DSKIDA01", 12)});
  const Workload w{"a comment edit", start, nullptr,
                   k_title + "7DSKIDA01{ENTER}R{ENTER}3{ENTER}HELLO{ENTER}Q{ENTER}" + k_end};
  report(w, try_every_point(w));
}

TEST_F(CrashPoints, InitialisingACatalogNewAndOverAnOldOne) {
  const Workload fresh{"option 1 on a new catalog", {}, nullptr, k_title + "1Y" + k_end, false, false};
  report(fresh, try_every_point(fresh));
  const Files start = catalog_of({small_disk("DSKIDA01", 20)});
  const Workload again{"option 1 over a catalog", start, nullptr, k_title + "1YY{ENTER}" + k_end};
  report(again, try_every_point(again));
}

TEST_F(PowerCuts, CataloguingAThreeLevelDisketteIntoFreedRecords) {
  Files start = catalog_of({small_disk("DSKIDX01", 30)});
  start = run_to_state(start, nullptr, k_title + "3DSKIDX01{ENTER}" + k_end);
  const Workload w{"cataloguing a three-level diskette", start, three_levels(), k_title + "2{ENTER}" + k_end};
  report(w, try_every_power_cut(w));
}

TEST_F(PowerCuts, RollingBackWhatAKilledCataloguingLeft) {
  Files start = catalog_of({small_disk("DSKIDX01", 30)});
  start = run_to_state(start, nullptr, k_title + "3DSKIDX01{ENTER}" + k_end);
  const Workload w{"rolling back a killed three-level cataloguing",
                   start,
                   three_levels(),
                   k_title + "2{ENTER}" + k_end,
                   false,
                   false};
  report(w, try_power_cuts_in_rollbacks(w));
}

TEST_F(PowerCuts, UnCataloguingReCataloguingAndAComment) {
  const Files start = catalog_of({small_disk("DSKIDA01", 20), small_disk("DSKIDB01", 30), small_disk("DSKIDC01", 20)});
  const Workload removal{"un-cataloguing the middle diskette", start, nullptr, k_title + "3DSKIDB01{ENTER}" + k_end};
  report(removal, try_every_power_cut(removal));
  const DisketteState changed = diskette("DSKIDB01", {{"", 25}, {"SUB", 6}, {"NEW", 3}});
  const Workload anew{"re-cataloguing anew (R)", start, changed, k_title + "2{ENTER}Y{ENTER}R{ENTER}" + k_end};
  report(anew, try_every_power_cut(anew));
  const Workload added{"re-cataloguing new files only (N)", start, changed,
                       k_title + "2{ENTER}Y{ENTER}N{ENTER}" + k_end};
  report(added, try_every_power_cut(added));
  const Workload comment{"a comment edit", start, nullptr,
                         k_title + "7DSKIDA01{ENTER}R{ENTER}3{ENTER}HELLO{ENTER}Q{ENTER}" + k_end};
  report(comment, try_every_power_cut(comment));
}

TEST_F(PowerCuts, InitialisingACatalogNewAndOverAnOldOne) {
  const Workload fresh{"option 1 on a new catalog", {}, nullptr, k_title + "1Y" + k_end, false, false};
  report(fresh, try_every_power_cut(fresh));
  const Files start = catalog_of({small_disk("DSKIDA01", 20)});
  const Workload again{"option 1 over a catalog", start, nullptr, k_title + "1YY{ENTER}" + k_end};
  report(again, try_every_power_cut(again));
}

// A catalog on a disk with 16 KB free takes a diskette of 1 000 files: the pass stops with the
// almost-full message where the disk filled, the catalog sound and holding every directory filed
// before (each one whole).
TEST(FullCatalogDisk, SixteenKilobytesFreeEndsThePassWithTheMessageAndKeepsWhatWasFiled) {
  std::vector<std::pair<std::string, int>> folders{{"", 0}};
  for (int d = 1; d <= 25; ++d) folders.push_back({"DIR" + std::to_string(d), 40});
  const DisketteState thousand = diskette("DSKIDT01", folders);
  const Files start = catalog_of({});
  ProgramRun run(start, thousand);
  run.faults->set_space(16 * 1024);
  run.terminal.type(k_title + "2{ENTER}");
  Program p(run.machine);
  bool message = false;
  try {
    shell::run_program(p);
  } catch (const platform::ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, platform::script_ran_out_exit) << ended.report;
    message =
        run.machine.console().text_at(9, 12, 61) == "The Catalog Disk Is Almost Full.  You Must Start Another Disk";
  }
  EXPECT_TRUE(message);
  const Files left = run.files();
  EXPECT_EQ(catalog_problems(left), std::vector<std::string>{});
  std::map<std::string, int> per_directory;
  const Bytes& data = left.at(k_data);
  for (std::size_t at = catalog::slot_bytes; at + catalog::slot_bytes <= data.size(); at += catalog::slot_bytes) {
    const auto e = catalog::decode_entry(std::span(data).subspan(at, catalog::entry_bytes));
    if (e.status == catalog::status_live) ++per_directory[e.directory];
  }
  ASSERT_GE(per_directory.size(), 2u) << "the root and at least one directory fit";
  EXPECT_LT(per_directory.size(), 26u) << "the disk filled before the last directory";
  for (const auto& [directory, count] : per_directory) {
    EXPECT_EQ(count, directory == "A:\\" ? 26 : 40) << directory << " is filed whole or not at all";
  }
  std::cout << "16 KB free: " << per_directory.size() - 1 << " of 25 directories filed whole\n";
}

}  // namespace
}  // namespace tallivo

namespace tallivo {
namespace {

// Several comments edited in one opening of the catalog: each edit is committed on its own, the
// catalog staying open, so one span holds several commits; the same entry is edited twice, so
// a record changed by one commit is changed again by the next. A fault or a stop at any change
// of a later commit must keep what the earlier ones committed.
const std::string k_several_comments =
    "7DSKIDA01{ENTER}R{ENTER}3{ENTER}HELLO{ENTER}5{ENTER}THERE{ENTER}3{ENTER}AGAIN{ENTER}Q{ENTER}";

TEST_F(CrashPoints, EditingSeveralCommentsInOneOpening) {
  const Files start = catalog_of({small_disk("DSKIDA01", 12)});
  const Workload w{"several comment edits", start, nullptr, k_title + k_several_comments + k_end};
  const Tally t = try_every_point(w);
  report(w, t);
  EXPECT_GE(t.points, 9) << "three commits of at least three changes each";
}

TEST_F(PowerCuts, SeveralCommentsEditedInOneOpening) {
  const Files start = catalog_of({small_disk("DSKIDA01", 12)});
  const Workload w{"several comment edits", start, nullptr, k_title + k_several_comments + k_end};
  std::vector<Files> states;
  std::vector<std::size_t> last_state_before;
  states_in_order(w, states, last_state_before);
  EXPECT_EQ(states.size(), 4u) << "the start and one state after each of the three commits";
  report(w, try_every_power_cut(w));
}

// Option 2's pass over a diskette of five directories, as by default (syncing), the catalog on
// C: and the diskette in A:: its journal file is made once for the whole walk, emptied after each
// directory's commit and deleted at the end. A kill or a power cut (every kind, every seed) just
// before each emptying, and just after it, leaves the catalog as before that directory's
// operation or after it.
TEST_F(PowerCuts, OnePassMakesItsJournalOnceAndEachEmptyingLeavesBeforeOrAfter) {
  const Files start = catalog_of({small_disk("DSKIDA01", 12)});
  const Workload w{"the journal kept through one pass", start, three_levels(), k_title + "2{ENTER}" + k_end, true};
  std::vector<Files> states;
  std::vector<std::size_t> last_state_before;
  const int changes = states_in_order(w, states, last_state_before);
  // The same run watched: the journal's length (none: no journal) before each change, and the
  // change's kind; the last length is the one the run leaves.
  std::vector<std::optional<std::size_t>> journal;
  std::vector<platform::FaultOp> kinds;
  ProgramRun watched(w.start, w.in_drive);
  watched.sync = true;
  const auto journal_now = [&]() -> std::optional<std::size_t> {
    const Files now = watched.files();
    if (!now.count(k_journal)) return std::nullopt;
    return now.at(k_journal).size();
  };
  watched.faults->set_change_hook([&](int, platform::FaultOp kind) {
    journal.push_back(journal_now());
    kinds.push_back(kind);
  });
  watched.program(w.keys);
  journal.push_back(journal_now());
  ASSERT_EQ(static_cast<int>(kinds.size()), changes);
  int made = 0;
  std::vector<int> emptyings;  // the change numbers of the journal's emptyings
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == platform::FaultOp::create && !journal[i] && journal[i + 1]) ++made;
    if (kinds[i] == platform::FaultOp::write && journal[i].value_or(0) > 0 && journal[i + 1] == std::size_t{0})
      emptyings.push_back(static_cast<int>(i) + 1);
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(emptyings.size(), 5u) << "one emptying for each directory's commit";
  EXPECT_FALSE(journal.back()) << "the journal outlived its pass";

  PowerCutTally tally;
  for (const int emptying : emptyings) {
    for (const int n : {emptying, emptying + 1}) {
      const std::size_t before = last_state_before.at(static_cast<std::size_t>(n));
      {
        SCOPED_TRACE("killed at change " + std::to_string(n));
        ProgramRun run(w.start, w.in_drive);
        run.sync = true;
        Files left;
        run.faults->set_change_hook([&](int change, platform::FaultOp) {
          if (change != n) return;
          left = run.files();
          throw Killed{};
        });
        run.program(w.keys);
        judge_after_cut(left, w, states, before, tally);
      }
      for (platform::PowerCut kind : k_power_cuts) {
        const std::uint32_t seeds = kind == platform::PowerCut::dropped ? 1 : k_power_cut_seeds;
        for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
          SCOPED_TRACE(std::string("power cut, ") + power_cut_name(kind) + ", seed " + std::to_string(seed) +
                       ", at change " + std::to_string(n));
          ProgramRun run(w.start, w.in_drive);
          run.sync = true;
          run.faults->track_power_cuts();
          Files left;
          run.faults->set_change_hook([&](int change, platform::FaultOp) {
            if (change != n) return;
            left =
                after_power_cut(run.files(), run.faults->power_cut(kind, seed * 7919 + static_cast<std::uint32_t>(n)));
            throw Killed{};
          });
          run.program(w.keys);
          judge_after_cut(left, w, states, before, tally);
        }
      }
    }
  }
  EXPECT_GT(tally.runs, 0);
  EXPECT_EQ(tally.unsound, 0);
  EXPECT_EQ(tally.wrong_state, 0);
}

}  // namespace
}  // namespace tallivo
