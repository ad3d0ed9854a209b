// The locks between programs that the DOS layer gives: the whole-file lock, the byte locks beside
// it and a folder's lock, each held by its open handle alone. Two Dos instances over one folder
// stand for two programs.
#include <gtest/gtest.h>

#include "dos_test_dir.h"
#include "platform/dos/dos.h"
#include "platform/volumes/host_directory.h"

namespace tallivo::platform {
namespace {

using tallivo_test::TempDir;

constexpr DriveNumber drive_c{2};
constexpr std::int64_t far_byte = std::int64_t{1} << 30;

class FileLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.file("CATALOG.DAT", "data");
    for (Dos* d : {&one, &two}) {
      d->add_medium(drive_c, make_host_directory_volume(dir.path()), false);
      ASSERT_EQ(d->set_start("C:\\"), dos_ok);
    }
  }
  FileHandle open(Dos& d, bool read_only = false) {
    FileHandle h = 0;
    EXPECT_EQ(read_only ? d.open_file_read_only("CATALOG.DAT", h) : d.open_file("CATALOG.DAT", h), dos_ok);
    return h;
  }
  TempDir dir;
  Dos one, two;
};

TEST_F(FileLocksTest, ByteLocksConflictAsSharedAndExclusiveAndStayBesideTheWholeFileLock) {
  const FileHandle a = open(one), b = open(two);
  EXPECT_EQ(one.lock_byte(a, far_byte, ByteLock::shared), dos_ok);
  EXPECT_EQ(two.lock_byte(b, far_byte, ByteLock::shared), dos_ok);
  EXPECT_EQ(two.lock_byte(b, far_byte, ByteLock::exclusive), dos_sharing_violation);
  EXPECT_EQ(two.lock_byte(b, far_byte + 1, ByteLock::exclusive), dos_ok) << "another byte is another lock";
  EXPECT_EQ(one.lock_byte(a, far_byte + 1, ByteLock::shared), dos_sharing_violation);
  // The whole-file lock knows nothing of the byte locks.
  EXPECT_EQ(one.lock_file(a, true), dos_ok);
  EXPECT_EQ(two.lock_file(b, false), dos_sharing_violation);
  EXPECT_EQ(one.unlock_file(a), dos_ok);
  EXPECT_EQ(two.lock_file(b, false), dos_ok);
  // Let go of, or closed: free for the other.
  EXPECT_EQ(one.lock_byte(a, far_byte, ByteLock::none), dos_ok);
  EXPECT_EQ(two.lock_byte(b, far_byte, ByteLock::exclusive), dos_ok);
  EXPECT_EQ(two.close_file(b), dos_ok);
  EXPECT_EQ(one.lock_byte(a, far_byte + 1, ByteLock::exclusive), dos_ok);
  EXPECT_EQ(one.lock_file(a, true), dos_ok);
}

TEST_F(FileLocksTest, ALockIsTheHandlesAloneNotThePrograms) {
  // Another handle of the same file in the same program conflicts with it, and closing that
  // other handle (as the record store closes its files) leaves the lock held.
  const FileHandle held = open(one), other = open(one);
  ASSERT_EQ(one.lock_byte(held, far_byte, ByteLock::exclusive), dos_ok);
  EXPECT_EQ(one.lock_byte(other, far_byte, ByteLock::shared), dos_sharing_violation);
  EXPECT_EQ(one.close_file(other), dos_ok);
  const FileHandle elsewhere = open(two);
  EXPECT_EQ(two.lock_byte(elsewhere, far_byte, ByteLock::shared), dos_sharing_violation);
}

TEST_F(FileLocksTest, AReadOnlyHandleTakesSharedLocksOnly) {
  const FileHandle reader = open(one, true);
  EXPECT_EQ(one.lock_byte(reader, far_byte, ByteLock::shared), dos_ok);
  EXPECT_EQ(one.lock_byte(reader, far_byte + 1, ByteLock::exclusive), dos_access_denied);
  EXPECT_EQ(one.lock_file(reader, false), dos_ok);
  std::size_t count = 0;
  EXPECT_NE(one.write_at(reader, 0, "x", 1, count), dos_ok);
  EXPECT_EQ(dir.read("CATALOG.DAT"), "data");
}

TEST_F(FileLocksTest, AFolderIsLockedAsAFileIs) {
  FileHandle a = 0, b = 0;
  ASSERT_EQ(one.open_directory(".", a), dos_ok);
  ASSERT_EQ(two.open_directory("C:\\", b), dos_ok);
  EXPECT_EQ(one.lock_file(a, true), dos_ok);
  EXPECT_EQ(two.lock_file(b, false), dos_sharing_violation);
  EXPECT_EQ(one.close_file(a), dos_ok);
  EXPECT_EQ(two.lock_file(b, false), dos_ok);
  FileHandle none = 0;
  EXPECT_EQ(one.open_directory("CATALOG.DAT", none), dos_path_not_found);
}

}  // namespace
}  // namespace tallivo::platform
