// The rollback journal's format and its rollback: a journal as the commit writes it puts every
// file back, and a journal damaged or cut short by an abort, or one naming another catalog's
// files, is recognised and only its complete records used.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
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
  // Each Operation has a machine and volume of its own, so a rollback in one test case can't
  // affect the next.
  testing::StoreMachine m;
  // A record names its file by the position in this list: 0 is A.DAT, 1 is B.IXN. The rollback is
  // given the same names in the same order in files.
  const std::vector<std::string> names{"A.DAT", "B.IXN"};
  // Each file holds at most 8 records of 10 bytes.
  const std::vector<JournalTarget> files{{"A.DAT", 80, 10}, {"B.IXN", 80, 10}};
  Bytes journal;
  // The marks let the cases cut or damage the journal at exact record ends. The header takes 36
  // bytes and a length record 18, so the first two marks are 54 and 72.
  std::size_t first_record_end = 0;   // after A.DAT's length record
  std::size_t second_record_end = 0;  // after B.IXN's length record
  std::size_t image_end = 0;          // after the image of bytes 10-19

  Operation() {
    JournalWriter w(names);
    w.add_length(0, 40);
    first_record_end = w.bytes().size();
    // Length -1 says that the file did not exist, so its rollback is a deletion and not a cut to
    // zero bytes.
    w.add_length(1, -1);
    second_record_end = w.bytes().size();
    // The image holds the old bytes, 'a', while the volume below gets the new ones, 'Z'. A 'Z'
    // left in A.DAT after a rollback therefore shows that the image was not applied.
    w.add_image(0, 10, filled(10, 'a'));
    image_end = w.bytes().size();
    journal = w.bytes();
    Bytes changed = filled(60, 'a');
    std::fill(changed.begin() + 10, changed.begin() + 20, 'Z');
    m.volume->put("A.DAT", changed);
    m.volume->put("B.IXN", filled(30, 'b'));
  }

  // Expects the status dos_ok, so tests in which the rollback itself fails call roll_back_journal
  // directly.
  Rollback roll_back(const Bytes& bytes) {
    m.volume->put("A.JNL", bytes);
    const RollbackResult r = roll_back_journal(m.machine.dos(), "A.JNL", files);
    EXPECT_EQ(r.status, platform::dos_ok);
    return r.outcome;
  }
};

struct Case {
  const char* what;
  // The journal is built from the same Operation that is rolled back and then checked, which gives
  // the builder the record marks.
  std::function<Bytes(const Operation&)> journal;
  Rollback result;
  std::function<void(const Operation&)> check;
};

// Both kinds of record are needed to get here: the length cuts A.DAT from 60 to 40 bytes, and the
// image turns bytes 10-19 from 'Z' back to 'a'.
void before_the_operation(const Operation& op) {
  EXPECT_EQ(op.m.volume->bytes("A.DAT"), filled(40, 'a'));
  EXPECT_FALSE(op.m.volume->exists("B.IXN"));
}

// This is the state the operation left, with its changes still in place, not the state before it.
void untouched(const Operation& op) {
  Bytes changed = filled(60, 'a');
  std::fill(changed.begin() + 10, changed.begin() + 20, 'Z');
  EXPECT_EQ(op.m.volume->bytes("A.DAT"), changed);
  EXPECT_EQ(op.m.volume->bytes("B.IXN"), filled(30, 'b'));
}

// Keeps the first size bytes, as when writing stopped there; size must not exceed the length of
// bytes.
Bytes cut(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size));
}

