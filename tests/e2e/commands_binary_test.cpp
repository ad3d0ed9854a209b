// The real binary's subcommands in a pipe: the sample diskettes catalogued with one line per
// diskette and a summary on standard error, queries read by the next command of a pipeline, and
// the help texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/fat_fixtures.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::testing {
namespace {

// The program is run in two ways: run_binary takes an argument vector and keeps the two output
// streams apart, while fat_test::run takes a shell line, for which tallivo() supplies the quoted
// program path. The first test makes one catalog in cats and its later queries all read it, so the
// catalog command has to come first.
std::string tallivo() { return shell_quote(TALLIVO_BINARY); }

TEST(CommandsBinary, CatalogTheSamplesThenQueryThemThroughPipes) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string samples = dir.path() + "/samples", cats = dir.folder("cats");
  ASSERT_EQ(fat_test::make_samples(samples).status, 0);
  const BinaryResult made = run_binary(
      {"catalog", "--create", "--dir", cats, samples + "/WORK.IMG", samples + "/GAMES.IMG", samples + "/BLANK.IMG"},
      dir.path());
  EXPECT_EQ(made.exit_code, 1) << "BLANK.IMG has no identifier";
  EXPECT_EQ(made.out, "");
  EXPECT_NE(made.err.find("1/3 " + samples + "/WORK.IMG: WORK catalogued, 17 entries filed\n"), std::string::npos)
      << made.err;
  EXPECT_NE(made.err.find("2/3 " + samples + "/GAMES.IMG: DSKIDG02 catalogued, 9 entries filed\n"), std::string::npos);
  EXPECT_NE(made.err.find("BLANK.IMG: has no identifier"), std::string::npos);
  EXPECT_NE(made.err.find("catalogued 2, skipped 0, refused 1; 26 entries filed"), std::string::npos);
  std::filesystem::remove(cats + "/CATALOG.TDB");  // the catalog alone answers, as before its companion

  const fat_test::Output csv =
      fat_test::run(tallivo() + " list --dir " + shell_quote(cats) + " --format csv | head -3");
  EXPECT_EQ(csv.text,
            "name,size,disk,directory,comment\r\n"
            "1994.<D>,0,WORK,A:\\LETTERS,\r\n"
            "1995.WK1,37,WORK,A:\\ACCOUNTS,\r\n");
  const fat_test::Output found =
      fat_test::run(tallivo() + " search --dir " + shell_quote(cats) + " '*.DOC' | cut -c1-12 | tr -d ' '");
  EXPECT_EQ(found.text, "NAME\nCHESS.DOC\nPATIENCE.DOC\nSORT.DOC\n");
  const fat_test::Output none = fat_test::run(tallivo() + " search --dir " + shell_quote(cats) + " QQQ; echo $?");
  EXPECT_EQ(none.text, "1\n");
  const BinaryResult check = run_binary({"check", "--dir", cats}, dir.path());
  EXPECT_EQ(check.out, "CATALOG: sound, 26 entries on 2 diskettes\n");
}

