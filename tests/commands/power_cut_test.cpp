// The catalog subcommand cut by a power failure at every change its catalog folder receives (a
// host folder behind the fault volume's power-cut mode), in each kind of cut, then the catalog
// opened by `check` as the next command would open it: sound, and holding the catalog as it was
// after the last operation finished before the cut or after the one under way, never half of one
// and never an older one. The program syncs, as by default.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "commands/commands_fixture.h"
#include "platform/testing/fault_volume.h"
#include "scan/scan_fixture.h"
#include "support/catalog_check.h"
#include "support/companion_check.h"

namespace tallivo::testing {
namespace {

// The stop a power cut makes, thrown from the medium before a change.
struct PowerFailed {};

void write_files(const std::string& folder, const Files& files) {
  for (const auto& [name, bytes] : files) {
    write_host_file(folder + "/" + name, bytes);
  }
}

struct Workload {
  const char* what;
  Files start;                     // the catalog's files before the command
  std::vector<std::string> words;  // after catalog --dir FOLDER
  std::string disk;                // a diskette the next writer may file
};

struct Tally {
  int points = 0, runs = 0, unsound = 0, wrong_state = 0;
  int with_long_names = 0;  // runs after which a reader used the companion's rows of a diskette
};

// The catalog's files in a folder with the companion store beside them.
Files with_companion(const std::string& folder) {
  Files files = catalog_files_in(folder);
  for (const char* name : {"CATALOG.TDB", "CATALOG.TDJ"}) {
    if (std::filesystem::exists(folder + "/" + name)) files[name] = read_host_file(folder + "/" + name);
  }
  return files;
}

// The command in a new folder holding start, its folder wrapped in a fault plan that set
// prepares; the folder's path.
std::string run_in_new_folder(TempDir& dir, const Workload& w, const std::function<void(platform::FaultPlan&)>& set,
                              const std::string& name, std::shared_ptr<platform::FaultPlan>& plan) {
  const std::string cats = dir.folder(name);
  write_files(cats, w.start);
  plan = std::make_shared<platform::FaultPlan>();
  set(*plan);
  std::vector<std::string> words = {"catalog", "--dir", cats};
  words.insert(words.end(), w.words.begin(), w.words.end());
  const std::shared_ptr<platform::FaultPlan> shared = plan;
  try {
    run_command(words, [shared](std::unique_ptr<platform::Volume> folder) {
      return platform::make_fault_volume(std::move(folder), shared);
    });
  } catch (const PowerFailed&) {}
  return cats;
}

Tally cut_at_every_change(const Workload& w) {
  TempDir dir;
  // The fault-free run: the catalog's states between operations in order, and for each change
  // the last of them reached before it.
  Files seed_start = w.start;
  seed_start.erase("CATALOG.TDB");
  seed_start.erase("CATALOG.TDJ");
  std::vector<Files> states{seed_start};
  std::vector<std::size_t> last_state_before{0};
  const std::string clean = dir.file("clean");
  std::shared_ptr<platform::FaultPlan> plan;
  run_in_new_folder(
      dir, w,
      [&](platform::FaultPlan& p) {
        p.set_change_hook([&](int, platform::FaultOp) {
          Files now = catalog_files_in(clean);
          if (!now.count(k_journal) && now != states.back()) states.push_back(std::move(now));
          last_state_before.push_back(states.size() - 1);
        });
      },
      "clean", plan);
  if (Files end = catalog_files_in(clean); end != states.back()) states.push_back(std::move(end));
  const int changes = plan->changes();
  last_state_before.push_back(states.size() - 1);
  EXPECT_GT(changes, 0);

  Tally tally;
  tally.points = changes;
  int run_number = 0;
  for (platform::PowerCut kind :
       {platform::PowerCut::dropped, platform::PowerCut::torn, platform::PowerCut::any_order}) {
    const std::uint32_t seeds = kind == platform::PowerCut::dropped ? 1 : 3;
    for (int n = 1; n <= changes + 1; ++n) {
      for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(std::string(w.what) + ": kind " + std::to_string(static_cast<int>(kind)) + ", seed " +
                     std::to_string(seed) + ", cut at change " + std::to_string(n));
        Files left;
        std::string cats;
        std::shared_ptr<platform::FaultPlan> cut_plan;
        const auto cut = [&] {
          left = with_companion(cats);
          for (const auto& [path, bytes] : cut_plan->power_cut(kind, seed * 104729 + static_cast<std::uint32_t>(n))) {
            if (bytes) {
              left[path] = *bytes;
            } else {
              left.erase(path);
            }
          }
        };
        const std::string name = "run" + std::to_string(++run_number);
        cats = dir.file(name);
        cats = run_in_new_folder(
            dir, w,
            [&](platform::FaultPlan& p) {
              p.track_power_cuts();
              p.set_change_hook([&, n](int change, platform::FaultOp) {
                if (change != n) return;
                cut();
                throw PowerFailed{};
              });
            },
            name, cut_plan);
        if (n == changes + 1) cut();
        const std::string after_cut = dir.folder(name + "-after");
        write_files(after_cut, left);
        const CommandResult checked = run_command({"check", "--dir", after_cut});
        int fresh = 0;
        const std::vector<std::string> wrong_rows = companion_problems_in(after_cut, &fresh);
        if (!wrong_rows.empty()) {
          ++tally.unsound;
          ADD_FAILURE() << wrong_rows.front();
        }
        if (fresh > 0) ++tally.with_long_names;
        Files after = catalog_files_in(after_cut);
        if (!after.count(k_data) && after.count(k_journal)) {
          // Beside no data file there is no catalog to look at, and a reader leaves the journal
          // alone: no catalog, as before the command. The next writer settles it first.
          after.erase(k_journal);
          const CommandResult next = run_command({"catalog", "--create", "--dir", after_cut, w.disk});
          EXPECT_EQ(next.exit_code, 0) << next.err;
          EXPECT_EQ(catalog_problems(catalog_files_in(after_cut)), std::vector<std::string>{});
        }
        std::filesystem::remove_all(cats);
        std::filesystem::remove_all(after_cut);
        ++tally.runs;
        const std::vector<std::string> problems = catalog_problems(after);
        if (!problems.empty() || (after.count(k_data) && checked.exit_code != 0)) {
          ++tally.unsound;
          ADD_FAILURE() << (problems.empty() ? checked.out + checked.err : problems.front());
        }
        const std::size_t before = last_state_before.at(static_cast<std::size_t>(n));
        if (after != states[before] && (before + 1 >= states.size() || after != states[before + 1])) {
          ++tally.wrong_state;
          std::string shown;
          for (const auto& [file, bytes] : after) shown += " " + file + ":" + std::to_string(bytes.size());
          ADD_FAILURE() << "the catalog holds neither the state before the operation under way nor the one after it:"
                        << shown;
        }
      }
    }
  }
  std::cout << "power cuts: " << w.what << ": " << tally.points << " changes, " << tally.runs << " runs, "
            << tally.unsound << " unsound, " << tally.wrong_state << " neither before nor after, "
            << tally.with_long_names << " with long names read\n";
  return tally;
}

TEST(CatalogCommandPowerCuts, CreatingAndFilingTwoDiskettesThenReCataloguingOne) {
  TempDir disks;
  const std::string one = disks.folder("one"), two = disks.folder("two"), changed = disks.folder("changed");
  put_file(one, "DSKIDA01");
  for (int i = 0; i < 30; ++i) put_file(one, "A" + std::to_string(i) + ".TXT", static_cast<std::size_t>(i));
  put_file(one, "SUB/INNER.TXT", 4);
  put_file(two, "DSKIDB02");
  for (int i = 0; i < 12; ++i) put_file(two, "SUB" + std::to_string(i % 3) + "/B" + std::to_string(i) + ".TXT", 2);
  put_file(changed, "DSKIDA01");
  for (int i = 0; i < 20; ++i) put_file(changed, "C" + std::to_string(i) + ".TXT", 3);

  const Workload create{"catalog --create of two diskettes", {}, {"--create", one, two}, changed};
  const Tally created = cut_at_every_change(create);
  EXPECT_EQ(created.unsound, 0);
  EXPECT_EQ(created.wrong_state, 0);
  EXPECT_GT(created.with_long_names, 0) << "the companion's rows were never read: its check tested nothing";

  TempDir made;
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", made.path(), one, two}).exit_code, 0);
  const Workload again{"catalog --known recatalog of a changed diskette",
                       with_companion(made.path()),
                       {"--known", "recatalog", changed},
                       changed};
  const Tally recatalogued = cut_at_every_change(again);
  EXPECT_EQ(recatalogued.unsound, 0);
  EXPECT_EQ(recatalogued.wrong_state, 0);
  EXPECT_GT(recatalogued.with_long_names, 0) << "the companion's rows were never read: its check tested nothing";
}

// Every subcommand syncs by default; --sync still says so, --no-sync turns it off.
TEST(CatalogCommandPowerCuts, SubcommandsSyncUnlessToldNotTo) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, true}, {{"--sync"}, true}, {{"--no-sync"}, false}, {{"--no-sync", "--sync"}, false}};
  for (const char* command : {"catalog", "list", "repair"}) {
    for (const auto& [options, sync] : cases) {
      std::vector<std::string> words = options;
      if (std::string(command) == "catalog") words.push_back("DISK");
      commands::Request request;
      std::string error, help;
      ASSERT_TRUE(commands::parse_subcommand(command, words, request, error, help)) << error;
      EXPECT_EQ(request.sync, sync) << command << " " << options.size();
    }
  }
}

}  // namespace
}  // namespace tallivo::testing
