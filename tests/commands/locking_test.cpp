// One writer at a time beside readers: a reader reads while a writer works (also while it waits
// for a person) and is kept out only while a commit writes (exit 75, or it waits with --wait);
// another program's exclusive lock on the data file keeps readers out and writers from changing
// a byte; two runs making one catalog at once lose nothing; a journal a killed writer left is
// rolled back only under the exclusive lock; a read-only catalog is read, and one whose journal
// cannot be rolled back there answers nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/commands_fixture.h"
#include "platform/host_directory.h"
#include "scan/scan_fixture.h"
#include "store/journal.h"
#include "support/program_runner.h"

namespace tallivo::testing {
namespace {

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
                                                         {"check", "--dir", cats}};
  const std::vector<std::vector<std::string>> writers = {{"catalog", "--dir", cats, "--known", "recatalog", disk},
                                                         {"repair", "--dir", cats}};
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
                         ": the catalog is in use by another program (readers that did not finish): DSKIDA01 left as it was"),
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

}  // namespace
}  // namespace tallivo::testing
