// One writer at a time: a catalog whose data file another program holds locked is refused to a
// writer (a subcommand with one line and exit 1, a menu option with its message on the work
// area) while readers go on beside a reader; reading subcommands change no byte.
#include <gtest/gtest.h>

#include "commands/commands_fixture.h"
#include "platform/host_directory.h"
#include "scan/scan_fixture.h"
#include "support/program_runner.h"

namespace tallivo::testing {
namespace {

// Another program's lock on a catalog's data file, held while the object lives.
class HeldLock {
 public:
  HeldLock(const std::string& folder, bool exclusive) {
    dos_.add_medium(2, platform::make_host_directory_volume(folder), false);
    EXPECT_EQ(dos_.set_start("C:\\"), platform::dos_ok);
    EXPECT_EQ(dos_.open_file("CATALOG.DAT", handle_), platform::dos_ok);
    EXPECT_EQ(dos_.lock_file(handle_, exclusive), platform::dos_ok);
  }
  ~HeldLock() { dos_.close_file(handle_); }

 private:
  platform::Dos dos_;
  platform::FileHandle handle_ = 0;
};

TEST(Locking, AWriterIsRefusedWhileAnotherProgramUsesTheCatalog) {
  TempDir dir;
  const std::string cats = dir.folder("cats"), disk = dir.folder("disk");
  put_file(disk, "DSKIDA01");
  ASSERT_EQ(run_command({"catalog", "--create", "--dir", cats, disk}).exit_code, 0);
  const std::vector<std::vector<std::string>> readers = {
      {"list", "--dir", cats}, {"search", "--dir", cats, "*"}, {"disks", "--dir", cats},
      {"duplicates", "--dir", cats}, {"check", "--dir", cats}};
  const std::vector<std::vector<std::string>> writers = {
      {"catalog", "--dir", cats, "--known", "recatalog", disk}, {"repair", "--dir", cats}};
  {
    const HeldLock reader(cats, false);
    for (const auto& words : readers) EXPECT_EQ(run_command(words).exit_code, 0) << words[0];
    const CommandResult w = run_command(writers[0]);
    EXPECT_EQ(w.exit_code, 1);
    EXPECT_EQ(w.err, "tallivo catalog: catalog CATALOG in " + cats +
                         " is in use by another program (a reader or a writer); try again when it is done\n");
  }
  {
    const HeldLock writer(cats, true);
    for (const auto& words : readers) {
      const CommandResult r = run_command(words);
      EXPECT_EQ(r.exit_code, 1) << words[0];
      EXPECT_NE(r.err.find("is in use by another program (a writer)"), std::string::npos) << r.err;
    }
    for (const auto& words : writers) EXPECT_EQ(run_command(words).exit_code, 1) << words[0];
  }
  EXPECT_EQ(run_command(writers[0]).exit_code, 0) << "free again";
}

TEST(Locking, AMenuOptionThatWritesShowsTheCatalogInUse) {
  ProgramRunner r;
  put_file(r.add_folder('A'), "DSKIDA01");
  r.keys("x1Y");
  ASSERT_TRUE(r.run().waiting());
  {
    const HeldLock other(r.c_folder(), false);
    r.keys("x2");
    ASSERT_TRUE(r.run().waiting());
    EXPECT_TRUE(r.shows(15, 10, "The Catalog is in use by another program!"));
  }
  r.keys("x2{ENTER}");
  ASSERT_TRUE(r.run().waiting());
  EXPECT_EQ(live_entries(r.c_folder()).size(), 1u);
}

}  // namespace
}  // namespace tallivo::testing
