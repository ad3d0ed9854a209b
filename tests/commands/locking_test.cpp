// One writer at a time beside readers: a reader reads while a writer works (also while it waits
// for a person) and is kept out only while a commit writes (exit 75, or it waits with --wait);
// another program's exclusive lock on the data file keeps readers out and writers from changing
// a byte; two runs making one catalog at once lose nothing; a journal a killed writer left is
// rolled back only under the exclusive lock; a read-only catalog is read, and one whose journal
// cannot be rolled back there answers nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/commands_fixture.h"
#include "platform/testing/fault_volume.h"
#include "platform/volumes/host_directory.h"
#include "scan/scan_fixture.h"
#include "store/file_lock.h"
#include "store/journal.h"
#include "support/processes.h"
#include "support/program_runner.h"

namespace tallivo::testing {
namespace {

// A reader subcommand over the catalog in folder; search asks for every name.
std::vector<std::string> reader_words(const char* reader, const std::string& folder) {
  std::vector<std::string> words = {reader, "--dir", folder};
  if (std::string(reader) == "search") words.push_back("*");
  return words;
}

// Another program's lock on a catalog's data file, held while the object lives.
class HeldLock {
 public:
  HeldLock(const std::string& folder, bool exclusive) {
    dos_.add_medium(platform::DriveNumber{2}, platform::make_host_directory_volume(folder), false);
    EXPECT_EQ(dos_.set_start("C:\\"), platform::dos_ok);
    EXPECT_EQ(dos_.open_file("CATALOG.DAT", handle_), platform::dos_ok);
    EXPECT_EQ(dos_.lock_file(handle_, exclusive), platform::dos_ok);
  }
  ~HeldLock() { dos_.close_file(handle_); }

