// The checker's rules one by one: a sound catalog made here, then one field of one of its files
// altered per case, and the damage seen both by `tallivo check` (the problem line it prints) and
// by the tests' own catalog check (tests/support/catalog_check.h), which every layer's tests
// trust to judge what a run left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog_entry.h"
#include "commands/commands_fixture.h"
#include "scan/scan_fixture.h"
#include "store/field_codec.h"
#include "store/index_damage.h"
#include "support/catalog_check.h"

namespace tallivo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A key index file of 12-character keys as stored: a page's item count at 0, its left child at
// 1, then items of 17 bytes (record, child, key length, key text) from 3.
constexpr std::size_t k_page = 1703;
// Two bytes of record, two of child, one of length and 12 of text make 17. A page of 1703 bytes is
// 3 + 100 * 17, so it has room for 100 items and is half full at 50.
constexpr std::size_t k_item = 17;

// A view over the bytes of an index file: it holds a reference, so each setter alters the caller's
// vector at once. Nothing here checks a page or item number against the file's size. Record 0 is
// the header, with the free chain's head at 0, the free count at 2, the root at 4 and the slot
// count at 6, so pages count from 1.
struct Index {
  Bytes& f;
  std::size_t at(std::int32_t p) const { return static_cast<std::size_t>(p) * k_page; }
  // Items count from 1. Item 2 of page 1 starts at 1703 + 3 + 17 = 1723.
  std::size_t item_at(std::int32_t p, int i) const { return at(p) + 3 + static_cast<std::size_t>(i - 1) * k_item; }
  std::int16_t root() const { return store::get_int16(f, 4); }
  int count(std::int32_t p) const { return f[at(p)]; }
  // Only the count byte changes. Items past a lowered count keep their bytes but no longer belong
  // to the page.
  void set_count(std::int32_t p, int n) { f[at(p)] = static_cast<std::uint8_t>(n); }
  // Child i of a page: 0 the left child, i the child of item i.
  std::int16_t child(std::int32_t p, int i) const {
    return store::get_int16(f, i == 0 ? at(p) + 1 : item_at(p, i) + 2);
  }
  void set_child(std::int32_t p, int i, std::int16_t c) {
    store::put_int16(f, i == 0 ? at(p) + 1 : item_at(p, i) + 2, c);
  }
  std::int16_t record(std::int32_t p, int i) const { return store::get_int16(f, item_at(p, i)); }
  void set_record(std::int32_t p, int i, std::int16_t r) { store::put_int16(f, item_at(p, i), r); }
  // A copy, so it outlives a put_item over the same place. It carries the record, child and key
  // together, which matters when items of an inner page are moved.
  Bytes item(std::int32_t p, int i) const {
    return Bytes(f.begin() + static_cast<std::ptrdiff_t>(item_at(p, i)),
                 f.begin() + static_cast<std::ptrdiff_t>(item_at(p, i) + k_item));
  }
  void put_item(std::int32_t p, int i, const Bytes& item) {
    std::copy(item.begin(), item.end(), f.begin() + static_cast<std::ptrdiff_t>(item_at(p, i)));
  }
  // The key text of item i with its length byte, copied from another item.
  void copy_key(std::int32_t p, int i, std::int32_t from_p, int from_i) {
    // 13 bytes are the length byte and all 12 places of the text. The record and child of the item
    // written to stay as they were.
    std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(item_at(from_p, from_i) + 4), 13,
                f.begin() + static_cast<std::ptrdiff_t>(item_at(p, i) + 4));
  }
  // The text is as long as the stored length byte says, padding blanks included, so a key is best
  // compared by its start.
  std::string key(std::int32_t p, int i) const {
    return std::string(reinterpret_cast<const char*>(f.data() + item_at(p, i) + 5), f[item_at(p, i) + 4]);
  }
  // The header counts as a slot: a file of four pages has 5 slots.
  std::int32_t slots() const { return static_cast<std::int32_t>(f.size() / k_page); }
  // A new record at the end, all zeros; the header's slot count follows, as a close writes it.
  std::int32_t append() {
    // Offsets are worked out from the vector at each call, so the view still holds after this
    // moves the bytes. With 5 slots before, the new page is number 5 and the header then says 6.
    f.resize(f.size() + k_page, 0);
    store::put_int16(f, 6, static_cast<std::int16_t>(slots()));
    return slots() - 1;
  }
};

