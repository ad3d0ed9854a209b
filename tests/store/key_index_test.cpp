// Key index: the page layout the algorithms must produce (splits, borrows, merges, shrinks and
// page reuse), search and walk results, and the file format itself.
#include <gtest/gtest.h>

#include <cstdio>

#include "store/field_codec.h"
#include "store/index_checker.h"
#include "store/key_index.h"
#include "store/page_buffers.h"
#include "store/span.h"
#include "store/store_fixture.h"

namespace tallivo::store {
namespace {

using testing::Bytes;
using testing::PageView;

// Four padded digits make text order agree with number order, which the expected page contents
// rely on: K0009 sorts before K0010. The order holds for 0 to 9999.
std::string key_of(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d", i);
  return text;
}

std::vector<std::string> texts(const PageView& page) {
  std::vector<std::string> out;
  for (const auto& item : page.items) out.push_back(item.text);
  return out;
}

// Both ends are included, so key_range(1, 50) is the fifty keys of a half-full page and
// key_range(51, 51) a single key.
std::vector<std::string> key_range(int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i) out.push_back(key_of(i));
  return out;
}

// A store over a memory volume with one index file, TEST.IXN, and the helpers the cases share.
struct IndexRig {
  testing::StoreMachine m;
  // A reference into the member above, which has to stay declared first because members are
  // initialised in order of declaration.
  Store& store = m.store;
  KeyIndex index;

