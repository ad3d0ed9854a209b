// remove, comment and comments export/import over a catalog of two folder diskettes: tables of
// arguments with the lines and exit codes they give, the catalog's files before and after, a
// round trip of every comment through a CSV file, a full disk and a kill at every change the
// catalog's folder receives (the catalog is then as before the diskette's operation or after it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalog/catalog_entry.h"
#include "commands/commands_fixture.h"
#include "platform/testing/fault_volume.h"
#include "scan/scan_fixture.h"
#include "support/catalog_check.h"

namespace tallivo::testing {
namespace {

// DSKIDA01: README, NOTES.TXT, DOCS\LETTER.DOC, DOCS\REPORT.TXT; DSKIDB02: README, NOTES.TXT,
// OTHER\NOTES.TXT.
class Edits : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string a = dir.folder("a"), b = dir.folder("b");
    put_file(a, "DSKIDA01");
    put_file(a, "README", 10);
    put_file(a, "NOTES.TXT", 100);
    put_file(a, "DOCS/LETTER.DOC", 200);
    put_file(a, "DOCS/REPORT.TXT", 300);
    put_file(b, "DSKIDB02");
    put_file(b, "README", 10);
    put_file(b, "NOTES.TXT", 100);
    put_file(b, "OTHER/NOTES.TXT", 100);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, a, b}).exit_code, 0);
    before = catalog_files(cats);
  }
  void TearDown() override { EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0); }

  CommandResult command(std::vector<std::string> words, const commands::FolderWrap& wrap = {}) {
    words.insert(words.begin() + 1, {"--dir", cats});
    return run_command(words, wrap);
  }
  // The comments of the catalog, as "DIRECTORY\NAME=COMMENT" lines of commented entries.
  std::string comments() {
    std::string text;
    for (const catalog::CatalogEntry& e : live_entries(cats))
      if (!trimmed(e.comments).empty())
        text += trimmed(e.disk_id) + " " + trimmed(e.directory) + (trimmed(e.directory).ends_with("\\") ? "" : "\\") +
                trimmed(e.file_name) + "=" + trimmed(e.comments) + "\n";
    return text;
  }

  TempDir dir;
  std::string cats = dir.folder("cats");
  CatalogFiles before;
};

TEST_F(Edits, RemoveTakesEachDisketteOutWholeAndSaysWhatWent) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string out, err;
    std::vector<std::string> disks_left;  // the disks listing's identifiers after it
  };
  const Case cases[] = {
      {{"remove", "--dry-run", "dskidb02"},
       0,
       "DSKIDB02: 5 entries would be removed\n  A:\\DSKIDB02.\n  A:\\NOTES.TXT\n  A:\\OTHER.<D>\n  A:\\README.\n"
       "  A:\\OTHER\\NOTES.TXT\n",
       "",
       {"DSKIDA01", "DSKIDB02"}},
      {{"remove", "--dry-run", "NOPE"},
       1,
       "",
       "tallivo remove: no diskette NOPE in catalog CATALOG\n",
       {"DSKIDA01", "DSKIDB02"}},
      {{"remove", "dskidb02"}, 0, "DSKIDB02: removed, 5 entries\n", "", {"DSKIDA01"}},
      // A DISK the catalog lacks is said; the others are still removed.
      {{"remove", "NOPE", "DSKIDA01"},
       1,
       "DSKIDA01: removed, 6 entries\n",
       "tallivo remove: no diskette NOPE in catalog CATALOG\n",
       {"DSKIDB02"}},
      {{"remove", "DSKIDA01", "DSKIDB02"}, 0, "DSKIDA01: removed, 6 entries\nDSKIDB02: removed, 5 entries\n", "", {}},
      {{"remove"},
       2,
       "",
       "tallivo remove: DISK missing: name at least one (tallivo remove --help)\n",
       {"DSKIDA01", "DSKIDB02"}},
      {{"remove", "\xff"}, 1, "", "tallivo remove: DISK is not UTF-8 text\n", {"DSKIDA01", "DSKIDB02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    std::filesystem::remove_all(cats);
    std::filesystem::create_directories(cats);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, dir.path() + "/a", dir.path() + "/b"}).exit_code, 0);
    const CommandResult r = command(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> disks;
    for (const catalog::CatalogEntry& e : live_entries(cats)) {
      if (std::find(disks.begin(), disks.end(), trimmed(e.disk_id)) == disks.end()) disks.push_back(trimmed(e.disk_id));
    }
    std::sort(disks.begin(), disks.end());
    EXPECT_EQ(disks, c.disks_left);
    if (c.words.size() > 1 && c.words[1] == "--dry-run") {
      EXPECT_TRUE(catalog_files(cats) == before) << "a dry run changed the catalog";
    }
    EXPECT_EQ(catalog_problems(catalog_files_in(cats)), std::vector<std::string>{});
  }
}

