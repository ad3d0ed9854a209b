// `tallivo catalog`: the catalog files byte for byte as option 2 of the menus leaves them after
// the same diskettes, the answers for a diskette catalogued already, the refusals, and the
// catalog files it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "catalog/catalog.h"
#include "catalog/catalog_entry.h"
#include "commands/commands_fixture.h"
#include "platform/machine.h"
#include "platform/testing/fault_volume.h"
#include "platform/volumes/volume.h"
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
      {"new", 6, true, true, "1 entry filed"},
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
      write_host_file(cats + "/CATALOG.DAT", bytes);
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
  EXPECT_NE(r.err.find("catalogued 1, skipped 0, refused 0; 1 entry filed"), std::string::npos) << r.err;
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
  EXPECT_NE(full.err.find("2/2 " + next + ": DSKIDN01 catalogued, 1 entry filed"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("catalogued 1, skipped 0, refused 1; 1 entry filed"), std::string::npos) << full.err;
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
  for (const auto& [version, identifier] : {std::pair{"3.30", "WORK"}, std::pair{"2.11", "DSKIDW01"},
                                            std::pair{"3.00", "WORK"}, std::pair{"2.99", "DSKIDW01"}}) {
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

namespace tallivo::testing {
namespace {

// A DISK's volume that does something when one of its directories is read: the walk meets a
// directory that cannot be read, or a signal arrives while it runs (no timing involved).
class WatchedDisk : public platform::Volume {
 public:
  using Watch = std::function<platform::DosError(const platform::DosPath&)>;
  WatchedDisk(std::unique_ptr<platform::Volume> inner, Watch watch) : inner_(std::move(inner)), watch_(watch) {}

  platform::DosError list(const platform::DosPath& dir, std::vector<platform::DirEntry>& entries) override {
    if (const platform::DosError e = watch_(dir)) return e;
    return inner_->list(dir, entries);
  }
  platform::DosError list_found(const platform::DosPath& dir, std::string_view template11, std::uint8_t mask,
                                std::vector<platform::DirEntry>& entries) override {
    if (const platform::DosError e = watch_(dir)) return e;
    return inner_->list_found(dir, template11, mask, entries);
  }
  platform::DosError check_directory(const platform::DosPath& dir) override {
    if (const platform::DosError e = watch_(dir)) return e;
    return inner_->check_directory(dir);
  }
  void hold_directory_names(bool held) override { inner_->hold_directory_names(held); }
  platform::DosError open(const platform::DosPath& f, bool ro, std::unique_ptr<platform::VolumeFile>& out) override {
    return inner_->open(f, ro, out);
  }
  platform::DosError create(const platform::DosPath& f, std::unique_ptr<platform::VolumeFile>& out) override {
    return inner_->create(f, out);
  }
  platform::DosError rename(const platform::DosPath& a, const platform::DosPath& b) override {
    return inner_->rename(a, b);
  }
  platform::DosError free_space(std::int64_t& bytes) override { return inner_->free_space(bytes); }
  platform::DosError create_label(const std::string& l) override { return inner_->create_label(l); }
  platform::DosError rename_label(const std::string& l) override { return inner_->rename_label(l); }
  std::string description() const override { return inner_->description(); }

 private:
  std::unique_ptr<platform::Volume> inner_;
  Watch watch_;
};

// The command with the volume of its nth DISK (counted from 1 as the command opens them)
// watched; the other DISKs as they are.
CommandResult run_watched(const std::vector<std::string>& words, int nth, WatchedDisk::Watch watch) {
  CommandResult r;
  commands::Request request;
  std::string help;
  if (!commands::parse_subcommand(words.at(0), std::vector<std::string>(words.begin() + 1, words.end()), request, r.err,
                                  help))
    return r;
  int opened = 0;
  const commands::FolderWrap disk_wrap =
      [&](std::unique_ptr<platform::Volume> disk) -> std::unique_ptr<platform::Volume> {
    if (++opened != nth) return disk;
    return std::make_unique<WatchedDisk>(std::move(disk), watch);
  };
  std::ostringstream out, err;
  r.exit_code = commands::run_subcommand(request, out, err, {}, disk_wrap);
  r.out = out.str();
  r.err = err.str();
  return r;
}

bool is_sub(const platform::DosPath& dir) { return dir.size() == 1 && dir[0] == "SUB"; }

struct ThreeDisks {
  ThreeDisks() {
    for (const char* f : {"DSKIDA01", "A.TXT"}) put_file(one, f, 5);
    for (const char* f : {"DSKIDB02", "ROOT.TXT", "SUB/IN.TXT", "SUB/DEEP/MORE.TXT", "LAST/END.TXT"})
      put_file(two, f, 3);
    put_file(three, "DSKIDC03");
  }
  TempDir dir;
  std::string one = dir.folder("one"), two = dir.folder("two"), three = dir.folder("three");
};

// A signal while the second diskette is being walked (noted as its directory SUB is read, after
// its root was filed): that diskette is rolled back whole, the catalog byte for byte as after
// the first, the third is not begun, the summary names the diskette, and the exit status is
// the signal's. A re-catalog interrupted so keeps the diskette's old entries.
TEST(CatalogCommand, AnInterruptRollsTheDisketteUnderWayBack) {
  ThreeDisks d;
  const std::string reference = d.dir.folder("reference");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", reference, d.one}).exit_code, 0);
  const std::string with_two = d.dir.folder("with_two");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", with_two, d.one, d.two}).exit_code, 0);
  struct Case {
    int signal;
    const char* name;
    bool recatalog;  // two is in the catalog already and filed anew
  };
  const Case cases[] = {{15, "SIGTERM", false}, {2, "SIGINT", false}, {1, "SIGHUP", false}, {15, "SIGTERM", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.recatalog ? " re-cataloguing" : ""));
    TempDir run;
    const std::string cats = run.folder("cats");
    std::vector<std::string> words = {"catalog", "--create", "--dir", cats, d.one, d.two, d.three};
    int nth = 2;
    if (c.recatalog) {
      ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, d.one, d.two}).exit_code, 0);
      words = {"catalog", "--dir", cats, "--known", "recatalog", d.two, d.three};
      nth = 1;
    }
    const int signal = c.signal;
    const CommandResult r = run_watched(words, nth, [signal](const platform::DosPath& dir) {
      if (is_sub(dir)) platform::note_signal(signal);
      return platform::dos_ok;
    });
    platform::clear_pending_signal();
    EXPECT_EQ(r.exit_code, 128 + c.signal) << r.err;
    EXPECT_NE(r.err.find(d.two + ": interrupted (" + c.name + "): rolled back, the catalog as it was before it"),
              std::string::npos)
        << r.err;
    const std::string at = c.recatalog ? "interrupted at 1/2 " : "interrupted at 2/3 ";
    EXPECT_NE(r.err.find(at + d.two + " (rolled back, 1 not begun); catalogued " + (c.recatalog ? "0" : "1")),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(catalog_files(cats) == catalog_files(c.recatalog ? with_two : reference));
    EXPECT_FALSE(std::filesystem::exists(cats + "/CATALOG.JNL"));
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
  }
}

// A signal that arrives while a diskette's changes are written (noted at the first change the
// catalog's folder receives) lets that diskette be filed whole; the run stops before the next,
// which the summary names.
TEST(CatalogCommand, AnInterruptDuringACommitStopsBeforeTheNextDiskette) {
  ThreeDisks d;
  const std::string reference = d.dir.folder("reference"), cats = d.dir.folder("cats");
  for (const std::string& folder : {reference, cats})
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", folder, d.three}).exit_code, 0);
  ASSERT_EQ(run_command({"catalog", "--dir", reference, d.one}).exit_code, 0);
  const commands::FolderWrap wrap = [](std::unique_ptr<platform::Volume> folder) {
    auto plan = std::make_shared<platform::FaultPlan>();
    plan->set_change_hook([](int n, platform::FaultOp) {
      if (n == 1) platform::note_signal(15);
    });
    return platform::make_fault_volume(std::move(folder), plan);
  };
  const CommandResult r = run_command({"catalog", "--dir", cats, d.one, d.two}, wrap);
  platform::clear_pending_signal();
  EXPECT_EQ(r.exit_code, 128 + 15) << r.err;
  EXPECT_NE(r.err.find("1/2 " + d.one +
                       ": DSKIDA01 catalogued, 2 entries filed\n"
                       "tallivo catalog: interrupted (SIGTERM) before " +
                       d.two +
                       "\n"
                       "interrupted before 2/2 " +
                       d.two + " (1 not begun); catalogued 1, skipped 0, refused 0"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(catalog_files(cats) == catalog_files(reference));
}

// A directory that cannot be read is left out of its diskette and counted, as option 2 leaves
// it out: the rest of the diskette is filed (its directory entry SUB too, none of SUB's
// contents), its line says what was left out, the next diskette is filed, the catalog is sound,
// and the run ends with status 1 so that a script sees a diskette filed short.
TEST(CatalogCommand, AnUnreadableDirectoryIsLeftOutCountedAndTheRunEndsWith1) {
  ThreeDisks d;
  for (const platform::DosError error : {platform::dos_read_fault, platform::dos_general_failure}) {
    SCOPED_TRACE(error);
    TempDir run;
    const std::string cats = run.folder("cats");
    const CommandResult r =
        run_watched({"catalog", "--create", "--dir", cats, d.one, d.two, d.three}, 2,
                    [error](const platform::DosPath& dir) { return is_sub(dir) ? error : platform::dos_ok; });
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("2/3 " + d.two + ": DSKIDB02 catalogued, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; left out: 1 unreadable directory\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3/3 " + d.three + ": DSKIDC03 catalogued, 1 entry filed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" 1 unreadable directories left out"), std::string::npos) << r.err;
    const std::string listed = run_command({"list", "--dir", cats, "--disk", "DSKIDB02", "--format", "csv"}).out;
    EXPECT_NE(listed.find("ROOT.TXT,"), std::string::npos) << listed;
    EXPECT_NE(listed.find("END.TXT,"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("IN.TXT,"), std::string::npos) << listed;
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
  }
}

// Two DISKs of one run with one identifier: the second is refused naming both, whatever --known
// says, and never replaces the first; the same DISK named twice is one medium, answered by
// --known. --id files a medium under an identifier of the user's choice.
TEST(CatalogCommand, ADuplicateIdentifierIsRefusedNamingBothAndIdGivesAnother) {
  TempDir dir;
  const std::string first = dir.folder("first"), second = dir.folder("second"), bare = dir.folder("bare");
  for (const char* f : {"DSKIDA01", "ONE.TXT"}) put_file(first, f, 1);
  for (const char* f : {"DSKIDA01", "TWO.TXT", "THREE.TXT"}) put_file(second, f, 2);
  put_file(bare, "FILE.TXT", 7);
  const auto disks = [](const std::string& cats) {
    std::map<std::string, int> n;
    for (const catalog::CatalogEntry& e : live_entries(cats)) ++n[trimmed(e.disk_id)];
    return n;
  };
  for (const char* known : {"skip", "new", "recatalog", "update"}) {
    SCOPED_TRACE(known);
    TempDir run;
    const std::string cats = run.folder("cats");
    const CommandResult r = run_command({"catalog", "--create", "--dir", cats, "--known", known, first, second});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("tallivo catalog: " + second + ": DSKIDA01 is the identifier of " + first +
                         " too, met earlier in this run: refused, neither replaces the other"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("catalogued 1, skipped 0, refused 1; 2 entries filed"), std::string::npos) << r.err;
    EXPECT_EQ(disks(cats), (std::map<std::string, int>{{"DSKIDA01", 2}}));
    // The same DISK twice: filed once, then answered as --known says.
    const CommandResult again = run_command({"catalog", "--dir", cats, "--known", known, first, first});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(disks(cats), (std::map<std::string, int>{{"DSKIDA01", 2}}));
    // The way out: the second under an identifier of its own.
    const CommandResult own = run_command({"catalog", "--dir", cats, "--id", "dskida02", second});
    EXPECT_EQ(own.exit_code, 0) << own.err;
    EXPECT_NE(own.err.find("1/1 " + second + ": DSKIDA02 catalogued, 3 entries filed"), std::string::npos) << own.err;
    EXPECT_EQ(disks(cats), (std::map<std::string, int>{{"DSKIDA01", 2}, {"DSKIDA02", 3}}));
  }

  // --id by option 6's rules: a label of up to 11 characters (upper-cased) or DSKID and a code of
  // 1 to 3; below DOS 3.00 only the marker form. A medium without identifier can be filed so.
  struct Case {
    std::vector<std::string> words;  // before the DISK
    int exit_code;
    const char* says;
    const char* filed;  // the identifier filed, "" for none
  };
  const Case cases[] = {
      {{"--id", "Share CD 2"}, 0, "SHARE CD 2 catalogued, 1 entry filed", "SHARE CD 2"},
      {{"--id", "ELEVENCHARS"}, 0, "ELEVENCHARS catalogued", "ELEVENCHARS"},
      {{"--id", "TWELVE CHARS"}, 1, "--id TWELVE CHARS: a volume label has 1 to 11 characters", ""},
      {{"--id", "A.B"}, 1, "--id A.B: a volume label has", ""},
      {{"--id", " LEAD"}, 1, "a volume label has", ""},
      {{"--id", "dskidz9"}, 0, "DSKIDZ9 catalogued", "DSKIDZ9"},
      {{"--id", "\u00c4rger CD"}, 0, "\u00c4RGER CD catalogued", "\x8eRGER CD"},
      {{"--id", "\u20ac CD"}, 1, "holds a character code page 437 has not", ""},
      {{"--dos-version", "2.11", "--id", "WORK"}, 1, "below DOS 3.00 an identifier is a marker file", ""},
      {{"--dos-version", "2.11", "--id", "DSKIDW1"}, 0, "DSKIDW1 catalogued", "DSKIDW1"},
      {{"--dos-version", "3.00", "--id", "LABEL 300"}, 0, "LABEL 300 catalogued", "LABEL 300"},
      {{"--dos-version", "2.99", "--id", "LABEL 299"}, 1, "below DOS 3.00 an identifier is a marker file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    TempDir run;
    const std::string cats = run.folder("cats");
    std::vector<std::string> words = {"catalog", "--create", "--dir", cats};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.push_back(bare);
    const CommandResult r = run_command(words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    const auto filed = disks(cats);
    EXPECT_EQ(filed.size(), std::string(c.filed).empty() ? 0u : 1u);
    if (!std::string(c.filed).empty()) {
      EXPECT_EQ(filed.count(c.filed), 1u);
    }
  }
  const CommandResult two = run_command({"catalog", "--create", "--dir", dir.folder("x"), "--id", "X", first, second});
  EXPECT_EQ(two.exit_code, 2);
  EXPECT_NE(two.err.find("--id names one diskette: give exactly one DISK with it"), std::string::npos) << two.err;
}

// Comments as option 7 writes them: straight into the entries named.
void type_comments(const std::string& cats, const std::map<std::string, std::string>& by_name) {
  std::vector<std::uint8_t> bytes = read_host_file(cats + "/CATALOG.DAT");
  for (std::size_t at = catalog::slot_bytes; at + catalog::entry_bytes <= bytes.size(); at += catalog::slot_bytes) {
    catalog::CatalogEntry e = catalog::decode_entry(std::span(bytes).subspan(at, catalog::entry_bytes));
    if (const auto it = by_name.find(trimmed(e.file_name)); it != by_name.end()) e.comments = it->second;
    catalog::encode_entry(e, std::span(bytes).subspan(at, catalog::slot_bytes));
  }
  write_host_file(cats + "/CATALOG.DAT", bytes);
}

// A diskette the menus filed from drive D: is found again under D:: --known update keeps its
// comments there, new files only adds just what is new, and the line says the drive; a new
// diskette goes under A:, or the letter --letter gives.
TEST(CatalogCommand, ADisketteFiledFromAnotherDriveIsFiledUnderItsLetter) {
  struct Case {
    const char* known;
    int entries;  // of the diskette afterwards
    const char* says;
  };
  const Case cases[] = {
      {"update", 5, "catalogued as drive D:, 5 entries filed; comments: 1 kept, 1 dropped (1 file gone (no file"},
      {"new", 6, "catalogued as drive D:, 1 entry filed"},
      {"recatalog", 5, "catalogued as drive D:, 5 entries filed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.known);
    ProgramRunner menus;
    const std::string disk = menus.add_folder('D');
    for (const char* f : {"DSKIDD01", "KEEP.TXT", "GONE.TXT", "SUB/INNER.TXT"}) put_file(disk, f, 3);
    menus.keys("xDDD1Y2{ENTER}");
    ASSERT_TRUE(menus.run().waiting());
    const std::string cats = menus.c_folder();
    ASSERT_EQ(live_entries(cats).size(), 5u);
    for (const catalog::CatalogEntry& e : live_entries(cats)) EXPECT_EQ(e.directory.substr(0, 3), "D:\\");
    type_comments(cats, {{"KEEP.TXT", "typed for keep"}, {"GONE.TXT", "typed for gone"}});
    std::filesystem::remove(disk + "/GONE.TXT");
    put_file(disk, "NEW.TXT", 5);
    const CommandResult r = run_command({"catalog", "--dir", cats, "--known", c.known, disk});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    const std::vector<catalog::CatalogEntry> entries = live_entries(cats);
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(c.entries));
    for (const catalog::CatalogEntry& e : entries) EXPECT_EQ(e.directory.substr(0, 3), "D:\\") << e.file_name;
    EXPECT_EQ(comments_by_name(cats)["KEEP.TXT"], std::string(c.known) == "recatalog" ? "" : "typed for keep");
    EXPECT_EQ(run_command({"check", "--dir", cats}).exit_code, 0);
  }
  TempDir dir;
  const std::string cats = dir.folder("cats"), fresh = dir.folder("fresh");
  put_file(fresh, "DSKIDB07");
  put_file(fresh, "SUB/F.TXT");
  const CommandResult letter = run_command({"catalog", "--create", "--dir", cats, "--letter", "b", fresh});
  EXPECT_EQ(letter.exit_code, 0) << letter.err;
  std::set<std::string> directories;
  for (const catalog::CatalogEntry& e : live_entries(cats)) directories.insert(trimmed(e.directory));
  EXPECT_EQ(directories, (std::set<std::string>{"B:\\", "B:\\SUB"}));
  for (const char* wrong : {"C", "1", "DE"}) {
    const CommandResult r = run_command({"catalog", "--dir", cats, "--letter", wrong, fresh});
    EXPECT_EQ(r.exit_code, 2) << wrong;
    EXPECT_NE(r.err.find("--letter wants a drive letter A to Z other than C"), std::string::npos) << r.err;
  }
}

// Two files of one name and size in two directories: --known update gives each its own
// comment back, with the companion's long paths and without them (the store moved away), never
// the one of the other directory.
TEST(CatalogCommand, UpdateKeepsACommentInItsOwnDirectory) {
  for (const bool with_companion : {true, false}) {
    TempDir dir;
    const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
    put_file(disk, "DSKIDR02");
    put_file(disk, "ONE/README.TXT", 10);
    put_file(disk, "TWO/README.TXT", 10);
    ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
    std::vector<std::uint8_t> bytes = read_host_file(cats + "/CATALOG.DAT");
    for (std::size_t at = catalog::slot_bytes; at + catalog::entry_bytes <= bytes.size(); at += catalog::slot_bytes) {
      catalog::CatalogEntry e = catalog::decode_entry(std::span(bytes).subspan(at, catalog::entry_bytes));
      if (trimmed(e.file_name) == "README.TXT" && trimmed(e.directory) == "A:\\ONE") e.comments = "first";
      catalog::encode_entry(e, std::span(bytes).subspan(at, catalog::slot_bytes));
    }
    write_host_file(cats + "/CATALOG.DAT", bytes);
    if (!with_companion) std::filesystem::remove(cats + "/CATALOG.TDB");
    const CommandResult r = run_command({"catalog", "--dir", cats, "--known", "update", disk});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> comments;
    for (const catalog::CatalogEntry& e : live_entries(cats))
      if (trimmed(e.file_name) == "README.TXT") comments[trimmed(e.directory)] = trimmed(e.comments);
    EXPECT_EQ(comments, (std::map<std::string, std::string>{{"A:\\ONE", "first"}, {"A:\\TWO", ""}}))
        << (with_companion ? "with" : "without") << " the companion";
  }
}

// Short names a host numbers: renaming "report february.doc" to "report march.doc" swaps the
// short names of the two reports. --known update keeps each comment on its own file (same
// directory, family and size), not on the file that took its short name; a file edited in
// place keeps its comment by directory and name.
TEST(CatalogCommand, UpdateKeepsCommentsOnTheirFilesWhenShortNamesSwap) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  put_file(disk, "DSKIDR01");
  put_file(disk, "report february.doc", 200);
  put_file(disk, "report january.doc", 100);
  put_file(disk, "NOTES.TXT", 10);
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
  std::map<std::string, std::int32_t> sizes;
  for (const catalog::CatalogEntry& e : live_entries(cats)) sizes[trimmed(e.file_name)] = e.size;
  ASSERT_EQ(sizes["REPORT~1.DOC"], 200);
  ASSERT_EQ(sizes["REPORT~2.DOC"], 100);
  type_comments(cats, {{"REPORT~1.DOC", "february"}, {"REPORT~2.DOC", "january"}, {"NOTES.TXT", "notes"}});
  std::filesystem::rename(disk + "/report february.doc", disk + "/report march.doc");
  put_file(disk, "NOTES.TXT", 20);
  const CommandResult r = run_command({"catalog", "--dir", cats, "--known", "update", disk});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // "report january.doc" kept its long name and took the other short name: it moved with its
  // file by its long path; the renamed report is found by directory, family and size.
  EXPECT_NE(r.err.find("DSKIDR01 catalogued, 4 entries filed; comments: 3 kept (1 moved with its file to another "
                       "short name or directory), 0 dropped\n"),
            std::string::npos)
      << r.err;
  std::map<std::string, std::pair<std::int32_t, std::string>> now;
  for (const catalog::CatalogEntry& e : live_entries(cats)) now[trimmed(e.file_name)] = {e.size, trimmed(e.comments)};
  EXPECT_EQ(now["REPORT~1.DOC"], (std::pair<std::int32_t, std::string>{100, "january"}));
  EXPECT_EQ(now["REPORT~2.DOC"], (std::pair<std::int32_t, std::string>{200, "february"}));
  EXPECT_EQ(now["NOTES.TXT"], (std::pair<std::int32_t, std::string>{20, "notes"}));
}

// Names, labels and DISK paths reach standard error as the listings show them: a control byte
// as its code page 437 glyph (ESC as U+2190), never raw.
TEST(CatalogCommand, ControlBytesInLabelsAndPathsArePrintedMapped) {
  TempDir dir;
  const std::string cats = dir.folder("cats");
  const std::string crafted = dir.folder("x\x1b]0;owned\x07y"), marked = dir.folder("m\x1b[2Jm");
  put_file(crafted, "FILE.TXT");
  put_file(marked, "DSKIDA01");
  const CommandResult r = run_command({"catalog", "--create", "--dir", cats, crafted, marked});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("x\u2190]0;owned\u2022y: has no identifier"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("m\u2190[2Jm: DSKIDA01 catalogued"), std::string::npos) << r.err;
  if (!fat_test::tools_present()) return;
  // A FAT label holding ESC, written past mlabel's checks.
  const std::string image = dir.path() + "/esc.img";
  ASSERT_EQ(fat_test::run("mformat -C -f 1440 -v EXLABEL -i " + shell_quote(image) + " ::").status, 0);
  std::vector<std::uint8_t> bytes = read_host_file(image);
  const std::string mark = "EXLABEL";
  for (std::size_t at = 0; at + mark.size() <= bytes.size(); ++at) {
    if (std::equal(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) bytes[at + 1] = 0x1B;
  }
  write_host_file(image, bytes);
  const CommandResult label = run_command({"catalog", "--dir", cats, image});
  EXPECT_EQ(label.exit_code, 0) << label.err;
  EXPECT_EQ(label.err.find('\x1b'), std::string::npos) << label.err;
  EXPECT_NE(label.err.find(": E\u2190LABEL catalogued, 0 entries filed"), std::string::npos) << label.err;
}

// For scripts and cron: --create alone makes an empty catalog; --quiet says only refusals and
// errors; a DISK that cannot be opened is named once in its refusal.
TEST(CatalogCommand, CreateAloneQuietAndOneNameInARefusal) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk"), missing = dir.path() + "/missing";
  put_file(disk, "DSKIDA01");
  const CommandResult bare = run_command({"catalog", "--dir", cats});
  EXPECT_EQ(bare.exit_code, 2);
  EXPECT_NE(bare.err.find("DISK missing"), std::string::npos) << bare.err;
  const CommandResult empty = run_command({"catalog", "--create", "--dir", cats});
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(run_command({"check", "--dir", cats}).out, "CATALOG: sound, 0 entries on 0 diskettes\n");
  const CommandResult quiet = run_command({"catalog", "--quiet", "--dir", cats, disk, missing});
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.err, "tallivo catalog: " + missing + ": no such file or directory\n");
  EXPECT_EQ(run_command({"catalog", "-q", "--known", "skip", "--dir", cats, disk}).err, "");
  EXPECT_EQ(live_entries(cats).size(), 1u);
}

// A directory whose name begins with "~" is walked, and so is every one listed after it.
TEST(CatalogCommand, ADirectoryNamedWithATildeIsWalkedAsAnyOther) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  put_file(disk, "DSKIDA01");
  put_file(disk, "~TMP/IN.TXT", 3);
  put_file(disk, "ZZZ/OUT.TXT", 4);
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
  const std::string listed = run_command({"list", "--dir", cats, "--format", "csv"}).out;
  EXPECT_NE(listed.find("IN.TXT,3,DSKIDA01,A:\\~TMP,"), std::string::npos) << listed;
  EXPECT_NE(listed.find("OUT.TXT,4,DSKIDA01,A:\\ZZZ,"), std::string::npos) << listed;
}

}  // namespace
}  // namespace tallivo::testing