  // The key length is 12 characters, as in reopen and checked; the three have to agree. A failed
  // ASSERT ends this helper, not the test that called it.
  void create(bool duplicates = false) { ASSERT_TRUE(create_index(store, index, "TEST.IXN", 12, duplicates ? 1 : 0)); }
  void reopen() {
    close_index(store, index);
    ASSERT_TRUE(open_index(store, index, "TEST.IXN", 12, index.duplicates ? 1 : 0));
  }
  // A record of 0 stands for "use the key's own number", so add(60) stores record 60 and add(60,
  // 999) stores 999. add(0) stores K0000 with record 0.
  bool add(int i, std::int16_t record = 0) {
    std::string key = key_of(i);
    return add_key(store, index, record ? record : static_cast<std::int16_t>(i), key);
  }
  bool remove(int i) {
    std::string key = key_of(i);
    std::int16_t record = static_cast<std::int16_t>(i);
    return delete_key(store, index, record, key);
  }
  void add_range(int first, int last) {
    for (int i = first; i <= last; ++i) ASSERT_TRUE(add(i)) << i;
  }
  // Closes the index and decodes the file as it lies on the medium.
  Bytes closed_file() {
    // The index stays closed afterwards, so a test that goes on using it has to open it again
    // first.
    close_index(store, index);
    return m.volume->bytes("TEST.IXN");
  }
  // Reads the duplicates flag from the index, which by now is usually closed. It uses EXPECT
  // because ASSERT cannot be used in a function that returns a value; the result is handed back
  // for tests that also compare levels, keys or free records.
  testing::IndexCheck checked(const Bytes& file) {
    auto check = testing::check_index_file(file, 12, index.duplicates);
    EXPECT_TRUE(check.ok()) << check.report();
    return check;
  }
};

// GoogleTest builds a new fixture for each test, so every case starts with its own empty store and
// calls create itself.
struct KeyIndexTest : ::testing::Test, IndexRig {};

TEST_F(KeyIndexTest, NewIndexFileAndFirstKeyLayout) {
  create();
  // A page is a 3-byte head (item count, left child) and room for 100 items. An item is 2 bytes of
  // record number, 2 of child page, a length byte and the text: 17 bytes for 12 characters, and 3
  // + 100 * 17 = 1703.
  EXPECT_EQ(index.file.record_length, 1703);
  // Creating the file writes one record, the header in slot 0. Tree pages are numbered from 1,
  // which leaves 0 free to mean "no page" in root_page and the child fields.
  EXPECT_EQ(m.volume->bytes("TEST.IXN").size(), 1703u);
  std::string key = "ALPHA";
  ASSERT_TRUE(add_key(store, index, 42, key));
  EXPECT_EQ(index.root_page, 1);
  const Bytes file = closed_file();
  ASSERT_EQ(file.size(), 2u * 1703);
  EXPECT_EQ(get_int16(file, 4), 1) << "user_word holds the root";
  EXPECT_EQ(get_int16(file, 6), 2) << "closed_count";
  // Page n starts at n times the record length, so page 1 begins right after the header.
  const std::size_t page = 1703;
  EXPECT_EQ(file[page + 0], 1) << "item_count";
  EXPECT_EQ(get_int16(file, page + 1), 0) << "left_child";
  EXPECT_EQ(get_int16(file, page + 3), 42) << "record_number";
  EXPECT_EQ(get_int16(file, page + 5), 0) << "child_page";
  EXPECT_EQ(file[page + 7], 5) << "key length byte";
  EXPECT_EQ(std::string(file.begin() + page + 8, file.begin() + page + 13), "ALPHA");
  EXPECT_EQ(checked(file).keys, (std::vector<testing::IndexKey>{{"ALPHA", 42}}));
}

TEST_F(KeyIndexTest, ShortKeysArePackedIntoSmallerItems) {
  ASSERT_TRUE(create_index(store, index, "TEST.IXN", 3, 0));
  // Keys of 3 characters take items of 2 + 2 + 1 + 3 = 8 bytes, which gives 3 + 100 * 8 = 803.
  EXPECT_EQ(index.file.record_length, 803);
  // The larger key goes in first, so AB has to push BCD into the second place for the offsets
  // below to hold.
  std::string second = "BCD", first = "AB";
  add_key(store, index, 2, second);
  add_key(store, index, 1, first);
  const Bytes file = closed_file();
  EXPECT_EQ(file[803 + 3 + 4], 2) << "item 1 is AB";
  EXPECT_EQ(get_int16(file, 803 + 3 + 8), 2) << "item 2 starts 8 bytes later";
  EXPECT_EQ(std::string(file.begin() + 803 + 3 + 8 + 5, file.begin() + 803 + 3 + 8 + 8), "BCD");
  EXPECT_TRUE(testing::check_index_file(file, 3, false).ok());
}

TEST_F(KeyIndexTest, AHundredAndOneAscendingKeysSplitThePageInTwo) {
  create();
  // Page 1 is full at 100 items. The 101st key splits it: K0001 to K0050 stay, K0052 to K0101 move
  // to new page 2, and K0051 rises into a new root, page 3.
  add_range(1, 101);
  EXPECT_EQ(index.root_page, 3);
  const Bytes file = closed_file();
  const PageView left = testing::decode_page(file, 12, 1), right = testing::decode_page(file, 12, 2),
                 root = testing::decode_page(file, 12, 3);
  EXPECT_EQ(texts(left), key_range(1, 50));
  EXPECT_EQ(texts(right), key_range(52, 101));
  EXPECT_EQ(texts(root), key_range(51, 51));
  // The root's left child leads to the keys below its first item; each item's own child page leads
  // to the keys above that item.
  EXPECT_EQ(root.left_child, 1);
  EXPECT_EQ(root.child_pages, std::vector<std::int16_t>{2});
  EXPECT_EQ(checked(file).levels, 2);
}

// Debug builds catch a page buffer held past the point where it took another page or was freed;
// a held buffer still holding its page is used without complaint.
TEST_F(KeyIndexTest, AHeldPageBufferIsCaughtOnceReused) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is compiled into debug builds only";
#else
  create();
  add_range(1, 152);  // pages 1 to 4: two splits of ascending keys
  // Four tree pages and the header in slot 0.
  ASSERT_EQ(index.file.slot_count, 5);
  const HeldPage first = get_page(store, index, 1);
  get_page(store, index, 2);
  get_page(store, index, 3);
  EXPECT_EQ(first->page_number, 1);  // two other pages fetched: the buffer still holds page 1
  get_page(store, index, 4);         // the least recently used buffer, page 1's, takes page 4
  // The death test runs its statement in a child process, so this process carries on with its
  // buffers unchanged.
  EXPECT_DEATH((void)first->page_number, "page buffer reused while held");

  const HeldPage second = get_page(store, index, 2);
  // Freeing the page is enough to make the hold stale; no other page has to be fetched into the
  // buffer first.
  free_page(store, *second);
  EXPECT_DEATH((void)second->page_number, "page buffer reused while held");
#endif
}