// The menus' option 3 and the command remove one diskette by the same code: the same bytes.
TEST_F(Edits, RemoveLeavesTheFilesAsAnotherDisketteFiledAloneAfterIt) {
  ASSERT_EQ(command({"remove", "DSKIDA01"}).exit_code, 0);
  // Removing the first diskette of a catalog leaves the second's entries where they were: the
  // same entries, the same indexes as rebuilding them from those entries gives.
  std::vector<std::string> left;
  for (const catalog::CatalogEntry& e : live_entries(cats)) left.push_back(trimmed(e.file_name));
  EXPECT_EQ(left, (std::vector<std::string>{"DSKIDB02.", "NOTES.TXT", "OTHER.<D>", "README.", "NOTES.TXT"}));
  EXPECT_EQ(command({"repair"}).out.find("backup"), std::string::npos) << "repair found something to mend";
}

TEST_F(Edits, CommentSetsOneEntryAsOptionSevenTakesIt) {
  struct Case {
    std::vector<std::string> args;  // DISK PATH TEXT
    int exit_code;
    std::string said;      // on standard output (exit 0) or standard error
    std::string comments;  // the catalog's comments after it
  };
  const std::string thirty(30, 'x');
  const Case cases[] = {
      {{"dskida01", "a:\\docs\\letter.doc", "Grüße"},
       0,
       "DSKIDA01 A:\\DOCS\\LETTER.DOC: comment set\n",
       "DSKIDA01 A:\\DOCS\\LETTER.DOC=Gr\x81\xe1"
       "e\n"},
      // Without a drive letter, without the dot a name without extension is filed with; a directory.
      {{"DSKIDA01", "\\README", "=1+1"}, 0, "DSKIDA01 A:\\README.: comment set\n", "DSKIDA01 A:\\README.==1+1\n"},
      {{"DSKIDA01", "\\DOCS", thirty},
       0,
       "DSKIDA01 A:\\DOCS.<D>: comment set\n",
       "DSKIDA01 A:\\DOCS.<D>=" + thirty + "\n"},
      {{"DSKIDB02", "D:\\OTHER\\NOTES.TXT", "the other"},
       0,
       "DSKIDB02 A:\\OTHER\\NOTES.TXT: comment set\n",
       "DSKIDB02 A:\\OTHER\\NOTES.TXT=the other\n"},
      {{"DSKIDA01", "\\NOTES.TXT", ""}, 0, "DSKIDA01 A:\\NOTES.TXT: unchanged\n", ""},
      {{"DSKIDA01", "\\NOTES.TXT", thirty + "y"},
       2,
       "tallivo comment: TEXT has 31 characters; a comment has at most 30; nothing was changed\n",
       ""},
      // The symbol the screen shows for 01h stands for that control byte, which no comment holds.
      {{"DSKIDA01", "\\NOTES.TXT", "a\u263Ab"},
       2,
       "tallivo comment: TEXT holds a control character (a comment takes none); nothing was changed\n",
       ""},
      {{"DSKIDA01", "\\NOTES.TXT", "a\tb"},
       2,
       "tallivo comment: TEXT holds a character code page 437 lacks; nothing was changed\n",
       ""},
      {{"DSKIDA01", "\\NOTES.TXT", "\xe2\x82\xac"},
       2,
       "tallivo comment: TEXT holds a character code page 437 lacks; nothing was changed\n",
       ""},
      {{"DSKIDA01", "\\GONE.TXT", "x"}, 1, "tallivo comment: DSKIDA01 \\GONE.TXT: no such entry\n", ""},
      {{"DSKIDA01", "\\OTHER\\NOTES.TXT", "x"}, 1, "tallivo comment: DSKIDA01 \\OTHER\\NOTES.TXT: no such entry\n", ""},
      {{"NOPE", "\\NOTES.TXT", "x"}, 1, "tallivo comment: no diskette NOPE in catalog CATALOG\n", ""},
      // A path without a backslash is a long path, which the companion cataloguing filled resolves.
      {{"DSKIDA01", "docs/letter.doc", "x"},
       0,
       "DSKIDA01 A:\\DOCS\\LETTER.DOC: comment set\n",
       "DSKIDA01 A:\\DOCS\\LETTER.DOC=x\n"},
      {{"DSKIDA01", "Docs/Nothing.txt", "x"}, 1, "tallivo comment: DSKIDA01 Docs/Nothing.txt: no such entry\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    std::filesystem::remove_all(cats);
    std::filesystem::create_directories(cats);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, dir.path() + "/a", dir.path() + "/b"}).exit_code, 0);
    const CommandResult r = command({"comment", "--", c.args[0], c.args[1], c.args[2]});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(c.exit_code == 0 ? r.out : r.err, c.said);
    EXPECT_EQ(comments(), c.comments);
    if (c.exit_code != 0 || c.comments.empty()) {
      EXPECT_TRUE(catalog_files(cats) == before);
    }
  }
  EXPECT_EQ(command({"comment", "DSKIDA01", "\\README"}).exit_code, 2);
}

