// The tests' view of the key index integrity checker (store/index_check.h, which `tallivo
// check` runs too), and two helpers for tests that pin page contents or read the files a run
// left behind.
//
//   auto check = tallivo::testing::check_index_file(bytes, 12, true);
//   EXPECT_TRUE(check.ok()) << check.report();
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/index_check.h"

namespace tallivo::testing {

using store::check_index_file;
using store::IndexCheck;
using store::IndexKey;

namespace index_checker_detail {

inline std::int16_t int16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace index_checker_detail

// One page of an index file as stored, for tests that pin page contents.
struct PageView {
  int item_count = 0;
  std::int16_t left_child = 0;
  std::vector<IndexKey> items;            // items 1..item_count
  std::vector<std::int16_t> child_pages;  // child_page of items 1..item_count
};

inline PageView decode_page(const std::vector<std::uint8_t>& file, int key_length, std::int32_t p) {
  using index_checker_detail::int16_at;
  const std::size_t item_size = static_cast<std::size_t>(key_length) + 5;
  const std::size_t base = static_cast<std::size_t>(p) * (100 * item_size + 3);
  PageView view;
  if (base + 100 * item_size + 3 > file.size()) return view;
  view.item_count = std::min<int>(file[base], 100);
  view.left_child = int16_at(file, base + 1);
  for (int i = 1; i <= view.item_count; ++i) {
    const std::size_t item = base + 3 + static_cast<std::size_t>(i - 1) * item_size;
    const auto* chars = reinterpret_cast<const char*>(file.data() + item + 5);
    view.items.push_back(
        {std::string(chars, std::min<std::size_t>(file[item + 4], item_size - 5)), int16_at(file, item)});
    view.child_pages.push_back(int16_at(file, item + 2));
  }
  return view;
}

// The bytes of a host file (empty when it cannot be read), for checking files a run left behind.
inline std::vector<std::uint8_t> read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes as the whole of a host file, for planting damage or another program's change.
inline void write_host_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tallivo::testing