TEST_F(KeyIndexTest, SplitsPlaceThePromotedKeyWhereverItFalls) {
  // The 101st key landing at each position of a full page: 50 stay, the middle rises, 50 move.
  for (int position : {1, 50, 51, 52, 101}) {
    SCOPED_TRACE(position);
    testing::StoreMachine fresh;
    KeyIndex fresh_index;
    ASSERT_TRUE(create_index(fresh.store, fresh_index, "TEST.IXN", 12, 0));
    // Leaving one key out loads exactly 100, a full page that has not split yet. Adding the
    // missing key then forces the split with the newcomer at the chosen place: in the left half
    // for 1 and 50, as the rising key for 51, in the right half for 52 and 101.
    for (int i = 1; i <= 101; ++i) {
      if (i == position) continue;
      std::string key = key_of(i);
      add_key(fresh.store, fresh_index, static_cast<std::int16_t>(i), key);
    }
    std::string key = key_of(position);
    add_key(fresh.store, fresh_index, static_cast<std::int16_t>(position), key);
    close_index(fresh.store, fresh_index);
    const Bytes file = fresh.volume->bytes("TEST.IXN");
    // The result is the same for every position, because the split depends on the order of all 101
    // keys and not on which one came last.
    EXPECT_EQ(texts(testing::decode_page(file, 12, 1)), key_range(1, 50));
    EXPECT_EQ(texts(testing::decode_page(file, 12, 2)), key_range(52, 101));
    EXPECT_EQ(texts(testing::decode_page(file, 12, 3)), key_range(51, 51));
  }
}

// Deleting from a leaf that falls to 49 items: it borrows from a sibling of 51, or merges with a
// sibling of 50 (taking the parent's separating item along) and frees the emptied page.
TEST(KeyIndexReshape, UnderfullLeavesBorrowOrMerge) {
  using Ranges = std::vector<std::pair<int, int>>;  // the keys K<first>..K<last>, range by range
  struct Case {
    const char* what;
    int last_added;  // keys 1..last_added are added in order, then key 0 when add_zero
    bool add_zero;
    int removed;
    std::vector<std::pair<std::int32_t, Ranges>> pages;  // page number and its keys
    std::vector<std::int16_t> root_children;             // child pages of the root's items
    std::int16_t free_head;                              // -1: the free chain is empty
  };
  // 102 keys: pages 1 (1-50), 2 (52-102: 51 items), root 3 (51). 101 keys and key 0: page 1
  // holds 0-50. 152 keys: pages 1 (1-50), 2 (52-101), 4 (103-152), root 3 (51, 102).
  const Case cases[] = {
      {"a leaf at 49 borrows one item from a right sibling of 51",
       102,
       false,
       7,
       {{1, {{1, 6}, {8, 51}}}, {3, {{52, 52}}}, {2, {{53, 102}}}},
       {2},
       -1},
      {"the last child borrows from its left sibling",
       101,
       true,
       101,
       {{1, {{0, 49}}}, {3, {{50, 50}}}, {2, {{51, 100}}}},
       {2},
       -1},
      {"merging with a sibling of 50 takes an item from the parent",
       152,
       false,
       1,
       {{3, {{102, 102}}}, {1, {{2, 101}}}, {4, {{103, 152}}}},
       {4},
       2},
      {"the last child merges into its left sibling",
       152,
       false,
       152,
       {{3, {{51, 51}}}, {1, {{1, 50}}}, {2, {{52, 151}}}},
       {2},
       4},
  };
  // In the first case K0007 leaves page 1 with 49 items beside a sibling of 51, so K0051 comes
  // down from the root and K0052 goes up in its place. In the third, 49 items, the separator K0051
  // and the sibling's 50 make exactly one full page of 100.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    IndexRig t;
    t.create();
    t.add_range(1, k.last_added);
    // Key 0 goes in after the split, so it lands in page 1 and raises it to 51 items, one more
    // than the minimum, which makes it able to lend.
    if (k.add_zero) {
      ASSERT_TRUE(t.add(0));
    }
    ASSERT_TRUE(t.remove(k.removed));
    const Bytes file = t.closed_file();
    for (const auto& [page, ranges] : k.pages) {
      std::vector<std::string> keys;
      for (const auto& [first, last] : ranges)
        for (const std::string& key : key_range(first, last)) keys.push_back(key);
      EXPECT_EQ(texts(testing::decode_page(file, 12, page)), keys) << "page " << page;
    }
    // The root is still page 3 in every case: a borrow swaps its separator, and the merges start
    // from two separators and use up one.
    const PageView root = testing::decode_page(file, 12, 3);
    EXPECT_EQ(root.left_child, 1);
    EXPECT_EQ(root.child_pages, k.root_children);
    EXPECT_EQ(get_int16(file, 0), k.free_head) << "the head of the free chain";
    EXPECT_EQ(t.checked(file).free_records, k.free_head == -1 ? 0 : 1);
  }
}

