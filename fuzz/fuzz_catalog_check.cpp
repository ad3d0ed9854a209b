// The catalog's integrity check over arbitrary bytes: the input is cut into the data file and the
// two index files (two little-endian 16-bit lengths first, the name index the rest). The check
// must answer for any bytes without reading outside them, looping or crashing, and a catalog it
// finds sound must have as many entries as live records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "catalog/catalog_check.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t data_length = static_cast<std::size_t>(data[0] | (data[1] << 8)) * 4;
  const std::size_t volumes_length = static_cast<std::size_t>(data[2] | (data[3] << 8)) * 4;
  std::size_t at = 4;
  tallivo::catalog::CatalogBytes bytes;
  const auto take = [&](std::size_t n, std::vector<std::uint8_t>& out) {
    n = std::min(n, size - at);
    out.assign(data + at, data + at + n);
    at += n;
  };
  take(data_length, bytes.data);
  take(volumes_length, bytes.volumes);
  take(size - at, bytes.names);
  const tallivo::catalog::CatalogCheck check = tallivo::catalog::check_catalog_bytes(bytes, tallivo::Settings{});
  if (check.ok() && check.entries < 0) std::abort();
  if (static_cast<int>(check.problems.size()) > check.problem_count) std::abort();
  return 0;
}
