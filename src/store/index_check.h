// The integrity checker for a key index file: it decodes a closed index file from its bytes on
// its own (sharing no code with the B-tree, so a fault of one is not hidden by the other) and
// checks the header, the free chain and the tree: fill rules, key lengths, key order inside and
// across pages, child links inside the file, equal leaf depth, at most three levels, every page
// reached once, pages plus free records equal to the slots. It returns the keys in tree order.
// It only reads the bytes it is given; `tallivo check` and the tests of every layer use it.
//
//   const IndexCheck check = check_index_file(bytes, 12, true);
//   if (!check.ok()) std::cout << check.report();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallivo::store {

struct IndexKey {
  std::string text;
  std::int16_t record = 0;
  bool operator==(const IndexKey&) const = default;
};

// Problems past this many are counted, not kept.
inline constexpr std::size_t index_problems_kept = 100;

struct IndexCheck {
  std::vector<std::string> problems;  // the first index_problems_kept, one line each
  int problem_count = 0;              // all of them
  std::vector<IndexKey> keys;         // every key reached, in tree order
  int levels = 0;                     // 0 for an empty tree
  int pages = 0;                      // pages reached from the root
  int free_records = 0;               // records on the free chain
  std::int16_t root = 0;

  bool ok() const { return problem_count == 0; }
  std::string report() const;  // the problems kept, one a line
  void add_problem(std::string text);
};

// Checks a closed index file of key_length (1 to 13) keys. With after_close, closed_count must
// equal the file's slots (every close writes it).
IndexCheck check_index_file(const std::vector<std::uint8_t>& file, int key_length, bool duplicates,
                            bool after_close = true);

}  // namespace tallivo::store