TEST_F(KeyIndexTest, RootShrinkPutsTheOldRootOnTheFreeChainAfterTheMergedPage) {
  create();
  add_range(1, 101);
  // Page 1 falls to 49 items and merges with page 2, taking the root's single item. The root is
  // left empty, so page 1 becomes the root and page 3 is freed after page 2.
  ASSERT_TRUE(remove(1));
  EXPECT_EQ(index.root_page, 1);
  const Bytes file = closed_file();
  EXPECT_EQ(get_int16(file, 0), 3) << "the old root was freed last";
  EXPECT_EQ(get_int16(file, 2), 2);
  // A free record keeps the number of the next free one in its first two bytes, and -1 ends the
  // chain. Here the chain runs 3, 2, end.
  EXPECT_EQ(get_int16(file, 3 * 1703), 2) << "after the merged sibling";
  EXPECT_EQ(get_int16(file, 2 * 1703), -1);
  EXPECT_EQ(texts(testing::decode_page(file, 12, 1)), key_range(2, 101));
  EXPECT_EQ(checked(file).levels, 1);
}

TEST_F(KeyIndexTest, DeletingFromAnInnerPageBringsUpThePredecessor) {
  create();
  add_range(1, 101);
  std::string extra = "K0000";
  // With 51 items the leaf can give up K0050 to replace the deleted K0051 and still hold the
  // minimum of 50, so no borrow or merge disturbs the layout checked below.
  ASSERT_TRUE(add_key(store, index, 500, extra));  // page 1: 51 items
  std::string key = key_of(51);
  // Without duplicates the text alone picks the key, so the 0 passed in does not matter and is
  // overwritten with the removed key's record.
  std::int16_t record = 0;
  ASSERT_TRUE(delete_key(store, index, record, key));
  EXPECT_EQ(record, 51) << "the record the removed key referred to";
  const Bytes file = closed_file();
  EXPECT_EQ(texts(testing::decode_page(file, 12, 3)), key_range(50, 50));
  EXPECT_EQ(texts(testing::decode_page(file, 12, 1)), key_range(0, 49));
  EXPECT_EQ(texts(testing::decode_page(file, 12, 2)), key_range(52, 101));
  checked(file);
}

TEST_F(KeyIndexTest, DeletingEveryKeyFreesEveryPageAndTheNextAddReusesTheLastFreed) {
  create();
  add_range(1, 300);
  for (int i = 300; i >= 1; --i) ASSERT_TRUE(remove(i)) << i;
  EXPECT_EQ(index.root_page, 0);
  // Read before the next add, which takes its page from the head of the chain and so moves the
  // head on.
  const std::int16_t last_freed = index.file.free_head;
  // All slots but the header are free once the tree is empty.
  EXPECT_EQ(index.file.free_count, index.file.slot_count - 1);
  ASSERT_TRUE(add(7));
  EXPECT_EQ(index.root_page, last_freed);
  const auto check = checked(closed_file());
  EXPECT_EQ(check.keys, (std::vector<testing::IndexKey>{{key_of(7), 7}}));
}

TEST_F(KeyIndexTest, RefusedAddAndAbsentDeleteChangeNothing) {
  create();
  add_range(1, 120);
  const Bytes before = closed_file();
  ASSERT_TRUE(open_index(store, index, "TEST.IXN", 12, 0));
  // K0060 is already there, and without duplicates a different record number does not make it a
  // new key.
  EXPECT_FALSE(add(60, 999));
  EXPECT_FALSE(remove(500));
  EXPECT_EQ(closed_file(), before);
}

