// The damage table of key index files: each damaged file with the record the store's fatal
// report names, shared by the store's tests (every operation ends with the report) and the
// command line's check (which must find each one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/field_codec.h"
#include "store/index_page.h"
#include "store/store_fixture.h"

namespace tallivo::testing {

using store::IndexPage;
using store::KeyText;
using store::pack_page;
using store::put_int16;

inline constexpr std::size_t k_record = 1703;

// An index file of 12-character keys: header, then the given pages as records 1, 2, ...
inline Bytes index_file(std::int16_t root, const std::vector<IndexPage>& pages, std::int16_t free_head = -1) {
  Bytes file(k_record * (pages.size() + 1), 0);
  put_int16(file, 0, free_head);
  put_int16(file, 4, root);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    pack_page(pages[p], 12, std::span<std::uint8_t>(file).subspan((p + 1) * k_record, k_record));
  }
  return file;
}

inline IndexPage page_of(const std::string& prefix, int count, std::int16_t child) {
  IndexPage page;
  page.item_count = static_cast<std::uint8_t>(count);
  page.left_child = child;
  for (int i = 1; i <= count; ++i) {
    page.item(i) = {static_cast<std::int16_t>(i), child, KeyText::from(prefix + std::to_string(100 + i))};
  }
  return page;
}

struct Damage {
  const char* what;
  Bytes file;
  int record;             // named in the report
  bool only_add = false;  // damage that only an insertion meets
};

inline std::vector<Damage> damaged_files() {
  IndexPage too_many = page_of("M", 3, 0);
  too_many.item_count = 101;
  IndexPage long_key = page_of("M", 3, 0);
  long_key.item(2).key.length = 13;
  IndexPage self = page_of("M", 3, 1);
  IndexPage negative = page_of("M", 3, -4);
  IndexPage empty = page_of("M", 0, 0);
  IndexPage leaf = page_of("M", 60, 0);
  return {
      {"root outside the file", index_file(9, {leaf}), 9},
      {"item count above 100", index_file(1, {too_many}), 1},
      {"key length byte above the key length", index_file(1, {long_key}), 1},
      {"a page that is its own child", index_file(1, {self}), 1},
      {"a negative child page", index_file(1, {negative}), -4},
      {"a root without items", index_file(1, {empty}), 1},
      {"a free chain leading outside the file", index_file(1, {page_of("M", 100, 0)}, 40), 40, true},
      // Every page on the way down full: one more key would need a fourth level.
      {"a fourth level", index_file(1, {page_of("B", 100, 2), page_of("C", 100, 3), page_of("D", 100, 0)}), 1, true},
  };
}

}  // namespace tallivo::testing