TEST_F(Edits, CommentsGoOutAndComeBackByDiskDirectoryAndName) {
  for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
           {"\\README", "-minus first"}, {"\\DOCS\\LETTER.DOC", "Grüße, \"quoted\""}, {"\\NOTES.TXT", "'=kept"}}) {
    ASSERT_EQ(command({"comment", "--", "DSKIDA01", path, text}).exit_code, 0) << path;
  }
  ASSERT_EQ(command({"comment", "DSKIDB02", "\\OTHER\\NOTES.TXT", "@at"}).exit_code, 0);
  const CommandResult csv = command({"comments", "export"});
  EXPECT_EQ(csv.exit_code, 0);
  EXPECT_EQ(csv.out,
            "disk,directory,name,comment\r\n"
            "DSKIDA01,A:\\,NOTES.TXT,''=kept\r\n"
            "DSKIDA01,A:\\,README.,'-minus first\r\n"
            "DSKIDA01,A:\\DOCS,LETTER.DOC,\"Grüße, \"\"quoted\"\"\"\r\n"
            "DSKIDB02,A:\\OTHER,NOTES.TXT,'@at\r\n");
  const CommandResult json = command({"comments", "export", "--format", "json"});
  EXPECT_NE(json.out.find("\"name\": \"NOTES.TXT\",\n    \"comment\": \"'=kept\""), std::string::npos) << json.out;
  const std::string commented = comments();

  // Into a catalog of the same diskettes without comments, and one row that matches nothing.
  const std::string file = dir.file("comments.csv");
  std::ofstream(file, std::ios::binary) << csv.out << "DSKIDA01,A:\\,GONE.TXT,x\r\nNOPE,A:\\,README.,y\r\n"
                                        << "DSKIDA01,A:\\,README.," << std::string(31, 'z') << "\r\n";
  const std::string other = dir.folder("other");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", other, dir.path() + "/a", dir.path() + "/b"}).exit_code, 0);
  const CommandResult in = run_command({"comments", "import", "--dir", other, file});
  EXPECT_EQ(in.exit_code, 1);
  EXPECT_EQ(in.out,
            "refused: line 8: DSKIDA01 A:\\ README.: its comment has 31 characters; a comment has at most 30\n"
            "not found: line 6: DSKIDA01 A:\\ GONE.TXT\n"
            "not found: line 7: NOPE A:\\ README.\n"
            "matched 4 (4 changed, 0 unchanged), not found 2, refused 1\n");
  const std::string moved = cats;
  cats = other;
  EXPECT_EQ(comments(), commented);
  // Again: every comment is there already.
  const CommandResult again = run_command({"comments", "import", "--dir", other, file});
  EXPECT_NE(again.out.find("matched 4 (0 changed, 4 unchanged)"), std::string::npos) << again.out;
  cats = moved;

  struct Bad {
    std::string text;
    std::string says;
  };
  const Bad bads[] = {
      {"disk,name,comment\r\nDSKIDA01,README.,x\r\n", "its header row lacks one of disk,directory,name,comment"},
      {"disk,directory,name,comment\r\n\"open", "not a CSV file of comments"},
  };
  for (const Bad& bad : bads) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bad.text;
    const CommandResult r = command({"comments", "import", file});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(bad.says), std::string::npos) << r.err;
  }
  std::filesystem::create_symlink(file, dir.path() + "/link.csv");
  const CommandResult link = command({"comments", "import", dir.path() + "/link.csv"});
  EXPECT_EQ(link.exit_code, 2);
  EXPECT_NE(link.err.find("is a symbolic link"), std::string::npos) << link.err;
  EXPECT_EQ(command({"comments", "import", "--format", "json", file}).exit_code, 2);
  EXPECT_EQ(command({"comments", "send"}).exit_code, 2);
}