TEST_F(KeyIndexTest, DuplicatesAreOrderedByRecordNumberAndFindGivesTheLowest) {
  create(true);
  // Added out of order, so the 3, 7, 9 found below comes from the index's ordering and not from
  // the order of insertion.
  for (std::int16_t r : {7, 3, 9}) {
    std::string key = "A";
    ASSERT_TRUE(add_key(store, index, r, key));
  }
  std::string key = "A";
  EXPECT_FALSE(add_key(store, index, 3, key)) << "same text and record";
  std::string after = "B";
  add_key(store, index, 1, after);
  std::int16_t record = 0;
  key = "A";
  ASSERT_TRUE(find_key(store, index, record, key));
  EXPECT_EQ(record, 3);
  // The successful find left the position on record 3, so the walk goes on from there through the
  // equal texts before it reaches B.
  for (std::int16_t expected : {7, 9}) {
    ASSERT_TRUE(next_key(store, index, record, key));
    EXPECT_EQ(key, "A");
    EXPECT_EQ(record, expected);
  }
  ASSERT_TRUE(next_key(store, index, record, key));
  EXPECT_EQ(key, "B");
  // With duplicates the record number is part of the key, so this removes the entry with 9 and
  // leaves 3 and 7.
  record = 9;
  key = "A";
  ASSERT_TRUE(delete_key(store, index, record, key));
  EXPECT_EQ(checked(closed_file()).keys, (std::vector<testing::IndexKey>{{"A", 3}, {"A", 7}, {"B", 1}}));
}

TEST_F(KeyIndexTest, SearchesWithoutDuplicates) {
  create();
  for (int i = 10; i <= 300; i += 10) add(i);
  std::int16_t record = 0;
  std::string key = key_of(40);
  ASSERT_TRUE(find_key(store, index, record, key));
  EXPECT_EQ(record, 40);
  EXPECT_EQ(key, key_of(40));

  key = key_of(45);
  // A failed find without duplicates still leaves a position, just before the next larger key, so
  // next_key gives K0050.
  EXPECT_FALSE(find_key(store, index, record, key));
  ASSERT_TRUE(next_key(store, index, record, key));
  EXPECT_EQ(key, key_of(50));

  key = "K0000";
  // Unlike find_key, search_key accepts the first key at or after the text.
  ASSERT_TRUE(search_key(store, index, record, key));
  EXPECT_EQ(key, key_of(10));
  // K9 sorts after K0300 because the second character decides, so no key lies at or after it.
  key = "K9";
  EXPECT_FALSE(search_key(store, index, record, key));
  ASSERT_TRUE(next_key(store, index, record, key)) << "no position: the walk starts again";
  EXPECT_EQ(key, key_of(10));

  key = "K0040EXTRA_LONG";
  EXPECT_FALSE(find_key(store, index, record, key));
  EXPECT_EQ(key, "K0040EXTRA_L") << "cut to 12 characters in place";
  close_index(store, index);
}

TEST_F(KeyIndexTest, AnEmptyIndexFindsNothing) {
  create(true);
  std::int16_t record = 0;
  std::string key = "X";
  EXPECT_FALSE(find_key(store, index, record, key));
  EXPECT_FALSE(search_key(store, index, record, key));
  EXPECT_FALSE(next_key(store, index, record, key));
  EXPECT_FALSE(prev_key(store, index, record, key));
  // With no root page there is nothing to descend into, so the path stays empty.
  EXPECT_EQ(index.path_depth, 0);
  EXPECT_FALSE(delete_key(store, index, record, key));
  close_index(store, index);
}

