// The real binary cataloguing a long diskette in tmux, killed with SIGKILL at random moments
// (no close, no rollback); each time the catalog is opened again as the next run opens it, and
// must be sound with every directory filed whole or not at all. Then the pass runs again, as a
// re-catalog anew, and is killed again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "catalog/catalog.h"
#include "platform/host_directory.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "program.h"
#include "scan/scan_fixture.h"
#include "support/catalog_check.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

constexpr int k_folders = 200, k_files = 30;

// The catalog in folder opened by a program of its own (rolling back what was left), its files
// as they stand once open.
Files reopened(const std::string& folder) {
  platform::HeadlessTerminal terminal;
  platform::Machine machine(terminal, std::make_unique<platform::MemoryPrinter>());
  machine.dos().add_medium(platform::DriveNumber{2}, platform::make_host_directory_volume(folder), false);
  machine.dos().set_start("C:\\");
  Program p(machine);
  Files files;
  try {
    const bool exists = catalog::open_existing_catalog(p);
    files = catalog_files_in(folder);
    if (exists) catalog::close_catalog(p);
  } catch (const platform::ProgramEnded& ended) {
    ADD_FAILURE() << "opening the catalog ended the program: " << ended.report;
  }
  return files;
}

int read_pid(const std::string& path) {
  int pid = 0;
  for (int tries = 0; tries < 200 && pid == 0; ++tries) {
    std::ifstream(path) >> pid;
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

TEST(RealBinaryKilled, CataloguingKilledAtRandomMomentsLeavesEveryDirectoryWholeOrAbsent) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  put_file(disk, "DSKIDK01");
  char name[32];
  for (int d = 0; d < k_folders; ++d) {
    for (int f = 0; f < k_files; ++f) {
      std::snprintf(name, sizeof name, "D%03d/F%03d.TXT", d, f);
      put_file(disk, name, static_cast<std::size_t>(f % 5));
    }
  }
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string pid_file = dir.path() + "/pid";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::remove(pid_file.c_str());
    TmuxSession t("export LANG=C.UTF-8; echo $$ > " + shell_quote(pid_file) + "; exec " + shell_quote(TALLIVO_BINARY) +
                      " --drive C=" + shell_quote(cats) + " --drive A=" + shell_quote(disk),
                  dir.path());
    ASSERT_TRUE(round == 0 ? start_with_new_catalog(t) : open_main_menu(t));
    const int pid = read_pid(pid_file);
    ASSERT_GT(pid, 0);
    // A diskette of which an earlier round filed something is re-catalogued anew (R); one of
    // which nothing was filed yet is filed at once.
    ASSERT_TRUE(t.press("2", "PLACE DISK TO CATALOG IN DRIVE A"));
    t.send_keys("Enter");
    std::string pane;
    for (int polls = 0; polls < 500; ++polls) {
      pane = t.capture();
      if (pane.find("N o w    F i l i n g") != std::string::npos || pane.find("Has Already Been") != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pane.find("Has Already Been") != std::string::npos) {
      ASSERT_TRUE(t.answer("y", "Your Choice (R,N):"));
      t.send_text("r");
      t.send_keys("Enter");
    } else {
      ASSERT_NE(pane.find("N o w    F i l i n g"), std::string::npos) << pane;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 200)(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);

    const Files files = reopened(cats);
    EXPECT_EQ(catalog_problems(files), std::vector<std::string>{});
    std::map<std::string, int> per_directory;
    for (const catalog::CatalogEntry& e : live_entries(cats)) ++per_directory[trimmed(e.directory)];
    for (const auto& [directory, count] : per_directory) {
      EXPECT_EQ(count, directory == "A:\\" ? k_folders + 1 : k_files) << directory << " filed in part";
    }
    std::cout << "killed in round " << round << ": " << per_directory.size() << " directories filed\n";
  }
}

}  // namespace
}  // namespace tallivo::testing
