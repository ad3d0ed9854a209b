// The real binary cataloguing a long diskette in tmux, killed with SIGKILL (no close, no
// rollback) just before a chosen change to the catalog's folder: a preloaded shim counts the
// changes (writes, cuts, files made, renamed or deleted) and stops the program at the one asked
// for. A first run of each kind counts the changes a whole pass makes; then the kills fall on
// changes drawn from a seeded generator (the seed printed; TALLIVO_KILL_SEED sets it). After
// each kill the catalog is opened again as the next run opens it, and must be sound with every
// directory filed whole or not at all. The kinds: the diskette filed into an empty catalog, and
// re-catalogued anew over a catalog that holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "catalog/catalog.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/volumes/host_directory.h"
#include "program.h"
#include "scan/scan_fixture.h"
#include "support/catalog_check.h"
#include "support/companion_check.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

constexpr int k_folders = 40, k_files = 30;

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

unsigned kill_seed() {
  if (const char* typed = std::getenv("TALLIVO_KILL_SEED"); typed != nullptr && *typed != '\0')
    return static_cast<unsigned>(std::strtoul(typed, nullptr, 10));
  return std::random_device{}();
}

// The program's pid, as its shell writes it into the fifo before it becomes the program; 0 when
// nothing came within ten seconds.
int read_pid(const std::string& fifo) {
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string text;
  pollfd p{fd, POLLIN, 0};
  while (text.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 && (p.revents & POLLHUP) != 0 && text.empty()) continue;
    if (n <= 0 && !text.empty()) break;
  }
  ::close(fd);
  return std::atoi(text.c_str());
}

// A process that is not our child, watched through a pidfd: ended() waits for its end, up to
// the deadline.
class Watched {
 public:
  explicit Watched(int pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~Watched() {
    if (fd_ >= 0) ::close(fd_);
  }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
  bool valid() const { return fd_ >= 0; }
  bool ended(int deadline_ms = 0) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, deadline_ms) > 0;
  }

 private:
  int fd_;
};

enum class Kind { into_an_empty_catalog, anew_over_itself };

struct Round {
  Kind kind;
  long kill_at;  // 0: not killed; the changes are counted
};

// One run of the binary over a catalog folder: option 2, the diskette in A:, and for a diskette
// the catalog holds already "y" and "R". Every step stops once the program has been killed.
// Returns the changes counted when kill_at is 0 (the pass run to its end), else 0.
long run_round(const std::string& cats, const std::string& disk, const std::string& work, const Round& round) {
  const std::string fifo = work + "/pid", count = work + "/count";
  std::filesystem::remove(fifo);
  std::filesystem::remove(count);
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string env =
      "LD_PRELOAD=" + shell_quote(TALLIVO_KILL_SHIM) + " ASAN_OPTIONS=verify_asan_link_order=0 TALLIVO_KILL_DIR=" +
      shell_quote(std::filesystem::canonical(cats).string()) + " TALLIVO_KILL_AT=" + std::to_string(round.kill_at) +
      " TALLIVO_KILL_COUNT=" + shell_quote(count);
  TmuxSession t("export LANG=C.UTF-8; echo $$ > " + shell_quote(fifo) + "; exec env " + env + " " +
                    shell_quote(TALLIVO_BINARY) + " --drive C=" + shell_quote(cats) + " --drive A=" + shell_quote(disk),
                work);
  const int pid = read_pid(fifo);
  EXPECT_GT(pid, 0);
  if (pid <= 0) return 0;
  Watched program(pid);
  EXPECT_TRUE(program.valid()) << "pidfd_open";
  const auto step = [&](const std::function<::testing::AssertionResult()>& act) {
    if (program.ended()) return false;
    const ::testing::AssertionResult done = act();
    if (!done && !program.ended()) ADD_FAILURE() << done.message();
    return static_cast<bool>(done);
  };
  // The last key starts the pass: a killed run is then waited for to end, a counted one for the
  // menu to come back.
  const bool counted = round.kill_at == 0;
  const auto last = [&](const std::string& text) {
    return step([&] {
      if (counted) return t.answer(text, "8. End Program");
      if (!text.empty()) t.send_text(text);
      t.send_keys("Enter");
      return ::testing::AssertionSuccess();
    });
  };
  bool going =
      step([&] { return open_main_menu(t); }) && step([&] { return t.press("2", "PLACE DISK TO CATALOG IN DRIVE A"); });
  if (going && round.kind == Kind::anew_over_itself) {
    going = step([&] { return t.press("Enter", "Has Already Been"); }) &&
            step([&] { return t.answer("y", "Your Choice (R,N):"); }) && last("r");
  } else if (going) {
    going = last("");
  }
  if (!counted) {
    EXPECT_TRUE(program.ended(120000)) << "not killed at change " << round.kill_at;
    return 0;
  }
  // Counted: the pass ran to its end and the menu is back.
  EXPECT_TRUE(going);
  EXPECT_TRUE(t.wait_for("Files: " + std::to_string(1 + k_folders * (k_files + 1)), std::chrono::seconds(120)))
      << t.capture();
  ::kill(pid, SIGKILL);
  program.ended(10000);
  long changes = 0;
  std::ifstream(count) >> changes;
  return changes;
}

