// search, list, disks and duplicates over a catalog of two folder diskettes: the patterns, the
// three formats as literal text, the errors, and the catalog's files unchanged by every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "catalog/catalog_entry.h"
#include "commands/commands_fixture.h"
#include "commands/output.h"
#include "reports/catalog_fixture.h"
#include "scan/scan_fixture.h"
#include "support/program_runner.h"

namespace tallivo::testing {
namespace {

// Writes a comment into every entry of that name, as option 7 would.
void set_comment(const std::string& folder, const std::string& name, const std::string& cp437) {
  // The data file is read whole, changed in memory and written back once, so a name that matches
  // no live entry leaves the file's bytes as they were.
  std::vector<std::uint8_t> bytes = read_host_file(folder + "/CATALOG.DAT");
  // The walk starts at the second slot, so slot 0 is neither decoded nor rewritten.
  for (std::size_t at = catalog::slot_bytes; at + catalog::entry_bytes <= bytes.size(); at += catalog::slot_bytes) {
    catalog::CatalogEntry e = catalog::decode_entry(std::span(bytes).subspan(at, catalog::entry_bytes));
    // A freed record holds a free-chain link where a live one holds status_live, so the status is
    // tested along with the name. The loop goes on after a match, which gives all live entries of
    // that name the comment.
    if (e.status != catalog::status_live || trimmed(e.file_name) != name) continue;
    // The bytes are stored as given, with no conversion: the caller must pass code page 437, not
    // UTF-8.
    e.comments = cp437;
    catalog::encode_entry(e, std::span(bytes).subspan(at, catalog::slot_bytes));
  }
  write_host_file(folder + "/CATALOG.DAT", bytes);
}

// DSKIDA01: DOCS\LETTER.DOC, DOCS\REPORT.TXT, NOTES.TXT, README; DSKIDB02: EMPTY.TXT,
// NOTES.TXT, OTHER\NOTES.TXT, README.
class Queries : public ::testing::Test {
 protected:
  // Each diskette yields six entries, since its identifier file and its subdirectory are filed
  // beside the ordinary files. The sizes add up to 10 + 100 + 200 + 300 = 610 bytes on DSKIDA01
  // and 10 + 100 + 0 + 100 = 210 on DSKIDB02, the sums the disks query is held to.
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
    put_file(b, "EMPTY.TXT", 0);
    put_file(b, "OTHER/NOTES.TXT", 100);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, a, b}).exit_code, 0);
    without_companion(cats);
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // the e after \xe1 would become part of the escape. In code page 437 the two bytes are ü and
    // ß. The comma and the quotes are there to make the CSV and JSON writers escape something.
    set_comment(cats, "LETTER.DOC",
                "Gr\x81\xe1"
                "e, \"quoted\"");
    // The snapshot must come last in the set-up: taken before without_companion or set_comment, it
    // could count their changes as a query's.
    files = catalog_files(cats);
  }
  void TearDown() override {
    // Comparing inside EXPECT_TRUE keeps a failure down to the message, where EXPECT_EQ would also
    // print both sets of files.
    EXPECT_TRUE(catalog_files(cats) == files) << "a query changed the catalog";
    // 12 is six entries per diskette, directories and identifier files included.
    EXPECT_EQ(run_command({"check", "--dir", cats}).out, "CATALOG: sound, 12 entries on 2 diskettes\n");
  }

  CommandResult query(std::vector<std::string> words) {
    // The folder option goes right after the subcommand, ahead of any "--" that would end the
    // options. words must therefore hold at least the subcommand, or begin() + 1 would lie past
    // the end.
    words.insert(words.begin() + 1, {"--dir", cats});
    return run_command(words);
  }

  // dir has to stay declared before cats: members are initialised in declaration order, and the
  // initialiser of cats calls dir.folder.
  TempDir dir;
  std::string cats = dir.folder("cats");
  CatalogFiles files;
};

