// Two commits in one open-close span: the first grows the file and changes a record, the second
// grows it again and changes the same record once more. Whatever stops the second commit (a
// full disk, a kill at any change it makes, followed by the next opening's rollback), the file
// is as the first commit left it or as the second would, never as before the first.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/file_lock.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/span.h"
#include "store/store_fixture.h"

namespace tallivo::store {
namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

constexpr std::uint16_t k_length = 20;
const std::string k_file = "T.DAT", k_journal = "T.JNL";

struct Killed {};

std::vector<std::uint8_t> record_of(char c) {
  return std::vector<std::uint8_t>(k_length, static_cast<std::uint8_t>(c));
}

struct States {
  Files start, first, second;
};

// A file of two records, then one span: three records added and record 1 changed, committed;
// three more added and record 1 changed again, committed. hook (when given) sees every change
// the medium receives from the second commit on.
States run_two_commits(testing::StoreMachine& m, const std::function<void(int)>& during_second = {}) {
  States s;
  RecordFile f;
  EXPECT_TRUE(create_record_file(m.store, f, k_file, k_length));
  add_record(m.store, f, record_of('a'));
  add_record(m.store, f, record_of('b'));
  close_record_file(m.store, f);
  s.start = m.volume->snapshot();

  begin_span(m.store, k_journal, std::vector<std::string>{k_file});
  EXPECT_TRUE(open_record_file(m.store, f, k_file, k_length));
  for (char c : {'c', 'd', 'e'}) add_record(m.store, f, record_of(c));
  write_record(m.store, f, 1, record_of('F'));
  flush_record_file(m.store, f);
  EXPECT_TRUE(commit_span(m.store));
  s.first = m.volume->snapshot();

  for (char c : {'g', 'h', 'i'}) add_record(m.store, f, record_of(c));
  write_record(m.store, f, 1, record_of('J'));
  flush_record_file(m.store, f);
  const int before = m.faults->changes();
  if (during_second) m.faults->set_change_hook([&](int change, platform::FaultOp) { during_second(change - before); });
  if (commit_span(m.store)) {
    close_record_file(m.store, f);
    end_span(m.store);
  }
  m.faults->set_change_hook({});
  s.second = m.volume->snapshot();
  return s;
}

// The next opening: what a journal left is rolled back; the files as that leaves them.
Files reopened(const Files& left) {
  testing::StoreMachine next;
  next.volume->restore(left);
  begin_span(next.store, k_journal, std::vector<std::string>{k_file});
  abandon_span(next.store);
  return next.volume->snapshot();
}

TEST(SpanCommits, ASecondCommitOnAFullDiskKeepsTheFirst) {
  testing::StoreMachine clean;
  const States ok = run_two_commits(clean);
  ASSERT_NE(ok.first, ok.start);
  ASSERT_NE(ok.second, ok.first);
  ASSERT_EQ(ok.second.at(k_file).size(), 9u * k_length);

  testing::StoreMachine m;
  const States full = run_two_commits(m, [&](int change) {
    if (change == 1) m.faults->set_space(0);
  });
  EXPECT_EQ(full.first, ok.first);
  EXPECT_EQ(reopened(full.second), ok.first);
}

TEST(SpanCommits, AKillAtEveryChangeOfTheSecondCommitLeavesTheFirstOrTheSecond) {
  testing::StoreMachine clean;
  int changes = 0;
  const States ok = run_two_commits(clean, [&](int change) { changes = change; });
  ASSERT_GE(changes, 3) << "a journal, the file, the journal's removal";
  for (int n = 1; n <= changes; ++n) {
    SCOPED_TRACE(n);
    testing::StoreMachine m;
    Files left;
    try {
      run_two_commits(m, [&](int change) {
        if (change != n) return;
        left = m.volume->snapshot();
        throw Killed{};
      });
    } catch (const Killed&) {}
    ASSERT_FALSE(left.empty());
    const Files after = reopened(left);
    EXPECT_TRUE(after == ok.first || after == ok.second)
        << (after == ok.start ? "back to before the first commit" : "neither state");
  }
}

// Each journal one program writes has a nonce of its own, so that the blocks of the one before,
// which a medium may still show where the next is written, never pass for the next one's.
TEST(SpanCommits, EachCommitsJournalHasANonceOfItsOwn) {
  testing::StoreMachine m;
  std::vector<std::vector<std::uint8_t>> nonces;
  m.faults->set_change_hook([&](int, platform::FaultOp) {
    const Files now = m.volume->snapshot();
    const auto journal = now.find(k_journal);
    if (journal == now.end() || journal->second.size() < journal_nonce_at + journal_nonce_bytes) return;
    const auto at = journal->second.begin() + static_cast<std::ptrdiff_t>(journal_nonce_at);
    const std::vector<std::uint8_t> nonce(at, at + static_cast<std::ptrdiff_t>(journal_nonce_bytes));
    if (nonces.empty() || nonces.back() != nonce) nonces.push_back(nonce);
  });
  run_two_commits(m);
  ASSERT_EQ(nonces.size(), 2u) << "one journal for each commit, each with its own nonce";
  EXPECT_NE(nonces[0], nonces[1]);
}

// A commit reads the bytes its journal keeps of records changed unread a run of neighbours at a
// time, not a record at a time, and the journal puts back each of them.
TEST(SpanCommits, TheOriginalsOfNeighboursChangedUnreadAreReadTogether) {
  testing::StoreMachine m;
  RecordFile f;
  ASSERT_TRUE(create_record_file(m.store, f, k_file, k_length));
  for (int i = 0; i < 40; ++i) add_record(m.store, f, record_of(static_cast<char>('0' + i)));
  close_record_file(m.store, f);
  const Files before = m.volume->snapshot();
  begin_span(m.store, k_journal, std::vector<std::string>{k_file});
  ASSERT_TRUE(open_record_file(m.store, f, k_file, k_length));
  for (std::int16_t n = 1; n <= 40; ++n) write_record(m.store, f, n, record_of('Z'));
  flush_record_file(m.store, f);
  const std::uint64_t transfers = m.machine.dos().file_transfers();
  Files journalled;
  m.faults->set_change_hook([&](int, platform::FaultOp) {
    if (m.volume->exists(k_journal)) journalled = m.volume->snapshot();  // the last moment it is there
  });
  ASSERT_TRUE(commit_span(m.store));
  m.faults->set_change_hook({});
  EXPECT_LT(m.machine.dos().file_transfers() - transfers, 10u);
  close_record_file(m.store, f);
  end_span(m.store);
  ASSERT_FALSE(journalled.empty());
  EXPECT_EQ(reopened(journalled), before) << "the journal does not put every record back";
}

// Records read in one span serve the spans after it while this program holds the writer's lock,
// when nobody else can change the file: the second reading of the whole file reads nothing from
// the medium. Once the lock is let go of, or under a reader's lock, a change another program
// made in between is what the next span reads.
TEST(SpanCommits, RecordsReadStayForTheNextSpanOnlyWhileTheWritersLockIsHeld) {
  testing::StoreMachine m;
  RecordFile f;
  ASSERT_TRUE(create_record_file(m.store, f, k_file, k_length));
  for (int i = 0; i < 40; ++i) add_record(m.store, f, record_of(static_cast<char>('0' + i)));
  close_record_file(m.store, f);
  const std::vector<JournalTarget> files = {{k_file, 1 << 20, k_length}};
  // One span reading every record; the medium's transfers it took, and record 3 as read.
  const auto read_all = [&](std::vector<std::uint8_t>& third) {
    const std::uint64_t before = m.machine.dos().file_transfers();
    begin_span(m.store, k_journal, files);
    EXPECT_TRUE(open_record_file(m.store, f, k_file, k_length));
    std::vector<std::uint8_t> record(k_length);
    for (std::int16_t n = 1; n < record_count(f); ++n) {
      read_record(m.store, f, n, record);
      if (n == 3) third = record;
    }
    close_record_file(m.store, f);
    EXPECT_TRUE(end_span(m.store));
    return m.machine.dos().file_transfers() - before;
  };
  // Record 3 changed by another program: its bytes on the medium replaced.
  const auto change_elsewhere = [&](char c) {
    std::vector<std::uint8_t> bytes = m.volume->bytes(k_file);
    ASSERT_EQ(bytes.size(), 41u * k_length);
    std::fill_n(bytes.begin() + 3 * k_length, k_length, static_cast<std::uint8_t>(c));
    m.volume->put(k_file, bytes);
  };
  std::vector<std::uint8_t> third;
  ASSERT_EQ(lock_for_writing(m.store, files, k_journal), LockOutcome::ok);
  EXPECT_GE(read_all(third), 40u);
  EXPECT_EQ(read_all(third), 0u) << "the records were read again under the writer's lock";
  EXPECT_EQ(third, record_of('2'));
  unlock(m.store);
  change_elsewhere('X');
  ASSERT_EQ(lock_for_writing(m.store, files, k_journal), LockOutcome::ok);
  read_all(third);
  EXPECT_EQ(third, record_of('X'));
  unlock(m.store);
  ASSERT_EQ(lock_for_reading(m.store, files, k_journal), LockOutcome::ok);
  read_all(third);
  change_elsewhere('Y');
  read_all(third);
  EXPECT_EQ(third, record_of('Y'));
  unlock(m.store);
}

}  // namespace
}  // namespace tallivo::store
