// The page of a key index, in its memory form and in its file form, and the key order. Owns the
// page codecs (pack_page, unpack_page) and compare_keys; knows nothing of files or buffers.
// Items are numbered from 1 as in the file; slot 0 of a page stands for its left_child.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tallivo::store {

inline constexpr int page_capacity = 100;  // items in a full page
inline constexpr int min_fill = 50;        // items in every page but the root
inline constexpr int max_key_length = 13;  // in-memory key capacity
inline constexpr int max_levels = 3;       // levels of an index's current position

// Page record as stored, for a key index of key_length k (items of k + 5 bytes):
//   OFFSET            WIDTH           FIELD         MEANING
//   0                 1               item_count    items in use, 0 to 100
//   1                 2               left_child    page of the subtree before item 1; 0 in a leaf
//   3 + (i-1)(k+5)    k + 5           item i        i = 1 to 100; past item_count no meaning
// Item as stored:
//   0                 2               record_number the data record the key refers to
//   2                 2               child_page    page of the subtree after the item; 0 in a leaf
//   4                 1 + k           key           text[k]: length byte, then the characters
inline constexpr std::size_t page_item_count_at = 0;
inline constexpr std::size_t page_left_child_at = 1;
inline constexpr std::size_t page_items_at = 3;
inline constexpr std::size_t item_record_number_at = 0;
inline constexpr std::size_t item_child_page_at = 2;
inline constexpr std::size_t item_key_at = 4;
inline constexpr std::size_t item_fixed_bytes = 5;  // item bytes besides the key characters

constexpr std::size_t stored_item_size(int key_length) {
  return item_fixed_bytes + static_cast<std::size_t>(key_length);
}
// The record length of an index file: 1703 for 12-character keys.
constexpr std::size_t index_record_length(int key_length) {
  return page_items_at + page_capacity * stored_item_size(key_length);
}
inline constexpr std::size_t max_index_record_length = index_record_length(max_key_length);

// A key in memory: text[13]. Bytes past the length carry no meaning.
struct KeyText {
  std::uint8_t length = 0;
  std::array<std::uint8_t, max_key_length> chars{};

  static KeyText from(std::string_view text);
  // The key's characters; a length byte above the capacity reads as the capacity.
  std::string_view view() const;
  std::string text() const { return std::string(view()); }
};

struct IndexItem {
  std::int16_t record_number = 0;
  std::int16_t child_page = 0;
  KeyText key;
};

// A page in memory form. items[0] is never an item; it keeps every slot number from 0 to 100
// inside the array, so a damaged page can mislead the algorithms but never make them stray.
struct IndexPage {
  std::uint8_t item_count = 0;
  std::int16_t left_child = 0;
  std::array<IndexItem, page_capacity + 1> items{};

  // The child page at slot s: left_child for s = 0, else the child_page of item s.
  std::int16_t child_at(int slot) const {
    return slot == 0 ? left_child : items[static_cast<std::size_t>(slot)].child_page;
  }
  IndexItem& item(int i) { return items[static_cast<std::size_t>(i)]; }
  const IndexItem& item(int i) const { return items[static_cast<std::size_t>(i)]; }
};

// Text order: byte by byte as unsigned characters, a text before every longer text it begins.
int compare_texts(std::string_view a, std::string_view b);
// Key order: the texts' order; equal texts compare by record number (a - b) when duplicates are
// allowed, else as equal.
int compare_keys(std::string_view a, std::string_view b, std::int16_t a_record, std::int16_t b_record, bool duplicates);

// Where a key falls in a page of at least one item, by bisection: equal to item mid (found), or
// else after hi items of the page, in the child at slot hi.
struct PageProbe {
  int hi = 0;
  int mid = 0;
  bool found = false;
};
PageProbe probe_page(const IndexPage& page, std::string_view key, std::int16_t record_number, bool duplicates);

// The file form of a page of key_length k; record holds index_record_length(k) bytes.
// pack_page writes every one of the 100 items (the page is always written whole). unpack_page
// reads every item and leaves the key bytes past k as they were. Both are bounded by k <= 13.
void pack_page(const IndexPage& page, int key_length, std::span<std::uint8_t> record);
void unpack_page(std::span<const std::uint8_t> record, int key_length, IndexPage& page);

// Why a page just read cannot be used, or nullptr when it can: an item_count above 100, or a
// live item whose key length byte exceeds key_length.
const char* page_damage(const IndexPage& page, int key_length);

}  // namespace tallivo::store
