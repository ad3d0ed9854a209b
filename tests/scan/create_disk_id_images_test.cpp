// Option 6 on copies of floppy images: what each dialogue writes (or leaves alone), checked with
// mlabel, mdir and mattrib, fsck.fat finding the image clean, and the next cataloguing of the
// diskette identifying it by what was written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fat_fixtures.h"
#include "scan/scan_fixture.h"

namespace tallivo::scan {
namespace {

// The DSKID entries of the root as mattrib shows them: "  A   HR     ::/DSKIDA01".
std::vector<std::string> marker_files(const fat_test::Image& image) {
  std::vector<std::string> out;
  for (const auto& [name, size] : image.mdir("/")) {
    // rfind searching from position 0 can match only at the very start, so this is a prefix test:
    // README.TXT is passed over, DSKIDA01 stays.
    if (name.rfind("DSKID", 0) != 0) continue;
    std::string shown = fat_test::run(image.mtool("mattrib", fat_test::shell_quote("::/" + name))).text;
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    // The size follows mattrib's text on the same string, so one comparison covers attributes,
    // name and length; "  A          ::/DSKIDW01 0" is an empty file with just the archive bit.
    out.push_back(shown + " " + std::to_string(size));
  }
  return out;
}

struct Case {
  // Also the source of the gtest name, so it must stay unique after its punctuation and blanks
  // have become underscores.
  const char* name;
  std::function<void(const fat_test::Image&)> before;
  const char* dialogue;              // the keys of option 6, after "6"
  const char* label;                 // as mlabel -s shows it afterwards
  std::vector<std::string> markers;  // as marker_files shows them afterwards
  const char* identified;            // the disk_id the next cataloguing files, blanks cut
  bool writes = true;                // false: the image keeps every byte
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const auto labelled_old = [](const fat_test::Image& i) { i.label("OLD"); };
// The dialogue and the cataloguing treat hidden files differently: option 6 asks about A01
// although it is hidden, while the cataloguing passes it over and takes Z09.
const auto hidden_read_only_a01 = [](const fat_test::Image& i) {
  i.put("/DSKIDA01", "");
  i.attrib("+h +r", "/DSKIDA01");
  i.put("/DSKIDZ09", "");  // found second: the identifier while A01 is hidden
};

// The keys follow what the image already holds. A Y or N is typed only where an identifier of the
// chosen kind exists; with just a label present, D goes straight to the code, as in the DSKIDL01
// case, whose W01 is taken at once.
const Case cases[] = {
    {"label written with its letter case and blanks",
     [](const fat_test::Image&) {},
     "V{ENTER}Work disk{ENTER}",
     "Work disk",
     {},
     "WORK DISK"},
    {"fifteen characters typed keep eleven",
     [](const fat_test::Image&) {},
     "V{ENTER}ABCDEFGHIJKLMNO{ENTER}",
     "ABCDEFGHIJK",
     {},
     "ABCDEFGHIJK"},
    {"an existing label kept after N", labelled_old, "V{ENTER}N{ENTER}", "OLD", {}, "OLD", false},
    {"an existing label replaced after Y", labelled_old, "v{ENTER}y{ENTER}New one{ENTER}", "New one", {}, "NEW ONE"},
    {"ENTER at the label writes nothing", labelled_old, "V{ENTER}Y{ENTER}{ENTER}", "OLD", {}, "OLD", false},
    {"a marker file written",
     [](const fat_test::Image&) {},
     "D{ENTER}w01{ENTER}",
     "",
     {"  A          ::/DSKIDW01 0"},
     "DSKIDW01"},
    {"a hidden marker renamed keeping its attributes",
     hidden_read_only_a01,
     "D{ENTER}Y{ENTER}B02{ENTER}",
     "",
     {"  A   HR     ::/DSKIDB02 0", "  A          ::/DSKIDZ09 0"},
     "DSKIDZ09"},
    {"a hidden marker kept after N",
     hidden_read_only_a01,
     "D{ENTER}N{ENTER}",
     "",
     {"  A   HR     ::/DSKIDA01 0", "  A          ::/DSKIDZ09 0"},
     "DSKIDZ09",
     false},
    {"a label named like a marker file is none",
     [](const fat_test::Image& i) { i.label("DSKIDL01"); },
     "D{ENTER}W01{ENTER}",
     "DSKIDL01",
     {"  A          ::/DSKIDW01 0"},
     "DSKIDL01"},
    {"ENTER at the code writes nothing", labelled_old, "D{ENTER}{ENTER}", "OLD", {}, "OLD", false},
};

class CreateDiskIdImages : public ::testing::TestWithParam<Case> {};

TEST_P(CreateDiskIdImages, WritesWhatTheDialogueAsksAndTheImageStaysClean) {
  SKIP_WITHOUT_FAT_TOOLS();
  const Case& c = GetParam();
  fat_test::Scratch scratch;
  const fat_test::Image image = fat_test::floppy(scratch);
  image.put("/README.TXT", "hello");
  c.before(image);
  // Taken after the preparation, so that README.TXT and whatever the case put there do not count
  // as writes of option 6.
  const std::vector<std::uint8_t> before = image.bytes();

  ProgramRunner r;
  r.add_drive('A', image.path());
  r.keys(std::string("x6") + c.dialogue);
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(27, 16, "8. End Program")) << "straight back to the menu\n" << r.dump();
  EXPECT_EQ(image.shown_label(), c.label);
  EXPECT_EQ(marker_files(image), c.markers);
  const fat_test::Output fsck = image.fsck();
  EXPECT_EQ(fsck.status, 0) << fsck.text;
  // Comparing the whole image also catches a rewrite that leaves label, markers and fsck result
  // the same.
  if (!c.writes) {
    EXPECT_EQ(image.bytes(), before) << "nothing written";
  }

