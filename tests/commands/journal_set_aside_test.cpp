// A journal beside a catalog that was not written by the catalog's own commit: one naming files
// outside the catalog, one reaching past what a catalog file can hold, one that is no regular
// file, one whose tail is an older journal's records. None may change a file outside the
// catalog, none may stop the catalog from being read; those that cannot be applied are set
// aside under a name kept for inspection and the subcommand says so in one line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "commands/commands_fixture.h"
#include "scan/scan_fixture.h"
#include "store/journal.h"
#include "support/program_runner.h"

namespace tallivo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::vector<std::string> k_catalog_names{"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"};

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Every regular file of a folder tree by its path below it, and its bytes.
std::map<std::string, Bytes> tree_of(const std::string& root) {
  std::map<std::string, Bytes> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), root).string()] = read_host_file(e.path());
  }
  return files;
}

struct Folder {
  Folder() {
    put_file(one, "DSKIDA01");
    put_file(one, "README.TXT", 300);
    EXPECT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
    write_file(cats + "/EVIL.SH", text_bytes("echo harmless\n"));
    write_file(cats + "/NOTES.TXT", text_bytes("my notes\n"));
    write_file(diskette + "/THESIS.TXT", text_bytes("chapter one\n"));
  }
  std::int64_t size_of(const std::string& name) const {
    return static_cast<std::int64_t>(std::filesystem::file_size(cats + "/" + name));
  }

  TempDir dir;
  const std::string cats = dir.folder("cats"), one = dir.folder("one"), diskette = dir.folder("a");
};

// A journal whose file 1 is put back to five bytes "PWNED": names[1] says which file that is.
Bytes planting_journal(const Folder& f, const std::string& second) {
  store::JournalWriter w({"CATALOG.DAT", second, "CATALON.IXN"});
  w.add_length(0, f.size_of("CATALOG.DAT"));
  w.add_length(1, 5);
  w.add_image(1, 0, text_bytes("PWNED"));
  return w.bytes();
}

struct Case {
  const char* what;
  std::function<Bytes(const Folder&)> journal;
  const char* reason;
};

TEST(JournalSetAside, AJournalThatCannotBeAppliedIsSetAsideAndTheCatalogReadAsItStands) {
  const Case cases[] = {
      {"a file of another folder by its DOS path", [](const Folder& f) { return planting_journal(f, "C:\\EVIL.SH"); },
       "it names other files than the catalog's"},
      {"another file of the catalog's folder", [](const Folder& f) { return planting_journal(f, "NOTES.TXT"); },
       "it names other files than the catalog's"},
      {"a file on the diskette drive", [](const Folder& f) { return planting_journal(f, "A:\\THESIS.TXT"); },
       "it names other files than the catalog's"},
      {"a file that did not exist, to be deleted",
       [](const Folder& f) {
         store::JournalWriter w({"CATALOG.DAT", "NOTES.TXT", "CATALON.IXN"});
         w.add_length(0, f.size_of("CATALOG.DAT"));
         w.add_length(1, -1);
         return w.bytes();
       },
       "it names other files than the catalog's"},
      {"a length one byte past the largest data file (32768 slots of 99 bytes)",
       [](const Folder&) {
         store::JournalWriter w(k_catalog_names);
         w.add_length(0, std::int64_t{32768} * 99 + 1);
         return w.bytes();
       },
       "it reaches past what the catalog's files can hold"},
      {"bytes ending one past the largest index file (32768 pages of 1703 bytes)",
       [](const Folder& f) {
         store::JournalWriter w(k_catalog_names);
         w.add_length(1, f.size_of("CATALOV.IXN"));
         w.add_image(1, std::int64_t{32768} * 1703 - 4, text_bytes("PWNED"));
         return w.bytes();
       },
       "it reaches past what the catalog's files can hold"},
      {"no journal at all", [](const Folder&) { return text_bytes("#!/bin/sh\nrm -rf ~\n"); }, "it is not a journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    const Bytes journal = c.journal(f);
    write_file(f.cats + "/CATALOG.JNL", journal);
    auto cats_before = tree_of(f.cats);
    cats_before.erase("CATALOG.JNL");
    const auto diskette_before = tree_of(f.diskette);
    const CommandResult r = run_command({"list", "--dir", f.cats});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, std::string("tallivo list: CATALOG.JNL was not applied (") + c.reason +
                         "); set aside as CATALOG.J00; the catalog is used as it stands (tallivo check tells "
                         "whether it is sound)\n");
    EXPECT_NE(r.out.find("README"), std::string::npos) << r.out;
    auto cats_after = tree_of(f.cats);
    EXPECT_EQ(cats_after["CATALOG.J00"], journal) << "kept as it was, for inspection";
    cats_after.erase("CATALOG.J00");
    EXPECT_EQ(cats_after, cats_before) << "no file changed, none created or deleted";
    EXPECT_EQ(tree_of(f.diskette), diskette_before);
  }
}

