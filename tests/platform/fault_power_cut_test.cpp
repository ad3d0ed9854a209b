// The fault volume's power cuts: what each kind of cut leaves of writes, lengths and directory
// entries that were not synced, and that a sync (a file's, or its directory's) keeps them.
#include <gtest/gtest.h>

#include <set>

#include "platform/dos/dos.h"
#include "platform/testing/fault_volume.h"
#include "platform/testing/memory_volume.h"

namespace tallivo::platform {
namespace {

using tallivo::testing::Bytes;
using tallivo::testing::MemoryVolume;

constexpr std::size_t k_sector = 512;

struct Medium {
  std::shared_ptr<FaultPlan> plan = std::make_shared<FaultPlan>();
  std::unique_ptr<Volume> volume;
  explicit Medium(const std::vector<std::pair<std::string, Bytes>>& files) {
    auto memory = std::make_unique<MemoryVolume>();
    for (const auto& [name, bytes] : files) memory->put(name, bytes);
    volume = make_fault_volume(std::move(memory), plan);
    plan->track_power_cuts();
  }
  std::unique_ptr<VolumeFile> open(const std::string& name) {
    std::unique_ptr<VolumeFile> file;
    EXPECT_EQ(volume->open({name}, false, file), dos_ok);
    return file;
  }
  static void write(VolumeFile& file, std::int64_t at, const Bytes& bytes) {
    std::size_t count = 0;
    ASSERT_EQ(file.write_at(at, bytes.data(), bytes.size(), count), dos_ok);
  }
};

// Which sectors of a three-sector file a cut left new (1) or old (0), as one number per sector.
int sectors_new(const Bytes& left) {
  int pattern = 0;
  for (std::size_t s = 0; s < 3; ++s) pattern = pattern * 10 + (left.at(s * k_sector) == 'n' ? 1 : 0);
  return pattern;
}

TEST(FaultPowerCut, UnsyncedSectorsAreDroppedTornInOrderOrKeptInAnyOrder) {
  const Bytes old_bytes(3 * k_sector, 'o'), new_bytes(3 * k_sector, 'n');
  Medium m({{"DATA.DAT", old_bytes}});
  const auto file = m.open("DATA.DAT");
  Medium::write(*file, 0, new_bytes);
  std::set<int> torn, any;
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    EXPECT_EQ(m.plan->power_cut(PowerCut::dropped, seed).at("DATA.DAT"), old_bytes);
    const Bytes t = *m.plan->power_cut(PowerCut::torn, seed).at("DATA.DAT");
    const Bytes a = *m.plan->power_cut(PowerCut::any_order, seed).at("DATA.DAT");
    for (const Bytes* left : {&t, &a}) {
      ASSERT_EQ(left->size(), old_bytes.size());
      for (std::size_t s = 0; s < 3; ++s)  // whole sectors, never a sector half old and half new
        EXPECT_EQ(Bytes(left->begin() + s * k_sector, left->begin() + (s + 1) * k_sector),
                  Bytes(k_sector, left->at(s * k_sector)));
    }
    torn.insert(sectors_new(t));
    any.insert(sectors_new(a));
  }
  // Torn: the first sectors of the write, never a later one without those before it.
  EXPECT_EQ(torn, (std::set<int>{0, 100, 110, 111}));
  // Any order: sectors of every pattern, a later one kept where an earlier was not.
  EXPECT_TRUE(any.count(1) && any.count(10) && any.count(101) && any.count(0) && any.count(111));