  // A second program catalogues the same image, so the identifier can come only from what is on
  // the diskette, not from anything the first run still held in memory.
  ProgramRunner next;
  next.add_drive('A', image.path());
  next.keys(testing::create_and_catalog);
  ASSERT_TRUE(next.run().waiting());
  const std::vector<catalog::CatalogEntry> entries = live_entries(next.c_folder());
  ASSERT_FALSE(entries.empty()) << next.dump();
  EXPECT_EQ(trimmed(entries.front().disk_id), c.identified);
}

// gtest accepts only letters, digits and underscores here: "ENTER at the label writes nothing"
// becomes ENTER_at_the_label_writes_nothing. The cast keeps isalnum defined for negative chars.
INSTANTIATE_TEST_SUITE_P(Dialogues, CreateDiskIdImages, ::testing::ValuesIn(cases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// A plain TEST can share the suite name, because the parameterised ones are registered under
// Dialogues/CreateDiskIdImages.
TEST(CreateDiskIdImages, AnExistingIdentifierIsShownBeforeTheQuestion) {
  SKIP_WITHOUT_FAT_TOOLS();
  fat_test::Scratch scratch;
  const fat_test::Image image = fat_test::floppy(scratch);
  image.label("Backup disk");  // mlabel stores BACKUP DISK in the root entry
  image.put("/DSKIDH01", "");
  image.attrib("+h", "/DSKIDH01");
  // Both kinds run on one image: the keys end at the question, which stays unanswered, so V leaves
  // the marker for D to find. The marker is hidden and must be named all the same.
  for (const char* kind : {"V", "D"}) {
    ProgramRunner r;
    r.add_drive('A', image.path());
    r.keys(std::string("x6") + kind + "{ENTER}");
    ASSERT_TRUE(r.run().waiting());
    const std::string shown = *kind == 'V' ? "has a volume label: BACKUP DISK" : "has a Disk ID file: DSKIDH01";
    EXPECT_TRUE(r.shows(10, 10, "The disk in drive A  " + shown)) << kind;
    EXPECT_TRUE(r.shows(15, 14, "Are you sure you want to change it (Y/N): ")) << kind;
  }
}

}  // namespace
}  // namespace tallivo::scan