 private:
  platform::Dos dos_;
  platform::FileHandle handle_ = 0;
};

TEST(Locking, AWriterIsRefusedWhileAnotherProgramUsesTheCatalog) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  put_file(disk, "DSKIDA01");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
  const std::vector<std::vector<std::string>> readers = {{"list", "--dir", cats},
                                                         {"search", "--dir", cats, "*"},
                                                         {"disks", "--dir", cats},
                                                         {"duplicates", "--dir", cats},
                                                         {"check", "--dir", cats},
                                                         {"ls", "--dir", cats, "DSKIDA01"},
                                                         {"du", "--dir", cats, "DSKIDA01"},
                                                         {"comments", "--dir", cats, "export"},
                                                         {"remove", "--dry-run", "--dir", cats, "DSKIDA01"}};
  const std::string comments = dir.path() + "/comments.csv";
  std::ofstream(comments) << "disk,directory,name,comment\r\nDSKIDA01,A:\\,DSKIDA01.,x\r\n";
  const std::vector<std::vector<std::string>> writers = {{"catalog", "--dir", cats, "--known", "recatalog", disk},
                                                         {"repair", "--dir", cats},
                                                         {"remove", "--dir", cats, "DSKIDA01"},
                                                         {"comment", "--dir", cats, "DSKIDA01", "\\DSKIDA01", "x"},
                                                         {"comments", "--dir", cats, "import", comments}};
  const CatalogFiles before = catalog_files(cats);
  {
    // A reader at work: the writer works beside it, but its commit waits for the reader to
    // finish (here not at all): the diskette is refused as busy and nothing is written.
    const HeldLock reader(cats, false);
    for (const auto& words : readers) EXPECT_EQ(run_command(words).exit_code, 0) << words[0];
    std::vector<std::string> words = writers[0];
    words.insert(words.begin() + 1, "--wait=0");
    const CommandResult w = run_command(words);
    EXPECT_EQ(w.exit_code, 75);
    EXPECT_NE(w.err.find("tallivo catalog: " + disk +
                         ": the catalog is in use by another program (readers that did not finish): DSKIDA01 refused, "
                         "the catalog as it was before it"),
              std::string::npos)
        << w.err;
    EXPECT_EQ(catalog_files(cats), before);
  }
  {
    // Another program's exclusive lock: every reader kept out, no writer changes a byte.
    const HeldLock writer(cats, true);
    for (const auto& words : readers) {
      const CommandResult r = run_command(words);
      EXPECT_EQ(r.exit_code, 75) << words[0];
      EXPECT_EQ(r.err, "tallivo " + words[0] + ": catalog CATALOG in " + cats +
                           " is in use by another program (a writer); try again when it is done\n");
      EXPECT_EQ(r.out, "");
    }
    for (const auto& words : writers) EXPECT_EQ(run_command(words).exit_code, 75) << words[0];
    EXPECT_EQ(catalog_files(cats), before);
  }
  EXPECT_EQ(run_command(writers[0]).exit_code, 0) << "free again";
}

TEST(Locking, AMenuOptionThatWritesShowsTheCatalogInUse) {
  ProgramRunner r;
  put_file(r.add_folder('A'), "DSKIDA01");
  r.keys("x1Y");
  ASSERT_TRUE(r.run().waiting());
  {
    const HeldLock other(r.c_folder(), true);
    r.keys("x2");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(15, 10, "The Catalog is in use by another program!"));
  }
  r.keys("x2{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(live_entries(r.c_folder()).size(), 1u);
}

// What a writer killed in the middle of its commit leaves in folder: the files as changed (now)
// and the journal that puts them back as they were (before).
void leave_killed_writers_journal(const std::string& folder, const CatalogFiles& before) {
  store::JournalWriter journal({"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"});
  const std::vector<std::uint8_t>* files[] = {&before.data, &before.volumes, &before.names};
  for (int i = 0; i < 3; ++i) {
    journal.add_length(i, static_cast<std::int64_t>(files[i]->size()));
    journal.add_image(i, 0, *files[i]);
  }
  std::ofstream out(folder + "/CATALOG.JNL", std::ios::binary);
  out.write(reinterpret_cast<const char*>(journal.bytes().data()),
            static_cast<std::streamsize>(journal.bytes().size()));
}

bool journal_there(const std::string& folder) { return std::filesystem::exists(folder + "/CATALOG.JNL"); }

TEST(Locking, AReaderRollsBackAKilledWritersJournalOnlyUnderTheExclusiveLock) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one"), two = dir.folder("two");
  put_file(one, "DSKIDA01");
  put_file(two, "DSKIDA02");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  const CatalogFiles before = catalog_files(cats);
  ASSERT_EQ(run_command({"catalog", "--dir", cats, two}).exit_code, 0);
  const CatalogFiles changed = catalog_files(cats);
  ASSERT_NE(changed, before);
  const auto restore_changed = [&] {
    std::filesystem::remove(cats + "/CATALOG.JNL");
    const std::vector<std::uint8_t>* files[] = {&changed.data, &changed.volumes, &changed.names};
    const char* names[] = {"/CATALOG.DAT", "/CATALOV.IXN", "/CATALON.IXN"};
    for (int i = 0; i < 3; ++i) {
      std::ofstream out(cats + names[i], std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(files[i]->data()), static_cast<std::streamsize>(files[i]->size()));
    }
    leave_killed_writers_journal(cats, before);
  };
  const std::vector<std::vector<std::string>> readers = {{"list", "--dir", cats},
                                                         {"search", "--dir", cats, "*"},
                                                         {"disks", "--dir", cats},
                                                         {"duplicates", "--dir", cats},
                                                         {"check", "--dir", cats}};
  for (const auto& words : readers) {
    restore_changed();
    {
      // Another reader at work: the journal cannot be rolled back under it, the catalog is busy
      // and nothing is touched (--wait=0: the rollback does not wait for that reader either).
      const HeldLock other_reader(cats, false);
      std::vector<std::string> waiting = words;
      waiting.insert(waiting.begin() + 1, "--wait=0");
      const CommandResult r = run_command(waiting);
      EXPECT_EQ(r.exit_code, 75) << words[0];
      EXPECT_EQ(r.err, "tallivo " + words[0] + ": catalog CATALOG in " + cats +
                           " is in use by another program (a reader, while a change left unfinished waits to be "
                           "undone); try again when it is done\n");
      EXPECT_TRUE(journal_there(cats)) << words[0];
      EXPECT_EQ(catalog_files(cats), changed) << words[0];
    }
    {
      // A writer at work holds the exclusive lock: its live journal is never touched.
      const HeldLock writer(cats, true);
      EXPECT_EQ(run_command(words).exit_code, 75) << words[0];
      EXPECT_TRUE(journal_there(cats)) << words[0];
      EXPECT_EQ(catalog_files(cats), changed) << words[0];
    }
    // Alone, the reader rolls the journal back and reads the catalog as before the killed writer.
    const CommandResult r = run_command(words);
    EXPECT_EQ(r.exit_code, 0) << words[0] << r.err;
    EXPECT_FALSE(journal_there(cats)) << words[0];
    EXPECT_EQ(catalog_files(cats), before) << words[0];
    EXPECT_EQ(r.out.find("A02"), std::string::npos) << words[0] << r.out;
  }
}

