// Shared by the subcommands' tests: a subcommand run in-process with its output captured, the
// sample diskettes of tools/make_samples.sh built in a test's own folder, and the menus run over
// the same diskettes for comparison.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/request.h"
#include "commands/run.h"
#include "platform/fat_fixtures.h"
#include "store/index_checker.h"
#include "support/temp_dir.h"

namespace tallivo::testing {

struct CommandResult {
  int exit_code = -1;
  std::string out, err;
};

// `tallivo WORDS...` for a subcommand (words[0] its name), parsed and run here; wrap, when
// given, wraps the catalog folder's volume (a fault-injecting one).
inline CommandResult run_command(const std::vector<std::string>& words, const commands::FolderWrap& wrap = {}) {
  CommandResult r;
  commands::Request request;
  std::string help;
  if (!commands::parse_subcommand(words.at(0), std::vector<std::string>(words.begin() + 1, words.end()), request, r.err,
                                  help)) {
    r.err += "\n";  // as main prints it
    r.exit_code = commands::exit_error;
    return r;
  }
  if (!help.empty()) {
    r.out = help;
    r.exit_code = 0;
    return r;
  }
  std::ostringstream out, err;
  r.exit_code = commands::run_subcommand(request, out, err, wrap);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The sample diskettes WORK.IMG (label WORK), GAMES.IMG (marker DSKIDG02) and BLANK.IMG (no
// identifier), built by the project's own script into a folder of the test's.
struct Samples {
  Samples() {
    const fat_test::Output made = fat_test::make_samples(folder);
    EXPECT_EQ(made.status, 0) << made.text;
  }
  std::string image(const std::string& name) const { return folder + "/" + name; }

  TempDir dir;
  std::string folder = dir.path() + "/samples";
};

// The catalog answered from its own three files alone, as every query answered before the
// companion store beside it: NAME.TDB (which cataloguing fills) taken away.
inline void without_companion(const std::string& folder, const std::string& name = "CATALOG") {
  std::filesystem::remove(folder + "/" + name + ".TDB");
}

// The catalog's three files, as bytes.
struct CatalogFiles {
  std::vector<std::uint8_t> data, volumes, names;
  bool operator==(const CatalogFiles&) const = default;
};

inline CatalogFiles catalog_files(const std::string& folder, const std::string& name = "CATALOG") {
  const std::string stem = name.substr(0, name.size() - 1);
  return {read_host_file(folder + "/" + name + ".DAT"), read_host_file(folder + "/" + stem + "V.IXN"),
          read_host_file(folder + "/" + stem + "N.IXN")};
}

}  // namespace tallivo::testing
