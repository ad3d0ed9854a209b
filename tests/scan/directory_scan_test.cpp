// Listing and filing directories through option 2 on folder diskettes: the entry names, sizes and
// directory texts, the breadth-first walk to three levels, the listing's limits, what is not
// listed, identification, the progress lines and the comment prompts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fat_fixtures.h"
#include "program.h"
#include "scan/catalog_pass.h"
#include "scan/directory_scan.h"
#include "scan/disk_identity.h"
#include "scan/scan_fixture.h"

namespace tallivo::scan {
namespace {

// The two fields that tell where the walk found an entry. The name has its padding cut, the
// directory is compared as stored.
struct Filed {
  std::string name, directory;
  // Lets whole vectors be compared, so a wrong order fails as well as a wrong entry.
  bool operator==(const Filed&) const = default;
};
// gtest prints a Filed through this when a comparison fails; without it the message would show raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Filed& f) { return out << f.name << " in " << f.directory; }

// Keeps the order in which live_entries returns the entries, which the breadth-first test relies
// on.
std::vector<Filed> filed(const std::string& folder) {
  std::vector<Filed> out;
  for (const catalog::CatalogEntry& e : live_entries(folder)) out.push_back({trimmed(e.file_name), e.directory});
  return out;
}

TEST(DirectoryScan, EntriesAreFiledBreadthFirstWithTheirDirectories) {
  ProgramRunner r;
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  put_file(a, "README", 10);
  put_file(a, "AUTOEXEC.BAT", 22);
  put_file(a, "DOS/UTIL/SORT.COM", 3000);
  put_file(a, "DOS/FORMAT.COM", 500);
  put_file(a, "GAMES/CHESS.EXE", 7);
  put_file(a, "A/B/C/D/DEEP.TXT");  // D lies at depth 4
  r.keys(testing::create_and_catalog);
  ASSERT_TRUE(r.run().waiting());
  // Six entries of the root, then four of depth 1, two of depth 2 and one of depth 3, 13 in all.
  // Within a directory they are in name order. D is filed as an entry of A:\A\B\C, but DEEP.TXT
  // inside it is missing because depth 4 is not read.
  const std::vector<Filed> expected = {
      {"A.<D>", "A:\\"},        {"AUTOEXEC.BAT", "A:\\"},   {"DOS.<D>", "A:\\"},   {"DSKIDA01.", "A:\\"},
      {"GAMES.<D>", "A:\\"},    {"README.", "A:\\"},        {"B.<D>", "A:\\A"},    {"FORMAT.COM", "A:\\DOS"},
      {"UTIL.<D>", "A:\\DOS"},  {"CHESS.EXE", "A:\\GAMES"}, {"C.<D>", "A:\\A\\B"}, {"SORT.COM", "A:\\DOS\\UTIL"},
      {"D.<D>", "A:\\A\\B\\C"},
  };
  EXPECT_EQ(filed(r.c_folder()), expected);
  // Read again without trimming: names are padded to 12 characters, and AUTOEXEC.BAT fills them
  // exactly. A directory has size 0.
  const std::vector<catalog::CatalogEntry> entries = live_entries(r.c_folder());
  EXPECT_EQ(entries[1].file_name, "AUTOEXEC.BAT");
  EXPECT_EQ(entries[1].size, 22);
  EXPECT_EQ(entries[2].file_name, "DOS.<D>     ");
  EXPECT_EQ(entries[2].size, 0);
  EXPECT_EQ(entries[5].file_name, "README.     ");
  EXPECT_EQ(entries[11].size, 3000);
  for (const catalog::CatalogEntry& e : entries) {
    EXPECT_EQ(e.disk_id, "DSKIDA01    ");
    EXPECT_EQ(e.comments, std::string(30, ' '));
    EXPECT_GT(e.disk_free, 0);
  }
  EXPECT_TRUE(r.shows(55, 24, "Files:   13"));
  const auto names = testing::name_keys(r.c_folder());
  EXPECT_EQ(names.size(), 14u);  // one per entry and the sentinel
  // The volume index has one key for the diskette, not one per entry; it points at record 1, and
  // the sentinel of tildes sorts behind it.
  EXPECT_EQ(testing::volume_keys(r.c_folder()),
            (std::vector<testing::IndexKey>{{"DSKIDA01    ", 1}, {"~~~~~~~~~~~~", 1}}));
}

TEST(DirectoryScan, ListingsStopAt298AndLeaveOutWhatDosDoesNotList) {
  ProgramRunner r;
  // A folder beside the diskette, to give the symlinks a target that lies outside it.
  testing::TempDir outside;
  put_file(outside.path(), "SECRET.TXT");
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  put_file(a, ".hidden");
  put_file(a, "SUB/.profile");
  // F1001 to F1300, two more than a listing holds. Starting at 1001 gives the names one length, so
  // name order is number order.
  for (int i = 1; i <= 300; ++i) put_file(a, "MANY/F" + std::to_string(1000 + i));
  // Both links lead out of the diskette, one to a directory and one to a file, and neither may
  // bring an entry into the catalog.
  std::filesystem::create_directory_symlink(outside.path(), a + "/OUT");
  std::filesystem::create_symlink(outside.path() + "/SECRET.TXT", a + "/SECRET.TXT");
  std::filesystem::create_directory_symlink(a + "/SUB", a + "/INSIDE");  // leads inside: listed
  r.keys(testing::create_and_catalog);
  ASSERT_TRUE(r.run().waiting());
  int in_many = 0;
  std::vector<std::string> root;
  for (const Filed& f : filed(r.c_folder())) {
    if (f.directory == "A:\\MANY") ++in_many;
    if (f.directory == "A:\\") root.push_back(f.name);
    // Searched in capitals, because names are filed that way: .hidden would show up as HIDDEN.
    // Searching for part of the name finds it whatever its extension became.
    EXPECT_EQ(f.name.find("SECRET"), std::string::npos) << f;
    EXPECT_EQ(f.name.find("HIDDEN"), std::string::npos) << f;
    EXPECT_EQ(f.name.find("PROFILE"), std::string::npos) << f;
  }
  EXPECT_EQ(in_many, 298);
  // INSIDE is filed as a directory although it is a link, while OUT and SECRET.TXT are absent; the
  // root's own list shows both sides of the rule.
  EXPECT_EQ(root, (std::vector<std::string>{"DSKIDA01.", "INSIDE.<D>", "MANY.<D>", "SUB.<D>"}));
}

TEST(DirectoryScan, MoreSubdirectoriesThanTheListHoldsAreFiledButNotWalked) {
  ProgramRunner r;
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  // Two depth-1 directories of 200 subdirectories each: 400 at depth 2, room for 300.
  for (const char* top : {"P", "Q"})
    for (int i = 1; i <= 200; ++i) put_file(a, std::string(top) + "/D" + std::to_string(100 + i) + "/F.TXT");
  r.keys(testing::create_and_catalog);
  ASSERT_TRUE(r.run().waiting());
  // The first count is of directories filed as entries, the second of those actually read, since
  // each holds exactly one F.TXT. 400 against 300 shows that the limit stops the walk, not the
  // filing.
  int depth2_dirs = 0, walked = 0;
  for (const Filed& f : filed(r.c_folder())) {
    if (f.name.ends_with(".<D>") && (f.directory == "A:\\P" || f.directory == "A:\\Q")) ++depth2_dirs;
    if (f.name == "F.TXT") ++walked;
  }
  EXPECT_EQ(depth2_dirs, 400);
  EXPECT_EQ(walked, 300);
  EXPECT_TRUE(r.shows(55, 24, "Files: ")) << "back at the main screen";
}

// After option 2 the main screen's message row says what the walk's limits left out, until the
// next key; the filing itself is as the limits tests above show.
TEST(DirectoryScan, TheMainScreenSaysWhatTheLimitsLeftOut) {
  // Each row sits on one side of a limit. 305 files leave 305 - 298 = 7 out; 151 in both P and Q
  // make 302, 2 past 300; 298 and 150 fit exactly and give no message. When only the directory
  // message applies, it moves up to row 20.
  struct Case {
    int files, subdirectories;  // in MANY; in P and in Q each
    const char* row20;
    const char* row21;
  } cases[] = {
      {305, 10, "Left out: 7 entries past the first 298 of a directory", ""},
      {299, 151, "Left out: 1 entry past the first 298 of a directory",
       "Left out: what 2 directories hold, past the first 300 of a level"},
      {10, 200, "Left out: what 100 directories hold, past the first 300 of a level", ""},
      {298, 150, "", ""},
  };
  for (const Case& c : cases) {
    testing::TempDir diskette;
    // The marker is written by hand because this folder serves two runners in turn, so it is not
    // made through either of them.
    put_file(diskette.path(), "DSKIDA01");
    for (int i = 0; i < c.files; ++i) put_file(diskette.path(), "MANY/F" + std::to_string(1000 + i));
    for (const char* top : {"P", "Q"})
      for (int i = 0; i < c.subdirectories; ++i)
        testing::put_folder(diskette.path(), std::string(top) + "/D" + std::to_string(100 + i));
    // Run once stopping at the message and once with one more key. F serves as that key, after
    // which both rows must be blank.
    for (const char* then : {"", "F"}) {
      ProgramRunner r;
      r.add_drive('A', diskette.path());
      r.keys(std::string(testing::create_and_catalog) + then);
      ASSERT_TRUE(r.run().waiting());
      EXPECT_TRUE(r.shows(27, 16, "8. End Program")) << "on the main screen";
      // The twelve blanks put the text where the screen has it; for an empty text, trimming
      // reduces them to "", which is what a blank row gives.
      EXPECT_EQ(r.row(20), *then ? "" : trimmed(std::string(12, ' ') + c.row20)) << c.files << " " << then;
      EXPECT_EQ(r.row(21), *then ? "" : trimmed(std::string(12, ' ') + c.row21)) << c.files << " " << then;
    }
  }
}

// The other kinds left out share the two rows with the lines above, as far as the rows go: the
// entries below the third level, a directory with an extension, a size clamped.
TEST(DirectoryScan, TheMainScreenSaysWhatElseTheWalkLeftOutWhereTheRowsAllow) {
  struct Case {
    int files;  // in MANY
    const char* row20;
    const char* row21;
    bool deep;  // the tree below the third level and DIR.EXT
  } cases[] = {
      {0, "Note: 1 size over 2 GB filed as 2147483647", "", false},
      {0, "Left out: 3 entries below level 3, 1 directory not entered;", "1 size over 2 GB filed as 2147483647", true},
      {300, "Left out: 2 entries past the first 298 of a directory",
       "Also left out: 3 entries below level 3, 1 directory not entered;", true},
  };
  for (const Case& c : cases) {
    testing::TempDir diskette;
    put_file(diskette.path(), "DSKIDA01");
    if (c.deep) {
      put_file(diskette.path(), "L1/L2/L3/L4/L5/F.TXT");
      put_file(diskette.path(), "L1/L2/L3/L4/G.TXT");
      put_file(diskette.path(), "DIR.EXT/INSIDE.TXT");
    }
    std::ofstream(diskette.path() + "/BIG.DAT");
    std::filesystem::resize_file(diskette.path() + "/BIG.DAT", std::uintmax_t{3} << 30);
    for (int i = 0; i < c.files; ++i) put_file(diskette.path(), "MANY/F" + std::to_string(1000 + i));
    ProgramRunner r;
    r.add_drive('A', diskette.path());
    r.keys(testing::create_and_catalog);
    ASSERT_TRUE(r.run().waiting());
    EXPECT_EQ(r.row(20), trimmed(std::string(12, ' ') + c.row20)) << c.files;
    EXPECT_EQ(r.row(21), trimmed(std::string(12, ' ') + c.row21)) << c.files;
  }
}

// The walk reads each directory once and resolves the paths below it from what it read; the
// catalog it files must be the one that reading every parent again for every path gives, on a
// folder and on a FAT image of the same tree (mcopy gives the long names their short names
// there). The tree has 200 subdirectories in its root and 320 more below two of them (past the
// 300 a level holds), host names that need short names (with "~N" tails that depend on the
// whole directory), letter case, a directory symlink inside the tree, a directory of 300 files
// and directories down to depth 4.
TEST(DirectoryScan, TheCatalogIsTheSameWithTheDirectoryNamesHeld) {
  SKIP_WITHOUT_FAT_TOOLS();
  testing::TempDir tree;
  const std::string a = tree.path();
  put_file(a, "DSKIDA05");
  // Three kinds of host name take turns: long with blanks, short lower case, and long with an
  // extension. As i % 3 is 1 for 1 and 4, dir1 and dir4 exist, and the lines below depend on both.
  for (int i = 0; i < 200; ++i) {
    const std::string top = (i % 3 == 0   ? "Long folder name "
                             : i % 3 == 1 ? "dir"
                                          : "LongFolder.Extension") +
                            std::to_string(i);
    put_file(a, top + "/File " + std::to_string(i) + ".txt", static_cast<std::size_t>(i));
    // For i = 0, 40, 80, 120 and 160 the branch goes past the walk's end: Deep lies at depth 4, so
    // it is filed but DEEPER is not reached.
    if (i % 40 == 0) put_file(a, top + "/Second level/Third level/Deep/DEEPER/X.TXT", 5);
  }
  for (int i = 0; i < 160; ++i) {
    put_file(a, "P/Sub folder " + std::to_string(i) + "/A.TXT", 2);
    put_file(a, "Q/q" + std::to_string(i) + "/B.TXT", 2);
  }
  // With "File 1.txt" from the first loop dir1 holds 301 entries, so the listing limit of 298 is
  // crossed here too.
  for (int i = 0; i < 300; ++i) put_file(a, "dir1/F" + std::to_string(i), 1);
  for (int i = 0; i < 30; ++i) put_file(a, "Root file number " + std::to_string(i) + ".dat", 3);
  fat_test::Scratch scratch;
  const fat_test::Image image = fat_test::formatted(scratch, "tree.img", "-F 32", 65536);
  fat_test::must("cd " + fat_test::shell_quote(a) + " && " + image.mtool("mcopy", "-s ./* ::/"));
  // Made after mcopy, so the link is in the folder only. The two diskettes therefore differ, and
  // each is compared with itself, not with the other.
  std::filesystem::create_directory_symlink(a + "/dir4", a + "/Link to dir4");

  // Catalogues one diskette in a program of its own and returns the raw bytes of the data file and
  // both indexes. With held false the walk has to read the parents again for each path.
  auto catalog_files = [](const std::string& diskette, bool held) {
    ProgramRunner r;
    r.add_drive('A', diskette);
    const auto plan = r.fault_plan('A');
    plan->set_free_space(1234567);  // the same disk_free in both catalogs
    plan->pass_name_holds(held);
    r.keys(testing::create_and_catalog);
    EXPECT_TRUE(r.run().waiting());
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* name : {"CATALOG.DAT", "CATALOV.IXN", "CATALON.IXN"})
      files.push_back(read_host_file(r.c_folder() + "/" + name));
    // Guards against an empty success: two catalogs that both stopped at the root would also be
    // equal.
    EXPECT_GT(live_entries(r.c_folder()).size(), 1200u) << diskette << ": the walk went below the root";
    return files;
  };
  for (const std::string& diskette : {a, image.path()}) {
    const auto held = catalog_files(diskette, true);
    const auto read_again = catalog_files(diskette, false);
    // Comparing inside EXPECT_TRUE gives just the file's number on failure; EXPECT_EQ would print
    // the contents of both vectors.
    for (std::size_t i = 0; i < held.size(); ++i)
      EXPECT_TRUE(held[i] == read_again[i]) << diskette << ": catalog file " << i;
  }
}

TEST(DirectoryScan, SubdirectoriesGoIntoTheNextListCutToItsWidth) {
  struct Case {
    std::int16_t depth;
    const char* current_path;
    const char* listed;
    const char* noted;  // in the list of depth + 1, slot 1; "~" when nothing is noted
  };
  // The drive prefix and the ".<D>" are dropped, the rest is joined and cut to 10 characters per
  // level. In the sixth case 14 A's, a backslash and 8 B's make 23 characters, so level 2 keeps 20
  // and 5 B's remain.
  const Case cases[] = {
      {0, "A:\\", "DOS.<D>", "DOS"},
      {0, "A:\\", "ABCDEFGH.<D>", "ABCDEFGH"},
      {0, "A:\\", "ABCDEFGHIJKL.<D>", "ABCDEFGHIJ"},  // level 1 holds 10 characters
      {1, "A:\\DOS", "UTIL.<D>", "DOS\\UTIL"},
      {1, "A:\\AAAAAAAA", "BBBBBBBB.<D>", "AAAAAAAA\\BBBBBBBB"},
      {1, "A:\\AAAAAAAAAAAAAA", "BBBBBBBB.<D>", "AAAAAAAAAAAAAA\\BBBBB"},  // level 2 holds 20
      {2, "A:\\DOS\\UTIL", "OLD.<D>", "DOS\\UTIL\\OLD"},
      {2, "A:\\AAAAAAAA\\BBBBBBBB", "CCCCCCCC.<D>", "AAAAAAAA\\BBBBBBBB\\CCCCCCCC"},
      {2, "A:\\AAAAAAAA\\BBBBBBBBBBBBBBBB", "CCCCCCCC.<D>", "AAAAAAAA\\BBBBBBBBBBBBBBBB\\CCCC"},  // level 3: 30
      {3, "A:\\A\\B\\C", "D.<D>", "~"},  // depth 4 is not walked
  };
  for (const Case& k : cases) {
    ProgramRunner r;
    // Runs a function inside the program instead of typing keys, so the walk's lists can be set
    // and read directly.
    EXPECT_TRUE(r.run([&k](Program& p) {
                   // Must come before the fields are set: it prepares the lists in which an
                   // untouched slot 1 reads "~".
                   start_walk(p);
                   TreeWalk& w = p.pass.walk;
                   w.depth = k.depth;
                   p.pass.current_path = k.current_path;
                   collect_subdirectory(p, k.listed);
                   // From depth 3 the next level would be 4, which has no list. The clamp looks at
                   // level 3 instead, whose slot 1 must still be "~", showing that nothing was
                   // noted there.
                   const int next = std::min<int>(k.depth + 1, deepest_walked);
                   EXPECT_EQ(w.levels[next][1], k.noted) << k.current_path << " " << k.listed;
                 }).returned);
  }
}

// A list ends at its first slot past those in use, whatever the slots hold: a directory whose
// name begins with "~" (a valid DOS name, such as ~TMP) is walked like any other, and so is
// every directory listed after it.
TEST(DirectoryScan, AListEndsPastItsSlotsInUseNotAtATilde) {
  ProgramRunner r;
  EXPECT_TRUE(r.run([](Program& p) {
                 start_walk(p);
                 TreeWalk& w = p.pass.walk;
                 w.levels[1][1] = "~TMP";
                 w.levels[1][2] = "DOS";
                 w.levels[3][1] = "X\\Y\\Z";
                 w.filled = {0, 2, 0, 1};
                 EXPECT_EQ(advance_walk(p), std::optional<std::string>("~TMP"));
                 EXPECT_EQ(advance_walk(p), std::optional<std::string>("DOS"));
                 EXPECT_EQ(advance_walk(p), std::optional<std::string>("X\\Y\\Z"));
                 EXPECT_EQ(w.depth, 3u);
                 EXPECT_EQ(advance_walk(p), std::nullopt);
                 EXPECT_EQ(advance_walk(p), std::nullopt);
               }).returned);
}

TEST(DiskIdentity, LabelsAndMarkerFilesGiveTheIdentifier) {
  // Only a dot in ninth place, where an 8.3 name has it, is taken out: "Backup d.isk" has 8
  // characters before it and becomes BACKUP DISK, while the dot in AB.CD is third and stays.
  // Letters become capitals.
  struct Case {
    const char* raw;
    const char* identifier;
  } cases[] = {{"Backup d.isk", "BACKUP DISK"},
               {"DSKIDA01", "DSKIDA01"},
               {"DSKIDA01.TXT", "DSKIDA01TXT"},
               {"WORK", "WORK"},
               {"AB.CD", "AB.CD"},
               {"ABCDEFGH.IJK", "ABCDEFGHIJK"}};
  for (const Case& c : cases) EXPECT_EQ(identifier_from_name(c.raw), c.identifier) << c.raw;
  // The key is padded with blanks to 12 characters, here 5 and 7, the width in which disk_id is
  // stored.
  EXPECT_EQ(make_disk_key("DISK1"), "DISK1       ");
}

TEST(DiskIdentity, AVolumeLabelWinsFromDos3On) {
  SKIP_WITHOUT_FAT_TOOLS();
  fat_test::Scratch scratch;
  const fat_test::Image image = fat_test::floppy(scratch);
  image.label("Backup disk");
  image.put("DSKIDW01", "");
  image.put("README.TXT", "hello");
  // The image carries a label and a marker file at once, so the DOS version alone decides between
  // them: 3.30 takes the label, 2.11 the marker.
  for (const auto& [major, minor, identifier] :
       {std::tuple{3, 30, "BACKUP DISK "}, std::tuple{2, 11, "DSKIDW01    "}}) {
    ProgramRunner r;
    r.add_drive('A', image.path());
    r.dos_version(major, minor);
    r.keys(testing::create_and_catalog);
    ASSERT_TRUE(r.run().waiting());
    const std::vector<catalog::CatalogEntry> entries = live_entries(r.c_folder());
    // The marker file and README.TXT. A label is a root directory entry in FAT, so a listing that
    // did not filter it would give three.
    ASSERT_EQ(entries.size(), 2u) << "the label is not an entry";
    EXPECT_EQ(entries[0].disk_id, identifier);
    EXPECT_EQ(entries[0].disk_free, image.mdir_free());
  }
}

TEST(DiskIdentity, TheFirstVisibleMarkerFileIdentifiesAFolder) {
  ProgramRunner r;
  const std::string a = r.add_folder('A');
  put_file(a, ".DSKIDH01");  // hidden: not an identifier
  put_file(a, "dskidb02");   // found whatever its letter case
  put_file(a, "dskidc03");
  r.keys(testing::create_and_catalog);
  ASSERT_TRUE(r.run().waiting());
  // Looking at the front entry is enough to learn the identifier, as it is stored in each entry of
  // the diskette.
  EXPECT_EQ(live_entries(r.c_folder()).front().disk_id, "DSKIDB02    ");
}

TEST(DiskIdentity, AFolderWithoutIdentifierIsRefusedAfterAKey) {
  ProgramRunner r;
  put_file(r.add_folder('A'), "README");
  r.keys(testing::create_and_catalog);
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(15, 10, "The Disk in Drive A  Has NO Identifier Label!"));
  EXPECT_TRUE(r.shows(10, 12, "An Identifier Must be Added Before the Disk Can be Cataloged!"));
  EXPECT_TRUE(r.shows(10, 14, "          Press any key to continue......"));
  // The first program is left waiting at the refusal so that its screen can be read; this one gets
  // the same keys and one more, to see where the key leads.
  ProgramRunner after;
  put_file(after.add_folder('A'), "README");
  after.keys(std::string(testing::create_and_catalog) + "q");
  ASSERT_TRUE(after.run().waiting());
  EXPECT_TRUE(after.shows(27, 16, "8. End Program"));
  EXPECT_TRUE(live_entries(after.c_folder()).empty());
}