// The cases pin two ways of matching. A pattern without a wildcard is looked for anywhere in the
// name, in either case, so "port" finds REPORT.TXT. One with * or ? must cover the whole name, so
// "X*" finds nothing although EMPTY.TXT holds an X. Several patterns give the union of their
// matches, in name order and not in pattern order.
TEST_F(Queries, SearchPatterns) {
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> names;  // in the order given
  };
  const Case cases[] = {
      {{"*"},
       {"DOCS.<D>", "DSKIDA01.", "DSKIDB02.", "EMPTY.TXT", "LETTER.DOC", "NOTES.TXT", "NOTES.TXT", "NOTES.TXT",
        "OTHER.<D>", "README.", "README.", "REPORT.TXT"}},
      {{"*.TXT"}, {"EMPTY.TXT", "NOTES.TXT", "NOTES.TXT", "NOTES.TXT", "REPORT.TXT"}},
      {{"re*.*"}, {"README.", "README.", "REPORT.TXT"}},
      {{"READ??.*"}, {"README.", "README."}},
      {{"?OTES.TXT"}, {"NOTES.TXT", "NOTES.TXT", "NOTES.TXT"}},
      {{"*.<D>"}, {"DOCS.<D>", "OTHER.<D>"}},
      {{"port"}, {"REPORT.TXT"}},
      {{"s.t"}, {"NOTES.TXT", "NOTES.TXT", "NOTES.TXT"}},
      {{"tes", "doc"}, {"DOCS.<D>", "LETTER.DOC", "NOTES.TXT", "NOTES.TXT", "NOTES.TXT"}},
      {{"LETTER.DOC", "readme"}, {"LETTER.DOC", "README.", "README."}},
      {{"D*", "N*"}, {"DOCS.<D>", "DSKIDA01.", "DSKIDB02.", "NOTES.TXT", "NOTES.TXT", "NOTES.TXT"}},
      {{"D*.*", "N*.*"}, {"DOCS.<D>", "DSKIDA01.", "DSKIDB02.", "NOTES.TXT", "NOTES.TXT", "NOTES.TXT"}},
      // A pattern with a fixed first character beside one without: the whole index is walked.
      {{"D*", "port"}, {"DOCS.<D>", "DSKIDA01.", "DSKIDB02.", "REPORT.TXT"}},
      {{"port", "D*"}, {"DOCS.<D>", "DSKIDA01.", "DSKIDB02.", "REPORT.TXT"}},
      {{"*.DOC", "tes"}, {"LETTER.DOC", "NOTES.TXT", "NOTES.TXT", "NOTES.TXT"}},
      {{"R*", "?OTES.*", "ty"},
       {"EMPTY.TXT", "NOTES.TXT", "NOTES.TXT", "NOTES.TXT", "README.", "README.", "REPORT.TXT"}},
      {{"X*"}, {}},
      {{"zzz"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns.front());
    // The "--" ends the options, so what follows is taken as patterns. CSV is asked for because
    // the name is then simply the text before a row's first comma.
    std::vector<std::string> words = {"search", "--format", "csv", "--"};
    words.insert(words.end(), c.patterns.begin(), c.patterns.end());
    const CommandResult r = query(words);
    // Finding nothing is told apart from success by exit code 1, though it is no error.
    EXPECT_EQ(r.exit_code, c.names.empty() ? 1 : 0) << r.err;
    std::vector<std::string> names;
    // The first step skips the header, and each later one moves past the next CRLF to the start of
    // a row. This relies on names without commas and comments without line breaks, which the
    // fixture's are. On empty output find returns npos, npos + 2 wraps round to 1, and the loop
    // ends at once because 1 is not below a size of 0.
    for (std::size_t at = r.out.find("\r\n") + 2; at < r.out.size(); at = r.out.find("\r\n", at) + 2)
      names.push_back(r.out.substr(at, r.out.find(',', at) - at));
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(Queries, SearchOneDisketteInEachFormat) {
  // The identifier is typed in lower case on purpose: --disk ignores case. The pattern "e" leaves
  // out DOCS.<D> and DSKIDA01., which hold no E.
  const CommandResult text = query({"search", "--disk", "dskida01", "e"});
  EXPECT_EQ(text.exit_code, 0);
  // Sizes are aligned to the right, the comment comes out in UTF-8, and a row with no comment ends
  // right after its directory, without trailing blanks.
  EXPECT_EQ(text.out,
            "NAME        SIZE  DISK      DIRECTORY  COMMENT\n"
            "LETTER.DOC   200  DSKIDA01  A:\\DOCS    Grüße, \"quoted\"\n"
            "NOTES.TXT    100  DSKIDA01  A:\\\n"
            "README.       10  DSKIDA01  A:\\\n"
            "REPORT.TXT   300  DSKIDA01  A:\\DOCS\n");
  // The comment's comma and quotes put the cell in quotes, with each inner quote doubled; the
  // backslash in the directory stays single. Rows end in CRLF here, but in a bare newline in text
  // and JSON.
  const CommandResult csv = query({"search", "--disk", "DSKIDA01", "--format", "csv", "LETTER"});
  EXPECT_EQ(csv.out,
            "name,size,disk,directory,comment\r\n"
            "LETTER.DOC,200,DSKIDA01,A:\\DOCS,\"Grüße, \"\"quoted\"\"\"\r\n");
  // In JSON the size is a bare number, the backslash is doubled, and an empty comment is still
  // written as a member.
  const CommandResult json = query({"search", "--format", "json", "REPORT.TXT"});
  EXPECT_EQ(json.out,
            "[\n"
            "  {\n"
            "    \"name\": \"REPORT.TXT\",\n"
            "    \"size\": 300,\n"
            "    \"disk\": \"DSKIDA01\",\n"
            "    \"directory\": \"A:\\\\DOCS\",\n"
            "    \"comment\": \"\"\n"
            "  }\n"
            "]\n");
  // Without a match the output is still a valid JSON document, an empty array, while the exit code
  // is 1.
  const CommandResult none = query({"search", "--format", "json", "nothing"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "[]\n");
}

TEST_F(Queries, ListDisksAndDuplicates) {
  const CommandResult list = query({"list", "--disk", "DSKIDB02"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out,
            "NAME       SIZE  DISK      DIRECTORY  COMMENT\n"
            "DSKIDB02.     0  DSKIDB02  A:\\\n"
            "EMPTY.TXT     0  DSKIDB02  A:\\\n"
            "NOTES.TXT   100  DSKIDB02  A:\\\n"
            "NOTES.TXT   100  DSKIDB02  A:\\OTHER\n"
            "OTHER.<D>     0  DSKIDB02  A:\\\n"
            "README.      10  DSKIDB02  A:\\\n");
  const std::string all = query({"list", "--format", "csv"}).out;
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 13) << all;  // the header and 12 entries
  // One search string spans two rows, so it also checks that they are neighbours in name order,
  // and that an empty comment leaves a trailing comma.
  EXPECT_NE(
      all.find("\r\nLETTER.DOC,200,DSKIDA01,A:\\DOCS,\"Grüße, \"\"quoted\"\"\"\r\nNOTES.TXT,100,DSKIDA01,A:\\,\r\n"),
      std::string::npos)
      << all;
  const CommandResult disks = query({"disks", "--format", "csv"});
  // The free space is read back from the first live record instead of being written as a literal,
  // and the same figure is expected for both diskettes.
  const std::string free = std::to_string(live_entries(cats).front().disk_free);
  EXPECT_EQ(disks.out,
            "disk,entries,bytes,free\r\n"
            "DSKIDA01,6,610," +
                free +
                "\r\n"
                "DSKIDB02,6,210," +
                free + "\r\n");
  // Group 1 holds two copies from DSKIDB02 itself, so a twin need not lie on another diskette.
  // EMPTY.TXT and the other names that occur once are left out.
  const CommandResult dups = query({"duplicates"});
  EXPECT_EQ(dups.exit_code, 0);
  EXPECT_EQ(dups.out,
            "GROUP  NAME       SIZE  DISK      DIRECTORY  COMMENT\n"
            "    1  NOTES.TXT   100  DSKIDA01  A:\\\n"
            "    1  NOTES.TXT   100  DSKIDB02  A:\\\n"
            "    1  NOTES.TXT   100  DSKIDB02  A:\\OTHER\n"
            "    2  README.      10  DSKIDA01  A:\\\n"
            "    2  README.      10  DSKIDB02  A:\\\n");
  const CommandResult json = query({"duplicates", "--format", "json"});
  EXPECT_NE(json.out.find("\"group\": 2,\n    \"name\": \"README.\",\n    \"size\": 10,"), std::string::npos)
      << json.out;
}

TEST_F(Queries, ErrorsAndTheirExitCodes) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    const char* says;
  };
  // Exit code 2 stands for a command that cannot be carried out as typed, a catalog that does not
  // exist included; 1 stands for an identifier the catalog does not hold. The case of "ok"
  // followed by the euro sign shows that patterns after the first are checked too. \xff occurs
  // nowhere in UTF-8, and \xc3 is the start of a sequence cut short.
  const Case cases[] = {
      {{"search"}, 2, "PATTERN missing"},
      {{"search", "--format", "xml", "x"}, 2, "--format"},
      {{"search", ""}, 2, "an empty PATTERN"},
      {{"search", "\xff*"}, 2, "PATTERN is not UTF-8 text"},
      {{"search", "ok", "\xe2\x82\xac"}, 2, "PATTERN holds U+20AC, a character code page 437 lacks"},
      {{"search", "\x1b]0;x\x07"}, 2, "PATTERN holds U+001B"},  // a control character, not shown
      {{"list", "--disk", "A\xc3"}, 2, "--disk is not UTF-8 text"},
      {{"search", "--disk", "NOPE", "x"}, 1, "no diskette NOPE"},
      {{"list", "--disk", "NOPE"}, 1, "no diskette NOPE"},
      {{"list", "extra"}, 2, "extra"},
      {{"disks", "--bogus"}, 2, "--bogus"},
      {{"list", "--catalog", "OTHER"}, 2, "no catalog OTHER in"},
      {{"duplicates", "--catalog", "X"}, 2, "--catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const CommandResult r = query(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The first newline must be the last character, which means exactly one line. Empty output
    // would pass as well, since npos equals size() - 1 when the size is 0, but the check for the
    // message before it rules that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const CommandResult help = query({"search", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  // rfind with position 0 can only match at the start, so this tests a prefix without scanning the
  // rest.
  EXPECT_EQ(help.out.rfind("NAME\n  tallivo search\n\nSYNOPSIS\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("EXIT STATUS\n  0 something matched; 1 nothing did; 2 errors.\n"), std::string::npos);
}

// A catalog filed as the menus file it, its sentinel keys included: names of every shape for the
// wildcards, and names and an identifier whose first byte is 80h or above (code page 437:
// \x8E is Ä, \x90 É, \x82 é), which sort after the sentinel keys.
class FiledNames : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<reports::testing::Filed> filed = {
        {"README.", 10, "WORK"},
        {"README.TXT", 20, "WORK"},
        {"XRAY.DOC", 30, "WORK"},
        {"TAX.TXT", 40, "WORK"},
        {"BOX.", 50, "WORK"},
        {"DOS.<D>", 0, "WORK"},
        {"READ.ME", 60, "WORK"},
        {"\x8eRGER.", 70, "\x8eRGER"},
        {"\x90TE.TXT", 80, "\x8eRGER"},
        {"CAF\x82.TXT", 90, "\x8eRGER"},
        {"\x8eRZTE.TXT", 100, "\x8eRGER"},
    };
    // The entries are filed by the program itself in its C: folder, which is the folder cats
    // names, so the queries read what the program wrote.
    ASSERT_TRUE(runner.run_started([&](Program& p) { reports::testing::file_entries(p, filed); }).returned);
    files = catalog_files(cats);
  }
  void TearDown() override { EXPECT_TRUE(catalog_files(cats) == files) << "a query changed the catalog"; }

  CommandResult query(std::vector<std::string> words) {
    words.insert(words.begin() + 1, {"--dir", cats});
    return run_command(words);
  }
  // The first column of a CSV answer's rows.
  static std::vector<std::string> names(const std::string& csv) {
    std::vector<std::string> found;
    // Names come back in UTF-8, whereas the fixture files them in code page 437.
    for (std::size_t at = csv.find("\r\n") + 2; at < csv.size(); at = csv.find("\r\n", at) + 2)
      found.push_back(csv.substr(at, csv.find(',', at) - at));
    return found;
  }

  // runner must be declared before cats, whose initialiser asks it for the C: folder.
  ProgramRunner runner;
  std::string cats = runner.c_folder();
  CatalogFiles files;
};

TEST_F(FiledNames, WildcardsMatchTheWholeNameAsFiled) {
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> names;  // in key order
  };
  const Case cases[] = {
      {{"READ*"}, {"READ.ME", "README.", "README.TXT"}},
      {{"*."}, {"BOX.", "README.", "ÄRGER."}},
      {{"*X*"}, {"BOX.", "CAFé.TXT", "README.TXT", "TAX.TXT", "XRAY.DOC", "ÄRZTE.TXT", "ÉTE.TXT"}},
      {{"X*"}, {"XRAY.DOC"}},
      {{"x*.doc"}, {"XRAY.DOC"}},
      {{"READM?"}, {"README."}},  // README. without its dot; README.TXT is longer
      {{"?????"}, {"ÄRGER."}},
      {{"*E"}, {"READ.ME", "README."}},
      {{"*.<d>"}, {"DOS.<D>"}},
      {{"B?X.*"}, {"BOX."}},
      {{"R*", "*.ME"}, {"READ.ME", "README.", "README.TXT"}},  // each name once
      {{"*"},
       {"BOX.", "CAFé.TXT", "DOS.<D>", "READ.ME", "README.", "README.TXT", "TAX.TXT", "XRAY.DOC", "ÄRGER.", "ÄRZTE.TXT",
        "ÉTE.TXT"}},
      {{"ä*"}, {"ÄRGER.", "ÄRZTE.TXT"}},  // typed in UTF-8, case folded in code page 437
      {{"é*"}, {"ÉTE.TXT"}},
      {{"ÄRZTE.TXT"}, {"ÄRZTE.TXT"}},
      {{"café"}, {"CAFé.TXT"}},
      {{"CAFÉ.T?T"}, {"CAFé.TXT"}},
      {{"a.b.c*"}, {}},
      {{"*.DOC.*"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns.front());
    std::vector<std::string> words = {"search", "--format", "csv", "--"};
    words.insert(words.end(), c.patterns.begin(), c.patterns.end());
    const CommandResult r = query(words);
    EXPECT_EQ(r.exit_code, c.names.empty() ? 1 : 0) << r.err;
    EXPECT_EQ(names(r.out), c.names);
  }
}

TEST_F(FiledNames, NamesAndIdentifiersAfterTheSentinelAreListed) {
  // The columns stay aligned because widths count characters, not UTF-8 bytes.
  EXPECT_EQ(query({"list"}).out,
            "NAME        SIZE  DISK   DIRECTORY  COMMENT\n"
            "BOX.          50  WORK   A:\\\n"
            "CAFé.TXT      90  ÄRGER  A:\\\n"
            "DOS.<D>        0  WORK   A:\\\n"
            "READ.ME       60  WORK   A:\\\n"
            "README.       10  WORK   A:\\\n"
            "README.TXT    20  WORK   A:\\\n"
            "TAX.TXT       40  WORK   A:\\\n"
            "XRAY.DOC      30  WORK   A:\\\n"
            "ÄRGER.        70  ÄRGER  A:\\\n"
            "ÄRZTE.TXT    100  ÄRGER  A:\\\n"
            "ÉTE.TXT       80  ÄRGER  A:\\\n");
  // WORK sums to 10 + 20 + 30 + 40 + 50 + 0 + 60 = 210 and ÄRGER to 70 + 80 + 90 + 100 = 340. WORK
  // comes first because W is 57h and Ä is 8Eh.
  EXPECT_EQ(query({"disks", "--format", "csv"}).out,
            "disk,entries,bytes,free\r\n"
            "WORK,7,210,0\r\n"
            "ÄRGER,4,340,0\r\n");
  // --disk typed in UTF-8, in either case.
  for (const char* typed : {"ÄRGER", "ärger"}) {
    const CommandResult r = query({"list", "--disk", typed, "--format", "csv"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(names(r.out), (std::vector<std::string>{"CAFé.TXT", "ÄRGER.", "ÄRZTE.TXT", "ÉTE.TXT"})) << typed;
    // "T?T" has a wildcard and so must cover the whole name; a matching extension is not enough.
    // With a leading star, as in the next check, it finds the three .TXT names.
    EXPECT_EQ(names(query({"search", "--disk", typed, "--format", "csv", "T?T"}).out), std::vector<std::string>{})
        << typed;
    EXPECT_EQ(names(query({"search", "--disk", typed, "--format", "csv", "*T?T"}).out),
              (std::vector<std::string>{"CAFé.TXT", "ÄRZTE.TXT", "ÉTE.TXT"}))
        << typed;
  }
  // ÄRGERN begins with an identifier that exists, so this shows that a diskette is not matched by
  // a shared beginning.
  const CommandResult other = query({"list", "--disk", "ÄRGERN"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(other.err, "tallivo list: no diskette ÄRGERN in catalog CATALOG\n");
}

// A text cell a spreadsheet would run as a formula is written with a leading apostrophe in CSV;
// numbers, the header and JSON keep their text.
TEST(CsvCells, FormulaLikeTextGetsAnApostrophe) {
  // The flags mark the second column as numeric, which is why -5 there keeps its minus sign
  // without an apostrophe while -2+3 in the text column gets one.
  const commands::Table table{{"name", "size"},
                              {false, true},
                              {{"=HYPERLINK(\"x\")", "-5"},
                               {"+1", "0"},
                               {"-2+3", "1"},
                               {"@SUM(A1)", "2"},
                               {"\tTAB", "3"},
                               {"\rCR", "4"},
                               {"A=B", "5"},
                               {"", "6"}}};
  std::ostringstream csv, json;
  commands::write_table(csv, commands::Format::csv, table);
  // The apostrophe goes inside the quotes, before the cell's own text. Only the first character
  // counts, so A=B is left alone, and an empty cell stays empty. The carriage return also forces
  // quotes; the tab does not.
  EXPECT_EQ(csv.str(),
            "name,size\r\n"
            "\"'=HYPERLINK(\"\"x\"\")\",-5\r\n"
            "'+1,0\r\n"
            "'-2+3,1\r\n"
            "'@SUM(A1),2\r\n"
            "'\tTAB,3\r\n"
            "\"'\rCR\",4\r\n"
            "A=B,5\r\n"
            ",6\r\n");
  commands::write_table(json, commands::Format::json, table);
  EXPECT_NE(json.str().find("\"name\": \"=HYPERLINK(\\\"x\\\")\",\n    \"size\": -5\n"), std::string::npos)
      << json.str();
  EXPECT_NE(json.str().find("\"name\": \"+1\""), std::string::npos);
}

}  // namespace
}  // namespace tallivo::testing
