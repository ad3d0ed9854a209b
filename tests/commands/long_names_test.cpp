// search and list over a catalog with its companion: patterns over long and short names, the
// filters, the columns after today's, files the menus' walk left out, and a stale diskette
// answered from the seed alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/commands_fixture.h"
#include "commands/medium_fixture.h"

namespace tallivo::testing {
namespace {

// Both times are midnight UTC and fall on either side of 2020-01-01, the date the --newer and
// --older cases use, so each filter can take one and leave the other.
constexpr std::int64_t k_2019_05_01 = 1556668800;  // 2019-05-01T00:00:00Z
constexpr std::int64_t k_2021_07_15 = 1626307200;  // 2021-07-15T00:00:00Z

// DSKIDA01: README, NOTES.TXT, DOCS\LETTER.DOC, DOCS\REPORT.TXT, PHOTOS\STRAND~1.JPG and, left
// out of the menus, Photos/2019/Deep/Beach party.jpg; DSKIDB02: README, NOTES.TXT, MEETIN~1.TXT.
class LongNames : public ::testing::Test {
 protected:
  // The order matters: the folders are cataloged first, then the comment goes on an existing
  // entry, and only then does medium_from_seed read the entries that become the companion's rows.
  // The ASSERTs stop a test here, before it can run on a half-built catalog.
  void SetUp() override {
    const std::string a = dir.folder("a"), b = dir.folder("b");
    put_file(a, "DSKIDA01");
    put_file(a, "README", 10);
    put_file(a, "NOTES.TXT", 100);
    put_file(a, "DOCS/LETTER.DOC", 200);
    put_file(a, "DOCS/REPORT.TXT", 300);
    put_file(a, "PHOTOS/STRAND~1.JPG", 400);
    put_file(b, "DSKIDB02");
    put_file(b, "README", 10);
    put_file(b, "NOTES.TXT", 100);
    put_file(b, "MEETIN~1.TXT", 50);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, a, b}).exit_code, 0);
    ASSERT_EQ(run_command({"comment", "--dir", cats, "DSKIDA01", "\\DOCS\\LETTER.DOC", "for aunt May"}).exit_code, 0);
    // Entries are looked up by DOS directory plus the name as the seed files it: a name without an
    // extension keeps its dot ("README.") and a directory ends in ".<D>".
    MediumDisk ma = medium_from_seed(cats, "DSKIDA01");
    // The two bytes are UTF-8 for a capital U with diaeresis. The tests ask for the small letter,
    // so a match needs Unicode case folding; folding ASCII alone would miss it.
    ma.at("A:\\PHOTOS\\STRAND~1.JPG").long_name = "Strand \xc3\x9c.jpg";
    ma.at("A:\\PHOTOS\\STRAND~1.JPG").path = "Photos/Strand \xc3\x9c.jpg";
    ma.at("A:\\PHOTOS\\STRAND~1.JPG").modified = k_2021_07_15;
    ma.at("A:\\PHOTOS.<D>").long_name = "Photos";
    ma.at("A:\\PHOTOS.<D>").path = "Photos";
    ma.at("A:\\DOCS\\LETTER.DOC").long_name = "Letter to Aunt.doc";
    ma.at("A:\\DOCS\\LETTER.DOC").path = "DOCS/Letter to Aunt.doc";
    ma.at("A:\\DOCS\\LETTER.DOC").modified = k_2019_05_01;
    // The file on disk has 300 bytes and the seed keeps that figure. A listing that shows
    // 3000000000 has therefore read the companion, and one that shows 300 has read the seed.
    ma.at("A:\\DOCS\\REPORT.TXT").size = 3'000'000'000;  // the seed files at most 2147483647
    catalog::CompanionEntry deep;
    deep.long_name = "Beach party.jpg";
    deep.path = "Photos/2019/Deep/Beach party.jpg";
    deep.short_name = "BEACHP~1.JPG";
    deep.dos_directory = "A:\\PHOTOS\\2019\\DEEP";
    deep.size = 5000;
    deep.modified = k_2021_07_15;
    // The walk left these directories out too, so they get rows of their own beside the deep file.
    // The long name is what follows the last slash: "Photos/2019/Deep" gives "Deep", filed as
    // DEEP.<D> under A:\PHOTOS\2019.
    for (const char* path : {"Photos/2019", "Photos/2019/Deep"}) {
      catalog::CompanionEntry folder;
      folder.path = path;
      folder.long_name = folder.path.substr(folder.path.rfind('/') + 1);
      folder.short_name = folder.long_name == "Deep" ? "DEEP.<D>" : "2019.<D>";
      folder.dos_directory = folder.long_name == "Deep" ? "A:\\PHOTOS\\2019" : "A:\\PHOTOS";
      folder.is_directory = true;
      ma.entries.push_back(folder);
    }
    ma.entries.push_back(deep);
    // Content hashes: the two NOTES.TXT alike, the two README of one size but not alike.
    const auto hash = [](std::uint8_t b) {
      // One byte repeated is enough, since the tests depend only on which hashes are equal: 1 on
      // both NOTES.TXT, 2 and 3 on the two README.
      platform::CanonicalHash h{};
      h.fill(b);
      return h;
    };
    ma.at("A:\\NOTES.TXT").hash = hash(1);
    ma.at("A:\\README.").hash = hash(2);
    MediumDisk mb = medium_from_seed(cats, "DSKIDB02");
    mb.at("A:\\MEETIN~1.TXT").long_name = "Meeting notes.txt";
    mb.at("A:\\MEETIN~1.TXT").path = "Meeting notes.txt";
    mb.at("A:\\NOTES.TXT").hash = hash(1);
    mb.at("A:\\README.").hash = hash(3);
    // Both diskettes go into the companion in one call, after the last change to either.
    write_medium(cats, {ma, mb});
  }

  CommandResult query(std::vector<std::string> words) {
    // The option goes right after the command's name: {"ls", "DSKIDA01"} runs as ls --dir <cats>
    // DSKIDA01. The list must hold at least that name, or begin() + 1 is out of range. It is taken
    // by value, so the caller's words stay as they were.
    words.insert(words.begin() + 1, {"--dir", cats});
    return run_command(words);
  }
  // name|long_name|in_menus of each CSV row.
  static std::vector<std::string> names(const std::string& csv) {
    std::vector<std::string> out;
    // Starting at the first line end skips the header. After the last row at + 2 equals the size,
    // which ends the loop; output with a header alone gives an empty list.
    std::size_t at = csv.find("\r\n");
    while (at != std::string::npos && at + 2 < csv.size()) {
      const std::size_t end = csv.find("\r\n", at + 2);
      std::vector<std::string> cells;
      std::string cell;
      bool quoted = false;
      // If the last row has no line end, end is npos: substr then stops at the end of the text,
      // and at = end leaves the loop.
      for (const char c : csv.substr(at + 2, end - at - 2)) {
        if (c == '"') {
          // A quote only switches the state and is not copied to the cell, so a comma between
          // quotes stays part of its cell.
          quoted = !quoted;
        } else if (c == ',' && !quoted) {
          cells.push_back(cell);
          cell.clear();
        } else {
          cell += c;
        }
      }
      // The last cell has no comma after it and is added here, even when empty. A stale row ending
      // in ",,,,," still yields nine cells.
      cells.push_back(cell);
      // Cells 0, 5 and 8 fit the nine columns of search and list. Output with other columns is
      // compared as whole text instead. at() throws on a short row, which fails the test.
      out.push_back(cells.at(0) + "|" + cells.at(5) + "|" + cells.at(8));
      at = end;
    }
    return out;
  }

  // dir must stay above cats: members are initialized in order of declaration, and cats calls dir.
  // Each test gets a fresh fixture, so changes to the catalog do not carry over to the next one.
  TempDir dir;
  std::string cats = dir.folder("cats");
};