TEST(DirectoryScan, TheProgressScreenNamesEachDirectory) {
  ProgramRunner r;
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  put_file(a, "DOS/UTIL/X");
  put_file(a, "GAMES/Y");
  // Has to be set before the run: each directory's line overwrites the one before, so the final
  // screen could show only the last.
  r.terminal().watch_row(12);
  r.keys(testing::create_and_catalog);
  ASSERT_TRUE(r.run().waiting());
  std::vector<std::string> progress;
  // Offset 29 is column 30, where the 11 characters of "Directory: " start; the path follows from
  // offset 40. Other texts that pass through row 12 are dropped by the test.
  for (const std::string& row : r.terminal().watched())
    if (row.substr(29, 11) == "Directory: ") progress.push_back(trimmed(row.substr(40)));
  EXPECT_EQ(progress, (std::vector<std::string>{"A:\\", "A:\\DOS", "A:\\GAMES", "A:\\DOS\\UTIL"}));
}

TEST(FileComments, CommentsAreAskedPerEntry) {
  ProgramRunner r;
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  put_file(a, "B.TXT");
  put_file(a, "C.TXT");
  put_file(a, "D.TXT");
  // F on; B gets a comment, C "." (the same as B), D nothing, the marker file 35 characters.
  r.keys("x1YF2{ENTER}first{ENTER}.{ENTER}{ENTER}" + std::string(35, 'z') + "{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  std::vector<std::string> comments;
  for (const catalog::CatalogEntry& e : live_entries(r.c_folder())) comments.push_back(e.comments);
  // In name order B, C, D and DSKIDA01, so the marker file is asked last and gets the z's, cut
  // from 35 to the 30 a comment holds.
  EXPECT_EQ(comments, (std::vector<std::string>{"first", "first", "", std::string(30, 'z')}));
}

TEST(FileComments, TheSeventeenthPromptStartsAClearedWorkAreaAtRow6) {
  ProgramRunner r;
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  // F11 to F26, which with the marker make 17 entries. DSKIDA01 sorts before them, so the 16
  // comments answer it and F11 to F25, and the prompt for F26 is left open.
  for (int i = 1; i <= 16; ++i) put_file(a, "F" + std::to_string(10 + i) + ".TXT");
  std::string keys = "x1YF2{ENTER}";
  for (int i = 1; i <= 16; ++i) keys += "c" + std::to_string(i) + "{ENTER}";
  r.keys(keys);
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(10, 6, "F26.TXT"));
  EXPECT_TRUE(r.shows(25, 6, std::string(30, '-')));
  // Blank rows below the new prompt show that the earlier prompts were erased, not just written
  // over from the top.
  for (int row = 7; row <= 21; ++row) EXPECT_EQ(r.row(row), "") << row;
  EXPECT_TRUE(r.program().catalog.data_file.is_open) << "the comments are asked with the catalog open";
}

TEST(FileComments, ASignalAtACommentPromptLeavesTheCatalogClosedAndSound) {
  ProgramRunner r;
  const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
  put_file(a, "SUB/X.TXT");
  // The two comments answer DSKIDA01 and SUB in the root, so the signal arrives at the third
  // prompt, for X.TXT, while SUB is being filed.
  r.keys("x1YF2{ENTER}one{ENTER}two{ENTER}{SIGHUP}");
  const testing::Outcome out = r.run();
  ASSERT_TRUE(out.ended) << out;
  // The shell's convention for ending by a signal: 128 plus its number, and SIGHUP is 1.
  EXPECT_EQ(out.exit_code, 128 + 1);
  EXPECT_FALSE(r.program().catalog.data_file.is_open);
  EXPECT_EQ(live_entries(r.c_folder()).size(), 2u);  // the root's two entries; SUB's prompt was cut
  // Two entries and the sentinel, then one diskette and the sentinel: both indexes agree with the
  // data file, with no key for the entry that was cut short.
  EXPECT_EQ(testing::name_keys(r.c_folder()).size(), 3u);
  EXPECT_EQ(testing::volume_keys(r.c_folder()).size(), 2u);
}

}  // namespace
}  // namespace tallivo::scan
