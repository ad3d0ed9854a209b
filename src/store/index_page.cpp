// Page codecs and the key order of the key index.
#include "store/index_page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "store/field_codec.h"

namespace tallivo::store {

// Text past 13 characters is dropped without notice; the unused bytes stay zero.
KeyText KeyText::from(std::string_view text) {
  KeyText key;
  const std::size_t n = std::min<std::size_t>(text.size(), max_key_length);
  key.length = static_cast<std::uint8_t>(n);
  std::memcpy(key.chars.data(), text.data(), n);
  return key;
}

std::string_view KeyText::view() const {
  const std::size_t n = std::min<std::size_t>(length, max_key_length);
  return std::string_view(reinterpret_cast<const char*>(chars.data()), n);
}

// Byte by byte in place of a library comparison: keys are a few bytes long and most differ early.
int compare_texts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // char may be signed; without the casts, bytes above 127 could sort before letters.
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // Reached when the shared part is equal: "AB" against "ABC" gives -1.
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compare_keys(std::string_view a, std::string_view b, std::int16_t a_record, std::int16_t b_record,
                 bool duplicates) {
  const int c = compare_texts(a, b);
  if (c != 0 || !duplicates) return c;
  // Subtracted as int, so even 32767 and -32768 do not overflow. Only the sign carries meaning.
  return static_cast<int>(a_record) - static_cast<int>(b_record);
}

// Relies on item_count being at most 100, which page_damage checks. An equal item moves both ends
// past mid, so lo - hi becomes 2; a miss ends with 1. Among B, D, F the key E tries item 2, then
// item 3, and ends with hi = 2: descend into the child after D. The key D stops at once with mid =
// 2, found.
PageProbe probe_page(const IndexPage& page, std::string_view key, std::int16_t record_number, bool duplicates) {
  int lo = 1, hi = page.item_count, mid = 0;
  do {
    mid = (lo + hi) / 2;
    const IndexItem& item = page.item(mid);
    const int c = compare_keys(key, item.key.view(), record_number, item.record_number, duplicates);
    if (c <= 0) hi = mid - 1;
    if (c >= 0) lo = mid + 1;
  } while (hi >= lo);
  return {hi, mid, lo - hi > 1};
}

namespace {

// For 12-character keys item 100 starts at 3 + 99 * 17 = 1686 and ends at 1703, the record length.
std::size_t item_offset(int i, int key_length) {
  return page_items_at + static_cast<std::size_t>(i - 1) * stored_item_size(key_length);
}

}  // namespace

void pack_page(const IndexPage& page, int key_length, std::span<std::uint8_t> record) {
  // The clamp keeps the key copies inside KeyText's 13 bytes. The record's size is checked only by
  // the assert, which is gone under NDEBUG, so the caller must provide it.
  const auto k = static_cast<std::size_t>(std::clamp(key_length, 1, max_key_length));
  assert(record.size() >= index_record_length(static_cast<int>(k)));
  record[page_item_count_at] = page.item_count;
  put_int16(record, page_left_child_at, page.left_child);
  for (int i = 1; i <= page_capacity; ++i) {
    const IndexItem& item = page.item(i);
    const std::size_t at = item_offset(i, static_cast<int>(k));
    put_int16(record, at + item_record_number_at, item.record_number);
    put_int16(record, at + item_child_page_at, item.child_page);
    record[at + item_key_at] = item.key.length;
    std::copy_n(item.key.chars.begin(), k, record.begin() + static_cast<std::ptrdiff_t>(at + item_key_at + 1));
  }
}

void unpack_page(std::span<const std::uint8_t> record, int key_length, IndexPage& page) {
  const auto k = static_cast<std::size_t>(std::clamp(key_length, 1, max_key_length));
  assert(record.size() >= index_record_length(static_cast<int>(k)));
  page.item_count = record[page_item_count_at];
  page.left_child = get_int16(record, page_left_child_at);
  for (int i = 1; i <= page_capacity; ++i) {
    IndexItem& item = page.item(i);
    const std::size_t at = item_offset(i, static_cast<int>(k));
    item.record_number = get_int16(record, at + item_record_number_at);
    item.child_page = get_int16(record, at + item_child_page_at);
    // Stored as read, even when too large, so that page_damage can still see it; view() caps it at
    // 13.
    item.key.length = record[at + item_key_at];
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(at + item_key_at + 1), k, item.key.chars.begin());
  }
}

// Meant for a page fresh from unpack_page, before its items are searched. The texts returned are
// literals, so the caller frees nothing.
const char* page_damage(const IndexPage& page, int key_length) {
  // Must come first: the count is a byte and can read up to 255, while the loop below may index
  // only to 100.
  if (page.item_count > page_capacity) return "item count above 100";
  for (int i = 1; i <= page.item_count; ++i) {
    // Measured against the file's key length, not the memory capacity: in a 12-character index a
    // length of 13 is damage although it would fit.
    if (page.item(i).key.length > key_length) return "key longer than the key length";
  }
  return nullptr;
}

}  // namespace tallivo::store
