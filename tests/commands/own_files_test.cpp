// A catalog's own files are never reached through a symlink: a link put in place of the data
// file, an index or the journal, whether it leads to a file in the catalog's folder, outside it
// or nowhere, is refused by readers and writers alike with one line naming it; the link's target
// keeps every byte, a dangling link's target is never created, and the link stays as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/commands_fixture.h"
#include "scan/scan_fixture.h"

namespace tallivo::testing {
namespace {

namespace fs = std::filesystem;

TEST(OwnFiles, ASymlinkInPlaceOfACatalogFileIsRefusedAndItsTargetKeptAsItWas) {
  struct Target {
    const char* name;
    const char* link;  // as the symlink holds it, relative to the catalog's folder
    const char* path;  // the target, relative to the test's folder ("" for none)
  };
  const Target targets[] = {
      {"inside the folder", "SUB/SECRET.TXT", "cats/SUB/SECRET.TXT"},
      {"outside the folder", "../secret.txt", "secret.txt"},
      {"dangling", "../nowhere.txt", ""},
  };
  for (const char* file : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"}) {
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(file) + " -> " + t.name);
      TempDir dir;
      const std::string cats = dir.folder("cats"), disk = dir.folder("disk"), more = dir.folder("more");
      put_file(disk, "DSKIDA01");
      put_file(more, "DSKIDB02");
      put_file(more, "NEW.TXT", 5);
      ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
      const std::string secret = std::string(t.path).empty() ? "" : dir.write(t.path, "private\r\n");
      fs::remove(cats + "/" + file);
      fs::create_symlink(t.link, cats + "/" + file);
      const std::string says = std::string(file) + " is a symbolic link: refused (only a plain file is used)";

      const std::vector<std::vector<std::string>> runs = {
          {"list", "--dir", cats}, {"catalog", "--create", "--dir", cats, more}, {"check", "--dir", cats}};
      for (const std::vector<std::string>& words : runs) {
        SCOPED_TRACE(words[0]);
        const CommandResult r = run_command(words);
        EXPECT_NE(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
      }
      if (!secret.empty()) {
        EXPECT_EQ(read_file(secret), "private\r\n");
      }
      EXPECT_FALSE(fs::exists(dir.path() + "/nowhere.txt"));
      EXPECT_TRUE(fs::is_symlink(cats + "/" + file));
      EXPECT_EQ(fs::read_symlink(cats + "/" + file), t.link);
    }
  }
}

// A symlink in the journal's place is no journal this program wrote: it is set aside as any
// journal that cannot be applied (the link renamed, never followed), and the catalog is used.
TEST(OwnFiles, ASymlinkInPlaceOfTheJournalIsSetAsideUnfollowed) {
  for (const char* link : {"SUB/SECRET.TXT", "../secret.txt", "../nowhere.txt"}) {
    SCOPED_TRACE(link);
    TempDir dir;
    const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
    put_file(disk, "DSKIDA01");
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
    const std::string inside = dir.write("cats/SUB/SECRET.TXT", "private\r\n");
    const std::string outside = dir.write("secret.txt", "private\r\n");
    fs::create_symlink(link, cats + "/CATALOG.JNL");
    const CommandResult r = run_command({"list", "--dir", cats});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("CATALOG.JNL was not applied"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("DSKIDA01"), std::string::npos);
    EXPECT_EQ(read_file(inside), "private\r\n");
    EXPECT_EQ(read_file(outside), "private\r\n");
    EXPECT_FALSE(fs::exists(dir.path() + "/nowhere.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cats + "/CATALOG.JNL")));
    EXPECT_EQ(fs::read_symlink(cats + "/CATALOG.J00"), link);
  }
}

// The menus: an option that opens the catalog ends with the record store's report and the plain
// line after it; option 1 makes nothing through a dangling link.
TEST(OwnFiles, TheMenusNameTheRefusedFileAfterTheStoresReport) {
  struct Case {
    const char* keys;
    bool make_catalog;
  };
  for (const Case& c : {Case{" 4", true}, Case{" 1YY", false}}) {
    SCOPED_TRACE(c.keys);
    ProgramRunner r;
    TempDir dir;
    const std::string disk = dir.folder("disk");
    put_file(disk, "DSKIDA01");
    if (c.make_catalog) {
      ASSERT_EQ(run_command({"catalog", "--create", "--dir", r.c_folder(), disk}).exit_code, 0);
    }
    fs::remove(r.c_folder() + "/CATALOG.DAT");
    fs::create_symlink(dir.path() + "/nowhere", r.c_folder() + "/CATALOG.DAT");
    r.keys(c.keys);
    const Outcome out = r.run();
    ASSERT_TRUE(out.ended) << out;
    EXPECT_EQ(out.exit_code, 74);
    EXPECT_EQ(out.report,
              "\nRecord store I/O error 241\nFile CATALOG.DAT Record 0\nProgram aborted\n"
              "CATALOG.DAT is a symbolic link: refused (only a plain file is used)\n");
    EXPECT_FALSE(fs::exists(dir.path() + "/nowhere"));
    EXPECT_TRUE(fs::is_symlink(r.c_folder() + "/CATALOG.DAT"));
  }
}

}  // namespace
}  // namespace tallivo::testing