TEST(JournalSetAside, ASecondJournalSetAsideTakesTheNextNameAndTheFirstIsKept) {
  Folder f;
  write_file(f.cats + "/CATALOG.J00", text_bytes("kept"));
  const Bytes journal = planting_journal(f, "C:\\EVIL.SH");
  write_file(f.cats + "/CATALOG.JNL", journal);
  const CommandResult r = run_command({"disks", "--dir", f.cats});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("set aside as CATALOG.J01;"), std::string::npos) << r.err;
  EXPECT_EQ(read_host_file(f.cats + "/CATALOG.J00"), text_bytes("kept"));
  EXPECT_EQ(read_host_file(f.cats + "/CATALOG.J01"), journal);
  EXPECT_FALSE(std::filesystem::exists(f.cats + "/CATALOG.JNL"));
}

TEST(JournalSetAside, AFifoInThePlaceOfTheJournalIsSetAsideUnread) {
  Folder f;
  ASSERT_EQ(::mkfifo((f.cats + "/CATALOG.JNL").c_str(), 0600), 0);
  const CommandResult r = run_command({"list", "--dir", f.cats});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "tallivo list: CATALOG.JNL was not applied (it cannot be opened as a regular file); set aside as "
            "CATALOG.J00; the "
            "catalog is used as it stands (tallivo check tells whether it is sound)\n");
  EXPECT_TRUE(std::filesystem::is_fifo(f.cats + "/CATALOG.J00"));
  EXPECT_EQ(run_command({"list", "--dir", f.cats}).err, "") << "settled for good";
}

TEST(JournalSetAside, ASymlinkInThePlaceOfTheJournalIsSetAsideAndItsTargetKept) {
  Folder f;
  std::filesystem::create_symlink("NOTES.TXT", f.cats + "/CATALOG.JNL");
  const CommandResult r = run_command({"list", "--dir", f.cats});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("CATALOG.JNL was not applied"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(f.cats + "/CATALOG.J00"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.cats + "/CATALOG.JNL")));
  EXPECT_EQ(read_host_file(f.cats + "/NOTES.TXT"), text_bytes("my notes\n"));
}

// An older journal's records left past the end of a newer one (as a medium may show blocks it
// had not yet overwritten when the power went): the newer one's records are applied, the older
// one's are not, though its header names the same files.
TEST(JournalSetAside, AnOlderJournalsRecordsPastANewerOneAreNeverApplied) {
  Folder f;
  const std::string two = f.dir.folder("two");
  put_file(two, "DSKIDA02");
  put_file(two, "OTHER.TXT", 10);
  const CatalogFiles before = catalog_files(f.cats);
  ASSERT_EQ(run_command({"catalog", "--dir", f.cats, two}).exit_code, 0);
  const CatalogFiles changed = catalog_files(f.cats);
  // The older journal would put the catalog back as it was before the second diskette; the
  // newer one only gives the three files the lengths they have now.
  store::JournalWriter older(k_catalog_names), newer(k_catalog_names);
  const Bytes* files[] = {&before.data, &before.volumes, &before.names};
  const Bytes* now[] = {&changed.data, &changed.volumes, &changed.names};
  for (int i = 0; i < 3; ++i) {
    older.add_length(i, static_cast<std::int64_t>(now[i]->size()));
    newer.add_length(i, static_cast<std::int64_t>(now[i]->size()));
  }
  for (int i = 0; i < 3; ++i) older.add_image(i, 0, *files[i]);
  Bytes journal = newer.bytes();
  journal.insert(journal.end(), older.bytes().begin() + static_cast<long>(journal.size()), older.bytes().end());
  write_file(f.cats + "/CATALOG.JNL", journal);
  const CommandResult r = run_command({"list", "--dir", f.cats});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(catalog_files(f.cats), changed);
  EXPECT_NE(r.out.find("OTHER"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(f.cats + "/CATALOG.JNL"));
}

TEST(JournalSetAside, TheMenusTellOfAJournalSetAsideInTheWorkAreaAndWaitForAKey) {
  ProgramRunner r;
  TempDir dir;
  const std::string one = dir.folder("one");
  put_file(one, "DSKIDA01");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", r.c_folder(), one}).exit_code, 0);
  const CatalogFiles before = catalog_files(r.c_folder());
  store::JournalWriter w({"CATALOG.DAT", "C:\\EVIL.SH", "CATALON.IXN"});
  w.add_length(1, 0);
  write_file(r.c_folder() + "/CATALOG.JNL", w.bytes());
  write_file(r.c_folder() + "/EVIL.SH", text_bytes("echo harmless\n"));
  r.keys("x");  // past the title screen
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(10, 10, "The journal CATALOG.JNL, left by a change that did not finish,"));
  EXPECT_TRUE(r.shows(10, 11, "was not applied: it names other files than the catalog's."));
  EXPECT_TRUE(r.shows(10, 12, "It was set aside as CATALOG.J00; the catalog is used as it stands."));
  EXPECT_TRUE(r.shows(28, 17, "Press any key to continue"));
  EXPECT_EQ(read_host_file(r.c_folder() + "/CATALOG.J00"), w.bytes());
  EXPECT_EQ(read_host_file(r.c_folder() + "/EVIL.SH"), text_bytes("echo harmless\n"));
  EXPECT_EQ(catalog_files(r.c_folder()), before);
  r.keys("xx");  // the next start: nothing more to tell, the main screen at once
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(27, 10, "2. Catalog Disks"));
  EXPECT_TRUE(r.shows(24, 24, "[S]elected Catalog: CATALOG    Files:    1"));
}

}  // namespace
}  // namespace tallivo::testing