TEST_F(KeyIndexTest, WalksRunEndToEndAndStartAgain) {
  create();
  // Ascending adds split the last leaf at key 101 and every 51 keys after that. The root receives
  // its 101st item, and splits, at key 50 + 51 * 101 = 5201, so 5300 is safely past the change to
  // three levels.
  add_range(1, 5300);  // three levels
  reopen();
  std::int16_t record = 0;
  std::string key;
  // The second round shows that a walk that has run off the end begins again at the first key,
  // without a reset in between.
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i <= 5300; ++i) {
      ASSERT_TRUE(next_key(store, index, record, key));
      ASSERT_EQ(record, i);
    }
    EXPECT_FALSE(next_key(store, index, record, key));
  }
  // The failed next_key before this left no position, so prev_key starts from the last key.
  for (int i = 5300; i >= 1; --i) {
    ASSERT_TRUE(prev_key(store, index, record, key));
    ASSERT_EQ(record, i);
  }
  EXPECT_FALSE(prev_key(store, index, record, key));
  ASSERT_TRUE(prev_key(store, index, record, key));
  EXPECT_EQ(record, 5300);
  EXPECT_EQ(checked(closed_file()).levels, 3);
}

}  // namespace
// Two indexes sharing the three buffers, as a catalog's do: a page made new begins as the page its
// buffer held last, whose items past the new page's own reach the file. A mix of adds (most of
// the second index's refused as present), deletes, closes and reopens, outside a span and within
// one, leaves files whose every byte is pinned here (FNV-1a of each), as they were before the
// buffers shared their pages with the span.
std::uint64_t fnv1a(const Bytes& bytes) {
  // The 64-bit FNV-1a offset basis, which is also the result for no bytes. Each byte is mixed in
  // by XOR before the multiplication, and the product wraps modulo 2^64.
  std::uint64_t h = 14695981039346656037ull;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(KeyIndexBuffers, TwoIndexesSharingTheBuffersWriteTheBytesTheyAlwaysWrote) {
  // Both passes are held to the same size and hashes, so a span may change when pages are written
  // but not what the files finally contain.
  for (const bool in_span : {false, true}) {
    SCOPED_TRACE(in_span ? "within a span" : "outside a span");
    testing::StoreMachine m;
    Store& store = m.store;
    KeyIndex names, volumes;
    if (in_span) begin_span(store, "TEST.JNL", std::vector<std::string>{"NAMES.IXN", "VOLS.IXN"});
    ASSERT_TRUE(create_index(store, names, "NAMES.IXN", 12, 1));
    ASSERT_TRUE(create_index(store, volumes, "VOLS.IXN", 12, 0));
    std::uint32_t seed = 7;
    // Arithmetic wraps at 32 bits, so the sequence is the same on every platform. The pinned
    // hashes depend on it: an added, dropped or reordered draw changes the names file. Callers
    // shift by 8 because the low bits of such a generator repeat quickly.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 1; i <= 6000; ++i) {
      // i / 40 gives the same volume key for 40 steps running: 40 to 79 all give K0001, of which
      // the first is added and the other 39 refused.
      std::string volume = key_of(i / 40), name = key_of(static_cast<int>((next() >> 8) % 9000));
      add_key(store, volumes, static_cast<std::int16_t>(i), volume);
      add_key(store, names, static_cast<std::int16_t>(i), name);
      if (i % 3 == 0) {
        std::string gone = key_of(static_cast<int>((next() >> 8) % 9000));
        std::int16_t record = 0;
        delete_key(store, names, record, gone);
      }
      // Closing and opening again every 1500 steps makes later changes start from pages read back
      // through the store.
      if (i % 1500 == 0) {
        close_index(store, names);
        close_index(store, volumes);
        ASSERT_TRUE(open_index(store, names, "NAMES.IXN", 12, 1));
        ASSERT_TRUE(open_index(store, volumes, "VOLS.IXN", 12, 0));
      }
    }
    close_index(store, names);
    close_index(store, volumes);
    if (in_span) {
      // The span has to end before the files are read, since its pages are committed at that
      // point. Both indexes are closed first, so their last changes belong to it.
      ASSERT_TRUE(end_span(store));
    }
    const Bytes name_file = m.volume->bytes("NAMES.IXN"), volume_file = m.volume->bytes("VOLS.IXN");
    EXPECT_TRUE(testing::check_index_file(name_file, 12, true).ok());
    EXPECT_TRUE(testing::check_index_file(volume_file, 12, false).ok());
    // 86 records of 1703 bytes: the header and 85 pages.
    EXPECT_EQ(name_file.size(), 146458u);
    EXPECT_EQ(fnv1a(name_file), 17113175981316937588ull);
    EXPECT_EQ(fnv1a(volume_file), 4632258811618902283ull);
  }
}

}  // namespace tallivo::store
