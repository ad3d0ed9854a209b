// Randomised runs of the key index against a standard container: seeded mixes of add_key,
// delete_key, searches of present and absent keys, full walks both ways, and close/reopen with
// the integrity checker between rounds. Grows past three levels and shrinks back to empty.
// A failure prints its seed; TALLIVO_SEED=<n> reruns one seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "store/index_checker.h"
#include "store/key_index.h"
#include "store/span.h"
#include "store/store_fixture.h"

namespace tallivo::store {
namespace {

using Model = std::set<std::pair<std::string, std::int16_t>>;

class ModelRun {
 public:
  // in_span: every round between two reopenings is one open-close span, committed at the close,
  // so that the pages read and written stay in memory as the span holds them.
  ModelRun(unsigned seed, bool duplicates, bool in_span = false)
      : random_(seed), duplicates_(duplicates), in_span_(in_span) {
    if (in_span_) begin_span(m_.store, "MODEL.JNL", std::vector<std::string>{"MODEL.IXN"});
    EXPECT_TRUE(create_index(m_.store, index_, "MODEL.IXN", 12, duplicates ? 1 : 0));
  }

  // Grows towards target keys with a mix of every operation, checking as it goes.
  void run_towards(std::size_t target, int operations) {
    for (int i = 1; i <= operations && !::testing::Test::HasFailure(); ++i) {
      const int adds = model_.size() < target ? 65 : 15;  // of 100; deletes take 80 - adds
      const int pick = static_cast<int>(random_() % 100);
      if (pick < adds)
        add_one();
      else if (pick < 80)
        delete_one(pick < 72);
      else if (pick < 97)
        search_one();
      else
        walk_some();
      if (i % 5000 == 0) reopen_and_check();
    }
    reopen_and_check();
  }

  // Deletes every key left, in random order, and checks the emptied file.
  void drain() {
    std::vector<std::pair<std::string, std::int16_t>> left(model_.begin(), model_.end());
    std::shuffle(left.begin(), left.end(), random_);
    for (auto [text, record] : left) {
      ASSERT_TRUE(delete_key(m_.store, index_, record, text)) << text;
      model_.erase({text, record});
    }
    reopen_and_check();
    EXPECT_EQ(index_.root_page, 0);
  }
  int levels() const { return levels_; }
  // The index file's bytes at each reopening.
  const std::vector<std::vector<std::uint8_t>>& files() const { return files_; }

 private:
  std::string random_text() {
    // Few distinct texts with duplicates, so that equal texts pile up across pages.
    const unsigned pool = duplicates_ ? 400 : 40000;
    const unsigned n = static_cast<unsigned>(random_() % pool);
    std::string text = "T" + std::to_string(n * 7919u % 100000u);
    if (n % 5 == 0) text += "~\xC4";  // bytes at and past the sentinel's character
    return text;
  }
  std::int16_t random_record() { return static_cast<std::int16_t>(1 + random_() % 32767); }
  Model::iterator first_at_or_after(const std::string& text) { return model_.lower_bound({text, INT16_MIN}); }

  void add_one() {
    std::string key = random_text();
    const std::int16_t record = random_record();
    const auto same_text = first_at_or_after(key);
    const bool present =
        duplicates_ ? model_.count({key, record}) != 0 : same_text != model_.end() && same_text->first == key;
    ASSERT_EQ(add_key(m_.store, index_, record, key), !present) << key;
    if (!present) model_.insert({key, record});
  }

  void delete_one(bool present) {
    std::string key = random_text();
    auto at = first_at_or_after(key);
    std::int16_t record = random_record();
    if (present && at != model_.end()) {
      key = at->first;
      record = duplicates_ ? at->second : random_record();
    }
    const auto victim = duplicates_ ? model_.find({key, record}) : first_at_or_after(key);
    const bool exists = victim != model_.end() && victim->first == key;
    ASSERT_EQ(delete_key(m_.store, index_, record, key), exists) << key;
    if (!exists) return;
    EXPECT_EQ(record, victim->second);
    model_.erase(victim);
  }

  void search_one() {
    const std::string text = random_text();
    const auto at = first_at_or_after(text);
    std::string key = text;
    std::int16_t record = 0;
    if (random_() % 2) {
      const bool found = at != model_.end() && at->first == text;
      ASSERT_EQ(find_key(m_.store, index_, record, key), found) << text;
      if (found) {
        EXPECT_EQ(record, at->second);
        return;
      }
      if (duplicates_) return;  // a failed search with duplicates has already moved on
      const auto after = model_.upper_bound({text, INT16_MAX});
      ASSERT_EQ(next_key(m_.store, index_, record, key), after != model_.end());
      if (after != model_.end()) {
        EXPECT_EQ(key, after->first);
      }
    } else {
      ASSERT_EQ(search_key(m_.store, index_, record, key), at != model_.end()) << text;
      if (at == model_.end()) return;
      EXPECT_EQ(key, at->first);
      EXPECT_EQ(record, at->second);
    }
  }