TEST_F(LongNames, PatternsAndFiltersOverLongAndShortNames) {
  struct Case {
    std::vector<std::string> words;  // after search --format csv
    std::vector<std::string> rows;   // name|long_name|in_menus
  };
  const Case cases[] = {
      // Part of a long name, letter case folded in Unicode, accents as typed.
      {{"strand \xc3\xbc"}, {"STRAND~1.JPG|Strand \xc3\x9c.jpg|yes"}},
      {{"strand u"}, {}},
      {{"meeting"}, {"MEETIN~1.TXT|Meeting notes.txt|yes"}},
      // Short names as ever; a text under three characters scans the long names.
      {{"MEETIN~1"}, {"MEETIN~1.TXT|Meeting notes.txt|yes"}},
      {{"ty"}, {"BEACHP~1.JPG|Beach party.jpg|no"}},
      // Part of a short name of a file or directory the walk left out, in either letter case.
      {{"~1.jpg"}, {"BEACHP~1.JPG|Beach party.jpg|no", "STRAND~1.JPG|Strand \xc3\x9c.jpg|yes"}},
      {{"EEP.<"}, {"DEEP.<D>|Deep|no"}},
      // Wildcards match the whole long or short name.
      {{"*.jpg"}, {"BEACHP~1.JPG|Beach party.jpg|no", "STRAND~1.JPG|Strand \xc3\x9c.jpg|yes"}},
      {{"letter*"}, {"LETTER.DOC|Letter to Aunt.doc|yes"}},
      {{"Letter to *"}, {"LETTER.DOC|Letter to Aunt.doc|yes"}},
      {{"beachp~1.*"}, {"BEACHP~1.JPG|Beach party.jpg|no"}},
      // Filters, alone or with a pattern.
      {{"--path", "photos"},
       {"2019.<D>|2019|no", "BEACHP~1.JPG|Beach party.jpg|no", "DEEP.<D>|Deep|no",
        "STRAND~1.JPG|Strand \xc3\x9c.jpg|yes"}},
      {{"--path", "Photos/2019/*"}, {"BEACHP~1.JPG|Beach party.jpg|no"}},
      {{"--path", "\\DOCS", "*.TXT"}, {"REPORT.TXT|REPORT.TXT|yes"}},
      {{"--comment", "AUNT"}, {"LETTER.DOC|Letter to Aunt.doc|yes"}},
      {{"--larger", "2G"}, {"REPORT.TXT|REPORT.TXT|yes"}},
      {{"--larger", "300", "--smaller", "1K"}, {"STRAND~1.JPG|Strand \xc3\x9c.jpg|yes"}},
      {{"--newer", "2020-01-01"}, {"BEACHP~1.JPG|Beach party.jpg|no", "STRAND~1.JPG|Strand \xc3\x9c.jpg|yes"}},
      {{"--older", "2020-01-01", "*"}, {"LETTER.DOC|Letter to Aunt.doc|yes"}},
      {{"--newer", "2021-07-15", "--older", "2021-07-16", "strand"}, {"STRAND~1.JPG|Strand \xc3\x9c.jpg|yes"}},
      // A character code page 437 lacks can be in a long name.
      {{"\xe2\x82\xac"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"search", "--format", "csv"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.words.back());
    const CommandResult r = query(words);
    // Finding nothing is exit code 1 with no message, so a script can tell it from a refused
    // command line, which is 2.
    EXPECT_EQ(r.exit_code, c.rows.empty() ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The lists are compared in order, so this also checks that rows come sorted by short name
    // across files in and out of the menus.
    EXPECT_EQ(names(r.out), c.rows) << r.out;
  }
}

TEST_F(LongNames, TheColumnsFollowTodaysInEachFormat) {
  // Two patterns widen the search: each row here matches just one of them. REPORT.TXT has no
  // modified time, and its cell stays empty rather than showing a zero date.
  const CommandResult csv = query({"search", "--format", "csv", "letter", "report"});
  EXPECT_EQ(csv.out,
            "name,size,disk,directory,comment,long_name,path,modified,in_menus\r\n"
            "LETTER.DOC,200,DSKIDA01,A:\\DOCS,for aunt May,Letter to Aunt.doc,DOCS/Letter to Aunt.doc,"
            "2019-05-01T00:00:00Z,yes\r\n"
            "REPORT.TXT,3000000000,DSKIDA01,A:\\DOCS,,REPORT.TXT,DOCS/REPORT.TXT,,yes\r\n");
  // The size is a bare number while in_menus is a string. The directory's backslashes are escaped
  // once for JSON and once more for C++, hence four in the source.
  const CommandResult json = query({"search", "--format", "json", "beach"});
  EXPECT_EQ(json.out,
            "[\n  {\n    \"name\": \"BEACHP~1.JPG\",\n    \"size\": 5000,\n    \"disk\": \"DSKIDA01\",\n"
            "    \"directory\": \"A:\\\\PHOTOS\\\\2019\\\\DEEP\",\n    \"comment\": \"\",\n"
            "    \"long_name\": \"Beach party.jpg\",\n    \"path\": \"Photos/2019/Deep/Beach party.jpg\",\n"
            "    \"modified\": \"2021-07-15T00:00:00Z\",\n    \"in_menus\": \"no\"\n  }\n]\n");
  // NAME keeps the seed's trailing dot (README.), LONG_NAME and PATH do not. Sizes are
  // right-aligned, and an empty MODIFIED column still takes the width of its heading.
  const CommandResult text = query({"list", "--disk", "DSKIDB02"});
  EXPECT_EQ(text.out,
            "NAME          SIZE  DISK      DIRECTORY  COMMENT  LONG_NAME          PATH               MODIFIED  "
            "IN_MENUS\n"
            "DSKIDB02.        0  DSKIDB02  A:\\                 DSKIDB02           DSKIDB02                     yes\n"
            "MEETIN~1.TXT    50  DSKIDB02  A:\\                 Meeting notes.txt  Meeting notes.txt            yes\n"
            "NOTES.TXT      100  DSKIDB02  A:\\                 NOTES.TXT          NOTES.TXT                    yes\n"
            "README.         10  DSKIDB02  A:\\                 README             README                       yes\n");
  // list gives the files the walk left out too, in name order among the others.
  const std::vector<std::string> all = names(query({"list", "--format", "csv"}).out);
  // 8 seed entries on DSKIDA01 and 4 on DSKIDB02, the ID files and directories among them, plus
  // the 3 rows that are in the companion alone: 2019, Deep and Beach party.jpg.
  EXPECT_EQ(all.size(), 15u);
  EXPECT_EQ(all.front(), "2019.<D>|2019|no");
  EXPECT_EQ(all[1], "BEACHP~1.JPG|Beach party.jpg|no");
}

// A diskette whose seed entries changed since its rows were written: the seed alone answers for
// it, its extra columns are empty, and one line says so; the other diskette keeps its rows.
TEST_F(LongNames, AStaleDisketteIsAnsweredFromTheSeedAlone) {
  std::vector<std::uint8_t> bytes = read_host_file(cats + "/CATALOG.DAT");
  bool changed = false;
  // The walk starts at the second slot and goes on slot by slot through the raw file. No command
  // is used for the change, since the companion must not hear of it.
  for (std::size_t at = catalog::slot_bytes; at + catalog::entry_bytes <= bytes.size(); at += catalog::slot_bytes) {
    catalog::CatalogEntry e = catalog::decode_entry(std::span(bytes).subspan(at, catalog::entry_bytes));
    // Both diskettes have a README., so the disk ID has to match too; otherwise DSKIDA01 would go
    // stale as well.
    if (e.status != catalog::status_live || trimmed(e.file_name) != "README." || trimmed(e.disk_id) != "DSKIDB02")
      continue;
    e.size = 11;  // another program filed the diskette again
    catalog::encode_entry(e, std::span(bytes).subspan(at, catalog::slot_bytes));
    changed = true;
  }
  // Without this check, a loop that matched nothing would leave the catalog unchanged and the
  // failures below would point at the wrong cause.
  ASSERT_TRUE(changed);
  write_host_file(cats + "/CATALOG.DAT", bytes);
  // "meeting" occurs only in the long name, as the short one is MEETIN~1.TXT. With that name out
  // of use the search finds nothing, so the code is 1 and the note on stderr tells why.
  const CommandResult meeting = query({"search", "--format", "csv", "meeting"});
  EXPECT_EQ(meeting.exit_code, 1);
  EXPECT_EQ(meeting.err,
            "tallivo search: Long names of DSKIDB02 are stale: `catalog --known update` brings them back\n");
  // The DSKIDB02 row shows the seed's new size, 11, and has even in_menus empty. DSKIDA01 keeps
  // its long columns, so staleness is judged for each diskette by itself.
  const CommandResult readme = query({"search", "--format", "csv", "readme"});
  EXPECT_EQ(readme.out,
            "name,size,disk,directory,comment,long_name,path,modified,in_menus\r\n"
            "README.,10,DSKIDA01,A:\\,,README,README,,yes\r\n"
            "README.,11,DSKIDB02,A:\\,,,,,\r\n");
  EXPECT_EQ(names(query({"search", "--format", "csv", "*.jpg"}).out),
            (std::vector<std::string>{"BEACHP~1.JPG|Beach party.jpg|no", "STRAND~1.JPG|Strand \xc3\x9c.jpg|yes"}));
}

TEST_F(LongNames, BadFiltersAreRefused) {
  struct Case {
    std::vector<std::string> words;
    const char* says;
  };
  // 2021-02-30 has the right shape but is no calendar day, so the date must be checked beyond its
  // format. The byte FF cannot occur in UTF-8 text.
  const Case cases[] = {
      {{"search", "--larger", "12Q"}, "--larger wants a size in bytes, or with K, M, G or T: 12Q"},
      {{"search", "--smaller", ""}, "PATTERN missing"},
      {{"search", "--newer", "2021-02-30"}, "--newer wants a date as YYYY-MM-DD: 2021-02-30"},
      {{"search", "--older", "yesterday"}, "--older wants a date as YYYY-MM-DD: yesterday"},
      {{"search", "--comment", "\xff"}, "--comment is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const CommandResult r = query(c.words);
    EXPECT_EQ(r.exit_code, 2);
    // Only part of the message is compared, so the words around it may change without breaking the
    // test.
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(LongNames, LsAndDuBrowseADiskette) {
  // The disk ID is accepted in lower case. Without -R there is no heading line, directories end in
  // a slash, and names sort without regard to case: Photos comes between NOTES.TXT and README.
  const CommandResult root = query({"ls", "dskida01"});
  EXPECT_EQ(root.exit_code, 0) << root.err;
  EXPECT_EQ(root.out,
            "d    0    DOCS/\n"
            "-    0    DSKIDA01\n"
            "-  100    NOTES.TXT\n"
            "d    0    Photos/\n"
            "-   10    README\n");
  // The path may be typed with a backslash and in another case; the headings show it as stored.
  // Column widths are set per directory: 2019/ is padded for the date beside it, while Deep/ has
  // no dated neighbor and is not.
  const CommandResult deep = query({"ls", "-R", "DSKIDA01", "\\photos"});
  EXPECT_EQ(deep.out,
            "/Photos:\n"
            "d    0                    2019/\n"
            "-  400  2021-07-15 00:00  Strand \xc3\x9c.jpg\n"
            "\n"
            "/Photos/2019:\n"
            "d  0    Deep/\n"
            "\n"
            "/Photos/2019/Deep:\n"
            "-  5000  2021-07-15 00:00  Beach party.jpg\n");
  const CommandResult csv = query({"ls", "--format", "csv", "DSKIDA01", "photos/2019/DEEP"});
  EXPECT_EQ(csv.out,
            "directory,name,type,size,modified,comment,short_name\r\n"
            "/Photos/2019/Deep,Beach party.jpg,file,5000,2021-07-15T00:00:00Z,,BEACHP~1.JPG\r\n");
  // A path to a file lists that file alone. It is given here by its DOS name, and the row shows
  // the long name with the short one in the last column.
  const CommandResult one = query({"ls", "--format", "csv", "DSKIDA01", "A:\\DOCS\\LETTER.DOC"});
  EXPECT_EQ(one.out,
            "directory,name,type,size,modified,comment,short_name\r\n"
            "/DOCS,Letter to Aunt.doc,file,200,2019-05-01T00:00:00Z,for aunt May,LETTER.DOC\r\n");
  // Totals include everything below a directory, and children come before their parent. /Photos is
  // 400 + 5000 = 5400; the root is 3000000200 + 5400 + 100 + 10 = 3000005710. Its 7 files include
  // the empty ID file but no directories.
  const CommandResult du = query({"du", "DSKIDA01"});
  EXPECT_EQ(du.out,
            "BYTES       FILES  DIRECTORY\n"
            "3000000200      2  /DOCS\n"
            "      5000      1  /Photos/2019/Deep\n"
            "      5000      1  /Photos/2019\n"
            "      5400      2  /Photos\n"
            "3000005710      7  /\n");
  // With a directory given, the totals end at that directory instead of the root.
  EXPECT_EQ(query({"du", "--format", "csv", "DSKIDA01", "Photos/2019"}).out,
            "bytes,files,directory\r\n5000,1,/Photos/2019/Deep\r\n5000,1,/Photos/2019\r\n");
  struct Bad {
    std::vector<std::string> words;
    int exit_code;
    const char* says;
  };
  // A diskette or path that is not there gives 1, a missing argument gives 2. README exists but is
  // a file, so du refuses it as a directory.
  const Bad bads[] = {
      {{"ls", "NOPE"}, 1, "tallivo ls: no diskette NOPE in catalog CATALOG\n"},
      {{"ls", "DSKIDA01", "Gone"}, 1, "tallivo ls: DSKIDA01: no Gone on it\n"},
      {{"du", "DSKIDA01", "README"}, 1, "tallivo du: DSKIDA01: no directory README on it\n"},
      {{"ls"}, 2, "tallivo ls: DISK missing: name the diskette (tallivo ls --help)\n"},
  };
  for (const Bad& b : bads) {
    const CommandResult r = query(b.words);
    EXPECT_EQ(r.exit_code, b.exit_code);
    EXPECT_EQ(r.err, b.says);
  }
}

// Without a companion (or with a stale one) the catalog's own entries give the tree.
TEST_F(LongNames, LsAndDuFromTheCatalogAlone) {
  // With the companion gone, Photos is PHOTOS again, the letter has its short name, REPORT.TXT is
  // back to 300 bytes, and the dates and the 2019 branch disappear. The comment stays, because the
  // seed holds it.
  std::filesystem::remove(cats + "/CATALOG.TDB");
  EXPECT_EQ(query({"ls", "-R", "DSKIDA01"}).out,
            "/:\n"
            "d    0    DOCS/\n"
            "-    0    DSKIDA01\n"
            "-  100    NOTES.TXT\n"
            "d    0    PHOTOS/\n"
            "-   10    README\n"
            "\n"
            "/DOCS:\n"
            "-  200    LETTER.DOC  for aunt May\n"
            "-  300    REPORT.TXT\n"
            "\n"
            "/PHOTOS:\n"
            "-  400    STRAND~1.JPG\n");
  // 200 + 300 = 500 and 400, with 110 in the root, make 1010 in 6 files: one fewer than with the
  // companion, which also knows Beach party.jpg.
  EXPECT_EQ(query({"du", "DSKIDA01"}).out,
            "BYTES  FILES  DIRECTORY\n"
            "  500      2  /DOCS\n"
            "  400      1  /PHOTOS\n"
            " 1010      6  /\n");
}

TEST_F(LongNames, DuplicatesByLongNameAndByContent) {
  // The group number comes first and moves every other column along by one, so names() would pick
  // the wrong cells here and the whole text is compared.
  EXPECT_EQ(query({"duplicates", "--format", "csv"}).out,
            "group,name,size,disk,directory,comment,long_name,path,modified,in_menus\r\n"
            "1,NOTES.TXT,100,DSKIDA01,A:\\,,NOTES.TXT,NOTES.TXT,,yes\r\n"
            "1,NOTES.TXT,100,DSKIDB02,A:\\,,NOTES.TXT,NOTES.TXT,,yes\r\n"
            "2,README.,10,DSKIDA01,A:\\,,README,README,,yes\r\n"
            "2,README.,10,DSKIDB02,A:\\,,README,README,,yes\r\n");
  // The two README are of one name and size but not alike.
  const CommandResult content = query({"duplicates", "--by", "content", "--format", "csv"});
  EXPECT_EQ(content.exit_code, 0) << content.err;
  EXPECT_EQ(content.out,
            "group,name,size,disk,directory,comment,long_name,path,modified,in_menus\r\n"
            "1,NOTES.TXT,100,DSKIDA01,A:\\,,NOTES.TXT,NOTES.TXT,,yes\r\n"
            "1,NOTES.TXT,100,DSKIDB02,A:\\,,NOTES.TXT,NOTES.TXT,,yes\r\n");
  // The hashes are kept in the companion alone. Without it the command must fail with a message,
  // not report that there are no duplicates.
  std::filesystem::remove(cats + "/CATALOG.TDB");
  const CommandResult none = query({"duplicates", "--by", "content"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("no file of catalog CATALOG has a content hash"), std::string::npos) << none.err;
}

TEST_F(LongNames, CommentNamesAFileByItsLongPath) {
  // The disk ID, the leading slash and the letter case all differ from what is stored, down to the
  // accented letter. The answer names the file by its DOS path, the one the seed files it under.
  const CommandResult set = query({"comment", "dskida01", "/photos/STRAND \xc3\xbc.JPG", "on the beach"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out, "DSKIDA01 A:\\PHOTOS\\STRAND~1.JPG: comment set\n");
  // The long name and the date are still filled in, so setting a comment must not make the
  // diskette's rows stale.
  EXPECT_EQ(query({"search", "--format", "csv", "--comment", "beach"}).out,
            "name,size,disk,directory,comment,long_name,path,modified,in_menus\r\n"
            "STRAND~1.JPG,400,DSKIDA01,A:\\PHOTOS,on the beach,Strand \xc3\x9c.jpg,Photos/Strand \xc3\x9c.jpg,"
            "2021-07-15T00:00:00Z,yes\r\n");
  const CommandResult deep = query({"comment", "DSKIDA01", "Photos/2019/Deep/Beach party.jpg", "x"});
  EXPECT_EQ(deep.exit_code, 1);
  EXPECT_EQ(deep.err,
            "tallivo comment: DSKIDA01 Photos/2019/Deep/Beach party.jpg: the menus' walk left it out of the catalog, "
            "which keeps comments only for what it files\n");
}

TEST_F(LongNames, DisksGainTheMediumsFactsAndRemoveDropsItsRows) {
  // Entries and bytes count what the seed files: 10 + 100 + 200 + 300 + 400 = 1010 for DSKIDA01,
  // without the companion's larger size for REPORT.TXT or the files left out of the menus.
  EXPECT_EQ(query({"disks", "--format", "csv"}).out,
            "disk,entries,bytes,free,label,source,filesystem,capacity,catalogued,complete\r\n"
            "DSKIDA01,8,1010,2147483647,Label of DSKIDA01,/media/DSKIDA01,FAT12,1474560,2027-01-01T00:00:00Z,yes\r\n"
            "DSKIDB02,4,160,2147483647,Label of DSKIDB02,/media/DSKIDB02,FAT12,1474560,2027-01-01T00:00:00Z,yes\r\n");
  const CommandResult removed = query({"remove", "DSKIDA01"});
  EXPECT_EQ(removed.out, "DSKIDA01: removed, 8 entries\n");
  EXPECT_EQ(removed.err, "");
  // The companion is opened directly, since rows left behind for a removed diskette need not show
  // in any command's output.
  platform::SqlDatabase db;
  ASSERT_TRUE(db.open_host(cats + "/CATALOG.TDB", platform::SqlOpen::read_only));
  platform::SqlStatement rows = db.prepare("SELECT count(*) FROM entry WHERE disk_id = 'DSKIDA01'");
  // count(*) gives one row even when nothing matches, so a step without a row means the query
  // itself failed and there is no column to read.
  ASSERT_EQ(rows.step(), platform::SqlStep::row);
  EXPECT_EQ(rows.column_int64(0), 0);
  EXPECT_EQ(names(query({"search", "--format", "csv", "*"}).out),
            (std::vector<std::string>{"DSKIDB02.|DSKIDB02|yes", "MEETIN~1.TXT|Meeting notes.txt|yes",
                                      "NOTES.TXT|NOTES.TXT|yes", "README.|README|yes"}));
}

}  // namespace
}  // namespace tallivo::testing

namespace tallivo::testing {
namespace {

// Files of 2 GiB and more are all filed as 2147483647; their exact sizes in the companion tell a
// 3.0 from a 2.5 GiB file, and two files of one exact size are duplicates again.
TEST(LongNameDuplicates, ExactSizesTellFilesTheCatalogClamps) {
  TempDir dir;
  const std::string a = dir.folder("a"), b = dir.folder("b"), cats = dir.folder("cats");
  put_file(a, "DSKIDA01");
  put_file(b, "DSKIDB02");
  for (const std::string& root : {a, b}) {
    // The temporary stream creates an empty file and closes it at the end of the statement;
    // resize_file needs an existing file and then sets its length without the test writing 3 GiB.
    std::ofstream(root + "/BIG.DAT");
    // The 3 is widened before the shift, as 3 << 30 = 3221225472 does not fit a 32-bit int. Both
    // files are past the clamp, so the seed gives them the same size.
    std::filesystem::resize_file(root + "/BIG.DAT", std::uintmax_t{3} << 30);
  }
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, a, b}).exit_code, 0);
  struct Case {
    std::int64_t size_a, size_b;
    std::string out;
  };
  // 2.5 GiB is written as 5 GiB halved, 2684354560, which keeps it in whole numbers. It is also
  // above 2147483647, so in the first case only the companion can tell the two apart, and the
  // output is the header alone.
  const Case cases[] = {
      {std::int64_t{3} << 30, (std::int64_t{5} << 30) / 2,
       "group,name,size,disk,directory,comment,long_name,path,modified,in_menus\r\n"},
      {std::int64_t{3} << 30, std::int64_t{3} << 30,
       "group,name,size,disk,directory,comment,long_name,path,modified,in_menus\r\n"
       "1,BIG.DAT,3221225472,DSKIDA01,A:\\,,BIG.DAT,BIG.DAT,,yes\r\n"
       "1,BIG.DAT,3221225472,DSKIDB02,A:\\,,BIG.DAT,BIG.DAT,,yes\r\n"},
  };
  for (const Case& c : cases) {
    // Each round starts again from the seed's entries and writes both diskettes, so the second
    // case depends on write_medium replacing the rows of the first.
    MediumDisk ma = medium_from_seed(cats, "DSKIDA01"), mb = medium_from_seed(cats, "DSKIDB02");
    ma.at("A:\\BIG.DAT").size = c.size_a;
    mb.at("A:\\BIG.DAT").size = c.size_b;
    write_medium(cats, {ma, mb});
    EXPECT_EQ(run_command({"duplicates", "--dir", cats, "--format", "csv"}).out, c.out) << c.size_b;
  }
}

}  // namespace
}  // namespace tallivo::testing