TEST(Locking, AMenuReaderRollsBackAKilledWritersJournalOnlyUnderTheExclusiveLock) {
  ProgramRunner r;
  TempDir dir;
  const std::string one = dir.folder("one"), two = dir.folder("two");
  put_file(one, "DSKIDA01");
  put_file(two, "DSKIDA02");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", r.c_folder(), one}).exit_code, 0);
  const CatalogFiles before = catalog_files(r.c_folder());
  ASSERT_EQ(run_command({"catalog", "--dir", r.c_folder(), two}).exit_code, 0);
  const CatalogFiles changed = catalog_files(r.c_folder());
  leave_killed_writers_journal(r.c_folder(), before);
  {
    const HeldLock other_reader(r.c_folder(), false);
    r.keys("x5");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(15, 10, "The Catalog is in use by another program!"));
    EXPECT_TRUE(journal_there(r.c_folder()));
    EXPECT_EQ(catalog_files(r.c_folder()), changed);
  }
  r.keys("x5");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_FALSE(r.shows(15, 10, "The Catalog is in use by another program!"));
  EXPECT_FALSE(journal_there(r.c_folder()));
  EXPECT_EQ(catalog_files(r.c_folder()), before);
}

// The catalog folder's volume wrapped so that hook runs before each change the writer makes
// (a commit is under way then: its journal, its records, the journal's deletion).
commands::FolderWrap hooked(std::function<void(int)> hook) {
  return [hook](std::unique_ptr<platform::Volume> folder) {
    auto plan = std::make_shared<platform::FaultPlan>();
    plan->set_change_hook([hook](int change, platform::FaultOp) { hook(change); });
    return platform::make_fault_volume(std::move(folder), plan);
  };
}

bool lists(const std::string& folder, const std::string& name) {
  return run_command({"list", "--dir", folder}).out.find(name) != std::string::npos;
}

