// Key index files that cannot be trusted: a missing file and damaged pages end the program with
// the fatal report, never with a crash, a loop or a transfer out of bounds.
#include <gtest/gtest.h>

#include <functional>

#include "store/field_codec.h"
#include "store/key_index.h"
#include "store/store_fixture.h"

namespace tallivo::store {
namespace {

using testing::Bytes;
using testing::expect_program_end;

constexpr std::size_t k_record = 1703;

std::string fatal_text(int status, const std::string& file, int record) {
  return "\nRecord store I/O error " + std::to_string(status) + "\nFile " + file + " Record " +
         std::to_string(record) + "\nProgram aborted\n";
}

// An index file of 12-character keys: header, then the given pages as records 1, 2, ...
Bytes index_file(std::int16_t root, const std::vector<IndexPage>& pages, std::int16_t free_head = -1) {
  Bytes file(k_record * (pages.size() + 1), 0);
  put_int16(file, 0, free_head);
  put_int16(file, 4, root);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    pack_page(pages[p], 12, std::span<std::uint8_t>(file).subspan((p + 1) * k_record, k_record));
  }
  return file;
}

IndexPage page_of(const std::string& prefix, int count, std::int16_t child) {
  IndexPage page;
  page.item_count = static_cast<std::uint8_t>(count);
  page.left_child = child;
  for (int i = 1; i <= count; ++i) {
    page.item(i) = {static_cast<std::int16_t>(i), child, KeyText::from(prefix + std::to_string(100 + i))};
  }
  return page;
}

using Operation = std::function<void(Store&, KeyIndex&)>;

const std::vector<std::pair<const char*, Operation>>& every_operation() {
  static const std::vector<std::pair<const char*, Operation>> ops = {
      {"find_key", [](Store& s, KeyIndex& i) { std::int16_t r = 0; std::string k = "M"; find_key(s, i, r, k); }},
      {"search_key", [](Store& s, KeyIndex& i) { std::int16_t r = 0; std::string k = "M"; search_key(s, i, r, k); }},
      {"next_key", [](Store& s, KeyIndex& i) { std::int16_t r = 0; std::string k; next_key(s, i, r, k); }},
      {"prev_key", [](Store& s, KeyIndex& i) { std::int16_t r = 0; std::string k; prev_key(s, i, r, k); }},
      {"add_key", [](Store& s, KeyIndex& i) { std::string k = "M"; add_key(s, i, 5, k); }},
      {"delete_key", [](Store& s, KeyIndex& i) { std::int16_t r = 5; std::string k = "M"; delete_key(s, i, r, k); }},
  };
  return ops;
}

struct Damage {
  const char* what;
  Bytes file;
  int record;           // named in the report
  bool only_add = false;  // damage that only an insertion meets
};

std::vector<Damage> damaged_files() {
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

TEST(KeyIndexDamage, DamagedPagesEndWithStatus255WhateverTheOperation) {
  for (const Damage& damage : damaged_files()) {
    for (const auto& [name, operation] : every_operation()) {
      if (damage.only_add && std::string(name) != "add_key") continue;
      SCOPED_TRACE(std::string(damage.what) + ", " + name);
      testing::StoreMachine m;
      m.volume->put("BAD.IXN", damage.file);
      KeyIndex index;
      ASSERT_TRUE(open_index(m.store, index, "BAD.IXN", 12, 1));
      const auto ended = expect_program_end([&] { operation(m.store, index); });
      EXPECT_EQ(ended.exit_code, 0);
      EXPECT_EQ(ended.report, fatal_text(255, "BAD.IXN", damage.record));
      EXPECT_EQ(m.volume->bytes("BAD.IXN"), damage.file) << "nothing is written back";
    }
  }
}

TEST(KeyIndexDamage, AnIndexWhoseFileIsMissingEndsWithStatus4AtItsFirstTransfer) {
  testing::StoreMachine m;
  KeyIndex index;
  EXPECT_FALSE(open_index(m.store, index, "GONE.IXN", 12, 0));
  EXPECT_EQ(m.store.io_status, status_missing);
  std::int16_t record = 0;
  std::string key = "A";
  EXPECT_FALSE(find_key(m.store, index, record, key)) << "an empty tree needs no transfer";
  auto ended = expect_program_end([&] { close_index(m.store, index); });
  EXPECT_EQ(ended.report, fatal_text(4, "GONE.IXN", 0));

  // Opened before, its root page is still known: the first search already needs the file.
  testing::StoreMachine again;
  KeyIndex used;
  ASSERT_TRUE(create_index(again.store, used, "USED.IXN", 12, 0));
  for (int i = 0; i < 150; ++i) {
    std::string k = "K" + std::to_string(1000 + i);
    add_key(again.store, used, static_cast<std::int16_t>(i + 1), k);
  }
  close_index(again.store, used);
  again.volume->remove("USED.IXN");
  EXPECT_FALSE(open_index(again.store, used, "USED.IXN", 12, 0));
  ended = expect_program_end([&] { find_key(again.store, used, record, key); });
  EXPECT_EQ(ended.report, fatal_text(4, "USED.IXN", 3));
  EXPECT_FALSE(again.volume->exists("USED.IXN"));
}

}  // namespace
}  // namespace tallivo::store
