// The rollback journal's format and its rollback: a journal as the commit writes it puts every
// file back, and a journal damaged or cut short by an abort, or one naming another catalog's
// files, is recognised and only its complete records used.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/store_fixture.h"

namespace tallivo::store {
namespace {

using testing::Bytes;

Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// The journal of an operation that changed bytes 10-19 of A.DAT, grew it from 40 to 60 bytes,
// and created B.IXN, which did not exist; then the state the operation left.
struct Operation {
  testing::StoreMachine m;
  const std::vector<std::string> names{"A.DAT", "B.IXN"};
  // Each file holds at most 8 records of 10 bytes.
  const std::vector<JournalTarget> files{{"A.DAT", 80, 10}, {"B.IXN", 80, 10}};
  Bytes journal;
  std::size_t first_record_end = 0;   // after A.DAT's length record
  std::size_t second_record_end = 0;  // after B.IXN's length record
  std::size_t image_end = 0;          // after the image of bytes 10-19

  Operation() {
    JournalWriter w(names);
    w.add_length(0, 40);
    first_record_end = w.bytes().size();
    w.add_length(1, -1);
    second_record_end = w.bytes().size();
    w.add_image(0, 10, filled(10, 'a'));
    image_end = w.bytes().size();
    journal = w.bytes();
    Bytes changed = filled(60, 'a');
    std::fill(changed.begin() + 10, changed.begin() + 20, 'Z');
    m.volume->put("A.DAT", changed);
    m.volume->put("B.IXN", filled(30, 'b'));
  }

  Rollback roll_back(const Bytes& bytes) {
    m.volume->put("A.JNL", bytes);
    const RollbackResult r = roll_back_journal(m.machine.dos(), "A.JNL", files);
    EXPECT_EQ(r.status, platform::dos_ok);
    return r.outcome;
  }
};

struct Case {
  const char* what;
  std::function<Bytes(const Operation&)> journal;
  Rollback result;
  std::function<void(const Operation&)> check;
};

void before_the_operation(const Operation& op) {
  EXPECT_EQ(op.m.volume->bytes("A.DAT"), filled(40, 'a'));
  EXPECT_FALSE(op.m.volume->exists("B.IXN"));
}

void untouched(const Operation& op) {
  Bytes changed = filled(60, 'a');
  std::fill(changed.begin() + 10, changed.begin() + 20, 'Z');
  EXPECT_EQ(op.m.volume->bytes("A.DAT"), changed);
  EXPECT_EQ(op.m.volume->bytes("B.IXN"), filled(30, 'b'));
}

Bytes cut(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size));
}