  // A walk from the start or the end over part of the keys, compared item by item.
  void walk_some() {
    reset_index(index_);
    std::int16_t record = 0;
    std::string key;
    const bool forward = random_() % 2;
    const std::size_t steps = std::min<std::size_t>(model_.size(), 1 + random_() % 400);
    auto fwd = model_.begin();
    auto back = model_.rbegin();
    for (std::size_t i = 0; i < steps; ++i) {
      const auto& expected = forward ? *fwd++ : *back++;
      ASSERT_TRUE(forward ? next_key(m_.store, index_, record, key) : prev_key(m_.store, index_, record, key));
      ASSERT_EQ(key, expected.first);
      ASSERT_EQ(record, expected.second);
    }
  }

  void full_walks() {
    std::int16_t record = 0;
    std::string key;
    reset_index(index_);
    for (const auto& [text, r] : model_) {
      ASSERT_TRUE(next_key(m_.store, index_, record, key));
      ASSERT_EQ(std::make_pair(key, record), std::make_pair(text, r));
    }
    EXPECT_FALSE(next_key(m_.store, index_, record, key));
    for (auto it = model_.rbegin(); it != model_.rend(); ++it) {
      ASSERT_TRUE(prev_key(m_.store, index_, record, key));
      ASSERT_EQ(std::make_pair(key, record), *it);
    }
    EXPECT_FALSE(prev_key(m_.store, index_, record, key));
  }

  void reopen_and_check() {
    full_walks();
    close_index(m_.store, index_);
    if (in_span_) {
      ASSERT_TRUE(end_span(m_.store));
    }
    files_.push_back(m_.volume->bytes("MODEL.IXN"));
    if (in_span_) begin_span(m_.store, "MODEL.JNL", std::vector<std::string>{"MODEL.IXN"});
    const auto check = testing::check_index_file(m_.volume->bytes("MODEL.IXN"), 12, duplicates_);
    ASSERT_TRUE(check.ok()) << check.report();
    ASSERT_EQ(check.keys.size(), model_.size());
    auto it = model_.begin();
    for (const auto& k : check.keys) ASSERT_EQ(std::make_pair(k.text, k.record), *it++);
    levels_ = std::max(levels_, check.levels);
    ASSERT_TRUE(open_index(m_.store, index_, "MODEL.IXN", 12, duplicates_ ? 1 : 0));
  }

  std::mt19937 random_;
  bool duplicates_;
  bool in_span_;
  std::vector<std::vector<std::uint8_t>> files_;
  testing::StoreMachine m_;
  KeyIndex index_;
  Model model_;
  int levels_ = 0;
};

unsigned seed_for(unsigned given) {
  const char* chosen = std::getenv("TALLIVO_SEED");
  return chosen ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 10)) : given;
}

class KeyIndexModel : public ::testing::TestWithParam<std::tuple<bool, unsigned>> {};

TEST_P(KeyIndexModel, RandomMixesMatchTheModelThroughThreeLevelsAndBack) {
  const unsigned seed = seed_for(std::get<1>(GetParam()));
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with TALLIVO_SEED=" + std::to_string(seed) + ")");
  ModelRun run(seed, std::get<0>(GetParam()));
  run.run_towards(600, 3000);
  run.run_towards(10500, 24000);  // two levels hold at most 10200 keys
  EXPECT_EQ(run.levels(), 3);
  run.run_towards(0, 30000);
  run.drain();
  run.run_towards(300, 2000);
}

// The same mix with its pages held in a span, where a page unchanged since it was last unpacked or
// written is not unpacked again, writes the file byte for byte as with every page read afresh.
TEST(KeyIndexPages, PagesHeldInASpanWriteTheSameBytesAsPagesReadAfresh) {
  for (const bool duplicates : {false, true}) {
    SCOPED_TRACE(duplicates ? "with duplicates" : "without duplicates");
    ModelRun afresh(3, duplicates), held(3, duplicates, true);
    for (ModelRun* run : {&afresh, &held}) {
      run->run_towards(4000, 9000);
      run->run_towards(0, 9000);
    }
    ASSERT_EQ(held.files().size(), afresh.files().size());
    for (std::size_t i = 0; i < held.files().size(); ++i) EXPECT_TRUE(held.files()[i] == afresh.files()[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeyIndexModel, ::testing::Combine(::testing::Bool(), ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "WithDuplicates" : "WithoutDuplicates") +
                                  "Seed" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace tallivo::store
