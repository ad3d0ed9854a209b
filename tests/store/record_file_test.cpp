// Record files: the bytes on the medium, the free chain, the limits and the fatal report.
#include <gtest/gtest.h>

#include "store/field_codec.h"
#include "store/record_file.h"
#include "store/span.h"
#include "store/store_fixture.h"

namespace tallivo::store {
namespace {

using testing::Bytes;
using testing::expect_program_end;

// Slot n of a file starts at byte n * 10, and slot 0 is the header, so record 2 lies at bytes 20
// to 29.
constexpr std::uint16_t k_length = 10;

// One machine with its store and one record file. It is kept apart from the gtest fixture so that
// a test can also build fresh ones of its own, as the table of fatal cases does.
struct Rig {
  testing::StoreMachine m;
  Store& store = m.store;
  RecordFile file;

  Bytes record_bytes(std::uint8_t fill) { return Bytes(k_length, fill); }
  // Reads the in-memory medium beneath the fault plan, not through the store, so it shows only
  // what has really reached the disk and never uses up a planned fault.
  Bytes on_disk() { return m.volume->bytes("DATA.DAT"); }
  std::int16_t disk_int16(std::size_t offset) { return get_int16(on_disk(), offset); }
  std::string screen_row(int row) { return m.machine.console().row_text(row).substr(0, 40); }
};

struct RecordFileTest : ::testing::Test, Rig {};

TEST_F(RecordFileTest, NewFileHasAFreshHeaderAndGrowsByWholeRecords) {
  ASSERT_TRUE(create_record_file(store, file, "DATA.DAT", k_length));
  // The first two bytes are free_head = -1, an empty chain. The rest is zero, including
  // closed_count at offset 6, which stays 0 until the file is closed.
  EXPECT_EQ(on_disk(), Bytes({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  // record_count includes the header slot, so an empty file has 1, and the count is also the
  // number the next appended record gets.
  EXPECT_EQ(record_count(file), 1);
  EXPECT_EQ(used_record_count(file), 0);
  EXPECT_EQ(add_record(store, file, record_bytes(0xAA)), 1);
  EXPECT_EQ(on_disk().size(), 2u * k_length);
  EXPECT_EQ(add_record(store, file, record_bytes(0xBB)), 2);
  close_record_file(store, file);
  EXPECT_EQ(disk_int16(6), 3) << "closed_count is the slot count";
  EXPECT_EQ(on_disk()[2 * k_length], 0xBB);

  ASSERT_TRUE(open_record_file(store, file, "DATA.DAT", k_length));
  EXPECT_EQ(used_record_count(file), 2);
  Bytes back(k_length);
  read_record(store, file, 1, back);
  EXPECT_EQ(back, record_bytes(0xAA));
  close_record_file(store, file);
}

TEST_F(RecordFileTest, FreedRecordsAreReusedLastFreedFirstAndTheChainIsOnDiskAfterClose) {
  ASSERT_TRUE(create_record_file(store, file, "DATA.DAT", k_length));
  for (int i = 1; i <= 5; ++i) add_record(store, file, record_bytes(static_cast<std::uint8_t>(i)));
  // Each delete pushes onto the front of the chain: freeing 3 makes it 3 -> -1, then freeing 5
  // makes it 5 -> 3 -> -1. The link takes the first two bytes of the freed record. Six slots less
  // the header and two free ones leave 3 in use.
  delete_record(store, file, 3);
  delete_record(store, file, 5);
  EXPECT_EQ(file.free_count, 2);
  EXPECT_EQ(used_record_count(file), 3);
  close_record_file(store, file);
  EXPECT_EQ(disk_int16(0), 5) << "free_head";
  EXPECT_EQ(disk_int16(2), 2) << "free_count";
  EXPECT_EQ(disk_int16(5 * k_length), 3) << "record 5 links to record 3";
  EXPECT_EQ(disk_int16(3 * k_length), -1) << "record 3 ends the chain";

  ASSERT_TRUE(open_record_file(store, file, "DATA.DAT", k_length));
  // The adds pop the chain as reloaded from disk, 5 and then 3. Only when free_head is back at -1
  // does the file grow, and slots 0 to 5 exist by then, so the next number is 6.
  EXPECT_EQ(add_record(store, file, record_bytes(0xC5)), 5);
  EXPECT_EQ(file.free_count, 1);
  EXPECT_EQ(add_record(store, file, record_bytes(0xC3)), 3);
  EXPECT_EQ(file.free_count, 0);
  EXPECT_EQ(file.free_head, -1);
  EXPECT_EQ(add_record(store, file, record_bytes(0xC6)), 6);
  close_record_file(store, file);
}

TEST_F(RecordFileTest, AnIncompleteLastRecordIsIgnoredAndOverwritten) {
  // 34 bytes make three whole slots and 4 bytes over. Only free_head and free_count get sensible
  // values; closed_count keeps the 0x11 filler, so the count of 3 expected below has to come from
  // the file's size. The new record 3 starts at byte 30, over the stray bytes.
  Bytes planted(3 * k_length + 4, 0x11);
  put_int16(planted, 0, -1);
  put_int16(planted, 2, 0);
  m.volume->put("DATA.DAT", planted);
  ASSERT_TRUE(open_record_file(store, file, "DATA.DAT", k_length));
  EXPECT_EQ(record_count(file), 3);
  EXPECT_EQ(add_record(store, file, record_bytes(0xEE)), 3);
  close_record_file(store, file);
  const Bytes disk = on_disk();
  ASSERT_EQ(disk.size(), 4u * k_length);
  EXPECT_EQ(Bytes(disk.begin() + 3 * k_length, disk.end()), record_bytes(0xEE));
}

TEST_F(RecordFileTest, MissingFileAndRefusedCreateAreReportedThroughOkAlone) {
  EXPECT_FALSE(open_record_file(store, file, "NONE.DAT", k_length));
  EXPECT_FALSE(store.ok);
  EXPECT_EQ(store.io_status, status_missing);
  EXPECT_FALSE(m.volume->exists("NONE.DAT"));

  // The fault is used up by the next create. Access denied comes back as a false result with
  // io_status set, and the program goes on.
  m.faults->fail_next(platform::FaultOp::create, platform::dos_access_denied);
  EXPECT_FALSE(create_record_file(store, file, "DATA.DAT", k_length));
  EXPECT_EQ(store.io_status, status_access_denied);
  EXPECT_FALSE(file.is_open);
  EXPECT_EQ(screen_row(2).find_first_not_of(' '), std::string::npos) << "nothing is shown";
}

TEST_F(RecordFileTest, ReadingOnePastTheLastRecordEndsWithTheFatalReport) {
  ASSERT_TRUE(create_record_file(store, file, "DATA.DAT", k_length));
  add_record(store, file, record_bytes(1));
  Bytes back(k_length);
  // Slots 0 and 1 exist, so 2 is the first number out of range.
  const auto ended = expect_program_end([&] { read_record(store, file, 2, back); });
  EXPECT_EQ(ended.exit_code, 74);
  EXPECT_EQ(ended.report, "\nRecord store I/O error 153\nFile DATA.DAT Record 2\nProgram aborted\n");
  EXPECT_EQ(ended.reason,
            "An I/O error, or damaged catalog files: `tallivo check` tells which, `tallivo repair` mends them.");
  EXPECT_EQ(screen_row(2).substr(0, 26), "Record store I/O error 153");
  EXPECT_EQ(screen_row(3).substr(0, 22), "File DATA.DAT Record 2");
  EXPECT_EQ(screen_row(4).substr(0, 15), "Program aborted");
  EXPECT_EQ(disk_int16(6), 0) << "nothing was closed or written back";
}

// One way to end the program: run gets a Rig whose file has just been created and holds only its
// header; status and record are the numbers the report must show.
struct FatalCase {
  const char* what;
  std::function<void(Rig&)> run;
  std::int16_t status;
  std::int32_t record;
};

TEST_F(RecordFileTest, FailuresEndWithTheirStatus) {
  const FatalCase cases[] = {
      {"a full disk",
       [](Rig& t) {
         // Five bytes of room cannot take a 10-byte record, so the write comes up short. The limit
         // is set after the header is already on the disk.
         t.m.faults->set_write_room(5);
         add_record(t.store, t.file, t.record_bytes(1));
       },
       status_short_write, 1},
      {"a record never allocated", [](Rig& t) { write_record(t.store, t.file, 4, t.record_bytes(1)); }, status_other,
       4},
      {"deleting the header", [](Rig& t) { delete_record(t.store, t.file, 0); }, status_other, 0},
      {"a negative record",
       [](Rig& t) {
         Bytes back(k_length);
         read_record(t.store, t.file, -2, back);
       },
       status_other, -2},
      {"a free chain leading outside the file",
       [](Rig& t) {
         // Changed in memory only. The file has just slot 0, so a head of 9 points past its end,
         // and the report names the bad link itself.
         t.file.free_head = 9;
         allocate_record(t.store, t.file);
       },
       status_other, 9},
      {"a closed file",
       [](Rig& t) {
         close_record_file(t.store, t.file);
         add_record(t.store, t.file, t.record_bytes(1));
       },
       status_not_open, 1},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own machine, since a fatal end leaves the file, the faults and the
    // screen as they were at that moment.
    Rig t;
    ASSERT_TRUE(create_record_file(t.store, t.file, "DATA.DAT", k_length));
    const auto ended = expect_program_end([&] { c.run(t); });
    EXPECT_EQ(ended.report, "\nRecord store I/O error " + std::to_string(c.status) + "\nFile DATA.DAT Record " +
                                std::to_string(c.record) + "\nProgram aborted\n");
  }
}

TEST_F(RecordFileTest, TooManyOpenFilesPassesSilentlyUntilTheFileIsUsed) {
  m.faults->fail_next(platform::FaultOp::create, platform::dos_too_many_open_files);
  // Unlike a create refused with access denied, this one does not return false: the program ends
  // inside create_record_file, and the report names record 0, the header.
  const auto ended = expect_program_end([&] { create_record_file(store, file, "DATA.DAT", k_length); });
  EXPECT_EQ(ended.report, "\nRecord store I/O error 4\nFile DATA.DAT Record 0\nProgram aborted\n");
}

TEST_F(RecordFileTest, NoRecordNumberAbove32767IsHandedOut) {
  constexpr std::uint16_t small = 8;
  // 32767 slots, numbered 0 to 32766, leave exactly one number to give out, 32767. The next would
  // be 32768, which no longer fits a signed 16-bit integer. Eight-byte slots still hold the header
  // up to closed_count, and the zero fill already gives a free_count of 0.
  Bytes planted(static_cast<std::size_t>(max_records) * small, 0);
  put_int16(planted, 0, -1);
  m.volume->put("DATA.DAT", planted);
  ASSERT_TRUE(open_record_file(store, file, "DATA.DAT", small));
  EXPECT_EQ(records_available(file), 1);
  EXPECT_EQ(add_record(store, file, Bytes(small, 7)), max_records);
  EXPECT_EQ(records_available(file), 0);
  const Bytes before = on_disk();
  const auto ended = expect_program_end([&] { add_record(store, file, Bytes(small, 8)); });
  EXPECT_EQ(ended.report, "\nRecord store I/O error 240\nFile DATA.DAT Record 32768\nProgram aborted\n");
  EXPECT_EQ(on_disk(), before) << "nothing is written at the limit";
}

// A file longer than its header and 32767 records is damaged: open refuses it with the fatal
// report. Made anew over such a file (as a catalog is made over an old one), the journal keeps
// only what a full file holds: a rollback leaves the file cut there, never reading the rest.
TEST_F(RecordFileTest, AFileLongerThanAFullOneIsDamagedAndItsJournalKeepsOnlyAFullFile) {
  // 32768 slots of 10 bytes are 327680 bytes; the planted file is three records longer, 327710.
  const auto full = static_cast<std::size_t>(largest_file_bytes(k_length));
  EXPECT_EQ(full, 32768u * k_length);
  Bytes longer(full + 3 * k_length, 0x5A);
  m.volume->put("DATA.DAT", longer);
  const platform::ProgramEnded ended = expect_program_end([&] { open_record_file(store, file, "DATA.DAT", k_length); });
  EXPECT_NE(ended.report.find("Record store I/O error 255"), std::string::npos) << ended.report;
  EXPECT_NE(ended.report.find("File DATA.DAT Record 32768"), std::string::npos) << ended.report;
  m.volume->put("DATA.DAT", longer);

  struct Killed {};
  std::size_t journal_bytes = 0;
  // Changes pass until the journal exists and has bytes in it; the next write is then cut off by
  // the throw, which leaves the medium as a killed program would.
  m.faults->set_change_hook([&](int, platform::FaultOp op) {
    if (op != platform::FaultOp::write || !m.volume->exists("DATA.JNL") || m.volume->bytes("DATA.JNL").empty()) return;
    journal_bytes = m.volume->bytes("DATA.JNL").size();
    throw Killed{};  // at the first write to the file, the journal on the medium
  });
  begin_span(store, "DATA.JNL", {"DATA.DAT"});
  RecordFile made;
  ASSERT_TRUE(create_record_file(store, made, "DATA.DAT", k_length));
  add_record(store, made, record_bytes(0xAA));
  close_record_file(store, made);
  EXPECT_THROW(end_span(store), Killed);
  // The journal holds the 327680 original bytes plus less than 200 of its own. That the 30 bytes
  // past a full file are dropped shows in the final comparison.
  EXPECT_GT(journal_bytes, full);
  EXPECT_LT(journal_bytes, full + 200);
  // The hook has to go first, because the rollback writes while the journal is still there and
  // would be killed as well. Resetting the span then drops what the killed program had in memory,
  // leaving recovery only the medium to work from.
  m.faults->set_change_hook({});
  store.span.reset();
  recover_files(store, "DATA.JNL", {{"DATA.DAT", largest_file_bytes(k_length), k_length}});
  EXPECT_FALSE(m.volume->exists("DATA.JNL"));
  EXPECT_EQ(on_disk(), Bytes(longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(full)));
}

// Every record read at once gives what read_record gives one by one: the file's own bytes
// directly, and inside a span the records it changed and added laid over them. A failing read
// ends with the fatal report like any other.
TEST_F(RecordFileTest, EveryRecordAtOnceIsWhatReadRecordGivesOneByOne) {
  ASSERT_TRUE(create_record_file(store, file, "DATA.DAT", k_length));
  for (std::uint8_t fill : {1, 2, 3}) add_record(store, file, record_bytes(fill));
  close_record_file(store, file);
  // Starts at record 0, so the header is included, just as read_every_record puts it first in its
  // buffer.
  const auto one_by_one = [&] {
    Bytes all, back(k_length);
    for (std::int16_t n = 0; n < record_count(file); ++n) {
      read_record(store, file, n, back);
      all.insert(all.end(), back.begin(), back.end());
    }
    return all;
  };
  Bytes bytes;
  ASSERT_TRUE(open_record_file(store, file, "DATA.DAT", k_length));
  read_every_record(store, file, bytes);
  EXPECT_EQ(bytes, on_disk());
  release_record_file(store, file);

  begin_span(store, "DATA.JNL", {"DATA.DAT"});
  ASSERT_TRUE(open_record_file(store, file, "DATA.DAT", k_length));
  write_record(store, file, 2, record_bytes(9));
  EXPECT_EQ(add_record(store, file, record_bytes(7)), 4);
  read_every_record(store, file, bytes);
  // The header, three old records and the added one make 50 bytes; the changed record 2 is at byte
  // 20 and the new record 4 at byte 40.
  EXPECT_EQ(bytes.size(), 5u * k_length);
  EXPECT_EQ(bytes[2 * k_length], 9);
  EXPECT_EQ(bytes[4 * k_length], 7);
  EXPECT_EQ(bytes, one_by_one());
  abandon_span(store);

  ASSERT_TRUE(open_record_file(store, file, "DATA.DAT", k_length));
  // Set only after the open, so that the fault hits the read of the whole file and not one made
  // while opening. That read starts at the header, hence record 0 in the report.
  m.faults->fail_next(platform::FaultOp::read, platform::dos_read_fault);
  const auto ended = expect_program_end([&] { read_every_record(store, file, bytes); });
  EXPECT_NE(ended.report.find("File DATA.DAT Record 0\n"), std::string::npos) << ended.report;
}

}  // namespace
}  // namespace tallivo::store
