// The catalog's three files: the bytes of a new catalog, the first filed entry, rebuilding the
// indexes, counting, and the failures that end the program.
#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "store/field_codec.h"
#include "store/index_checker.h"
#include "store/store_fixture.h"

namespace tallivo::catalog {
namespace {

using testing::Bytes;
using testing::IndexKey;

// Runs every test on the in-memory machine of StoreMachine, so the catalog's functions go through
// the real store, spans and journal, and the results are judged on the bytes the volume then
// holds. Member order matters: program is built from m.machine, so m has to be declared first and
// outlives it.
struct CatalogTest : ::testing::Test {
  testing::StoreMachine m;
  catalog::Context program{m.machine};

  // Reads the volume itself, not the store, so a change that a span still holds in memory does not
  // show here. Take the bytes after the close that commits them.
  Bytes file(const std::string& name) { return m.volume->bytes(name); }
  // A failed check is reported but does not stop the test, and the keys found are returned all the
  // same. The tests pass true for CATALON.IXN, where entries may share a file name, and false for
  // CATALOV.IXN, which holds one key per disk.
  std::vector<IndexKey> keys(const std::string& name, bool duplicates) {
    const auto check = testing::check_index_file(file(name), key_length, duplicates);
    EXPECT_TRUE(check.ok()) << name << "\n" << check.report();
    return check.keys;
  }
  // Pads name and disk with blanks to the 12 characters of the index keys. Neither may be longer
  // than 12: the unsigned subtraction would wrap and the string constructor throw.
  CatalogEntry entry(const std::string& name, const std::string& disk) {
    CatalogEntry e;
    e.file_name = name + std::string(12 - name.size(), ' ');
    e.size = 1234;
    e.disk_id = disk + std::string(12 - disk.size(), ' ');
    e.comments = "a comment";
    e.directory = "A:\\";
    e.disk_free = 356352;
    return e;
  }
};

TEST_F(CatalogTest, EntriesEncodeFieldByField) {
  CatalogEntry e = entry("README.TXT", "DISK1");
  // Four different byte values, so that a byte lost or overwritten by a neighbouring field shows.
  e.size = 0x01020304;
  Slot slot;
  encode_entry(e, slot);
  // Each text is a length byte followed by an area of fixed size: the name at 2 (12 characters),
  // the disk at 19 (12), the comment at 32 (30) and the directory at 63 (29). The size lies
  // between at 15 to 18 and the free space at 93 to 96. That makes 97 bytes of fields; bytes 97
  // and 98 only fill the slot to 99 and are blank.
  EXPECT_EQ(store::get_int16(slot, 0), 0);
  EXPECT_EQ(slot[2], 12);
  EXPECT_EQ(std::string(slot.begin() + 3, slot.begin() + 15), "README.TXT  ");
  EXPECT_EQ(store::get_int32(slot, 15), 0x01020304);
  EXPECT_EQ(slot[19], 12);
  EXPECT_EQ(slot[32], 9);
  EXPECT_EQ(std::string(slot.begin() + 33, slot.begin() + 42), "a comment");
  EXPECT_EQ(slot[63], 3);
  EXPECT_EQ(store::get_int32(slot, 93), 356352);
  EXPECT_EQ(slot[97], ' ');
  EXPECT_EQ(slot[98], ' ');
  const CatalogEntry back = decode_entry(slot);
  EXPECT_EQ(back.file_name, e.file_name);
  EXPECT_EQ(back.comments, e.comments);
  EXPECT_EQ(back.directory, e.directory);
  EXPECT_EQ(back.disk_free, e.disk_free);

  slot[32] = 200;  // a damaged length byte reads as the field's capacity
  EXPECT_EQ(decode_entry(slot).comments.size(), comments_capacity);
  e.comments = std::string(40, 'x');
  encode_entry(e, slot);
  EXPECT_EQ(slot[32], 30) << "longer values are cut to the field";
}

TEST_F(CatalogTest, ANewCatalogIsTheSentinelEntryAndTwoSentinelKeys) {
  create_catalog(program);
  const Bytes data = file("CATALOG.DAT");
  // 194 is two records of 97 bytes, header and sentinel. Entries filed later use 99-byte slots, so
  // a new catalog's record 1 starts at 97 and a filed one's at 99.
  ASSERT_EQ(data.size(), 194u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), Bytes({0xFF, 0xFF, 0, 0, 0, 0, 2, 0}));
  // Built by hand at the offsets of an entry's fields, not with encode_entry, so that a mistake
  // there cannot hide here. The point at 11 is the name's ninth character, giving ~~~~~~~~.~~~,
  // and the comment is 25 long, so bytes 58 to 62 of its area stay blank.
  Bytes sentinel(97, ' ');
  store::put_int16(sentinel, 0, -1);
  sentinel[2] = 12;
  std::fill(sentinel.begin() + 3, sentinel.begin() + 15, '~');
  sentinel[11] = '.';
  std::fill(sentinel.begin() + 15, sentinel.begin() + 19, 0);
  sentinel[19] = 12;
  std::fill(sentinel.begin() + 20, sentinel.begin() + 32, '~');
  sentinel[32] = 25;
  std::fill(sentinel.begin() + 33, sentinel.begin() + 58, '~');
  sentinel[63] = 29;
  std::fill(sentinel.begin() + 64, sentinel.begin() + 93, '~');
  std::fill(sentinel.begin() + 93, sentinel.begin() + 97, 0);
  EXPECT_EQ(Bytes(data.begin() + 97, data.end()), sentinel);

