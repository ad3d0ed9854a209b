// Cataloguing disc images built at test time with genisoimage: every directory walked is filed
// as isoinfo lists it (8.3 names, sizes, directories), the disc is known by its volume
// identifier from DOS 3.0 on and by a DSKID file below, and option 6 leaves the image untouched.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/iso_fixtures.h"
#include "scan/scan_fixture.h"

namespace tallivo::scan {
namespace {

// The short names of the disc's level 3 names, as folder drives give them.
const std::map<std::string, std::string> short_names = {
    {"A_LONG_FILE_NAME.TEXT", "A_LONG~1.TEX"},
    {"LONG_DIRECTORY_NAME", "LONG_D~1"},
    {"REPORT_FOR_1994.DOC", "REPORT~1.DOC"},
};

// isoinfo's records of one directory as the catalog files them: hidden ones left out, a
// directory as NAME.<D> of size 0, a name without extension with its dot.
std::vector<std::string> as_filed(const std::vector<iso_test::Record>& records) {
  // The records stay in isoinfo's order and the caller compares whole vectors, so a file filed out
  // of order fails just as a wrong name does.
  std::vector<std::string> out;
  for (const iso_test::Record& r : records) {
    if (r.hidden) continue;
    // A name missing from short_names is used unchanged, so any further name on the test disc that
    // does not fit 8.3 needs an entry there.
    auto it = short_names.find(r.name);
    std::string name = it == short_names.end() ? r.name : it->second;
    // A stored name has 12 characters. LONG_D~1 with .<D> fills them exactly; a directory with a
    // full 8.3 name would lose the suffix.
    if (r.directory)
      name = (name + ".<D>").substr(0, 12);
    else if (name.find('.') == std::string::npos)
      name += ".";
    out.push_back(name + " " + std::to_string(r.directory ? 0 : r.size));
  }
  return out;
}

TEST(CatalogIso, EveryWalkedDirectoryIsFiledAsIsoinfoListsIt) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch);
  disc.put("README.TXT", "read me\r\n");
  disc.put("NOEXT", "no extension");
  disc.put("a long file name.text", "long");
  disc.put("HIDDEN.DAT", "h");
  disc.put("SECRET/INSIDE.TXT", "in a hidden directory: not walked");
  disc.put("DOCS/LETTER", "letter");
  disc.put("DOCS/Report for 1994.doc", std::string(3000, 'r'));
  disc.put("DOCS/OLD/MEMO.TXT", "memo");
  disc.put("DOCS/OLD/1990/NOTE", "note");
  disc.put("DOCS/OLD/1990/DEEPER/LOST.TXT", "depth 4: filed as a directory, not walked");
  disc.put("long directory name/FILE.C", "int main;");
  // Level 3 lets names longer than 8.3 onto the disc, which is what makes the short names
  // necessary. The hidden entries are still on the disc, only marked, so the walk itself has to
  // pass over HIDDEN.DAT and all of SECRET.
  disc.build("-V 'Shareware CD 7' -iso-level 3 -hidden HIDDEN.DAT -hidden SECRET");

  ProgramRunner r;
  r.add_drive('A', disc.path());
  r.keys(testing::create_and_catalog);
  ASSERT_TRUE(r.run().waiting()) << r.dump();
  std::map<std::string, std::vector<std::string>> filed;
  for (const catalog::CatalogEntry& e : live_entries(r.c_folder())) {
    filed[e.directory].push_back(trimmed(e.file_name) + " " + std::to_string(e.size));
    EXPECT_EQ(e.disk_id, "SHAREWARE C ") << "the volume identifier, upper case, cut to 11";
    EXPECT_EQ(e.disk_free, 0);
  }
  const auto listing = disc.listing();
  // On the left is the path as the catalog files it, with short names; on the right is isoinfo's,
  // with the disc's own names and a closing slash. DEEPER has no line here because it appears only
  // as an entry of 1990.
  const std::map<std::string, std::string> walked = {{"A:\\", "/"},
                                                     {"A:\\DOCS", "/DOCS/"},
                                                     {"A:\\LONG_D~1", "/LONG_DIRECTORY_NAME/"},
                                                     {"A:\\DOCS\\OLD", "/DOCS/OLD/"},
                                                     {"A:\\DOCS\\OLD\\1990", "/DOCS/OLD/1990/"}};
  for (const auto& [directory, iso_dir] : walked) {
    // Without this check a missing path would make at() throw; here the test stops and names the
    // path.
    ASSERT_TRUE(listing.count(iso_dir)) << iso_dir;
    EXPECT_EQ(filed[directory], as_filed(listing.at(iso_dir))) << directory;
  }
  // The loop's filed[directory] adds an empty list for a walked directory that is missing, so this
  // count can only find directories too many. A missing one has already failed the comparison
  // above.
  EXPECT_EQ(filed.size(), walked.size()) << "nothing filed from the hidden directory or the fourth level";
  // The root is also written out by hand, so that the check does not rest on isoinfo and as_filed
  // alone. README.TXT counts 9 bytes because its line end is CR and LF.
  EXPECT_EQ(filed["A:\\"],
            (std::vector<std::string>{"A_LONG~1.TEX 4", "DOCS.<D> 0", "LONG_D~1.<D> 0", "NOEXT. 12", "README.TXT 9"}));
  // The image keeps the identifier in mixed case and full length, so the upper case and the cut to
  // SHAREWARE C come from the program and not from genisoimage.
  EXPECT_EQ(disc.volume_id(), "Shareware CD 7");
}