// Three CDs whose volume ids all cut to SHAREWARE C: the second and third are refused naming
// the first, which stays as filed; --id files each under its own identifier. Through the real
// binary, whose standard error never carries a control byte of a crafted DISK path.
TEST(CommandsBinary, CdsWhoseLabelsCollideAreRefusedThenFiledUnderTheirOwnIds) {
  if (fat_test::run("command -v genisoimage").status != 0) GTEST_SKIP() << "genisoimage not installed";
  TempDir dir;
  const std::string cats = dir.folder("cats");
  std::vector<std::string> cds;
  for (int n = 1; n <= 3; ++n) {
    const std::string tree = dir.folder("tree" + std::to_string(n));
    std::ofstream(tree + "/DISC" + std::to_string(n) + ".TXT") << std::string(static_cast<std::size_t>(n), 'x');
    cds.push_back(dir.path() + "/cd" + std::to_string(n) + (n == 3 ? "\x1b[2J" : "") + ".iso");
    ASSERT_EQ(fat_test::run("genisoimage -quiet -V 'Shareware CD " + std::to_string(n) + "' -o " +
                            shell_quote(cds.back()) + " " + shell_quote(tree))
                  .status,
              0);
  }
  const BinaryResult r = run_binary({"catalog", "--create", "--dir", cats, cds[0], cds[1], cds[2]}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("1/3 " + cds[0] + ": SHAREWARE C catalogued, 1 entry filed\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tallivo catalog: " + cds[1] + ": SHAREWARE C is the identifier of " + cds[0] +
                       " too, met earlier in this run: refused"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("cd3\u2190[2J.iso: SHAREWARE C is the identifier of " + cds[0]), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("catalogued 1, skipped 0, refused 2; 1 entry filed"), std::string::npos) << r.err;
  for (int n = 2; n <= 3; ++n) {
    const BinaryResult own = run_binary(
        {"catalog", "--dir", cats, "--id", "Shareware " + std::to_string(n), cds[static_cast<std::size_t>(n - 1)]},
        dir.path());
    EXPECT_EQ(own.exit_code, 0) << own.err;
  }
  std::filesystem::remove(cats + "/CATALOG.TDB");  // the catalog alone answers, as before its companion
  const BinaryResult disks = run_binary({"disks", "--dir", cats, "--format", "csv"}, dir.path());
  EXPECT_EQ(disks.out.substr(0, disks.out.find("\r\n")), "disk,entries,bytes,free");
  EXPECT_NE(disks.out.find("\r\nSHAREWARE 2,1,2,0\r\nSHAREWARE 3,1,3,0\r\nSHAREWARE C,1,1,0\r\n"), std::string::npos)
      << disks.out;
  const BinaryResult two = run_binary({"catalog", "--dir", cats, "--id", "X", cds[0], cds[1]}, dir.path());
  EXPECT_EQ(two.exit_code, 2);
}

// A diskette image with a directory that cannot be read (its first cluster lies past the
// volume's end) is filed without that directory's contents, and says so; the folder after it is
// filed, the catalog is sound and the exit status is 1.
TEST(CommandsBinary, ADamagedImageIsFiledShortSaidSoAndTheRunGoesOn) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string cats = dir.folder("cats"), next = dir.folder("next"), image = dir.path() + "/damaged.img";
  std::ofstream(next + "/DSKIDN01");
  std::ofstream(dir.path() + "/a.txt") << "abc";
  const std::string mtools = " -i " + shell_quote(image) + " ";
  ASSERT_EQ(fat_test::run("mformat -C -f 1440 -v DAMAGED" + mtools + ":: && mmd" + mtools + "::SUB && mcopy" + mtools +
                          shell_quote(dir.path() + "/a.txt") + " ::SUB/A.TXT")
                .status,
            0);
  std::ifstream in(image, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::size_t at = bytes.find(std::string("SUB        ") + '\x10');
  ASSERT_NE(at, std::string::npos);
  bytes[at + 26] = 0x00;
  bytes[at + 27] = 0x30;  // cluster 3000h: a 1440 KB diskette has 2847
  std::ofstream(image, std::ios::binary) << bytes;
  const BinaryResult r = run_binary({"catalog", "--create", "--dir", cats, image, next}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("1/2 " + image + ": DAMAGED catalogued, 1 entry filed; left out: 1 unreadable directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("2/2 " + next + ": DSKIDN01 catalogued, 1 entry filed\n"), std::string::npos) << r.err;
  const BinaryResult check = run_binary({"check", "--dir", cats}, dir.path());
  EXPECT_EQ(check.out, "CATALOG: sound, 2 entries on 2 diskettes\n");
}

TEST(CommandsBinary, HelpForTheProgramAndEachSubcommand) {
  TempDir dir;
  const BinaryResult help = run_binary({"--help"}, dir.path());
  EXPECT_EQ(help.exit_code, 0);
  // The blanks inside these strings must match the column layout of the help text.
  for (const char* line : {"tallivo catalog    [--create]", "tallivo search", "tallivo list", "tallivo disks",
                           "tallivo duplicates", "tallivo check", "tallivo repair", "--catalog NAME"})
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  for (const char* sub : {"catalog", "search", "list", "disks", "duplicates", "check", "repair"}) {
    const BinaryResult r = run_binary({sub, "--help"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << sub;
    // The newline after the name makes the match exact, so a longer name that begins with sub
    // fails.
    EXPECT_EQ(r.out.rfind(std::string("NAME\n  tallivo ") + sub + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos) << sub;
  }
  const BinaryResult bad = run_binary({"list", "--format", "xml"}, dir.path());
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;
}

// Standard output that cannot take the data fails the command with one line; a reader that has
// gone away (a FIFO whose only reader closed it before the first write) is no failure.
TEST(CommandsBinary, AFailedWriteOfTheOutputIsReportedAndAClosedPipeIsNot) {
  TempDir dir;
  dir.write("disk/DSKIDQ01", "");
  dir.write("disk/NOTES.TXT", "notes");
  const std::string cats = dir.folder("cats");
  ASSERT_EQ(run_binary({"catalog", "--create", "--dir", cats, dir.path() + "/disk"}, dir.path()).exit_code, 0);
  const std::string list = tallivo() + " list --dir " + shell_quote(cats);
  for (const char* format : {"text", "csv", "json"}) {
    const fat_test::Output full = fat_test::run(list + " --format " + format + " 2>&1 > /dev/full; echo $?");
    EXPECT_EQ(full.text, "tallivo list: standard output: No space left on device\n74\n") << format;
  }
  const fat_test::Output help = fat_test::run(tallivo() + " disks --help 2>&1 > /dev/full; echo $?");
  EXPECT_EQ(help.text, "tallivo disks: standard output: No space left on device\n74\n");
  const fat_test::Output gone = fat_test::run(
      "cd " + shell_quote(dir.path()) + " && mkfifo out && exec 3<>out 4>out 3<&- && " + list + " 2>&1 >&4; echo $?");
  EXPECT_EQ(gone.text, "0\n");
  const fat_test::Output read = fat_test::run(list + " | wc -l");
  EXPECT_EQ(read.text, "3\n");
}

// On a terminal standard output is written line by line, and still all of it.
TEST(CommandsBinary, OnATerminalTheRowsShow) {
  TempDir dir;
  dir.write("disk/DSKIDQ01", "");
  dir.write("disk/NOTES.TXT", "notes");
  const std::string cats = dir.folder("cats");
  ASSERT_EQ(run_binary({"catalog", "--create", "--dir", cats, dir.path() + "/disk"}, dir.path()).exit_code, 0);
  std::filesystem::remove(cats + "/CATALOG.TDB");  // the catalog alone answers, as before its companion
  TmuxSession t(program_command("list --dir " + shell_quote(cats)), dir.path());
  ASSERT_TRUE(t.started()) << "tmux did not start";
  ASSERT_TRUE(t.ended_with(0));
  EXPECT_NE(t.capture().find("DSKIDQ01.     0  DSKIDQ01  A:\\\nNOTES.TXT     5  DSKIDQ01  A:\\\n"), std::string::npos)
      << t.capture();
}

}  // namespace
}  // namespace tallivo::testing

namespace tallivo::testing {
namespace {

// The commands that keep and browse a catalog, through the real binary and pipes: two folders
// catalogued with content hashes, the same bytes under two names found by content, a diskette
// browsed and totalled, comments carried to another catalog through a file, a diskette removed.
TEST(CommandsBinary, BrowseFindByContentAndKeepACatalogThroughPipes) {
  TempDir dir;
  dir.write("a/DSKIDA01", "");
  dir.write("a/PHOTOS/BEACH.JPG", "the same bytes");
  dir.write("a/PHOTOS/2019/SUN.JPG", "sunny");
  dir.write("b/DSKIDB02", "");
  dir.write("b/COPY.JPG", "the same bytes");
  const std::string cats = dir.folder("cats"), q = shell_quote(cats);
  ASSERT_EQ(run_binary({"catalog", "--create", "--hash", "-q", "--dir", cats, dir.path() + "/a", dir.path() + "/b"},
                       dir.path())
                .exit_code,
            0);
  const fat_test::Output same =
      fat_test::run(tallivo() + " duplicates --by content --format csv --dir " + q + " | cut -d, -f1,2,4,5");
  EXPECT_EQ(same.text,
            "group,name,disk,directory\n"
            "1,BEACH.JPG,DSKIDA01,A:\\PHOTOS\n"
            "1,COPY.JPG,DSKIDB02,A:\\\n");
  const fat_test::Output tree = fat_test::run(tallivo() + " ls -R --dir " + q + " DSKIDA01 | grep -c '^/'");
  EXPECT_EQ(tree.text, "3\n");
  const fat_test::Output totals = fat_test::run(tallivo() + " du --format csv --dir " + q + " DSKIDA01 | tail -1");
  EXPECT_EQ(totals.text, "19,3,/\r\n");
  ASSERT_EQ(run_binary({"comment", "--dir", cats, "DSKIDB02", "\\COPY.JPG", "a copy"}, dir.path()).exit_code, 0);
  const std::string list = dir.path() + "/comments.csv";
  ASSERT_EQ(fat_test::run(tallivo() + " comments export --dir " + q + " > " + shell_quote(list)).status, 0);
  ASSERT_EQ(
      run_binary({"catalog", "--create", "-q", "--catalog", "OTHER", "--dir", cats, dir.path() + "/b"}, dir.path())
          .exit_code,
      0);
  const BinaryResult in = run_binary({"comments", "import", "--catalog", "OTHER", "--dir", cats, list}, dir.path());
  EXPECT_EQ(in.exit_code, 0) << in.err;
  EXPECT_EQ(in.out, "matched 1 (1 changed, 0 unchanged), not found 0, refused 0\n");
  const fat_test::Output everywhere =
      fat_test::run(tallivo() + " search --all --comment copy --format csv --dir " + q + " | cut -d, -f1,2,6");
  EXPECT_EQ(everywhere.text, "catalog,name,comment\nCATALOG,COPY.JPG,a copy\nOTHER,COPY.JPG,a copy\n");
  const BinaryResult gone = run_binary({"remove", "--dir", cats, "DSKIDA01"}, dir.path());
  EXPECT_EQ(gone.out, "DSKIDA01: removed, 5 entries\n");
  EXPECT_EQ(run_binary({"check", "--dir", cats}, dir.path()).out, "CATALOG: sound, 2 entries on 1 diskettes\n");
}

}  // namespace
}  // namespace tallivo::testing