TEST(Journal, RollbackUsesOnlyWhatTheJournalHoldsWhole) {
  const Case cases[] = {
      {"a whole journal", [](const Operation& op) { return op.journal; }, Rollback::rolled_back, before_the_operation},
      {"a torn image record: the lengths are applied, not the image",
       [](const Operation& op) { return cut(op.journal, op.image_end - 7); }, Rollback::rolled_back,
       [](const Operation& op) {
         // Cutting 7 bytes takes the 4 checksum bytes and the end of the image. The two length
         // records before it are whole, so A.DAT shrinks to 40 bytes but keeps its 'Z' run, and
         // B.IXN goes.
         Bytes left = filled(40, 'a');
         std::fill(left.begin() + 10, left.begin() + 20, 'Z');
         EXPECT_EQ(op.m.volume->bytes("A.DAT"), left);
         EXPECT_FALSE(op.m.volume->exists("B.IXN"));
       }},
      {"the last record's checksum missing",
       [](const Operation& op) { return cut(op.journal, op.image_end - journal_checksum_bytes); },
       Rollback::rolled_back,
       [](const Operation& op) {
         // All the image's bytes are present here, yet without its checksum the record does not
         // count, and byte 10 stays 'Z'.
         EXPECT_EQ(op.m.volume->bytes("A.DAT").size(), 40u);
         EXPECT_EQ(op.m.volume->bytes("A.DAT")[10], 'Z');
       }},
      {"a wrong checksum in the second record ends the records there",
       [](const Operation& op) {
         Bytes b = op.journal;
         // Flips one bit in the last checksum byte of B.IXN's length record. The image record
         // after it is intact but is no longer reached.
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
         // Joins the header and the first record directly to the image record, leaving out B.IXN's
         // length record. The image's checksum was continued from the record left out, so it does
         // not match after the first one, although its own bytes are unchanged.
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
         // Byte 13 lies in the nonce (bytes 12-19), so the magic and the names still read
         // correctly and only the checksum shows the damage.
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
    // The journal is gone after a rollback and after a discard alike, so it can't be applied a
    // second time.
    EXPECT_FALSE(op.m.volume->exists("A.JNL"));
  }
}

TEST(Journal, AJournalForAnotherCatalogsFilesIsNotApplied) {
  Operation op;
  // The journal is well formed and its second name matches. One foreign name is enough to refuse
  // all of it: B.IXN, which the -1 record would delete, has to survive too.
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
  // Called directly because Operation::roll_back expects dos_ok. The write's error code must come
  // back as the status.
  const RollbackResult failed = roll_back_journal(op.m.machine.dos(), "A.JNL", op.files);
  EXPECT_EQ(failed.outcome, Rollback::failed);
  EXPECT_EQ(failed.status, platform::dos_write_fault);
  EXPECT_TRUE(op.m.volume->exists("A.JNL"));
  op.m.faults->heal_all();
  // The second try starts again from the first record. That works because the records hold
  // absolute lengths and offsets, so applying one twice gives the same result.
  EXPECT_EQ(roll_back_journal(op.m.machine.dos(), "A.JNL", op.files).outcome, Rollback::rolled_back);
  before_the_operation(op);
}

// A catalog's folder in memory: its three files and others beside them, a diskette in A:.
struct Folder {
  testing::StoreMachine m;
  // Not owned: the unique_ptr is handed to the machine's DOS in the constructor, and this pointer
  // is kept to look at the diskette after a rollback.
  testing::MemoryVolume* diskette = nullptr;
  // The data file holds at most 10 records of 99 bytes, each index 10 pages of 100.
  const std::vector<JournalTarget> files{{"CAT.DAT", 990, 99}, {"CATV.IXN", 1000, 100}, {"CATN.IXN", 1000, 100}};

  Folder() {
    // Two records of 99 bytes, and below two pages of 100 in each index, well under the limits in
    // files, so a journal can ask for growth that is still allowed.
    m.volume->put("CAT.DAT", filled(198, 'd'));
    m.volume->put("CATV.IXN", filled(200, 'v'));
    m.volume->put("CATN.IXN", filled(200, 'n'));
    m.volume->put("EVIL.SH", filled(14, 's'));
    m.volume->put("NOTES.TXT", filled(9, 't'));
    auto medium = std::make_unique<testing::MemoryVolume>();
    diskette = medium.get();
    diskette->put("THESIS.TXT", filled(12, 'x'));
    m.machine.dos().add_medium(platform::DriveNumber{0}, std::move(medium), false);
  }
  // Returns the whole result, since the tests also look at the reason and at the name the journal
  // was set aside under.
  RollbackResult roll_back(const Bytes& journal) {
    m.volume->put("CAT.JNL", journal);
    return roll_back_journal(m.machine.dos(), "CAT.JNL", files);
  }
};

// Same names and order as Folder::files, so a journal made with them passes the name check.
const std::vector<std::string> k_names{"CAT.DAT", "CATV.IXN", "CATN.IXN"};

// A journal of names whose file 1 is put back to 5 bytes of 'P', after file 0's length.
Bytes planting(const std::vector<std::string>& names) {
  // Needs at least two names, as the records use files 0 and 1. If such a journal were applied,
  // the second file named would end up as "PPPPP".
  JournalWriter w(names);
  w.add_length(0, 198);
  w.add_length(1, 5);
  w.add_image(1, 0, filled(5, 'P'));
  return w.bytes();
}

// The header names the right files, which leaves the records as the only ground for refusal. The
// callback may add more than one record.
Bytes one_record(std::function<void(JournalWriter&)> add) {
  JournalWriter w(k_names);
  add(w);
  return w.bytes();
}

TEST(Journal, AJournalThatCannotBeAppliedIsSetAsideAndChangesNothing) {
  struct Bad {
    const char* what;
    std::function<Bytes(Folder&)> journal;
    JournalFault why;
  };
  const Bad cases[] = {
      {"a file of another folder",
       [](Folder&) {
         return planting({"CAT.DAT", "C:\\EVIL.SH", "CATN.IXN"});
       },
       JournalFault::other_files},
      {"another file of the folder",
       [](Folder&) {
         return planting({"CAT.DAT", "NOTES.TXT", "CATN.IXN"});
       },
       JournalFault::other_files},
      {"a file on the diskette",
       [](Folder&) {
         return planting({"CAT.DAT", "A:\\THESIS.TXT", "CATN.IXN"});
       },
       JournalFault::other_files},
      {"the catalog's names in another order",
       [](Folder&) {
         // Records refer to files by position, so with the two indexes swapped the bytes meant for
         // one would land in the other.
         return planting({"CAT.DAT", "CATN.IXN", "CATV.IXN"});
       },
       JournalFault::other_files},
      {"fewer names",
       [](Folder&) {
         return planting({"CAT.DAT", "CATV.IXN"});
       },
       JournalFault::other_files},
      {"a name in other letter case",
       [](Folder&) {
         return planting({"CAT.DAT", "catv.ixn", "CATN.IXN"});
       },
       JournalFault::other_files},
      {"a length one byte past the data file's largest",
       [](Folder&) { return one_record([](JournalWriter& w) { w.add_length(0, 991); }); }, JournalFault::beyond_limits},
      {"a length below -1", [](Folder&) { return one_record([](JournalWriter& w) { w.add_length(2, -2); }); },
       JournalFault::beyond_limits},
      {"bytes that end one past the index's largest",
       [](Folder&) {
         return one_record([](JournalWriter& w) {
           w.add_length(1, 200);
           // Offset 991 plus 10 bytes ends at 1001, one past the index's 1000; the length record
           // before it is acceptable.
           w.add_image(1, 991, filled(10, 'P'));
         });
       },
       JournalFault::beyond_limits},
      {"an offset whose end does not fit 64 bits",
       [](Folder&) {
         return one_record([](JournalWriter& w) {
           w.add_length(0, 198);
           // The end would be the largest 64-bit value plus 3. A signed sum can't hold that, so
           // the limit has to be checked without relying on it.
           w.add_image(0, std::numeric_limits<std::int64_t>::max() - 2, filled(5, 'P'));
         });
       },
       JournalFault::beyond_limits},
      {"a file gone that had bytes (a rollback creates none)",
       [](Folder& f) {
         f.m.volume->remove("CATV.IXN");
         return one_record([](JournalWriter& w) {
           // This record alone could be applied and would cut CAT.DAT from 198 to 100 bytes. The
           // unchanged folder shows that the missing index is found before the first file is
           // changed.
           w.add_length(0, 100);
           w.add_length(1, 200);
         });
       },
       JournalFault::missing_file},
      {"larger than any journal of these files",
       [](Folder& f) {
         Bytes b = one_record([](JournalWriter& w) { w.add_length(0, 198); });
         // The journal starts with a valid header and record and is padded with zeros to one byte
         // over the limit, so its size is what gets it refused.
         b.resize(static_cast<std::size_t>(journal_size_limit(f.files)) + 1);
         return b;
       },
       JournalFault::too_large},
      {"no journal", [](Folder&) { return Bytes{'#', '!', '/', 'b', 'i', 'n'}; }, JournalFault::not_a_journal},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    const Bytes journal = c.journal(f);
    // Taken after the journal is built, because a builder may remove a file, and before roll_back
    // stores CAT.JNL. Equality at the end therefore also proves that CAT.JNL is gone.
    auto before = f.m.volume->snapshot();
    const auto diskette_before = f.diskette->snapshot();
    const RollbackResult r = f.roll_back(journal);
    EXPECT_EQ(r.outcome, Rollback::set_aside);
    EXPECT_EQ(r.why, c.why);
    EXPECT_EQ(r.aside, "CAT.J00");
    EXPECT_EQ(f.m.faults->calls(platform::FaultOp::sync), 1) << "the new name made durable";
    auto after = f.m.volume->snapshot();
    EXPECT_EQ(after["CAT.J00"], journal);
    after.erase("CAT.J00");
    EXPECT_EQ(after, before);
    EXPECT_EQ(f.diskette->snapshot(), diskette_before);
  }
}

TEST(Journal, BytesReachingTheLastByteAFileCanHoldAreStillPutBack) {
  Folder f;
  const Bytes journal = one_record([](JournalWriter& w) {
    w.add_length(0, 990);
    // 980 plus 10 is exactly 990, the limit itself, which is still accepted.
    w.add_image(0, 980, filled(10, 'P'));
  });
  EXPECT_EQ(f.roll_back(journal).outcome, Rollback::rolled_back);
  Bytes expected = filled(198, 'd');
  // The file had 198 bytes, so the rollback grows it; bytes 198-979, which no image covers, must
  // read as zero.
  expected.resize(990, 0);
  std::fill(expected.begin() + 980, expected.end(), 'P');
  EXPECT_EQ(f.m.volume->bytes("CAT.DAT"), expected);
  EXPECT_FALSE(f.m.volume->exists("CAT.JNL"));
}

// A rollback reaches the medium in order: the files put back are committed before the journal
// goes, and the directory after it (and after the files deleted), with or without --sync.
TEST(Journal, ARollbackIsCommittedFileByFileThenItsDirectory) {
  Operation op;
  std::vector<std::pair<platform::FaultOp, int>> changes;  // each change and the commits before it
  // The hook notes how many commits were made before each change, which turns the required order
  // into plain numbers to compare.
  op.m.faults->set_change_hook(
      [&](int, platform::FaultOp kind) { changes.emplace_back(kind, op.m.faults->calls(platform::FaultOp::sync)); });
  EXPECT_EQ(op.roll_back(op.journal), Rollback::rolled_back);
  // Commit 1 is A.DAT, commit 2 the directory once B.IXN is deleted, commit 3 the directory once
  // the journal is. Removing the journal any earlier could leave files half put back with nothing
  // to repair them from.
  const std::vector<std::pair<platform::FaultOp, int>> expected = {
      {platform::FaultOp::write, 0},   // A.DAT's bytes put back
      {platform::FaultOp::write, 0},   // A.DAT cut to its length
      {platform::FaultOp::remove, 1},  // B.IXN, which did not exist, once A.DAT is committed
      {platform::FaultOp::remove, 2},  // the journal, once the directory is
  };
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(op.m.faults->calls(platform::FaultOp::sync), 3) << "the directory after the journal went";
  before_the_operation(op);

  Operation failing;
  failing.m.volume->put("A.JNL", failing.journal);
  // Writes succeed here and only the commits fail; that alone must keep the journal.
  failing.m.faults->fail_always(platform::FaultOp::sync, platform::dos_write_fault);
  EXPECT_EQ(roll_back_journal(failing.m.machine.dos(), "A.JNL", failing.files).outcome, Rollback::failed);
  EXPECT_TRUE(failing.m.volume->exists("A.JNL")) << "kept until the files are on the medium";
}

// A journal left by an earlier version, without a nonce, still puts the files back.
TEST(Journal, AJournalOfTheFirstFormIsStillRolledBack) {
  Operation op;
  Bytes b(journal_first_form_magic, journal_first_form_magic + journal_magic_bytes);
  // Appends the low width bytes of value, lowest first; -1 cast to unsigned becomes eight bytes of
  // FF.
  const auto put_le = [&](std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put_le(2, 2);
  // The size of the name block: each name takes a length byte and 5 characters.
  put_le(6 + 6, 2);
  for (const char* name : {"A.DAT", "B.IXN"}) {
    b.push_back(5);
    b.insert(b.end(), name, name + 5);
  }
  std::uint32_t checksum = crc32(b);
  put_le(checksum, 4);
  // Appends kind, file number, value, byte count, bytes and checksum. The file number is worked
  // out for just the three records below: 1 for the negative length, which is B.IXN's, and 0 for
  // the others.
  const auto record = [&](std::uint8_t kind, std::int64_t value, const Bytes& bytes) {
    const std::size_t start = b.size();
    b.push_back(kind);
    b.push_back(kind == journal_length_record && value < 0 ? 1 : 0);
    put_le(static_cast<std::uint64_t>(value), 8);
    put_le(bytes.size(), 4);
    b.insert(b.end(), bytes.begin(), bytes.end());
    // Taken before its own 4 bytes are appended, and continued from the checksum before it, so the
    // records must be added in order.
    checksum = crc32(std::span<const std::uint8_t>(b).subspan(start), checksum);
    put_le(checksum, 4);
  };
  record(journal_length_record, 40, {});
  record(journal_length_record, -1, {});
  record(journal_image_record, 10, filled(10, 'a'));
  EXPECT_EQ(op.roll_back(b), Rollback::rolled_back);
  before_the_operation(op);
}

// The header's bytes as the table beside the code gives them.
TEST(Journal, HeaderAndRecordBytes) {
  JournalWriter w({"AB.DAT"}, 0x0807060504030201u);
  w.add_length(0, 258);
  const Bytes& b = w.bytes();
  // Magic, name count, name block size, nonce, one name with its length byte and the header's
  // checksum make 31 bytes; the length record adds 14 and its checksum 4, 49 in all.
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
    // The top byte is made unsigned before its shift, since a value of 80h or more would otherwise
    // reach the sign bit of an int.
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
  // The published check value of CRC-32, which ties the function to the standard and not just to
  // itself.
  EXPECT_EQ(crc32(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("123456789"), 9)), 0xCBF43926u);
  // An extension is replaced; a name without one gets .JNL added.
  EXPECT_EQ(journal_name_for("CATALOG.DAT"), "CATALOG.JNL");
  EXPECT_EQ(journal_name_for("MY-CAT"), "MY-CAT.JNL");
}

// The checksum taken eight bytes at a time is the bitwise CRC-32 for every length and every
// alignment of a run, and continues across pieces as one run.
TEST(Journal, TheChecksumIsTheBitwiseCrcOfAnyRun) {
  // The slow reference: one bit at a time, complemented on the way in and out, so an earlier
  // result can be passed as crc to continue a run.
  const auto bitwise = [](const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  std::vector<std::uint8_t> bytes(300);
  std::uint32_t x = 12345;
  // Repeatable pseudo-random bytes, taken from the top of x because the low bits of such a
  // generator repeat quickly.
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  // Nine starts pass through all eight positions within an 8-byte step, and the lengths from 0 up
  // give runs with no whole step, several steps and leftover bytes.
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t n = 0; start + n <= 40; ++n) {
      const std::span<const std::uint8_t> run(bytes.data() + start, n);
      EXPECT_EQ(crc32(run), bitwise(run.data(), n, 0)) << start << " " << n;
      EXPECT_EQ(crc32(run, 0xDEADBEEFu), bitwise(run.data(), n, 0xDEADBEEFu)) << start << " " << n;
    }
  }
  const std::span<const std::uint8_t> all(bytes);
  // 123 is 15 steps of eight plus 3, so the split falls inside a step; the inner call does the
  // first piece and its result seeds the second.
  EXPECT_EQ(crc32(all.subspan(123), crc32(all.first(123))), crc32(all));
}

}  // namespace
}  // namespace tallivo::store