// A full disk at the commit refuses the change whole; the catalog stays byte for byte.
TEST_F(Edits, AFullDiskRefusesTheWholeChange) {
  const auto full = [](std::unique_ptr<platform::Volume> folder) {
    auto plan = std::make_shared<platform::FaultPlan>();
    plan->set_free_space(1'000'000);
    plan->fill_disk_at(1);
    return platform::make_fault_volume(std::move(folder), plan);
  };
  const std::vector<std::vector<std::string>> changes = {{"remove", "DSKIDA01"},
                                                         {"comment", "DSKIDA01", "\\README", "x"}};
  for (const auto& words : changes) {
    SCOPED_TRACE(words.front());
    const CommandResult r = command(words, full);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("is full; nothing was written"), std::string::npos) << r.err;
    EXPECT_TRUE(catalog_files(cats) == before);
  }
}

// The stop a kill makes, thrown from the medium before a change.
struct Killed {};

// A kill before each change the folder receives: the next reader finds the catalog as it was
// before the diskette's operation or as it is after it.
TEST_F(Edits, AKillAtEveryChangeLeavesTheCatalogBeforeOrAfter) {
  // Comments of one diskette, imported: one operation.
  const std::string list = dir.file("one-diskette.csv");
  std::ofstream(list, std::ios::binary) << "disk,directory,name,comment\r\nDSKIDA01,A:\\,README.,first\r\n"
                                        << "DSKIDA01,A:\\DOCS,LETTER.DOC,second\r\n";
  const std::vector<std::vector<std::string>> workloads = {
      {"remove", "DSKIDA01"}, {"comment", "DSKIDB02", "\\README", "kept or not"}, {"comments", "import", list}};
  for (const auto& words : workloads) {
    SCOPED_TRACE(words.front());
    TempDir run;
    const std::string clean = run.folder("clean");
    const Files start = catalog_files_in(cats);
    for (const auto& [name, bytes] : start) write_host_file(clean + "/" + name, bytes);
    auto counting = std::make_shared<platform::FaultPlan>();
    std::vector<std::string> all = words;
    all.insert(all.begin() + 1, {"--dir", clean});
    ASSERT_EQ(run_command(all,
                          [counting](std::unique_ptr<platform::Volume> folder) {
                            return platform::make_fault_volume(std::move(folder), counting);
                          })
                  .exit_code,
              0);
    const Files after = catalog_files_in(clean);
    const int changes = counting->changes();
    ASSERT_GT(changes, 0);
    for (int n = 1; n <= changes; ++n) {
      SCOPED_TRACE("killed before change " + std::to_string(n));
      const std::string folder = run.folder("kill" + std::to_string(n));
      for (const auto& [name, bytes] : start) write_host_file(folder + "/" + name, bytes);
      auto plan = std::make_shared<platform::FaultPlan>();
      plan->set_change_hook([n](int change, platform::FaultOp) {
        if (change == n) throw Killed{};
      });
      std::vector<std::string> killed = words;
      killed.insert(killed.begin() + 1, {"--dir", folder});
      try {
        run_command(killed, [plan](std::unique_ptr<platform::Volume> f) {
          return platform::make_fault_volume(std::move(f), plan);
        });
      } catch (const Killed&) {}
      EXPECT_EQ(run_command({"check", "--dir", folder}).exit_code, 0);
      const Files left = catalog_files_in(folder);
      EXPECT_TRUE(left == start || left == after) << "half of the operation is left";
    }
  }
}

}  // namespace
}  // namespace tallivo::testing