TEST(Journal, RollbackUsesOnlyWhatTheJournalHoldsWhole) {
  const Case cases[] = {
      {"a whole journal", [](const Operation& op) { return op.journal; }, Rollback::rolled_back, before_the_operation},
      {"a torn image record: the lengths are applied, not the image",
       [](const Operation& op) { return cut(op.journal, op.image_end - 7); }, Rollback::rolled_back,
       [](const Operation& op) {
         Bytes left = filled(40, 'a');
         std::fill(left.begin() + 10, left.begin() + 20, 'Z');
         EXPECT_EQ(op.m.volume->bytes("A.DAT"), left);
         EXPECT_FALSE(op.m.volume->exists("B.IXN"));
       }},
      {"the last record's checksum missing",
       [](const Operation& op) { return cut(op.journal, op.image_end - journal_checksum_bytes); },
       Rollback::rolled_back,
       [](const Operation& op) {
         EXPECT_EQ(op.m.volume->bytes("A.DAT").size(), 40u);
         EXPECT_EQ(op.m.volume->bytes("A.DAT")[10], 'Z');
       }},
      {"a wrong checksum in the second record ends the records there",
       [](const Operation& op) {
         Bytes b = op.journal;
         b[op.second_record_end - 1] ^= 0x40;
         return b;
       },
       Rollback::rolled_back,
       [](const Operation& op) {
         EXPECT_EQ(op.m.volume->bytes("A.DAT").size(), 40u) << "the first record still counts";
         EXPECT_TRUE(op.m.volume->exists("B.IXN")) << "the second does not";
       }},
      {"a record moved to another place fails its chained checksum",
       [](const Operation& op) {
         Bytes b = cut(op.journal, op.first_record_end);
         b.insert(b.end(), op.journal.begin() + static_cast<long>(op.second_record_end),
                  op.journal.begin() + static_cast<long>(op.image_end));
         return b;
       },
       Rollback::rolled_back,
       [](const Operation& op) {
         EXPECT_EQ(op.m.volume->bytes("A.DAT").size(), 40u);
         EXPECT_EQ(op.m.volume->bytes("A.DAT")[10], 'Z');
       }},
      {"a header cut short: nothing had changed, the journal goes",
       [](const Operation& op) { return cut(op.journal, 10); }, Rollback::discarded, untouched},
      {"an empty journal", [](const Operation&) { return Bytes{}; }, Rollback::discarded, untouched},
      {"a header whose checksum fails",
       [](const Operation& op) {
         Bytes b = op.journal;
         b[13] ^= 1;
         return b;
       },
       Rollback::discarded, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Operation op;
    EXPECT_EQ(op.roll_back(c.journal(op)), c.result);
    c.check(op);
    EXPECT_FALSE(op.m.volume->exists("A.JNL"));
  }
}

TEST(Journal, AJournalForAnotherCatalogsFilesIsNotApplied) {
  Operation op;
  JournalWriter other({"OTHER.DAT", "B.IXN"});
  other.add_length(0, 0);
  other.add_length(1, -1);
  EXPECT_EQ(op.roll_back(other.bytes()), Rollback::set_aside);
  untouched(op);
  EXPECT_FALSE(op.m.volume->exists("A.JNL"));
  EXPECT_EQ(op.m.volume->bytes("A.J00"), other.bytes()) << "kept for inspection";
  EXPECT_FALSE(op.m.volume->exists("OTHER.DAT"));
}

TEST(Journal, NoJournalNothingDone) {
  Operation op;
  EXPECT_EQ(roll_back_journal(op.m.machine.dos(), "A.JNL", op.files).outcome, Rollback::none);
  untouched(op);
}

TEST(Journal, ARollbackThatCannotWriteLeavesTheJournalForTheNextTry) {
  Operation op;
  op.m.volume->put("A.JNL", op.journal);
  op.m.faults->fail_always(platform::FaultOp::write, platform::dos_write_fault);
  const RollbackResult failed = roll_back_journal(op.m.machine.dos(), "A.JNL", op.files);
  EXPECT_EQ(failed.outcome, Rollback::failed);
  EXPECT_EQ(failed.status, platform::dos_write_fault);
  EXPECT_TRUE(op.m.volume->exists("A.JNL"));
  op.m.faults->heal_all();
  EXPECT_EQ(roll_back_journal(op.m.machine.dos(), "A.JNL", op.files).outcome, Rollback::rolled_back);
  before_the_operation(op);
}

// The header's bytes as the table beside the code gives them.
TEST(Journal, HeaderAndRecordBytes) {
  JournalWriter w({"AB.DAT"}, 0x0807060504030201u);
  w.add_length(0, 258);
  const Bytes& b = w.bytes();
  ASSERT_EQ(b.size(), 8u + 2 + 2 + 8 + 7 + 4 + 14 + 4);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "TLVJRNL2");
  EXPECT_EQ(b[8], 1);
  EXPECT_EQ(b[10], 7);
  EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 20), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(b[20], 6);
  EXPECT_EQ(std::string(b.begin() + 21, b.begin() + 27), "AB.DAT");
  const auto span_of = [&](std::size_t from, std::size_t to) {
    return std::span<const std::uint8_t>(b).subspan(from, to - from);
  };
  const auto u32_at = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                      static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  EXPECT_EQ(u32_at(27), crc32(span_of(0, 27)));
  const std::size_t record = 31;
  EXPECT_EQ(b[record], journal_length_record);
  EXPECT_EQ(b[record + 1], 0);
  EXPECT_EQ(b[record + 2], 2);  // 258, little-endian
  EXPECT_EQ(b[record + 3], 1);
  // The record's checksum: the nonce's bytes, then the record's, from the header's checksum on.
  EXPECT_EQ(u32_at(record + 14), crc32(span_of(record, record + 14), crc32(span_of(12, 20), u32_at(27))));
  EXPECT_EQ(crc32(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("123456789"), 9)), 0xCBF43926u);
  EXPECT_EQ(journal_name_for("CATALOG.DAT"), "CATALOG.JNL");
  EXPECT_EQ(journal_name_for("MY-CAT"), "MY-CAT.JNL");
}

}  // namespace
}  // namespace tallivo::store