TEST(Locking, AReaderReadsWhileAWriterWaitsForAPerson) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one"), two = dir.folder("two");
  put_file(one, "DSKIDA01");
  put_file(one, "FIRST.TXT", 5);
  put_file(two, "DSKIDA02");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  without_companion(cats);
  TmuxSession t(program_command("--drive C=" + shell_quote(cats)), dir.path());
  ASSERT_TRUE(open_main_menu(t));
  // Option 7 holds the writer's lock while it waits for the diskette to be typed.
  ASSERT_TRUE(t.press("7", "Filename that you wish to edit comments on:"));
  const CommandResult listed = run_command({"list", "--dir", cats});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "NAME       SIZE  DISK      DIRECTORY  COMMENT\n"
            "DSKIDA01.     0  DSKIDA01  A:\\\n"
            "FIRST.TXT     5  DSKIDA01  A:\\\n");
  for (const char* reader : {"search", "disks", "duplicates", "check"}) {
    EXPECT_EQ(run_command(reader_words(reader, cats)).exit_code, 0) << reader;
  }
  // Writers still exclude each other.
  const CommandResult second = run_command({"catalog", "--dir", cats, two});
  EXPECT_EQ(second.exit_code, 75);
  EXPECT_EQ(second.err, "tallivo catalog: catalog CATALOG in " + cats +
                            " is in use by another program (a writer); try again when it is done\n");
  ASSERT_TRUE(t.answer("QUIT", "8. End Program"));
  EXPECT_EQ(run_command({"catalog", "--dir", cats, two}).exit_code, 0) << "free once the option ended";
}

TEST(Locking, AReaderDuringACommitIsBusyOrWaitsForItsEnd) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one"), two = dir.folder("two");
  put_file(one, "DSKIDA01");
  put_file(two, "DSKIDA02");
  put_file(two, "SECOND.TXT", 7);
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  CommandResult during, waited;
  std::atomic<bool> waiter_done{false};
  std::thread waiter;
  const CommandResult writer = run_command({"catalog", "--dir", cats, two}, hooked([&](int change) {
                                             if (change != 1) return;  // the first commit's journal
                                             during = run_command({"list", "--dir", cats});
                                             waiter = std::thread([&] {
                                               waited = run_command({"list", "--wait=60", "--dir", cats});
                                               waiter_done = true;
                                             });
                                             // Time for the waiter to find the catalog in use;
                                             // it cannot finish while the commit goes on.
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                             EXPECT_FALSE(waiter_done);
                                           }));
  ASSERT_TRUE(waiter.joinable());
  waiter.join();
  EXPECT_EQ(writer.exit_code, 0) << writer.err;
  EXPECT_EQ(during.exit_code, 75);
  EXPECT_EQ(during.out, "");
  EXPECT_EQ(during.err, "tallivo list: catalog CATALOG in " + cats +
                            " is in use by another program (a writer); try again when it is done\n");
  // The waiter read once the commit was done: the committed entries, never half of them.
  EXPECT_EQ(waited.exit_code, 0) << waited.err;
  EXPECT_NE(waited.out.find("SECOND.TXT"), std::string::npos) << waited.out;
  // --wait is bounded: another program's exclusive lock held throughout gives 75 at its end.
  const HeldLock other(cats, true);
  EXPECT_EQ(run_command({"list", "--wait=1", "--dir", cats}).exit_code, 75);
}

