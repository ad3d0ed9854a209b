// The integrity check of a whole catalog from the bytes of its three files: the data file's
// header, slot count and free chain; each index's pages (store/index_check.h); and the rules
// that tie them together (every live entry has exactly one name key and its diskette a volume
// key; every key names a live entry whose field equals the key). Reads only the bytes it is
// given, so it never changes a catalog; `tallivo check` and the tests run it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"

namespace tallivo::catalog {

struct Context;

// Each file is read up to the largest a catalog file of its kind can be (data_limit,
// index_limit); the sizes are the files' own (-1: the bytes held are the whole file).
struct CatalogBytes {
  std::vector<std::uint8_t> data, volumes, names;
  bool has_volumes = true, has_names = true;  // false: the index file does not exist
  std::int64_t data_size = -1, volumes_size = -1, names_size = -1;
};
std::int64_t data_limit();
std::int64_t index_limit();

struct CatalogCheck {
  std::vector<std::string> problems;  // the first ones, each prefixed with its file's name
  int problem_count = 0;
  int entries = 0;       // live entries of the data file
  int disks = 0;         // distinct diskettes among them
  bool readable = true;  // false: the data file is no catalog at all
  bool ok() const { return problem_count == 0; }
  void add_problem(std::string text);
};

// Checks the three files; names (for the problem lines) come from the settings.
CatalogCheck check_catalog_bytes(const CatalogBytes& bytes, const Settings& names);

// Reads the three files of the selected catalog from the current directory through the DOS,
// writing nothing. False when the data file does not exist (missing index files are marked).
// A file that cannot be read gives its DOS error in error.
bool read_catalog_bytes(Context& program, CatalogBytes& bytes, int& error);

}  // namespace tallivo::catalog
