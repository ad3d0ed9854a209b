// Option 6's dialogue: the D/V/Q question and DOS 2's way straight to the marker file, folder
// diskettes (a marker file made or renamed in the folder, a volume label refused as a drive
// that is not ready, codes no file name could hold refused), and the exchange prompts of a
// drive that also holds the catalog disk, which never keep the user from the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/fat_fixtures.h"
#include "scan/scan_fixture.h"

namespace tallivo::scan {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_question = "Select  <D>SKIDxxx files, <V>olume name, <Q>uit (D,V, or Q): ";
constexpr const char* k_code_prompt = "Enter three character code for disk ID: ";
constexpr const char* k_label_request = "PLACE DISK TO ADD LABEL TO IN DRIVE A ";
constexpr const char* k_catalog_request = "PLACE CATALOG PROGRAM DISK IN DRIVE A ";
constexpr const char* k_menu_line = "8. End Program";

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CreateDiskId, TheQuestionIsAskedAgainForAnyOtherAnswer) {
  ProgramRunner r;
  r.add_folder('A');
  r.terminal().watch_row(16);
  r.keys("x6Z{ENTER}{ENTER}d");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(15, 10, "For DOS 3.x, you may use DSKIDxxx files or Volume Names"));
  EXPECT_TRUE(r.shows(15, 12, "to identify your disks.  DSKIDxxx files are zero (0) K"));
  EXPECT_TRUE(r.shows(20, 14, "files which use NO disk space."));
  EXPECT_EQ(r.row(16), std::string(9, ' ') + k_question + "d") << "redrawn empty, then typed into";
  std::vector<std::string> asked;  // row 16 at each key wait, an unchanged row seen once
  for (const std::string& row : r.terminal().watched())
    if (row.find("Select") != std::string::npos) asked.push_back(trimmed(row.substr(9)));
  const std::string q = trimmed(k_question);
  EXPECT_EQ(asked, (std::vector<std::string>{q, q + " Z", q, q + " d"}));
}

TEST(CreateDiskId, UnderDos2TheMarkerFileDialogueComesStraightAway) {
  ProgramRunner r;
  const std::string a = r.add_folder('A');
  r.dos_version(2, 11);
  r.terminal().watch_row(16);
  r.keys("x6a01{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  for (const std::string& row : r.terminal().watched()) EXPECT_EQ(row.find("Select"), std::string::npos) << row;
  EXPECT_EQ(names_in(a), std::vector<std::string>{"DSKIDA01"});
  EXPECT_EQ(fs::file_size(a + "/DSKIDA01"), 0u);
  EXPECT_TRUE(r.shows(27, 16, k_menu_line));

  ProgramRunner help;
  help.add_folder('A');
  help.dos_version(2, 11);
  help.keys("x6");
  ASSERT_TRUE(help.run().waiting());
  EXPECT_TRUE(help.shows(20, 7, "For DOS versions less than 3.0 you must"));
  EXPECT_TRUE(help.shows(20, 9, "use a file of the form DSKIDxxx as your"));
  EXPECT_TRUE(help.shows(20, 11, "disk identifier, where xxx is any combination"));
  EXPECT_TRUE(help.shows(20, 13, "of three characters or numbers.  This may also"));
  EXPECT_TRUE(help.shows(18, 15, "be used as an identifier for DOS 3.xx if you choose."));
  EXPECT_TRUE(help.shows(15, 21, "Press <Enter> with no entry to Exit with no file written"));
  EXPECT_TRUE(help.shows(10, 18, k_code_prompt));
}

// The choice of a label comes from DOS 3.00 exactly; 2.99 still has only marker files.
TEST(CreateDiskId, TheChoiceOfALabelIsAskedFromDos300On) {
  struct Case {
    int major, minor;
    bool asked;
  };
  for (const Case& c : {Case{3, 0, true}, Case{2, 99, false}}) {
    SCOPED_TRACE(c.minor);
    ProgramRunner r;
    r.add_folder('A');
    r.dos_version(c.major, c.minor);
    r.keys("x6");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_EQ(r.shows(15, 10, "For DOS 3.x, you may use DSKIDxxx files or Volume Names"), c.asked);
    EXPECT_EQ(r.shows(20, 7, "For DOS versions less than 3.0 you must"), !c.asked);
  }
}

TEST(CreateDiskId, AFolderTakesAMarkerFileButNoLabel) {
  {  // Renamed in the folder, its contents kept; a directory named DSKID... is no marker file.
    ProgramRunner r;
    const std::string a = r.add_folder('A');
    testing::put_folder(a, "DSKID000");  // listed first
    std::ofstream(a + "/DSKIDA01") << "kept";
    r.keys("x6D{ENTER}Y{ENTER}b02{ENTER}");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_EQ(names_in(a), (std::vector<std::string>{"DSKID000", "DSKIDB02"}));
    EXPECT_EQ(fs::file_size(a + "/DSKIDB02"), 4u);
    EXPECT_TRUE(r.shows(27, 16, k_menu_line));
  }
  {  // The same code again changes nothing and is no error.
    ProgramRunner r;
    const std::string a = testing::marked_diskette(r, 'A', "DSKIDA01");
    r.keys("x6D{ENTER}Y{ENTER}A01{ENTER}");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_EQ(names_in(a), std::vector<std::string>{"DSKIDA01"});
    EXPECT_TRUE(r.shows(27, 16, k_menu_line));
  }
  {  // A label: the drive is shown as not ready, and nothing changes.
    ProgramRunner r;
    const std::string a = r.add_folder('A');
    r.keys("x6V{ENTER}Work disk{ENTER}");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(15, 12, "Disk A  Is Not Ready or Wrong Drive Selected."));
    EXPECT_TRUE(names_in(a).empty());
  }
}

