// The sample diskettes that `make run` starts with: built by tools/make_samples.sh, readable as
// image drives, each identified as its description says, and left alone by a second run.
#include <sys/stat.h>

#include "platform/fat_fixtures.h"
#include "platform/volumes/media.h"

namespace tallivo {

namespace {

// Runs the sample script into a scratch folder, checks the drive arguments it writes, opens the
// images as media and looks for the labels and marker files that identify them, then runs the
// script again on the same folder. root_of returns an empty list when the medium fails to open, so
// later lookups fail too.
std::vector<platform::DirEntry> root_of(const std::string& host_path) {
  platform::Medium medium;
  std::string error;
  std::vector<platform::DirEntry> entries;
  EXPECT_TRUE(platform::open_medium(host_path, medium, error)) << error;
  EXPECT_TRUE(medium.is_image);
  if (medium.volume) {
    EXPECT_EQ(medium.volume->list({}, entries), platform::dos_ok);
  }
  return entries;
}

// The attribute must match exactly, so an extra bit such as archive on a label counts as not
// found.
bool has(const std::vector<platform::DirEntry>& entries, const std::string& name, std::uint8_t attr) {
  for (const auto& e : entries) {
    if (e.name == name && e.attr == attr) return true;
  }
  return false;
}

TEST(FatSamples, ThreeStackedFloppiesACdAndAnEmptyCatalogFolder) {
  SKIP_WITHOUT_FAT_TOOLS();
  fat_test::Scratch scratch;
  std::string out = scratch.file("samples");
  ASSERT_EQ(fat_test::make_samples(out).status, 0);

  std::ifstream args_file(out + "/drives.args");
  std::string args((std::istreambuf_iterator<char>(args_file)), {});
  EXPECT_EQ(args, "--drive C=" + out + "/catalogs --drive A=" + out + "/WORK.IMG --drive A=" + out +
                      "/GAMES.IMG --drive A=" + out + "/BLANK.IMG --drive D=" + out + "/SHARE.ISO\n");
  // is_empty throws when the path does not exist, so this also proves that the folder was made.
  EXPECT_TRUE(std::filesystem::is_empty(out + "/catalogs"));

  auto work = root_of(out + "/WORK.IMG");
  EXPECT_TRUE(has(work, "WORK", platform::attr_volume_label));
  EXPECT_TRUE(has(work, "DSKIDW01", platform::attr_archive));
  auto games = root_of(out + "/GAMES.IMG");
  EXPECT_TRUE(has(games, "DSKIDG02", platform::attr_archive));
  EXPECT_TRUE(has(games, "SAVED.GAM", platform::attr_archive | platform::attr_hidden));
  for (const auto& e : root_of(out + "/BLANK.IMG")) {
    EXPECT_EQ(e.attr & platform::attr_volume_label, 0) << e.name;
    // rfind with position 0 tests the prefix only: it returns 0 just when the name starts with
    // DSKID.
    EXPECT_NE(e.name.rfind("DSKID", 0), 0u) << e.name;
  }

  auto cd = root_of(out + "/SHARE.ISO");
  // The label is split after eight characters, "SHAREWAR" and "E C", as on FAT images.
  EXPECT_TRUE(has(cd, "SHAREWAR.E C", platform::attr_volume_label));
  EXPECT_TRUE(has(cd, "INSTAL~1.TXT", platform::attr_read_only));
  EXPECT_TRUE(has(cd, "GAMES", platform::attr_directory));

  // A second run keeps the images (and so a label written onto one) as they are.
  struct stat before {
  }, after{};
  ASSERT_EQ(stat((out + "/WORK.IMG").c_str(), &before), 0);
  ASSERT_EQ(fat_test::make_samples(out).status, 0);
  ASSERT_EQ(stat((out + "/WORK.IMG").c_str(), &after), 0);
  // The modification time shows a rewrite in place, and the inode shows a file replaced by a new
  // one.
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

}  // namespace

}  // namespace tallivo