TEST(Locking, TwoRunsMakingOneCatalogAtOnceLoseNothing) {
  // The second run starts at every change the first makes; it gets the catalog, or waits
  // (--wait), or says it is busy, and whatever exits 0 is in a sound catalog.
  TempDir dir;
  const std::string one = dir.folder("one"), two = dir.folder("two");
  put_file(one, "DSKIDA01");
  put_file(one, "FIRST.TXT", 3);
  put_file(two, "DSKIDA02");
  put_file(two, "SECOND.TXT", 4);
  int changes = 0;
  {
    const std::string cats = dir.folder("count");
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}, hooked([&](int change) { changes = change; }))
                  .exit_code,
              0);
  }
  ASSERT_GT(changes, 3);
  for (int n = 1; n <= changes; ++n) {
    SCOPED_TRACE("second run at change " + std::to_string(n));
    const std::string cats = dir.folder("cats" + std::to_string(n));
    CommandResult second;
    const CommandResult first = run_command({"catalog", "--create", "--dir", cats, one}, hooked([&](int change) {
                                              if (change == n)
                                                second = run_command({"catalog", "--create", "--dir", cats, two});
                                            }));
    EXPECT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(second.exit_code == 0 || second.exit_code == 75) << second.exit_code << second.err;
    if (second.exit_code == 75) {
      EXPECT_NE(second.err.find("is in use by another program"), std::string::npos) << second.err;
    }
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
    EXPECT_TRUE(lists(cats, "FIRST.TXT"));
    EXPECT_EQ(lists(cats, "SECOND.TXT"), second.exit_code == 0);
  }
  // Two processes of the real program started together, without --wait: each files its diskette
  // or says it is busy, and the catalog holds exactly what was filed.
  for (int trial = 0; trial < 5; ++trial) {
    const std::string cats = dir.folder("processes" + std::to_string(trial));
    BinaryResult a, b;
    std::thread other([&] { b = run_binary({"catalog", "--create", "--dir", cats, two}, dir.path()); });
    a = run_binary({"catalog", "--create", "--dir", cats, one}, dir.path());
    other.join();
    for (const BinaryResult* r : {&a, &b}) EXPECT_TRUE(r->exit_code == 0 || r->exit_code == 75) << r->err;
    EXPECT_TRUE(a.exit_code == 0 || b.exit_code == 0);
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
    EXPECT_EQ(lists(cats, "FIRST.TXT"), a.exit_code == 0);
    EXPECT_EQ(lists(cats, "SECOND.TXT"), b.exit_code == 0);
  }
  // Started together with --wait, both are filed whatever the order.
  for (int trial = 0; trial < 5; ++trial) {
    const std::string cats = dir.folder("together" + std::to_string(trial));
    CommandResult a, b;
    std::thread other([&] { b = run_command({"catalog", "--create", "--wait=60", "--dir", cats, two}); });
    a = run_command({"catalog", "--create", "--wait=60", "--dir", cats, one});
    other.join();
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
    EXPECT_TRUE(lists(cats, "FIRST.TXT"));
    EXPECT_TRUE(lists(cats, "SECOND.TXT"));
  }
}

