// What the benchmarks share: a temporary folder of their own, removed with what it holds; a
// program over the headless terminal and an in-memory printer, with its catalogs on a folder
// drive C: (the start directory) and a diskette in A:, and option 2's pass over that diskette;
// the filing of generated entries as the cataloguing pass files them; and running a command
// through sh (for fixtures) or a program itself, no shell between (for the timed references).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/volumes/host_directory.h"
#include "program.h"
#include "scan/catalog_disks.h"
#include "shell/start_up.h"

namespace tallivo::bench {

// A new folder "tallivo-bench-WHAT-XXXXXX" under the system's temporary directory; path() is
// empty when it could not be made.
class BenchDir {
 public:
  explicit BenchDir(const std::string& what) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("tallivo-bench-" + what + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The 20 000-file tree the cataloguing benchmarks share: a marker file DSKIDB01, then
// TOPnn\MIDnn\Fnnnnn.DAT, 200 files of one byte in each of 10 x 10 directories.
inline constexpr int tree_top = 10, tree_middle = 10, tree_files = 200;
struct Tree {
  explicit Tree(const std::string& what) : dir(what) {
    std::ofstream(dir.path() / "DSKIDB01");
    char name[32];
    for (int t = 0; t < tree_top; ++t) {
      for (int m = 0; m < tree_middle; ++m) {
        std::snprintf(name, sizeof name, "TOP%02d/MID%02d", t, m);
        const std::filesystem::path folder = dir.path() / name;
        std::filesystem::create_directories(folder);
        for (int f = 0; f < tree_files; ++f) {
          std::snprintf(name, sizeof name, "F%05d.DAT", (t * tree_middle + m) * tree_files + f);
          std::ofstream(folder / name) << "x";
        }
      }
    }
  }
  BenchDir dir;
};

// The 109 folder diskettes of 300 entries the many-diskette benchmarks share: the marker
// DSKIDnnn and 97 files in the root, two subdirectories of 100 files each.
inline constexpr int diskette_count = 109;
struct Diskettes {
  explicit Diskettes(const std::string& what) : dir(what) {
    char name[64];
    for (int d = 0; d < diskette_count; ++d) {
      std::snprintf(name, sizeof name, "D%03d", d);
      const std::filesystem::path root = dir.path() / name;
      std::filesystem::create_directories(root / "SUB1");
      std::filesystem::create_directories(root / "SUB2");
      std::snprintf(name, sizeof name, "DSKID%03d", d);
      std::ofstream(root / name);
      for (int f = 0; f < 97; ++f) {
        std::snprintf(name, sizeof name, "R%05d.TXT", d * 300 + f);
        std::ofstream(root / name) << "x";
      }
      for (const char* sub : {"SUB1", "SUB2"}) {
        for (int f = 0; f < 100; ++f) {
          std::snprintf(name, sizeof name, "%s/S%05d.TXT", sub, d * 300 + f);
          std::ofstream(root / name) << "x";
        }
      }
      folders.push_back(root.string());
    }
  }
  BenchDir dir;
  std::vector<std::string> folders;
};

// A program whose drive C: is a new folder (the start directory, where its catalogs go); with
// diskette, A: holds that medium. started: past the program's start-up (drive tables, date,
// report header), as a menu option finds it.
struct BenchProgram {
  explicit BenchProgram(bool started, std::unique_ptr<platform::Volume> diskette = nullptr, bool is_image = false) {
    auto memory = std::make_unique<platform::MemoryPrinter>();
    printer = memory.get();
    machine = std::make_unique<platform::Machine>(terminal, std::move(memory));
    if (diskette) machine->dos().add_medium(platform::DriveNumber{0}, std::move(diskette), is_image);
    machine->dos().add_medium(platform::DriveNumber{2}, platform::make_host_directory_volume(catalogs.path().string()),
                              false);
    machine->dos().set_start("C:\\");
    program = std::make_unique<Program>(*machine);
    if (started) shell::start_up(*program);
  }

  // Option 2's pass over the diskette in A: into a new, empty catalog; the entries filed. A pass
  // that ends the program stops the benchmark binary with its report.
  std::int32_t catalog_diskette() {
    catalog::create_catalog(*program);
    program->settings.entry_count = 0;
    terminal.type("{ENTER}");
    try {
      scan::catalog_disks(*program);
    } catch (const platform::ProgramEnded& end) {
      std::fprintf(stderr, "the pass ended the program: %s\n", end.report.c_str());
      std::abort();
    }
    return program->settings.entry_count;
  }

  BenchDir catalogs{"catalogs"};
  platform::HeadlessTerminal terminal;
  platform::MemoryPrinter* printer = nullptr;  // owned by the machine
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<Program> program;
};

// 0 to count - 1, shuffled with a fixed seed when random.
inline std::vector<int> entry_order(int count, bool random) {
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
  if (random) std::shuffle(order.begin(), order.end(), std::mt19937(42));
  return order;
}

// A new catalog of entry_for(i) for each i of order, each filed with its keys; left closed.
template <typename EntryFor>
void file_catalog(Program& p, const std::vector<int>& order, EntryFor entry_for) {
  catalog::create_catalog(p);
  catalog::open_catalog(p);
  for (int i : order) catalog::file_entry(p, entry_for(i));
  catalog::close_catalog(p);
}

// Runs command through sh; true when it succeeded.
inline bool run_shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs the program argv[0] (looked for on PATH) with these arguments and the environment
// variables env ("NAME=value") added, its output and errors to /dev/null, no shell between;
// true when it exited with status 0.
inline bool run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text(env);
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tallivo::bench
