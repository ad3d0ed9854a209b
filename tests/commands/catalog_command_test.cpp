// `tallivo catalog`: the catalog files byte for byte as option 2 of the menus leaves them after
// the same diskettes, the answers for a diskette catalogued already, the refusals, and the
// catalog files it makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "catalog/catalog.h"
#include "catalog/catalog_entry.h"
#include "commands/commands_fixture.h"
#include "platform/testing/fault_volume.h"
#include "scan/scan_fixture.h"
#include "store/record_file.h"
#include "support/program_runner.h"

namespace tallivo::testing {
namespace {

// The menus over diskettes stacked in A: in the order given, keys typed, the catalog on C:.
CatalogFiles menus_catalog(const std::vector<std::string>& stack, const std::string& keys) {
  ProgramRunner r;
  for (const std::string& image : stack) r.add_drive('A', image);
  r.keys(keys);
  const Outcome out = r.run();
  EXPECT_TRUE(out.waiting()) << out;
  EXPECT_TRUE(r.shows(26, 18, "Your Choice:"));
  return catalog_files(r.c_folder());
}

TEST(CatalogCommand, LeavesTheCatalogFilesAsOption2DoesOnTheSamples) {
  SKIP_WITHOUT_FAT_TOOLS();
  Samples s;
  const std::string work = s.image("WORK.IMG"), games = s.image("GAMES.IMG"), blank = s.image("BLANK.IMG");
  const std::string disc = s.image("SHARE.ISO");
  struct Case {
    const char* what;
    std::vector<std::string> stack;
    std::string keys;   // after option 1 and the first diskette
    std::string known;  // --known
  };
  const Case cases[] = {
      {"three new diskettes, one without identifier", {work, games, blank}, "{F12}2{ENTER}{F12}2{ENTER} ", "skip"},
      {"WORK again, all anew", {work, games, work}, "{F12}2{ENTER}{F12}2{ENTER}Y{ENTER}R{ENTER}", "recatalog"},
      {"WORK again, new files only", {work, games, work}, "{F12}2{ENTER}{F12}2{ENTER}Y{ENTER}N{ENTER}", "new"},
      {"GAMES first, then WORK twice", {games, work, work}, "{F12}2{ENTER}{F12}2{ENTER}Y{ENTER}R{ENTER}", "recatalog"},
      {"a CD image after WORK", {work, disc}, "{F12}2{ENTER}", "skip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CatalogFiles menus = menus_catalog(c.stack, std::string("x1Y2{ENTER}") + c.keys);
    TempDir dir;
    std::vector<std::string> words = {"catalog", "--create", "--dir", dir.path(), "--known", c.known};
    words.insert(words.end(), c.stack.begin(), c.stack.end());
    const CommandResult r = run_command(words);
    EXPECT_EQ(r.exit_code, c.stack.back() == blank ? 1 : 0) << r.err;
    const CatalogFiles command = catalog_files(dir.path());
    ASSERT_FALSE(command.data.empty());
    EXPECT_TRUE(command.data == menus.data) << "data file";
    EXPECT_TRUE(command.volumes == menus.volumes) << "volume index";
    EXPECT_TRUE(command.names == menus.names) << "name index";
  }
}

// The menus then the command line on the same catalog: the command line goes on from what the
// menus left as the menus themselves would.
TEST(CatalogCommand, GoesOnFromACatalogTheMenusMade) {
  SKIP_WITHOUT_FAT_TOOLS();
  Samples s;
  const std::string work = s.image("WORK.IMG"), games = s.image("GAMES.IMG");
  const CatalogFiles both = menus_catalog({work, games}, "x1Y2{ENTER}{F12}2{ENTER}");
  ProgramRunner r;
  r.add_drive('A', work);
  r.keys("x1Y2{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  const CommandResult added = run_command({"catalog", "--dir", r.c_folder(), games});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  EXPECT_TRUE(catalog_files(r.c_folder()) == both);
}

// The fixture's names are unique on the diskette.
std::map<std::string, std::string> comments_by_name(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const catalog::CatalogEntry& e : live_entries(folder)) out[trimmed(e.file_name)] = trimmed(e.comments);
  return out;
}

// A catalogued folder diskette with comments typed into two entries of it, then changed: one
// commented file removed, one file added.
TEST(CatalogCommand, EachAnswerForADisketteInTheCatalogAlready) {
  struct Case {
    const char* known;
    int entries;        // of the diskette afterwards
    bool kept_comment;  // KEEP.TXT's comment survives
    bool gone_entry;    // GONE.TXT's entry is still there
    const char* says;   // in standard error
  };
  const Case cases[] = {
      {"skip", 5, true, true, "skipped"},
      {"new", 6, true, true, "1 entries filed"},
      {"recatalog", 5, false, false, "5 entries filed"},
      {"update", 5, true, false, "5 entries filed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.known);
    TempDir dir;
    const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
    for (const char* f : {"DSKIDA01", "KEEP.TXT", "GONE.TXT", "SUB/INNER.TXT"}) put_file(disk, f, 3);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
    // Comments as option 7 would write them: straight into the entries.
    {
      std::vector<std::uint8_t> bytes = read_host_file(cats + "/CATALOG.DAT");
      for (std::size_t at = catalog::slot_bytes; at + catalog::entry_bytes <= bytes.size(); at += catalog::slot_bytes) {
        catalog::CatalogEntry e = catalog::decode_entry(std::span(bytes).subspan(at, catalog::entry_bytes));
        if (trimmed(e.file_name) == "KEEP.TXT") e.comments = "typed for keep";
        if (trimmed(e.file_name) == "GONE.TXT") e.comments = "typed for gone";
        catalog::encode_entry(e, std::span(bytes).subspan(at, catalog::slot_bytes));
      }
      std::ofstream(cats + "/CATALOG.DAT", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::remove(disk + "/GONE.TXT");
    put_file(disk, "NEW.TXT", 5);
    const CommandResult r = run_command({"catalog", "--dir", cats, "--known", c.known, disk});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    const auto comments = comments_by_name(cats);
    EXPECT_EQ(live_entries(cats).size(), static_cast<std::size_t>(c.entries));
    EXPECT_EQ(comments.count("GONE.TXT"), c.gone_entry ? 1u : 0u);
    EXPECT_EQ(comments.count("NEW.TXT"), std::string(c.known) == "skip" ? 0u : 1u);
    const auto keep = comments.find("KEEP.TXT");
    ASSERT_NE(keep, comments.end());
    EXPECT_EQ(keep->second, c.kept_comment ? "typed for keep" : "");
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
  }
}

TEST(CatalogCommand, RefusalsAndTheirExitCodes) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), named = dir.folder("named"), bare = dir.folder("bare");
  put_file(named, "DSKIDB01");
  put_file(named, "FILE.TXT", 10);
  put_file(bare, "FILE.TXT", 10);
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    const char* says;
  };
  const Case cases[] = {
      {{"catalog", "--dir", cats, named}, 2, "no catalog CATALOG in "},
      {{"catalog", "--create", "--dir", cats, bare, named}, 1, "has no identifier"},
      {{"catalog", "--dir", cats, dir.path() + "/missing"}, 1, "missing"},
      {{"catalog", "--dir", cats, named}, 0, "skipped"},
      {{"catalog", "--dir", cats}, 2, "DISK missing"},
      {{"catalog", "--dir", cats, "--known", "maybe", named}, 2, "--known"},
      {{"catalog", "--dir", cats, "--dos-version", "1.00", named}, 2, "--dos-version"},
      {{"catalog", "--dir", cats, "--catalog", "A.B", named}, 2, "--catalog"},
      {{"catalog", "--dir", dir.path() + "/nowhere", named}, 2, "--dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const CommandResult r = run_command(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The diskette with an identifier was filed beside the refused one.
  EXPECT_EQ(live_entries(cats).size(), 2u);
  // A data file that is plainly no catalog's is never written to.
  const std::string text = dir.write("text/CATALOG.DAT", std::string(400, 'x'));
  const CommandResult refused = run_command({"catalog", "--create", "--dir", dir.path() + "/text", named});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("is not a catalog's data file"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(text), std::string(400, 'x'));
  // --create never makes a catalog over an existing one.
  const CatalogFiles before = catalog_files(cats);
  EXPECT_EQ(run_command({"catalog", "--create", "--dir", cats, named}).exit_code, 0);
  EXPECT_TRUE(catalog_files(cats) == before);
}

TEST(CatalogCommand, AnotherCatalogByNameAndTheFilesItMakes) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  put_file(disk, "DSKIDC01");
  const CommandResult r = run_command({"catalog", "--create", "--dir", cats, "--catalog", "games", disk});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(cats + "/GAMES.DAT"));
  EXPECT_TRUE(std::filesystem::exists(cats + "/GAMEV.IXN"));
  EXPECT_TRUE(std::filesystem::exists(cats + "/GAMEN.IXN"));
  EXPECT_FALSE(std::filesystem::exists(cats + "/CATALOG.DAT"));
  // GAMEX would form the same index names: it is not made, GAMES's files stay as they are.
  const CatalogFiles games = catalog_files(cats, "GAMES");
  const CommandResult shared = run_command({"catalog", "--create", "--dir", cats, "--catalog", "GAMEX", disk});
  EXPECT_EQ(shared.exit_code, 1);
  EXPECT_NE(shared.err.find("cannot be made: its index files GAMEV.IXN and GAMEN.IXN are catalog GAMES's"),
            std::string::npos)
      << shared.err;
  EXPECT_FALSE(std::filesystem::exists(cats + "/GAMEX.DAT"));
  EXPECT_TRUE(catalog_files(cats, "GAMES") == games);
  EXPECT_NE(r.err.find("catalogued 1, skipped 0, refused 0; 1 entries filed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tallivo::testing

namespace tallivo::testing {
namespace {

// A catalog with room for five more entries: the diskette's root (four entries) would fit, its
// subdirectory would not. The diskette is refused whole with the count it needed, the catalog
// byte for byte as before it, and the run goes on to the next diskette, which fits.
TEST(CatalogCommand, AnOverfullDisketteIsRefusedWholeAndTheRunGoesOn) {
  ProgramRunner r;
  const Outcome filled = r.run([](Program& p) {
    catalog::create_catalog(p);
    catalog::open_catalog(p);
    catalog::CatalogEntry e;
    e.disk_id = "FILLER      ";
    e.directory = "A:\\";
    for (int i = 0; i < store::max_records - 5; ++i) {
      e.file_name = "F" + std::to_string(10000 + i % 20000) + ".TXT";
      catalog::file_entry(p, e);
    }
    catalog::close_catalog(p);
  });
  ASSERT_TRUE(filled.returned) << filled;
  TempDir dir;
  const std::string disk = dir.folder("disk"), next = dir.folder("next");
  for (const char* f : {"DSKIDF01", "A.TXT", "B.TXT", "SUB/C.TXT", "SUB/D.TXT", "SUB/E.TXT"}) put_file(disk, f, 1);
  put_file(next, "DSKIDN01");
  const CatalogFiles before = catalog_files(r.c_folder());
  const CommandResult refused = run_command({"catalog", "--dir", r.c_folder(), disk});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find(disk + ": DSKIDF01 does not fit: it needs 7 entries, the catalog has room for 5 more "
                                    "(32767 at most): refused, nothing of it filed"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(catalog_files(r.c_folder()) == before);
  EXPECT_FALSE(std::filesystem::exists(r.c_folder() + "/CATALOG.JNL"));

  const CommandResult full = run_command({"catalog", "--dir", r.c_folder(), disk, next});
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_NE(full.err.find("2/2 " + next + ": DSKIDN01 catalogued, 1 entries filed"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("catalogued 1, skipped 0, refused 1; 1 entries filed"), std::string::npos) << full.err;
  int filed = 0, next_filed = 0;
  for (const catalog::CatalogEntry& e : live_entries(r.c_folder())) {
    filed += trimmed(e.disk_id) == "DSKIDF01" ? 1 : 0;
    next_filed += trimmed(e.disk_id) == "DSKIDN01" ? 1 : 0;
  }
  EXPECT_EQ(filed, 0);
  EXPECT_EQ(next_filed, 1);
  EXPECT_EQ(run_command({"check", "--dir", r.c_folder()}).exit_code, 0);
}

}  // namespace
}  // namespace tallivo::testing

namespace tallivo::testing {
namespace {

// The DOS version's rules decide which identifier counts: WORK.IMG has the label WORK and the
// marker file DSKIDW01.
TEST(CatalogCommand, TheDosVersionDecidesWhichIdentifierCounts) {
  SKIP_WITHOUT_FAT_TOOLS();
  Samples s;
  for (const auto& [version, identifier] : {std::pair{"3.30", "WORK"}, std::pair{"2.11", "DSKIDW01"}}) {
    TempDir dir;
    const CommandResult r =
        run_command({"catalog", "--create", "--dos-version", version, "--dir", dir.path(), s.image("WORK.IMG")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string(": ") + identifier + " catalogued, 17 entries filed"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tallivo::testing

namespace tallivo::testing {
namespace {

// The catalog's folder on a medium that fills up: the diskette under way is refused with the
// reason, the catalog stays as it was before that diskette (byte for byte as a run that never
// met it leaves it), the diskettes filed before stay, and the exit code is 1.
TEST(CatalogCommand, AFullDiskRefusesTheDisketteAndKeepsTheCatalogAsBeforeIt) {
  TempDir dir;
  const std::string one = dir.folder("one"), big = dir.folder("big"), next = dir.folder("next");
  put_file(one, "DSKIDA01");
  put_file(one, "A.TXT", 5);
  put_file(big, "DSKIDB02");
  for (int i = 0; i < 250; ++i) put_file(big, "F" + std::to_string(i) + ".TXT", 1);
  put_file(next, "DSKIDN03");
  const std::string reference = dir.folder("reference");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", reference, one}).exit_code, 0);
  const CatalogFiles only_one = catalog_files(reference);
  const auto room =
      static_cast<std::int64_t>(only_one.data.size() + only_one.volumes.size() + only_one.names.size()) + 18000;

  const auto full_disk = [](std::function<void(platform::FaultPlan&)> set) -> commands::FolderWrap {
    return [set](std::unique_ptr<platform::Volume> folder) {
      auto plan = std::make_shared<platform::FaultPlan>();
      set(*plan);
      return platform::make_fault_volume(std::move(folder), plan);
    };
  };
  struct Case {
    const char* what;
    std::vector<std::string> words;  // after --dir FOLDER
    bool catalogue_one_first;        // one is filed by an earlier, fault-free run
    commands::FolderWrap wrap;
    std::vector<std::string> says;
  };
  const std::string refused_big = big + ": the catalog's folder ";
  const Case cases[] = {
      // Room for the catalog and the first diskette with 18000 bytes to spare (the almost-full
      // check passes), not for the second's 400 entries; the third is not begun.
      {"fills while filing, in the same run",
       {"--create", one, big, next},
       false,
       full_disk([room](platform::FaultPlan& plan) { plan.set_space(room); }),
       {refused_big, " is full: DSKIDB02 refused, the catalog as it was before it",
        next + ": not catalogued: the catalog's folder is full",
        "catalogued 1, skipped 0, refused 2; 2 entries filed, 0 entries"}},
      // Full from the first write on, while the free space still passes the almost-full check.
      {"full at the first write of a later run",
       {big},
       true,
       full_disk([](platform::FaultPlan& plan) {
         plan.set_free_space(1'000'000);
         plan.fill_disk_at(1);
       }),
       {refused_big, " is full: DSKIDB02 refused, the catalog as it was before it",
        "catalogued 0, skipped 0, refused 1; 0 entries filed"}},
      // The removal that starts a re-catalog cannot be written: the diskette stays as it was.
      {"full while re-cataloguing",
       {"--known", "recatalog", one},
       true,
       full_disk([](platform::FaultPlan& plan) {
         plan.set_free_space(1'000'000);
         plan.fill_disk_at(1);
       }),
       {one + ": the catalog's folder ", " is full: DSKIDA01 refused, the catalog as it was before it",
        "catalogued 0, skipped 0, refused 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir run;
    const std::string cats = run.folder("cats");
    if (c.catalogue_one_first) {
      ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, one}).exit_code, 0);
    }
    std::vector<std::string> words = {"catalog", "--dir", cats};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const CommandResult r = run_command(words, c.wrap);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    for (const std::string& said : c.says) EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
    EXPECT_TRUE(catalog_files(cats) == only_one);
    EXPECT_FALSE(std::filesystem::exists(cats + "/CATALOG.JNL"));
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
  }
}

}  // namespace
}  // namespace tallivo::testing