void make_read_only(const std::string& folder) {
  for (const auto& file : std::filesystem::directory_iterator(folder))
    std::filesystem::permissions(file.path(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
}

TEST(Locking, AReadOnlyCatalogIsReadAndOneWithAJournalAnswersNothing) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one"), two = dir.folder("two");
  put_file(one, "DSKIDA01");
  put_file(one, "FIRST.TXT", 5);
  put_file(two, "DSKIDA02");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  without_companion(cats);
  const CatalogFiles before = catalog_files(cats);
  make_read_only(cats);
  const CommandResult listed = run_command({"list", "--dir", cats});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("FIRST.TXT"), std::string::npos);
  EXPECT_EQ(run_command({"search", "--dir", cats, "FIRST"}).exit_code, 0);
  EXPECT_EQ(run_command({"disks", "--dir", cats}).out,
            "DISK      ENTRIES  BYTES  FREE\n"
            "DSKIDA01        2      5  2147483647\n");
  EXPECT_EQ(run_command({"duplicates", "--dir", cats}).exit_code, 0);
  EXPECT_EQ(run_command({"check", "--dir", cats}).out, "CATALOG: sound, 2 entries on 1 diskettes\n");
  const CommandResult writer = run_command({"catalog", "--dir", cats, two});
  EXPECT_EQ(writer.exit_code, 1);
  EXPECT_EQ(writer.err,
            "tallivo catalog: catalog CATALOG in " + cats + " is read-only here: it can be read, not changed\n");
  EXPECT_EQ(catalog_files(cats), before);
  {
    // The menus' search reads it too.
    ProgramRunner r;
    std::filesystem::permissions(r.c_folder(), std::filesystem::perms::owner_all);
    for (const char* name : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"})
      std::filesystem::copy_file(cats + "/" + name, r.c_folder() + "/" + name);
    make_read_only(r.c_folder());
    r.keys("x5FIRST{ENTER}");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(18, 12, "File FIRST.TXT")) << r.row(12);
  }
  // A journal a killed writer left cannot be rolled back in a read-only folder: nothing is
  // answered, nothing changed.
  std::filesystem::permissions(cats, std::filesystem::perms::owner_all);
  for (const auto& file : std::filesystem::directory_iterator(cats))
    std::filesystem::permissions(file.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  leave_killed_writers_journal(cats, before);
  make_read_only(cats);
  for (const char* reader : {"list", "search", "disks", "duplicates", "check"}) {
    const CommandResult r = run_command(reader_words(reader, cats));
    EXPECT_EQ(r.exit_code, 1) << reader;
    EXPECT_EQ(r.out, "") << reader;
    EXPECT_EQ(r.err, "tallivo " + std::string(reader) + ": catalog CATALOG in " + cats +
                         " holds a change left unfinished (CATALOG.JNL), which cannot be rolled back here: its "
                         "files are read-only; nothing was read\n")
        << reader;
  }
  EXPECT_TRUE(journal_there(cats));
  EXPECT_EQ(catalog_files(cats), before);
}

// A writer killed as it made its journal, before the journal's first byte, changed nothing:
// the empty journal beside a read-only catalog holds nothing to roll back, and every reader
// reads the catalog as it stands. Once the files may be written, the next writer removes it.
TEST(Locking, AnEmptyJournalBesideAReadOnlyCatalogKeepsNoReaderOut) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one"), two = dir.folder("two");
  put_file(one, "DSKIDA01");
  put_file(one, "FIRST.TXT", 5);
  put_file(two, "DSKIDA02");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  without_companion(cats);
  const CatalogFiles before = catalog_files(cats);
  const std::string listed = run_command({"list", "--dir", cats}).out;
  std::ofstream(cats + "/CATALOG.JNL").close();
  make_read_only(cats);
  for (const char* reader : {"list", "search", "disks", "duplicates", "check"}) {
    const CommandResult r = run_command(reader_words(reader, cats));
    EXPECT_EQ(r.exit_code, 0) << reader << ": " << r.err;
    EXPECT_EQ(r.err, "") << reader;
  }
  EXPECT_EQ(run_command({"list", "--dir", cats}).out, listed);
  EXPECT_TRUE(journal_there(cats));
  EXPECT_EQ(catalog_files(cats), before);
  for (const auto& file : std::filesystem::directory_iterator(cats))
    std::filesystem::permissions(file.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const CommandResult writer = run_command({"catalog", "--dir", cats, two});
  EXPECT_EQ(writer.exit_code, 0) << writer.err;
  EXPECT_FALSE(journal_there(cats));
}

// A writer at work between two commits of one pass keeps its journal there, empty, and holds
// its writer's byte (and the shared lock): readers read beside it, and a second writer is told
// the catalog is in use by a writer. The journal stays for its owner.
TEST(Locking, AnEmptyJournalOfAWriterAtWorkKeepsNoReaderOut) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one"), two = dir.folder("two");
  put_file(one, "DSKIDA01");
  put_file(one, "FIRST.TXT", 5);
  put_file(two, "DSKIDA02");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  without_companion(cats);
  const std::string listed = run_command({"list", "--dir", cats}).out;
  std::ofstream(cats + "/CATALOG.JNL").close();
  {
    platform::Dos writer;
    writer.add_medium(platform::DriveNumber{2}, platform::make_host_directory_volume(cats), false);
    ASSERT_EQ(writer.set_start("C:\\"), platform::dos_ok);
    platform::FileHandle handle = 0;
    ASSERT_EQ(writer.open_file("CATALOG.DAT", handle), platform::dos_ok);
    ASSERT_EQ(writer.lock_byte(handle, store::k_writer_byte, platform::ByteLock::exclusive), platform::dos_ok);
    ASSERT_EQ(writer.lock_file(handle, false), platform::dos_ok);
    for (const char* reader : {"list", "search", "disks", "duplicates", "check"}) {
      const CommandResult r = run_command(reader_words(reader, cats));
      EXPECT_EQ(r.exit_code, 0) << reader << ": " << r.err;
      EXPECT_EQ(r.err, "") << reader;
    }
    EXPECT_EQ(run_command({"list", "--dir", cats}).out, listed);
    EXPECT_EQ(run_command({"catalog", "--dir", cats, two}).exit_code, 75);
    EXPECT_TRUE(journal_there(cats));
    writer.close_file(handle);
  }
  const CommandResult after = run_command({"catalog", "--dir", cats, two});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_FALSE(journal_there(cats));
}