void copy_catalog(const std::string& from, const std::string& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to);
}

TEST(RealBinaryKilled, CataloguingKilledAtChosenChangesLeavesEveryDirectoryWholeOrAbsent) {
  TempDir dir;
  const std::string disk = dir.folder("disk"), empty = dir.folder("empty"), full = dir.folder("full"),
                    cats = dir.path() + "/cats";
  put_file(disk, "DSKIDK01");
  char name[32];
  for (int d = 0; d < k_folders; ++d) {
    for (int f = 0; f < k_files; ++f) {
      std::snprintf(name, sizeof name, "D%03d/F%03d.TXT", d, f);
      put_file(disk, name, static_cast<std::size_t>(f % 5));
    }
  }
  // The two starting catalogs, made by the subcommand (its files are the menus' byte for byte).
  ASSERT_EQ(run_binary({"catalog", "--create", "--quiet", "--dir", empty}, dir.path()).exit_code, 0);
  copy_catalog(empty, full);
  ASSERT_EQ(run_binary({"catalog", "--quiet", "--dir", full, disk}, dir.path()).exit_code, 0);

  const unsigned seed = kill_seed();
  std::cout << "kill seed " << seed << " (TALLIVO_KILL_SEED=" << seed << " repeats this run)\n";
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (Kind kind : {Kind::into_an_empty_catalog, Kind::anew_over_itself}) {
    const std::string& start = kind == Kind::into_an_empty_catalog ? empty : full;
    copy_catalog(start, cats);
    const long changes = run_round(cats, disk, dir.path(), {kind, 0});
    ASSERT_GT(changes, 10) << "a whole pass makes many changes";
    EXPECT_EQ(live_entries(cats).size(), static_cast<std::size_t>(1 + k_folders * (k_files + 1)));
    int fresh = 0;
    EXPECT_EQ(companion_problems_in(cats, &fresh), std::vector<std::string>{});
    EXPECT_EQ(fresh, 1) << "the whole pass records the diskette beside the catalog";
    // Six changes drawn anywhere in the pass, and the last ones: the companion's transaction
    // comes after the catalog's last commit.
    for (int r = 0; r < 9; ++r) {
      const long at = r < 6 ? std::uniform_int_distribution<long>(1, changes)(random) : changes - 3 * (r - 6);
      SCOPED_TRACE("killed at change " + std::to_string(at) + " of " + std::to_string(changes));
      copy_catalog(start, cats);
      run_round(cats, disk, dir.path(), {kind, at});
      const Files files = reopened(cats);
      EXPECT_EQ(catalog_problems(files), std::vector<std::string>{});
      // No long name, path, size or time for an entry it does not belong to.
      EXPECT_EQ(companion_problems_in(cats), std::vector<std::string>{});
      std::map<std::string, int> per_directory;
      for (const catalog::CatalogEntry& e : live_entries(cats)) ++per_directory[trimmed(e.directory)];
      for (const auto& [directory, count] : per_directory) {
        EXPECT_EQ(count, directory == "A:\\" ? k_folders + 1 : k_files) << directory << " filed in part";
      }
      std::cout << "killed at change " << at << " of " << changes << ": " << per_directory.size()
                << " directories filed\n";
    }
  }
}

}  // namespace
}  // namespace tallivo::testing
