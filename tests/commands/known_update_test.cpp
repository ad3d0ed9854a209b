// catalog --known update with the companion: a comment follows its file by long path and exact
// size when a rewrite of the diskette renumbers the short names, and the diskette's line says it
// moved. The diskette is a medium in memory whose files carry long names, as a VFAT disk's do.
#include <gtest/gtest.h>

#include <sstream>

#include "commands/commands_fixture.h"
#include "platform/testing/memory_volume.h"
#include "scan/scan_fixture.h"

namespace tallivo::testing {
namespace {

// `tallivo WORDS...` with each DISK's volume replaced by the medium in memory.
CommandResult run_on_medium(const std::vector<std::string>& words, std::shared_ptr<MemoryVolume::State> medium) {
  CommandResult r;
  commands::Request request;
  std::string help;
  if (!commands::parse_subcommand(words.at(0), std::vector<std::string>(words.begin() + 1, words.end()), request, r.err,
                                  help))
    return r;
  std::ostringstream out, err;
  r.exit_code = commands::run_subcommand(request, out, err, {}, [medium](std::unique_ptr<platform::Volume>) {
    return std::unique_ptr<platform::Volume>(std::make_unique<MemoryVolume>(medium));
  });
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::shared_ptr<MemoryVolume::State> medium(const std::vector<std::pair<std::string, std::string>>& files) {
  auto state = std::make_shared<MemoryVolume::State>();
  state->files["DSKIDR01"] = std::make_shared<Bytes>();
  for (const auto& [short_name, long_name] : files) {
    state->files[short_name] = std::make_shared<Bytes>(5, 'x');
    state->long_names[short_name] = long_name;
  }
  return state;
}

TEST(KnownUpdate, ACommentFollowsItsFileByLongPathWhenTheShortNamesAreRenumbered) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  const auto before = medium({{"REPORT~1.DOC", "Report one.doc"}, {"REPORT~2.DOC", "Report two.doc"}});
  ASSERT_EQ(run_on_medium({"catalog", "--create", "--dir", cats, disk}, before).exit_code, 0);
  const CommandResult set = run_command({"comment", "--dir", cats, "DSKIDR01", "Report two.doc", "the second"});
  ASSERT_EQ(set.out, "DSKIDR01 A:\\REPORT~2.DOC: comment set\n") << set.err;
  // Written again with a third file that takes the first number: each old one moves up.
  const auto after = medium(
      {{"REPORT~1.DOC", "Report a.doc"}, {"REPORT~2.DOC", "Report one.doc"}, {"REPORT~3.DOC", "Report two.doc"}});
  const CommandResult updated = run_on_medium({"catalog", "--known", "update", "--dir", cats, disk}, after);
  EXPECT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_NE(updated.err.find("DSKIDR01 catalogued, 4 entries filed; comments: 1 kept (1 moved with its file to "
                             "another short name or directory), 0 dropped\n"),
            std::string::npos)
      << updated.err;
  std::string commented;
  for (const catalog::CatalogEntry& e : live_entries(cats))
    if (!trimmed(e.comments).empty()) commented += trimmed(e.file_name) + "=" + trimmed(e.comments) + "\n";
  EXPECT_EQ(commented, "REPORT~3.DOC=the second\n");
  // Without the companion the short name decides, as it always did.
  const auto again = medium({{"REPORT~1.DOC", "Report b.doc"},
                             {"REPORT~2.DOC", "Report a.doc"},
                             {"REPORT~3.DOC", "Report one.doc"},
                             {"REPORT~4.DOC", "Report two.doc"}});
  without_companion(cats);
  const CommandResult plain = run_on_medium({"catalog", "--known", "update", "--dir", cats, disk}, again);
  EXPECT_NE(plain.err.find("comments: 1 kept, 0 dropped\n"), std::string::npos) << plain.err;
  commented.clear();
  for (const catalog::CatalogEntry& e : live_entries(cats))
    if (!trimmed(e.comments).empty()) commented += trimmed(e.file_name) + "=" + trimmed(e.comments) + "\n";
  EXPECT_EQ(commented, "REPORT~3.DOC=the second\n");
}

}  // namespace
}  // namespace tallivo::testing
