// An integrity checker for key index files, for tests of every layer: it decodes a closed index
// file from its bytes on its own (sharing no code with the store) and checks the header, the
// free chain and the tree: fill rules, key order, equal leaf depth, at most three levels, every
// page reachable and used once, pages plus free records equal to the slots. It also returns the
// keys in order, for comparison with a model.
//
//   auto check = tallivo::testing::check_index_file(bytes, 12, true);
//   EXPECT_TRUE(check.ok()) << check.report();
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallivo::testing {

struct IndexKey {
  std::string text;
  std::int16_t record = 0;
  bool operator==(const IndexKey&) const = default;
};

struct IndexCheck {
  std::vector<std::string> problems;
  std::vector<IndexKey> keys;  // every key, in tree order
  int levels = 0;              // 0 for an empty tree
  int pages = 0;               // pages reached from the root
  int free_records = 0;        // records on the free chain
  std::int16_t root = 0;

  bool ok() const { return problems.empty(); }
  std::string report() const {
    std::string out;
    for (const std::string& p : problems) out += p + "\n";
    return out;
  }
};

namespace index_checker_detail {

inline std::int16_t int16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

struct Walk {
  const std::vector<std::uint8_t>& file;
  std::size_t record_length;
  std::size_t item_size;
  int key_length;
  bool duplicates;
  std::int32_t slots;
  std::set<std::int32_t> free_pages;
  std::set<std::int32_t> seen;
  std::optional<int> leaf_depth;
  IndexCheck& out;

  void problem(const std::string& text) {
    if (out.problems.size() < 20) out.problems.push_back(text);
  }
  // a < b in key order: text as unsigned bytes, then (with duplicates) record number.
  bool before(const IndexKey& a, const IndexKey& b) const {
    if (a.text != b.text) return a.text < b.text;
    return duplicates && a.record < b.record;
  }

  void page(std::int32_t p, int depth, const std::optional<IndexKey>& low, const std::optional<IndexKey>& high) {
    const std::string at = "page " + std::to_string(p) + ": ";
    if (depth > 3) return problem(at + "deeper than three levels");
    if (p < 1 || p >= slots) return problem(at + "outside the file");
    if (free_pages.count(p)) return problem(at + "is on the free chain");
    if (!seen.insert(p).second) return problem(at + "used twice");
    ++out.pages;
    const std::size_t base = static_cast<std::size_t>(p) * record_length;
    const int count = file[base];
    const std::int16_t left = int16_at(file, base + 1);
    const int least = depth == 1 ? 1 : 50;
    if (count < least || count > 100) return problem(at + "holds " + std::to_string(count) + " items");
    std::vector<IndexKey> items;
    std::vector<std::int16_t> children{left};
    for (int i = 1; i <= count; ++i) {
      const std::size_t item = base + 3 + static_cast<std::size_t>(i - 1) * item_size;
      const int length = file[item + 4];
      if (length > key_length) problem(at + "item " + std::to_string(i) + " key longer than the key length");
      const auto* chars = reinterpret_cast<const char*>(file.data() + item + 5);
      items.push_back({std::string(chars, static_cast<std::size_t>(std::min(length, key_length))), int16_at(file, item)});
      children.push_back(int16_at(file, item + 2));
    }
    const bool leaf = left == 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
      if ((children[i] == 0) != leaf) problem(at + "mixes leaf and inner children");
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::optional<IndexKey> lo = i == 0 ? low : std::optional<IndexKey>(items[i - 1]);
      if (lo && !before(*lo, items[i])) problem(at + "item " + std::to_string(i + 1) + " out of order");
      if (high && !before(items[i], *high)) problem(at + "item " + std::to_string(i + 1) + " above its bound");
    }
    if (leaf) {
      if (leaf_depth && *leaf_depth != depth) problem(at + "leaf at another depth");
      leaf_depth = depth;
      out.keys.insert(out.keys.end(), items.begin(), items.end());
      return;
    }
    for (std::size_t i = 0; i <= items.size(); ++i) {
      const std::optional<IndexKey> lo = i == 0 ? low : std::optional<IndexKey>(items[i - 1]);
      const std::optional<IndexKey> hi = i == items.size() ? high : std::optional<IndexKey>(items[i]);
      page(children[i], depth + 1, lo, hi);
      if (i < items.size()) out.keys.push_back(items[i]);
    }
  }
};

}  // namespace index_checker_detail

// Checks a closed index file of key_length (1 to 13) keys. With after_close, closed_count must
// equal the file's slots (every close writes it).
inline IndexCheck check_index_file(const std::vector<std::uint8_t>& file, int key_length, bool duplicates,
                                   bool after_close = true) {
  IndexCheck out;
  const std::size_t item_size = static_cast<std::size_t>(key_length) + 5;
  const std::size_t record_length = 100 * item_size + 3;
  if (file.size() < record_length) {
    out.problems.push_back("shorter than its header record");
    return out;
  }
  using index_checker_detail::int16_at;
  const auto slots = static_cast<std::int32_t>(file.size() / record_length);
  const std::int16_t free_head = int16_at(file, 0), free_count = int16_at(file, 2);
  out.root = int16_at(file, 4);
  index_checker_detail::Walk walk{file, record_length, item_size, key_length, duplicates, slots, {}, {}, {}, out};
  if (after_close && int16_at(file, 6) != static_cast<std::int16_t>(slots)) walk.problem("closed_count is not the slot count");
  for (std::int32_t r = free_head, steps = 0; r != -1; ++steps) {
    if (steps >= slots || r < 1 || r >= slots || !walk.free_pages.insert(r).second) {
      walk.problem("free chain broken at record " + std::to_string(r));
      break;
    }
    r = int16_at(file, static_cast<std::size_t>(r) * record_length);
  }
  out.free_records = static_cast<int>(walk.free_pages.size());
  if (out.free_records != free_count) walk.problem("free chain holds " + std::to_string(out.free_records) +
                                                   " records, free_count says " + std::to_string(free_count));
  if (out.root != 0) walk.page(out.root, 1, std::nullopt, std::nullopt);
  out.levels = walk.leaf_depth.value_or(0);
  if (out.pages + out.free_records != slots - 1) {
    walk.problem(std::to_string(out.pages) + " pages and " + std::to_string(out.free_records) +
                 " free records in " + std::to_string(slots - 1) + " slots");
  }
  return out;
}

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
    view.items.push_back({std::string(chars, std::min<std::size_t>(file[item + 4], item_size - 5)), int16_at(file, item)});
    view.child_pages.push_back(int16_at(file, item + 2));
  }
  return view;
}

// The bytes of a host file (empty when it cannot be read), for checking files a run left behind.
inline std::vector<std::uint8_t> read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tallivo::testing