TEST(CatalogIso, TheLabelCountsFromDos3AndADskidFileBelow) {
  SKIP_WITHOUT_ISO_TOOLS();
  struct Case {
    const char* name;
    const char* options;  // genisoimage's, beside the tree
    bool marker;          // a DSKIDW01 file in the root
    int dos_major, dos_minor;
    const char* identifier;  // "" for none
  };
  const Case cases[] = {
      {"label and marker", "-V 'Work CD'", true, 3, 30, "WORK CD"},
      {"label and marker, DOS 2", "-V 'Work CD'", true, 2, 11, "DSKIDW01"},
      {"label only, DOS 2", "-V 'Work CD'", false, 2, 11, ""},
      {"marker only", "-V ''", true, 3, 30, "DSKIDW01"},
      {"hidden marker only", "-V '' -hidden DSKIDW01", true, 3, 30, ""},
  };
  // Each case gets its own disc and its own runner, so no entry of an earlier case can be among
  // those read back.
  for (const Case& c : cases) {
    iso_test::Scratch scratch;
    iso_test::Disc disc(scratch);
    disc.put("README.TXT", "x");
    if (c.marker) disc.put("DSKIDW01", "");
    disc.build(c.options);
    ProgramRunner r;
    r.add_drive('A', disc.path());
    r.dos_version(c.dos_major, c.dos_minor);
    r.keys(testing::create_and_catalog);
    ASSERT_TRUE(r.run().waiting()) << c.name;
    const std::vector<catalog::CatalogEntry> entries = live_entries(r.c_folder());
    // Without an identifier the disc is refused before anything is filed, so both the message and
    // the empty catalog are checked.
    if (*c.identifier == '\0') {
      EXPECT_TRUE(r.shows(15, 10, "The Disk in Drive A  Has NO Identifier Label!")) << c.name << "\n" << r.dump();
      EXPECT_TRUE(entries.empty()) << c.name;
      continue;
    }
    // The loop below would pass on an empty list without checking anything, so there must be at
    // least one entry.
    ASSERT_FALSE(entries.empty()) << c.name << "\n" << r.dump();
    for (const catalog::CatalogEntry& e : entries) EXPECT_EQ(trimmed(e.disk_id), c.identifier) << c.name;
  }
}

TEST(CatalogIso, CreateDiskIdIsRefusedAsWriteProtectedAndWritesNothing) {
  SKIP_WITHOUT_ISO_TOOLS();
  const struct {
    const char* name;
    bool marker;
    const char* dialogue;  // the keys of option 6, after "6"
  } cases[] = {
      {"a new label", false, "V{ENTER}"},
      {"a new marker file", false, "D{ENTER}"},
      {"a marker file renamed", true, "D{ENTER}"},
  };
  for (const auto& c : cases) {
    iso_test::Scratch scratch;
    iso_test::Disc disc(scratch);
    disc.put("README.TXT", "x");
    if (c.marker) disc.put("DSKIDW01", "");
    disc.build("-V 'Work CD'");
    const std::vector<std::uint8_t> before = disc.bytes();
    ProgramRunner r;
    r.add_drive('A', disc.path());
    r.keys(std::string("x6") + c.dialogue);
    ASSERT_TRUE(r.run().waiting()) << c.name;
    // Said before a label or code is asked for, which only "not ready" would meet afterwards.
    EXPECT_TRUE(r.shows(10, 10, "Disk A is read-only (a disc, or an image that cannot")) << c.name << "\n" << r.dump();
    EXPECT_TRUE(disc.bytes() == before) << c.name << ": nothing written";
  }
}

}  // namespace
}  // namespace tallivo::scan
