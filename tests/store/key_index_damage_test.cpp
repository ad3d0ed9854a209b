// Key index files that cannot be trusted: a missing file and damaged pages end the program with
// the fatal report, never with a crash, a loop or a transfer out of bounds.
#include <gtest/gtest.h>

#include <functional>

#include "store/field_codec.h"
#include "store/index_damage.h"
#include "store/key_index.h"
#include "store/store_fixture.h"

namespace tallivo::store {
namespace {

using testing::Bytes;
using testing::Damage;
using testing::damaged_files;
using testing::expect_program_end;

// Runs the index operations on damaged or missing files and compares the exit code, the report
// text and the file's bytes. The expected report is rebuilt from status, file name and record
// number, so each test states which record must stop the program. Damaged files come from the
// shared table and are crossed with every_operation; the missing-file test goes step by step,
// because the point of failure depends on whether a root page is already known.
std::string fatal_text(int status, const std::string& file, int record) {
  return "\nRecord store I/O error " + std::to_string(status) + "\nFile " + file + " Record " + std::to_string(record) +
         "\nProgram aborted\n";
}

using Operation = std::function<void(Store&, KeyIndex&)>;

// Each lambda has its own record and key variables, since the index calls take them by reference.
// next_key and prev_key start without a position, so they go down from the root towards either
// end.
const std::vector<std::pair<const char*, Operation>>& every_operation() {
  static const std::vector<std::pair<const char*, Operation>> ops = {
      {"find_key",
       [](Store& s, KeyIndex& i) {
         std::int16_t r = 0;
         std::string k = "M";
         find_key(s, i, r, k);
       }},
      {"search_key",
       [](Store& s, KeyIndex& i) {
         std::int16_t r = 0;
         std::string k = "M";
         search_key(s, i, r, k);
       }},
      {"next_key",
       [](Store& s, KeyIndex& i) {
         std::int16_t r = 0;
         std::string k;
         next_key(s, i, r, k);
       }},
      {"prev_key",
       [](Store& s, KeyIndex& i) {
         std::int16_t r = 0;
         std::string k;
         prev_key(s, i, r, k);
       }},
      {"add_key",
       [](Store& s, KeyIndex& i) {
         std::string k = "M";
         add_key(s, i, 5, k);
       }},
      {"delete_key",
       [](Store& s, KeyIndex& i) {
         std::int16_t r = 5;
         std::string k = "M";
         delete_key(s, i, r, k);
       }},
  };
  return ops;
}

TEST(KeyIndexDamage, DamagedPagesEndWithStatus255WhateverTheOperation) {
  for (const Damage& damage : damaged_files()) {
    for (const auto& [name, each] : every_operation()) {
      const Operation& operation = each;  // clang 14 cannot capture a structured binding
      if (damage.only_add && std::string(name) != "add_key") continue;
      SCOPED_TRACE(std::string(damage.what) + ", " + name);
      testing::StoreMachine m;
      m.volume->put("BAD.IXN", damage.file);
      KeyIndex index;
      // Opening must succeed despite the damage, so that it is the operation below that ends the
      // program.
      ASSERT_TRUE(open_index(m.store, index, "BAD.IXN", 12, 1));
      const auto ended = expect_program_end([&] { operation(m.store, index); });
      EXPECT_EQ(ended.exit_code, store::fatal_report_exit);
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
  // Record 0 is the file's header, which closing needs even though the tree is empty.
  EXPECT_EQ(ended.report, fatal_text(4, "GONE.IXN", 0));

  // Opened before, its root page is still known: the first search already needs the file.
  testing::StoreMachine again;
  KeyIndex used;
  ASSERT_TRUE(create_index(again.store, used, "USED.IXN", 12, 0));
  // 150 ascending keys split a page once, at the 101st: pages 1 and 2 are leaves and page 3 is the
  // root. The next split would come at key 152. The search after reopening starts at the root,
  // hence record 3 in its report.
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