  for (const char* name : {"CATALOV.IXN", "CATALON.IXN"}) {
    SCOPED_TRACE(name);
    const Bytes index = file(name);
    // 3406 is two pages of 1703 bytes: the header's and page 1, which therefore starts at offset
    // 1703.
    ASSERT_EQ(index.size(), 3406u);
    EXPECT_EQ(Bytes(index.begin(), index.begin() + 8), Bytes({0xFF, 0xFF, 0, 0, 1, 0, 2, 0}));
    EXPECT_EQ(index[1703], 1) << "page 1 holds one item";
    EXPECT_EQ(store::get_int16(index, 1703 + 1), 0) << "a leaf";
  }
  EXPECT_EQ(keys("CATALON.IXN", true), (std::vector<IndexKey>{{"~~~~~~~~.~~~", 1}}));
  EXPECT_EQ(keys("CATALOV.IXN", false), (std::vector<IndexKey>{{"~~~~~~~~~~~~", 1}}));

  // A value that cannot be right, so that the 0 below must come from the count, which leaves the
  // sentinel out.
  program.settings.entry_count = 77;
  count_entries(program);
  EXPECT_EQ(program.settings.entry_count, 0);
  EXPECT_FALSE(program.catalog.catalog_missing);
}

TEST_F(CatalogTest, TheFirstEntryFiledOverwritesTheSentinelAsRecordOne) {
  create_catalog(program);
  open_catalog(program);
  ASSERT_FALSE(program.catalog.catalog_missing);
  EXPECT_EQ(store::used_record_count(program.catalog.data_file), 0);
  const CatalogEntry first = entry("COMMAND.COM", "DISK1");
  EXPECT_EQ(file_entry(program, first), 1);
  close_catalog(program);

  const Bytes data = file("CATALOG.DAT");
  // Two slots of 99. Record 1 covers bytes 99 to 197 and so replaces what the sentinel had from 97
  // to 193.
  ASSERT_EQ(data.size(), 198u);
  Slot expected;
  encode_entry(first, expected);
  EXPECT_EQ(Bytes(data.begin() + 99, data.end()), Bytes(expected.begin(), expected.end()));
  EXPECT_EQ(store::get_int16(data, 6), 2) << "closed_count in 99-byte records";
  // Only the sentinel's record is overwritten, not its keys: both indexes still hold them,
  // pointing at record 1, which is now a real entry. The rebuild below is what leaves them out.
  EXPECT_EQ(keys("CATALON.IXN", true), (std::vector<IndexKey>{{"COMMAND.COM ", 1}, {"~~~~~~~~.~~~", 1}}));
  EXPECT_EQ(keys("CATALOV.IXN", false), (std::vector<IndexKey>{{"DISK1       ", 1}, {"~~~~~~~~~~~~", 1}}));
  count_entries(program);
  EXPECT_EQ(program.settings.entry_count, 1);
}

TEST_F(CatalogTest, RebuildingKeysEveryLiveEntryAndPassesOverFreedRecords) {
  create_catalog(program);
  open_catalog(program);
  // Disk A has records 1, 2 and 5, B has 3 and 4, C has 6 and 7. Freeing 6 and 7 takes away every
  // entry of C, so C must get no key.
  const char* disks[] = {"A", "A", "B", "B", "A", "C", "C"};
  for (int i = 0; i < 7; ++i) file_entry(program, entry("FILE" + std::to_string(i + 1) + ".TXT", disks[i]));
  store::delete_record(program.store, program.catalog.data_file, 7);
  store::delete_record(program.store, program.catalog.data_file, 6);
  rebuild_indexes(program);
  close_catalog(program);

  // Each disk's key points at its first live record, A at 1 and B at 3. The sentinel keys are gone
  // as well, here and among the five names.
  EXPECT_EQ(keys("CATALOV.IXN", false), (std::vector<IndexKey>{{"A           ", 1}, {"B           ", 3}}));
  const auto names = keys("CATALON.IXN", true);
  ASSERT_EQ(names.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(names[static_cast<std::size_t>(i)],
              (IndexKey{"FILE" + std::to_string(i + 1) + ".TXT   ", static_cast<std::int16_t>(i + 1)}));
}

// Rebuilding reads the data file at once, not an entry at a time: the medium's transfers while
// the indexes of 300 entries are filled again are a few, not one per entry.
TEST_F(CatalogTest, RebuildingReadsTheDataFileAtOnce) {
  create_catalog(program);
  open_catalog(program);
  for (int i = 0; i < 300; ++i) file_entry(program, entry("F" + std::to_string(i) + ".TXT", i < 150 ? "A" : "B"));
  close_catalog(program);
  open_catalog(program);
  // Taken after the reopening, so that only the rebuild's own transfers are counted.
  const std::uint64_t before = m.machine.dos().file_transfers();
  rebuild_indexes(program);
  EXPECT_LT(m.machine.dos().file_transfers() - before, 10u);
  close_catalog(program);
  // Few transfers alone would also fit a rebuild that skipped entries, so the keys are counted
  // too: 300 names, and one key for each of the two disks.
  EXPECT_EQ(keys("CATALON.IXN", true).size(), 300u);
  EXPECT_EQ(keys("CATALOV.IXN", false).size(), 2u);
}

// A look at the data file judges what the program itself writes at each stage as a catalog,
// with the used record count an open would give, and leaves every byte as it was.
TEST_F(CatalogTest, ALookAtTheDataFileFindsEachStageACatalogAndChangesNoByte) {
  // Asked before anything is created: an absent file is its own state, not a refused one.
  EXPECT_EQ(look_at_data_file(program, "CATALOG.DAT").state, DataFileState::missing);
  const auto expect_catalog = [&](std::int32_t used, const char* stage) {
    SCOPED_TRACE(stage);
    const Bytes before = file("CATALOG.DAT");
    const DataFileLook look = look_at_data_file(program, "CATALOG.DAT");
    EXPECT_EQ(look.state, DataFileState::catalog);
    EXPECT_EQ(look.used_entries, used);
    EXPECT_EQ(file("CATALOG.DAT"), before);
    EXPECT_FALSE(program.catalog.data_file.is_open);
  };
  create_catalog(program);
  expect_catalog(0, "new: 194 bytes");
  open_catalog(program);
  close_catalog(program);
  // The header now fills a slot of 99 bytes, so it runs over bytes 97 and 98, where the new
  // catalog had the sentinel's status. The look has to accept both forms.
  expect_catalog(0, "new, opened and closed: the header slot over the sentinel's status");
  open_catalog(program);
  for (int i = 0; i < 4; ++i) file_entry(program, entry("FILE" + std::to_string(i + 1) + ".TXT", "A"));
  close_catalog(program);
  expect_catalog(4, "four entries");
  open_catalog(program);
  // Record 3 goes first, so that record 1, freed after it, has another freed record to link to. In
  // the other order record 1 would end the chain and this stage would not be tested.
  store::delete_record(program.store, program.catalog.data_file, 3);
  store::delete_record(program.store, program.catalog.data_file, 1);
  close_catalog(program);
  expect_catalog(2, "records 3 and 1 freed: record 1 holds a free-chain link");
}

// What is no catalog's data file, byte by byte: text, a short file, an index file, and a
// catalog with one field of its header or record 1 out of its range.
TEST_F(CatalogTest, ALookAtTheDataFileRefusesWhatIsNoCatalog) {
  create_catalog(program);
  const Bytes fresh = file("CATALOG.DAT");
  const Bytes index = file("CATALON.IXN");
  open_catalog(program);
  file_entry(program, entry("ONE.TXT", "A"));
  file_entry(program, entry("TWO.TXT", "A"));
  close_catalog(program);
  const Bytes filed = file("CATALOG.DAT");  // 3 slots of 99
  ASSERT_EQ(fresh.size(), 194u);
  ASSERT_EQ(filed.size(), 297u);
  // Takes the bytes by value, so each case alters a copy of its own and filed and fresh stay
  // whole. Calls nest to change several bytes: a free head of 2 needs both bytes 0 and 1, since an
  // empty chain has 0xFF in each.
  const auto with = [](Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"short text", text("Meeting at ten.\r\n")},
      {"long text", text(std::string(40, 'x') + "\r\n" + std::string(400, 'y'))},
      {"a new catalog cut short", Bytes(fresh.begin(), fresh.end() - 1)},
      {"an index file", index},
      {"user word not 0", with(filed, 4, 1)},
      {"free count negative", with(filed, 3, 0x80)},
      {"free count of every slot", with(filed, 2, 3)},
      {"free count 0 but a free head", with(with(filed, 0, 2), 1, 0)},
      {"a free head past the slots", with(with(with(filed, 2, 1), 0, 3), 1, 0)},
      {"a free head of 0", with(with(with(filed, 2, 1), 0, 0), 1, 0)},
      {"new catalog without its sentinel name", with(fresh, 100, 'x')},
      {"record 1 link past the slots", with(filed, 99, 9)},
      {"record 1 link one past the last slot", with(filed, 99, 3)},
      {"free count of every slot, with a head", with(with(with(filed, 2, 3), 0, 1), 1, 0)},
      {"record 1 name longer than 12", with(filed, 99 + 2, 13)},
      {"record 1 identifier longer than 12", with(filed, 99 + 19, 13)},
      {"record 1 comment longer than 30", with(filed, 99 + 32, 31)},
      {"record 1 directory longer than 29", with(filed, 99 + 63, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(judge_data_file(c.bytes, static_cast<std::int64_t>(c.bytes.size())).state, DataFileState::not_a_catalog);
  }
  // The counterproof: the unaltered file passes, with 3 slots less the header giving 2 entries.
  // With a free count of 1 and a free head of 2, both in range, it passes too and gives 1. The
  // refusals above thus come from the altered bytes.
  EXPECT_EQ(judge_data_file(filed, 297).used_entries, 2);
  EXPECT_EQ(judge_data_file(with(with(with(filed, 2, 1), 0, 2), 1, 0), 297).used_entries, 1);
}

TEST_F(CatalogTest, AMissingDataFileIsAMissingCatalogAndNothingIsCreated) {
  program.settings.entry_count = 12;
  open_catalog(program);
  EXPECT_TRUE(program.catalog.catalog_missing);
  // The count of a missing catalog leaves entry_count at 12 instead of setting it to 0, and clears
  // the catalog_missing that the open had set.
  count_entries(program);
  EXPECT_EQ(program.settings.entry_count, 12);
  EXPECT_FALSE(program.catalog.catalog_missing);
  EXPECT_TRUE(m.volume->state()->files.empty());
}

TEST_F(CatalogTest, AMissingIndexFileEndsWithStatus4AtTheLatestAtClose) {
  create_catalog(program);
  m.volume->remove("CATALOV.IXN");
  catalog::Context next{m.machine};  // a later run: nothing of the first in memory
  open_catalog(next);
  EXPECT_FALSE(next.catalog.catalog_missing);
  const Bytes data_file = file("CATALOG.DAT");
  const auto ended = testing::expect_program_end([&] { close_catalog(next); });
  EXPECT_EQ(ended.exit_code, store::fatal_report_exit);
  // Status 4, not 1: the open passed over the missing file, and the close then meets an index that
  // is not open. The fatal report abandons the span before it ends the program, hence no changed
  // data file and no journal.
  EXPECT_EQ(ended.report, "\nRecord store I/O error 4\nFile CATALOV.IXN Record 0\nProgram aborted\n");
  EXPECT_EQ(file("CATALOG.DAT"), data_file) << "the data file's close is rolled back with the rest";
  EXPECT_FALSE(m.volume->exists("CATALOG.JNL"));
}

TEST_F(CatalogTest, ARefusedDataFileEndsBeforeTheIndexesAreEmptied) {
  create_catalog(program);
  open_catalog(program);
  file_entry(program, entry("KEEP.ME", "DISK1"));
  close_catalog(program);
  const Bytes volume_index = file("CATALOV.IXN"), name_index = file("CATALON.IXN");
  // The files are created anew at the close, behind the journal; DOS refuses the data file as
  // the operation opens it (after looking for a journal left by an earlier run).
  m.faults->fail_at(platform::FaultOp::open, m.faults->calls(platform::FaultOp::open) + 2, platform::dos_access_denied);
  const auto ended = testing::expect_program_end([&] { create_catalog(program); });
  EXPECT_EQ(ended.report, "\nRecord store I/O error 241\nFile CATALOG.DAT Record 0\nProgram aborted\n");
  EXPECT_EQ(ended.reason, "The host refused CATALOG.DAT: permission denied, or a read-only folder or medium.");
  // Creation empties the files only in the span's memory until the commit, so a failure at the
  // open leaves the old indexes and the entry filed before.
  EXPECT_EQ(file("CATALOV.IXN"), volume_index);
  EXPECT_EQ(file("CATALON.IXN"), name_index);
  EXPECT_EQ(file("CATALOG.DAT").size(), 198u);
}

// An operation stopped just before its journal was deleted: its changes are in the files, the
// journal beside them. Whoever reads the catalog next (an open, the look at its data file)
// finds the catalog as it was before the operation, and no journal.
TEST_F(CatalogTest, AJournalLeftBehindIsRolledBackByTheNextOpenOrLook) {
  // A type of its own, so that EXPECT_THROW cannot take some other failure for the planned stop.
  struct Stopped {};
  create_catalog(program);
  open_catalog(program);
  file_entry(program, entry("KEPT.TXT", "DISK1"));
  close_catalog(program);
  const Bytes data = file("CATALOG.DAT"), volumes = file("CATALOV.IXN"), names = file("CATALON.IXN");
  // The second round starts from the files the first one put back, so it relies on that rollback
  // being exact.
  for (const bool by_look : {false, true}) {
    SCOPED_TRACE(by_look ? "the look" : "an open");
    {
      catalog::Context stopped{m.machine};
      open_catalog(stopped);
      file_entry(stopped, entry("LOST.TXT", "DISK2"));
      // Stopped at the journal's delete, after which the commit would be complete.
      m.faults->set_change_hook([](int, platform::FaultOp op) {
        if (op == platform::FaultOp::remove) throw Stopped{};
      });
      EXPECT_THROW(close_catalog(stopped), Stopped);
      // Must be cleared before the next context: its rollback deletes the journal too and would be
      // stopped by the same hook.
      m.faults->set_change_hook(nullptr);
    }
    ASSERT_TRUE(m.volume->exists("CATALOG.JNL"));
    // Shows that the commit had already changed the data file; without this the equalities below
    // would hold even if nothing was rolled back.
    EXPECT_NE(file("CATALOG.DAT"), data);
    catalog::Context next{m.machine};
    if (by_look) {
      EXPECT_EQ(look_at_data_file(next, "CATALOG.DAT").used_entries, 1);
    } else {
      open_catalog(next);
      EXPECT_EQ(store::used_record_count(next.catalog.data_file), 1);
      close_catalog(next);
    }
    EXPECT_FALSE(m.volume->exists("CATALOG.JNL"));
    EXPECT_EQ(file("CATALOG.DAT"), data);
    EXPECT_EQ(file("CATALOV.IXN"), volumes);
    EXPECT_EQ(file("CATALON.IXN"), names);
  }
}

TEST_F(CatalogTest, ClosingWhatIsOpenWritesEveryHeaderAndSkipsAMissingIndex) {
  create_catalog(program);
  open_catalog(program);
  file_entry(program, entry("SIGNAL.TXT", "DISK9"));
  close_open_catalog(program);
  EXPECT_EQ(keys("CATALON.IXN", true).size(), 2u);
  EXPECT_EQ(keys("CATALOV.IXN", false).size(), 2u);
  EXPECT_EQ(store::get_int16(file("CATALOG.DAT"), 6), 2);
  close_open_catalog(program);  // nothing open: nothing done

  // Unlike close_catalog, which ends the program over an index that is not open, this close passes
  // over it, and does not create the file either.
  m.volume->remove("CATALON.IXN");
  open_catalog(program);
  close_open_catalog(program);
  EXPECT_FALSE(program.catalog.data_file.is_open);
  EXPECT_FALSE(m.volume->exists("CATALON.IXN"));
}

}  // namespace
}  // namespace tallivo::catalog