  ASSERT_EQ(file->sync(), dos_ok);
  for (PowerCut kind : {PowerCut::dropped, PowerCut::torn, PowerCut::any_order})
    EXPECT_EQ(m.plan->power_cut(kind, 5).at("DATA.DAT"), new_bytes);
  EXPECT_EQ(m.plan->unsynced_changes(), 0);
}

TEST(FaultPowerCut, DirectoryEntriesLastAsOfTheirDirectorysSync) {
  const Bytes journal(100, 'j');
  Medium m({{"OLD.JNL", journal}});
  // A file created and synced through its handle keeps its entry: the handle's sync covers it.
  std::unique_ptr<VolumeFile> made;
  ASSERT_EQ(m.volume->create({"NEW.DAT"}, made), dos_ok);
  Medium::write(*made, 0, Bytes(10, 'd'));
  ASSERT_EQ(made->sync(), dos_ok);
  // A deletion not yet synced may be undone by a cut; a rename likewise.
  ASSERT_EQ(m.volume->remove({"OLD.JNL"}), dos_ok);
  for (PowerCut kind : {PowerCut::dropped, PowerCut::torn, PowerCut::any_order}) {
    EXPECT_EQ(m.plan->power_cut(kind, 3).at("NEW.DAT"), Bytes(10, 'd'));
  }
  EXPECT_EQ(m.plan->power_cut(PowerCut::dropped, 1).at("OLD.JNL"), journal);
  std::set<bool> back;
  for (std::uint32_t seed = 0; seed < 32; ++seed)
    back.insert(m.plan->power_cut(PowerCut::torn, seed).at("OLD.JNL").has_value());
  EXPECT_EQ(back, (std::set<bool>{false, true}));
  ASSERT_EQ(m.volume->sync_directory({}), dos_ok);
  for (PowerCut kind : {PowerCut::dropped, PowerCut::torn, PowerCut::any_order}) {
    for (std::uint32_t seed = 0; seed < 8; ++seed) EXPECT_FALSE(m.plan->power_cut(kind, seed).at("OLD.JNL"));
  }
  // A file created and written but never synced: neither its entry nor its bytes are sure.
  std::unique_ptr<VolumeFile> loose;
  ASSERT_EQ(m.volume->create({"LOOSE.DAT"}, loose), dos_ok);
  Medium::write(*loose, 0, Bytes(10, 'l'));
  EXPECT_FALSE(m.plan->power_cut(PowerCut::dropped, 1).at("LOOSE.DAT"));
  // Its entry may reach the medium before its bytes: an empty file.
  bool empty_seen = false;
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    const auto left = m.plan->power_cut(PowerCut::any_order, seed).at("LOOSE.DAT");
    empty_seen = empty_seen || (left && left->empty());
  }
  EXPECT_TRUE(empty_seen);
}

// The DOS layer's directory commit syncs the directory its path names (the one a journal's
// deletion was made in), however the path is spelt.
TEST(FaultPowerCut, CommitDirectorySyncsTheDirectoryItsPathNames) {
  struct Case {
    const char* current;  // the current directory of C:
    const char* dir;      // as given to commit_directory
    bool kept_deleted;    // the deletion of SUB\X.DAT survives a cut
    DosError error;
  };
  const Case cases[] = {
      {"C:\\", "C:\\SUB\\", true, dos_ok},
      {"C:\\", "C:\\SUB", true, dos_ok},
      {"C:\\SUB", ".", true, dos_ok},
      {"C:\\SUB", "C:", true, dos_ok},
      {"C:\\SUB", "C:\\", false, dos_ok},
      {"C:\\", ".", false, dos_ok},
      {"C:\\", "C:\\NONE\\", false, dos_path_not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " " + c.dir);
    auto state = std::make_shared<MemoryVolume::State>();
    state->dirs.insert("SUB");
    MemoryVolume(state).put("SUB\\X.DAT", Bytes(4, 'x'));
    auto plan = std::make_shared<FaultPlan>();
    plan->track_power_cuts();
    Dos dos;
    dos.add_medium(DriveNumber{2}, make_fault_volume(std::make_unique<MemoryVolume>(state), plan), false);
    ASSERT_EQ(dos.set_start(c.current), dos_ok);
    ASSERT_EQ(dos.delete_file("C:\\SUB\\X.DAT"), dos_ok);
    EXPECT_EQ(dos.commit_directory(c.dir), c.error);
    EXPECT_EQ(plan->power_cut(PowerCut::dropped, 1).at("SUB\\X.DAT").has_value(), !c.kept_deleted);
  }
}

}  // namespace
}  // namespace tallivo::platform