std::string page(std::int32_t p) { return "page " + std::to_string(p) + ": "; }

// One damage and what must be said of it. The expected texts are filled in by make, because the
// page and record numbers in them are read from the catalog at hand. Each of check_says has to
// occur somewhere in check's output, while test_check_says has to equal one whole problem.
struct Case {
  std::string what;
  std::function<void(CatalogFiles&, std::vector<std::string>& check_says, std::string& test_check_says)> make;
};

// Two folder diskettes of 150 files each: the name index is a root over several leaves, the
// volume index one leaf.
class CheckerRules : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* marker : {"DSKIDA01", "DSKIDB02"}) {
      const std::string disk = dir.folder(marker);
      put_file(disk, marker);
      for (int i = 0; i < 150; ++i)
        put_file(disk, "F" + std::to_string(1000 + i) + ".TXT", static_cast<std::size_t>(i));
      ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
    }
    // Read once after both runs. The cases work on copies of this, so it must stay unaltered.
    sound = catalog_files(cats);
    Index names{sound.names};
    // The cases below use children 0, 1 and 2 of the root and swap its items 1 and 2, so two items
    // are the least they can work with.
    ASSERT_GE(names.count(names.root()), 2) << "the name index should have a root over three leaves or more";
    // A child of 0 means there is none. A root that is itself a leaf could pass the count above,
    // and this rules it out.
    ASSERT_NE(names.child(names.root(), 0), 0);
  }

  // Damages a copy of the sound files, writes it out and asks both checks. All three files are
  // written each time, so nothing of an earlier case is left in them. One damage may break several
  // rules at once, so other problems beside the expected ones are allowed.
  void expect_caught(const Case& damage) {
    SCOPED_TRACE(damage.what);
    CatalogFiles files = sound;
    std::vector<std::string> check_says;
    std::string test_check_says;
    damage.make(files, check_says, test_check_says);
    // Without this, a case whose edit happened to write the value already there would fail further
    // down with a misleading message.
    ASSERT_FALSE(files == sound) << "the damage changed nothing";
    write_host_file(cats + "/CATALOG.DAT", files.data);
    write_host_file(cats + "/CATALOV.IXN", files.volumes);
    write_host_file(cats + "/CATALON.IXN", files.names);
    const CommandResult check = run_command({"check", "--dir", cats});
    EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
    for (const std::string& line : check_says)
      EXPECT_NE(check.out.find(line), std::string::npos) << line << "\nin\n" << check.out;
    // The files are read back from the folder, so both checks judge the same bytes on disk.
    const std::vector<std::string> problems = catalog_problems(catalog_files_in(cats));
    EXPECT_NE(std::find(problems.begin(), problems.end(), test_check_says), problems.end())
        << test_check_says << "\nnot among\n"
        << ::testing::PrintToString(problems);
  }

  TempDir dir;
  // Initialised from dir, so it has to be declared after it.
  std::string cats = dir.folder("cats");
  CatalogFiles sound;
};

// The control for the damage cases: both checks accept the catalog as made, so what they report
// later comes from the damage.
TEST_F(CheckerRules, SoundCatalogPassesBoth) {
  EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
  EXPECT_EQ(catalog_problems(catalog_files_in(cats)), std::vector<std::string>{});
}

