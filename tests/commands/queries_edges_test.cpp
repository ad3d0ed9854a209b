// The queries at their edges: `disks` in text as literal text over the sample diskettes, and
// freed records whose free-chain link is a multiple of 256 (its low byte zero, like a live
// status), which no query may take for entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/catalog_entry.h"
#include "commands/commands_fixture.h"
#include "scan/scan_fixture.h"
#include "store/field_codec.h"

namespace tallivo::testing {
namespace {

TEST(QueriesEdges, DisksInTextOverTheSamples) {
  SKIP_WITHOUT_FAT_TOOLS();
  Samples s;
  TempDir dir;
  ASSERT_EQ(
      run_command({"catalog", "--create", "--dir", dir.path(), s.image("WORK.IMG"), s.image("GAMES.IMG")}).exit_code,
      0);
  // The last row is the widest: BLANK.IMG filed under an identifier of 11 characters.
  ASSERT_EQ(run_command({"catalog", "--dir", dir.path(), "--id", "ZEBRA DISKS", s.image("BLANK.IMG")}).exit_code, 0);
  without_companion(dir.path());
  const CommandResult r = run_command({"disks", "--dir", dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "DISK         ENTRIES  BYTES  FREE\n"
            "DSKIDG02           9    162  1422848\n"
            "WORK              17   4441  1445888\n"
            "ZEBRA DISKS        5    110  1455104\n");
}

// Diskette A01 with 290 files and B01 with the same 290, then A01 catalogued anew with 5 of
// them: A01's old records are freed, most of them left on the free chain, among them ones
// whose link is 256.
TEST(QueriesEdges, FreedRecordsLinkedToAMultipleOf256AreNoEntries) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), a = dir.folder("A01"), b = dir.folder("B01");
  put_file(a, "DSKIDA01");
  put_file(b, "DSKIDB02");
  for (int i = 0; i < 290; ++i) {
    put_file(a, "F" + std::to_string(1000 + i) + ".TXT", 5);
    put_file(b, "F" + std::to_string(1000 + i) + ".TXT", 5);
  }
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, a, b}).exit_code, 0);
  for (int i = 5; i < 290; ++i) std::filesystem::remove(a + "/F" + std::to_string(1000 + i) + ".TXT");
  ASSERT_EQ(run_command({"catalog", "--dir", cats, "--known", "recatalog", a}).exit_code, 0);
  without_companion(cats);

  const std::vector<std::uint8_t> data = read_host_file(cats + "/CATALOG.DAT");
  int linked_to_256s = 0;
  for (std::size_t at = catalog::slot_bytes; at + catalog::slot_bytes <= data.size(); at += catalog::slot_bytes) {
    const std::int16_t status = store::get_int16(data, at);
    if (status > 0 && status % 256 == 0) ++linked_to_256s;
  }
  ASSERT_GE(linked_to_256s, 1) << "the free chain should hold a link of 256";
  EXPECT_EQ(run_command({"check", "--dir", cats}).out, "CATALOG: sound, 297 entries on 2 diskettes\n");

  const CommandResult disks = run_command({"disks", "--dir", cats, "--format", "csv"});
  EXPECT_EQ(disks.out.substr(0, disks.out.find("\r\n", 25) + 2),
            "disk,entries,bytes,free\r\n"
            "DSKIDA01,6,25,2147483647\r\n");
  EXPECT_NE(disks.out.find("\r\nDSKIDB02,291,1450,"), std::string::npos) << disks.out;
  const std::string list = run_command({"list", "--dir", cats, "--disk", "DSKIDA01", "--format", "csv"}).out;
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 7) << list;  // the header and 6 entries
  const std::string all = run_command({"list", "--dir", cats, "--format", "csv"}).out;
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 298);
  // Only the five files left on A01 have a twin.
  const std::string dups = run_command({"duplicates", "--dir", cats, "--format", "csv"}).out;
  EXPECT_EQ(std::count(dups.begin(), dups.end(), '\n'), 11) << dups;
  const std::string found = run_command({"search", "--dir", cats, "--format", "csv", "F12*"}).out;
  EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), 91) << "only B01's F1200 to F1289";
}

}  // namespace
}  // namespace tallivo::testing
