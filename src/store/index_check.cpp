/*
 * Checks an index file image by reading it once as a free chain and once as a tree.
 * check_index_file works out the record size from the key length, marks the free records, then
 * sends Walk::page down from the root. The marks must be complete before that descent, because a
 * page is judged against them. Both passes write to one IndexCheck, which Walk holds by reference,
 * and a problem found seldom ends the check. Last, the two passes' counts are added up against the
 * slots, which shows records that neither of them reached.
 */
#include "store/index_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "store/field_codec.h"

namespace tallivo::store {

namespace {

// The file form, read here on its own: header fields at 0, 2, 4, 6; a page's item count at 0
// and left child at 1, items of key_length + 5 bytes from 3 (record, child, length, text).
constexpr std::size_t k_page_items = 100;
constexpr int k_least_fill = 50;
constexpr int k_deepest = 3;

// State shared by all levels of one descent. check_index_file fills it by position, so the fields'
// order must match that initializer. The references tie it to that call.
struct Walk {
  const std::vector<std::uint8_t>& file;
  std::size_t record_length;
  std::size_t item_size;
  int key_length;
  bool duplicates;
  std::int32_t slots;
  std::vector<bool> free_pages;  // by record number
  std::vector<bool> seen;
  // Empty until the first leaf is reached, which sets the depth the next leaf is compared with.
  std::optional<int> leaf_depth;
  IndexCheck& out;

  // a < b in key order: text as unsigned bytes, then (with duplicates) record number.
  bool before(const IndexKey& a, const IndexKey& b) const {
    // std::string orders its characters as unsigned char, so this agrees with compare_texts even
    // for bytes above 127. Without duplicates, equal texts are before each other in neither
    // direction, so a repeated key is reported as out of order.
    if (a.text != b.text) return a.text < b.text;
    return duplicates && a.record < b.record;
  }