TEST(Locking, WaitTakesItsSecondsOnlyAfterAnEqualsSign) {
  struct Case {
    std::vector<std::string> words;
    int seconds;                        // -1: not asked
    std::vector<std::string> patterns;  // what search is left with
    std::string error;
  } cases[] = {
      {{"READ"}, -1, {"READ"}, ""},
      {{"--wait", "READ"}, 60, {"READ"}, ""},
      {{"--wait=0", "READ"}, 0, {"READ"}, ""},
      {{"READ", "--wait=3600"}, 3600, {"READ"}, ""},
      {{"--", "--wait"}, -1, {"--wait"}, ""},
      {{"--wait=3601", "READ"}, -1, {}, "tallivo search: --wait wants a number of seconds, 0 to 3600: 3601"},
      {{"--wait=", "READ"}, -1, {}, "tallivo search: --wait wants a number of seconds, 0 to 3600: "},
      {{"--wait=-1", "READ"}, -1, {}, "tallivo search: --wait wants a number of seconds, 0 to 3600: -1"},
  };
  for (const Case& c : cases) {
    commands::Request request;
    std::string error, help;
    const bool parsed = commands::parse_subcommand("search", c.words, request, error, help);
    EXPECT_EQ(parsed, c.error.empty()) << c.words.front();
    EXPECT_EQ(error, c.error);
    if (!parsed) continue;
    EXPECT_EQ(request.wait_seconds, c.seconds) << c.words.front();
    EXPECT_EQ(request.arguments, c.patterns) << c.words.front();
  }
}

TEST(Locking, ACatalogOnACdImageIsReadAndItsJournalSaysItCannotBeRolledBack) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one");
  put_file(one, "DSKIDA01");
  put_file(one, "FIRST.TXT", 5);
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
  without_companion(cats);
  const std::string disc = dir.path() + "/cats.iso";
  ASSERT_EQ(std::system(("genisoimage -quiet -o " + shell_quote(disc) + " " + shell_quote(cats)).c_str()), 0);
  for (const char* reader : {"list", "search", "disks", "duplicates", "check"}) {
    std::vector<std::string> words = {reader, "--dir", disc};
    if (std::string(reader) == "search") words.push_back("FIRST");
    const CommandResult r = run_command(words);
    EXPECT_EQ(r.exit_code, 0) << reader << r.err;
  }
  EXPECT_EQ(run_command({"list", "--dir", disc}).out,
            "NAME       SIZE  DISK      DIRECTORY  COMMENT\n"
            "DSKIDA01.     0  DSKIDA01  A:\\\n"
            "FIRST.TXT     5  DSKIDA01  A:\\\n");
  // The same catalog burnt with a journal beside it.
  leave_killed_writers_journal(cats, catalog_files(cats));
  const std::string pending = dir.path() + "/pending.iso";
  ASSERT_EQ(std::system(("genisoimage -quiet -o " + shell_quote(pending) + " " + shell_quote(cats)).c_str()), 0);
  const CommandResult r = run_command({"list", "--dir", pending});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tallivo list: catalog CATALOG in " + pending +
                       " holds a change left unfinished (CATALOG.JNL), which cannot be rolled back here: its files "
                       "are read-only; nothing was read\n");
}

}  // namespace
}  // namespace tallivo::testing