TEST(CreateDiskId, ACodeNoFileNameCouldHoldIsAskedAgain) {
  // A separator would reach into the folder DSKIDA, a wildcard or a blank name no file.
  ProgramRunner r;
  const std::string a = r.add_folder('A');
  testing::put_folder(a, "DSKIDA");
  r.keys("x6D{ENTER}A\\B{ENTER}*{ENTER}A B{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(10, 19, "Letters, digits and $%'-_@~`!(){}^#& only, please."));
  EXPECT_EQ(r.row(18), std::string(9, ' ') + trimmed(k_code_prompt)) << "the code prompt empty again";
  EXPECT_TRUE(fs::is_empty(a + "/DSKIDA"));
  EXPECT_EQ(names_in(a), std::vector<std::string>{"DSKIDA"});

  ProgramRunner good;
  const std::string g = good.add_folder('A');
  good.keys("x6D{ENTER}A/B{ENTER}$-1{ENTER}");
  ASSERT_TRUE(good.run().waiting());
  EXPECT_EQ(names_in(g), std::vector<std::string>{"DSKID$-1"});
}

// Drive A: holds the catalog disk (a folder, the catalog in A:\ made by option 1) and behind it
// a blank floppy image; F12 exchanges them.
struct SharedLabelDrive : ::testing::Test {
  fat_test::Scratch scratch;
  ProgramRunner r;
  std::string catdisk;
  std::optional<fat_test::Image> image;

  void SetUp() override {
    SKIP_WITHOUT_FAT_TOOLS();
    image.emplace(fat_test::floppy(scratch));
    catdisk = r.add_folder('A');
    r.add_drive('A', image->path());
    r.start_in("A:\\");
    r.terminal().watch_row(10);
  }
  std::vector<std::string> prompts() {
    std::vector<std::string> seen;
    for (const std::string& row : r.terminal().watched())
      if (row.find("PLACE") != std::string::npos) seen.push_back(trimmed(row).substr(20));
    return seen;
  }
};

TEST_F(SharedLabelDrive, TheLabelIsWrittenBetweenBothPrompts) {
  r.keys("x1Y6V{ENTER}{F12}{ENTER}Work disk{ENTER}{F12}{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(prompts(), (std::vector<std::string>{trimmed(k_label_request), trimmed(k_catalog_request)}));
  EXPECT_EQ(image->shown_label(), "Work disk");
  EXPECT_TRUE(r.shows(27, 16, k_menu_line));
  EXPECT_EQ(r.terminal().keys_left(), 0u);
}

TEST_F(SharedLabelDrive, TheWritersPromptsAndX) {
  {  // The writers' prompt as it stands.
    r.keys("x1Y6D{ENTER}");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(21, 10, k_label_request));
    EXPECT_TRUE(r.shows(20, 15, "Press <ENTER> When Ready,  <X> To Abort"));
  }
  ProgramRunner x;  // X there writes nothing and needs no catalog disk prompt
  x.add_folder('A');
  x.add_drive('A', image->path());
  x.start_in("A:\\");
  x.keys("x1Y6D{ENTER}x");
  ASSERT_TRUE(x.run().waiting());
  EXPECT_TRUE(x.shows(27, 16, k_menu_line));
  EXPECT_EQ(image->mdir("/").size(), 0u);
}

TEST_F(SharedLabelDrive, TheCatalogDiskIsAskedForUntilItIsBackOrX) {
  // ENTER with the labelled diskette still in: asked again on a cleared work area.
  r.keys("x1Y6D{ENTER}{F12}{ENTER}W01{ENTER}{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(21, 10, k_catalog_request));
  EXPECT_TRUE(r.shows(20, 15, "     Press <ENTER> When Ready"));
  EXPECT_EQ(r.row(6), "");
  EXPECT_EQ(image->mdir("/"), (std::vector<std::pair<std::string, std::int64_t>>{{"DSKIDW01", 0}}));

  // With no catalog made at all the prompt would never be satisfied: X goes back to the menu.
  ProgramRunner none;
  none.add_folder('A');
  none.add_drive('A', image->path());
  none.start_in("A:\\");
  none.keys("x6D{ENTER}{F12}{ENTER}Y{ENTER}W02{ENTER}{F12}{ENTER}{ENTER}X");
  ASSERT_TRUE(none.run().waiting());
  EXPECT_TRUE(none.shows(27, 16, k_menu_line));
  EXPECT_EQ(image->mdir("/"), (std::vector<std::pair<std::string, std::int64_t>>{{"DSKIDW02", 0}}));
}

TEST_F(SharedLabelDrive, ACatalogInASubdirectoryIsAskedForAfterAnEmptyCode) {
  // ENTER at the code with the diskette in: the start directory A:\CATS cannot be reached, so
  // the catalog disk is asked for rather than the menu ending the program.
  testing::put_folder(catdisk, "CATS");
  r.start_in("A:\\CATS");
  // X is not taken while the start directory cannot be reached: the menu would end the program.
  r.keys("x1Y6D{ENTER}{F12}{ENTER}{ENTER}X{F12}{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(prompts(), (std::vector<std::string>{trimmed(k_label_request), trimmed(k_catalog_request)}));
  EXPECT_TRUE(r.shows(27, 16, k_menu_line));
  EXPECT_TRUE(image->mdir("/").empty());
}

TEST(CreateDiskId, WithoutAnExchangeNoCatalogIsNeeded) {
  // The catalog on C: not made: after the marker file, straight back to the menu.
  ProgramRunner r;
  const std::string a = r.add_folder('A');
  r.terminal().watch_row(10);
  r.keys("x6D{ENTER}k01{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_TRUE(r.shows(27, 16, k_menu_line));
  EXPECT_EQ(names_in(a), std::vector<std::string>{"DSKIDK01"});
  for (const std::string& row : r.terminal().watched()) EXPECT_EQ(row.find("PLACE"), std::string::npos) << row;
}

}  // namespace
}  // namespace tallivo::scan