TEST_F(CheckerRules, EachRuleOfTheIndexPagesIsCaught) {
  const std::vector<Case> table = {
      {"a leaf under half full",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int16_t leaf = n.child(n.root(), 1);
         // One below half of the 100 items a page can hold.
         n.set_count(leaf, 49);
         says = {"CATALON.IXN: " + page(leaf) + "holds 49 items"};
         test_says = "name index: " + page(leaf) + "holds 49 items";
       }},
      {"two keys swapped inside a leaf",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int16_t leaf = n.child(n.root(), 1);
         // Kept aside because the next line overwrites item 1. Whole items are swapped, so each
         // key still names its own record and only the order is wrong.
         const Bytes first = n.item(leaf, 1);
         n.put_item(leaf, 1, n.item(leaf, 2));
         n.put_item(leaf, 2, first);
         says = {"CATALON.IXN: " + page(leaf) + "item 2 out of order"};
         test_says = "name index: " + page(leaf) + "item 2 out of order";
       }},
      {"two keys swapped inside the root",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int16_t root = n.root();
         const Bytes first = n.item(root, 1);
         n.put_item(root, 1, n.item(root, 2));
         n.put_item(root, 2, first);
         // Children stay with their places: only the keys are swapped.
         const std::int16_t c1 = n.child(root, 1);
         // The swap above carried the children along: with a and b under items 1 and 2 it left b
         // and a. Exchanging them again gives a and b, so the leaves still hang in their old
         // order.
         n.set_child(root, 1, n.child(root, 2));
         n.set_child(root, 2, c1);
         says = {"CATALON.IXN: " + page(root) + "item 2 out of order"};
         test_says = "name index: " + page(root) + "item 2 out of order";
       }},
      {"a leaf's last key above the key over it in the root",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int16_t leaf = n.child(n.root(), 0), next = n.child(n.root(), 1);
         const int last = n.count(leaf);
         // The root's item 1 lies between these two leaves, so the last key of the second is above
         // the bound of the first. Placed last, it is still in order within its own leaf, and only
         // the comparison with the root can show it.
         n.copy_key(leaf, last, next, n.count(next));
         says = {"CATALON.IXN: " + page(leaf) + "item " + std::to_string(last) + " above its bound"};
         test_says = "name index: " + page(leaf) + "item " + std::to_string(last) + " above its bound";
       }},
      {"a leaf's first key below the key before it in the root",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int16_t before = n.child(n.root(), 0), leaf = n.child(n.root(), 1);
         // The lowest key of the leaf before is also below the root key between the two leaves.
         // The fault is reported as one of order at item 1, so a page's first key has to be
         // compared with the key that precedes the page in the tree.
         n.copy_key(leaf, 1, before, 1);
         says = {"CATALON.IXN: " + page(leaf) + "item 1 out of order"};
         test_says = "name index: " + page(leaf) + "item 1 out of order";
       }},
      {"an inner page with a leaf's empty child",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         // The root's other children still name pages, so it is neither a leaf nor a full inner
         // page.
         n.set_child(n.root(), 1, 0);
         says = {"CATALON.IXN: " + page(n.root()) + "mixes leaf and inner children"};
         test_says = "name index: " + page(n.root()) + "mixes leaf and inner children";
       }},
      {"a leaf with a child",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int16_t leaf = n.child(n.root(), 0);
         n.set_child(leaf, 3, n.child(n.root(), 1));
         says = {"CATALON.IXN: " + page(leaf) + "mixes leaf and inner children"};
         test_says = "name index: " + page(leaf) + "mixes leaf and inner children";
       }},
      {"leaves at two depths",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         // Every page filled as the rules ask, but the root's left child a leaf and its other
         // child an inner page over leaves: no page holds too few items, only the depths differ.
         std::vector<IndexPage> pages(54);
         // Page numbers are one more than the places in this vector. Page 1 is the root, page 2
         // the leaf on its left, page 3 the inner page, and pages 4 to 54 are the 51 leaves under
         // that.
         pages[0].item_count = 1;
         pages[0].left_child = 2;
         pages[0].item(1) = {1, 3, KeyText::from("M")};
         pages[1] = page_of("A", 60, 0);
         pages[2].item_count = 50;
         pages[2].left_child = 4;
         for (int j = 1; j <= 50; ++j)
           pages[2].item(j) = {static_cast<std::int16_t>(j), static_cast<std::int16_t>(4 + j),
                               KeyText::from("N" + std::to_string(100 + j))};
         // Leaf t takes keys starting with N, 100 + t and K, which fall between the inner page's
         // keys: those of N101K come after N101 and before N102.
         for (int t = 0; t <= 50; ++t)
           pages[static_cast<std::size_t>(3 + t)] = page_of("N" + std::to_string(100 + t) + "K", 50, 0);
         c.names = index_file(1, pages);
         // 54 pages and the header make 55 slots.
         store::put_int16(c.names, 6, static_cast<std::int16_t>(pages.size() + 1));
         // Page 2 is a leaf one step below the root. Page 4 is the first leaf found two steps
         // below it, so it is the one named.
         says = {"CATALON.IXN: page 4: leaf at another depth"};
         test_says = "name index: page 4: leaf at another depth";
       }},
      {"a page reached from the tree and on the free chain",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int32_t freed = n.append();
         // The link of -1 ends the chain, and the header gets this record as head and a count of
         // 1. The free chain is sound in itself, and the damage lies in the tree reaching into it.
         store::put_int16(c.names, n.at(freed), -1);
         store::put_int16(c.names, 0, static_cast<std::int16_t>(freed));
         store::put_int16(c.names, 2, 1);
         n.set_child(n.root(), 1, static_cast<std::int16_t>(freed));
         says = {"CATALON.IXN: " + page(freed) + "is on the free chain"};
         test_says = "name index: " + page(freed) + "is on the free chain";
       }},
      {"a page reached from nowhere",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         // Taken before the append and without the header. With 5 slots it is 4, and the line
         // expected is 4 pages and 0 free records in 5 slots.
         const int pages = n.slots() - 1;
         n.append();
         const std::string line =
             std::to_string(pages) + " pages and 0 free records in " + std::to_string(pages + 1) + " slots";
         says = {"CATALON.IXN: " + line};
         test_says = "name index: " + line;
       }},
      {"a page reached twice",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int16_t leaf = n.child(n.root(), 1);
         // The leaf now hangs under items 1 and 2 of the root, and the page that was child 2 is no
         // longer reached.
         n.set_child(n.root(), 2, leaf);
         says = {"CATALON.IXN: " + page(leaf) + "used twice"};
         test_says = "name index: " + page(leaf) + "used twice";
       }},
      {"a free count with no chain",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         store::put_int16(c.names, 2, 3);
         says = {"CATALON.IXN: free chain holds 0 records, free_count says 3"};
         test_says = "name index: free chain holds 0 records, free_count says 3";
       }},
      {"a free chain that comes back",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int32_t freed = n.append();
         // The record links to itself instead of ending with -1, so a walk that only followed
         // links would not finish. The count of 1 is right, which leaves the link as the fault.
         store::put_int16(c.names, n.at(freed), static_cast<std::int16_t>(freed));
         store::put_int16(c.names, 0, static_cast<std::int16_t>(freed));
         store::put_int16(c.names, 2, 1);
         says = {"CATALON.IXN: free chain broken at record " + std::to_string(freed)};
         test_says = "name index: free chain broken at record " + std::to_string(freed);
       }},
      {"a slot count not written by a close",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         // The volume index is the header and one leaf, 2 slots, so 7 cannot be right.
         store::put_int16(c.volumes, 6, 7);
         says = {"CATALOV.IXN: closed_count is not the slot count"};
         test_says = "volume index: closed_count is not the slot count";
       }},
      {"a key length past the key",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index v{c.volumes};
         c.volumes[v.item_at(v.root(), 1) + 4] = 13;
         says = {"CATALOV.IXN: " + page(v.root()) + "item 1 key longer than the key length"};
         test_says = "volume index: " + page(v.root()) + "item 1 key longer than the key length";
       }},
      {"a root child outside the file",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         // Some 300 names at 50 or more to a leaf need only a handful of pages, so page 500 is far
         // past the end.
         n.set_child(n.root(), 1, 500);
         says = {"CATALON.IXN: page 500: outside the file"};
         test_says = "name index: page 500: outside the file";
       }},
  };
  for (const Case& d : table) expect_caught(d);
}