  // low and high: the keys the page's keys lie between, when there are such (nullptr: none).
  void page(std::int32_t p, int depth, const IndexKey* low, const IndexKey* high);
};

// A problem's words are put together only for a page that has one.
void Walk::page(std::int32_t p, int depth, const IndexKey* low, const IndexKey* high) {
  const auto at = [p] { return "page " + std::to_string(p) + ": "; };
  if (depth > k_deepest) return out.add_problem(at() + "deeper than three levels");
  // Must precede the two lookups below, which use p as an index: a damaged child number can be
  // negative or past the end. Record 0 is the header, never a page.
  if (p < 1 || p >= slots) return out.add_problem(at() + "outside the file");
  if (free_pages[static_cast<std::size_t>(p)]) return out.add_problem(at() + "is on the free chain");
  if (seen[static_cast<std::size_t>(p)]) return out.add_problem(at() + "used twice");
  seen[static_cast<std::size_t>(p)] = true;
  ++out.pages;
  const std::size_t base = static_cast<std::size_t>(p) * record_length;
  const int count = file[base];
  const std::int16_t left = get_int16(file, base + 1);
  // The root may hold a single item; an empty tree has no root page at all.
  const int least = depth == 1 ? 1 : k_least_fill;
  // Returns before any item is read, as items past 100 would lie outside this record. The pages
  // below stay unvisited, so the final slot count may report a second problem from the same cause.
  if (count < least || count > static_cast<int>(k_page_items))
    return out.add_problem(at() + "holds " + std::to_string(count) + " items");
  std::vector<IndexKey> items;
  std::vector<std::int16_t> children{left};
  for (int i = 1; i <= count; ++i) {
    // With 12-character keys an item takes 17 bytes, so item 2 starts 3 + 17 = 20 bytes into the
    // page.
    const std::size_t item = base + 3 + static_cast<std::size_t>(i - 1) * item_size;
    const int length = file[item + 4];
    if (length > key_length) out.add_problem(at() + "item " + std::to_string(i) + " key longer than the key length");
    const auto* chars = reinterpret_cast<const char*>(file.data() + item + 5);
    // The text is cut to key_length, so a bad length byte cannot pull in the next item's bytes.
    items.push_back(
        {std::string(chars, static_cast<std::size_t>(std::min(length, key_length))), get_int16(file, item)});
    children.push_back(get_int16(file, item + 2));
  }
  // The left child alone decides; the loop then holds the other children to it.
  const bool leaf = left == 0;
  for (std::int16_t child : children) {
    if ((child == 0) != leaf) {
      out.add_problem(at() + "mixes leaf and inner children");
      break;
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The first item is measured against the bound from the parent page, later ones against their
    // neighbour.
    const IndexKey* lo = i == 0 ? low : &items[i - 1];
    if (lo && !before(*lo, items[i])) out.add_problem(at() + "item " + std::to_string(i + 1) + " out of order");
    if (high && !before(items[i], *high)) out.add_problem(at() + "item " + std::to_string(i + 1) + " above its bound");
  }
  if (leaf) {
    if (leaf_depth && *leaf_depth != depth) out.add_problem(at() + "leaf at another depth");
    leaf_depth = depth;
    out.keys.insert(out.keys.end(), items.begin(), items.end());
    return;
  }
  // In-order descent: with two items the sequence is child 0, item 1, child 1, item 2, child 2.
  // The bounds point into items, which must not change while the recursion runs.
  for (std::size_t i = 0; i <= items.size(); ++i) {
    const IndexKey* lo = i == 0 ? low : &items[i - 1];
    const IndexKey* hi = i == items.size() ? high : &items[i];
    page(children[i], depth + 1, lo, hi);
    if (i < items.size()) out.keys.push_back(items[i]);
  }
}

}  // namespace

std::string IndexCheck::report() const {
  std::string text;
  for (const std::string& p : problems) text += p + "\n";
  return text;
}

// Counts even when the text is dropped, so ok() does not depend on how many are kept.
void IndexCheck::add_problem(std::string text) {
  ++problem_count;
  if (problems.size() < index_problems_kept) problems.push_back(std::move(text));
}

IndexCheck check_index_file(const std::vector<std::uint8_t>& file, int key_length, bool duplicates, bool after_close) {
  IndexCheck out;
  const std::size_t item_size = static_cast<std::size_t>(key_length) + 5;
  const std::size_t record_length = k_page_items * item_size + 3;
  if (file.size() < record_length) {
    out.add_problem("shorter than its header record");
    return out;
  }
  // Counts the header too: 5109 bytes with 12-character keys are 3 slots of 1703, the header and
  // pages 1 and 2.
  const auto slots = static_cast<std::int32_t>(file.size() / record_length);
  const std::int16_t free_head = get_int16(file, 0), free_count = get_int16(file, 2);
  out.root = get_int16(file, 4);
  Walk walk{file,
            record_length,
            item_size,
            key_length,
            duplicates,
            slots,
            std::vector<bool>(static_cast<std::size_t>(slots), false),
            std::vector<bool>(static_cast<std::size_t>(slots), false),
            {},
            out};
  if (after_close && get_int16(file, 6) != static_cast<std::int16_t>(slots))
    out.add_problem("closed_count is not the slot count");
  // The chain ends at -1. A record already marked means a loop, and after a break the tree is
  // still checked.
  for (std::int32_t r = free_head, steps = 0; r != -1; ++steps) {
    if (steps >= slots || r < 1 || r >= slots || walk.free_pages[static_cast<std::size_t>(r)]) {
      out.add_problem("free chain broken at record " + std::to_string(r));
      break;
    }
    walk.free_pages[static_cast<std::size_t>(r)] = true;
    ++out.free_records;
    // A free record's first two bytes name the next free one.
    r = get_int16(file, static_cast<std::size_t>(r) * record_length);
  }
  if (out.free_records != free_count)
    out.add_problem("free chain holds " + std::to_string(out.free_records) + " records, free_count says " +
                    std::to_string(free_count));
  if (out.root != 0) walk.page(out.root, 1, nullptr, nullptr);
  out.levels = walk.leaf_depth.value_or(0);
  // One slot is the header's: with 3 slots, one page and one free record account for everything.
  if (out.pages + out.free_records != slots - 1) {
    out.add_problem(std::to_string(out.pages) + " pages and " + std::to_string(out.free_records) + " free records in " +
                    std::to_string(slots - 1) + " slots");
  }
  return out;
}

}  // namespace tallivo::store