// The rules tying the indexes to the data file.
TEST_F(CheckerRules, EachRuleBetweenTheFilesIsCaught) {
  const std::vector<Case> table = {
      {"a volume key for a diskette with no entries",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index v{c.volumes};
         int at = 0;
         for (int i = 1; i <= v.count(v.root()); ++i)
           if (v.key(v.root(), i).starts_with("DSKIDB02")) at = i;
         // Items count from 1, so 0 means the key was not found. This leaves only the lambda;
         // expect_caught then fails as well, because the files are unchanged.
         ASSERT_NE(at, 0);
         // The text starts at byte 5 of the item, and its sixth character is the B. DSKIDC02 still
         // sorts after DSKIDA01, so the page stays in order and only the tie to the data file
         // breaks.
         c.volumes[v.item_at(v.root(), at) + 5 + 5] = 'C';  // DSKIDC02
         const std::string r = std::to_string(v.record(v.root(), at));
         says = {"CATALOV.IXN: key \"DSKIDC02    \" -> record " + r + ": the entry's disk_id is \"DSKIDB02    \"",
                 "diskette \"DSKIDB02    \" has no volume key"};
         test_says = "volume keys and diskettes differ";
       }},
      {"a volume key naming a record past the data file",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index v{c.volumes};
         // Two diskettes of about 150 entries each come nowhere near 900 records. The key text is
         // untouched, so it can still be read for the expected line.
         v.set_record(v.root(), 1, 900);
         says = {"-> record 900: outside the data file"};
         test_says = "volume key " + v.key(v.root(), 1) + " names no entry of its diskette";
       }},
      {"a live entry with no name key",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         // The entry of record 2 once more, at the end of the data file, with no key.
         const std::size_t slots = c.data.size() / catalog::slot_bytes;
         c.data.insert(c.data.end(), c.data.begin() + 2 * catalog::slot_bytes,
                       c.data.begin() + 3 * catalog::slot_bytes);
         // The header has to count the added record, or the slot count would be wrong too. Slots
         // count from 0 with the header, so the old count is the new record's number.
         store::put_int16(c.data, 6, static_cast<std::int16_t>(slots + 1));
         says = {"CATALOG.DAT: record " + std::to_string(slots) + " (", "0 name keys, not one"};
         test_says = "name keys and live entries differ";
       }},
      {"two name keys for one entry, none for its neighbour",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         Index n{c.names};
         const std::int16_t leaf = n.child(n.root(), 1);
         // Item 2's record now has two keys and the one item 1 named has none. Item 1's text also
         // no longer matches the entry it leads to, hence three lines.
         n.set_record(leaf, 1, n.record(leaf, 2));
         says = {"2 name keys, not one", "0 name keys, not one", "the entry's file_name is"};
         test_says = "name keys and live entries differ";
       }},
      {"a name key for a freed record",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         // Record 5 is freed properly, marked -1 with the header naming it as head of a chain of
         // one. What remains wrong is the name key that still leads to it.
         store::put_int16(c.data, 5 * catalog::slot_bytes, -1);
         store::put_int16(c.data, 0, 5);
         store::put_int16(c.data, 2, 1);
         says = {"-> record 5: not a live entry"};
         test_says = "name keys and live entries differ";
       }},
      {"an entry's name that is not its key",
       [](CatalogFiles& c, auto& says, auto& test_says) {
         // Only the data file changes. The index keeps the old name, so the key and the entry it
         // leads to disagree.
         c.data[3 * catalog::slot_bytes + catalog::entry_file_name_at + 1] = 'G';
         says = {"-> record 3: the entry's file_name is \"G"};
         test_says = "name keys and live entries differ";
       }},
  };
  // A failed ASSERT in expect_caught returns from that call only, so the remaining cases still
  // run, and their order does not matter.
  for (const Case& d : table) expect_caught(d);
}

}  // namespace
}  // namespace tallivo::testing
