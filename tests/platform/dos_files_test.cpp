// The file and search services over drives: handles, positioned transfers, the DOS errors of
// every file operation, find first / find next, the label services, and failing media.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "dos_test_dir.h"
#include "platform/dos/dos.h"
#include "platform/testing/fault_volume.h"
#include "platform/volumes/host_directory.h"

namespace tallivo::platform {
namespace {

using tallivo_test::TempDir;

// Drive numbers count from 0, so C: is 2. The DriveCode values given to the label services further
// down count from 1, so the same C: is 3 there.
constexpr DriveNumber drive_a{0}, drive_c{2}, drive_d{3};

// Gives each test a fresh Dos with C: and D: on two separate temporary folders. Only C: goes
// through the fault volume, so a test that changes the plan makes C: fail and leaves D: alone.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_dir.file("CATS/readme.txt", "r");
    // Its content is compared again after the refused opens, creates and renames, which shows that
    // none of them truncated or replaced the file.
    c_dir.file("locked.dat", "keep");
    ::chmod((c_dir / "locked.dat").c_str(), 0444);
    // The volume gets the same plan object the test holds, so faults set after this point still
    // take effect on the mounted drive.
    dos.add_medium(drive_c, make_fault_volume(make_host_directory_volume(c_dir.path()), plan), false);
    dos.add_medium(drive_d, make_host_directory_volume(d_dir.path()), false);
    // Makes the root of C: the current directory; names without a drive or leading backslash in
    // the tests resolve from there.
    ASSERT_EQ(dos.set_start("C:\\"), dos_ok);
  }
  // Runs a whole search and returns the names in the order the drive reports them, so callers
  // check order as well as content.
  std::vector<std::string> found(const std::string& pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    FindData dta;
    // Any error ends the loop, so a find_first that fails at once gives an empty list.
    for (DosError e = dos.find_first(pattern, mask, dta); e == dos_ok; e = dos.find_next(dta)) {
      names.push_back(dta.found.name);
    }
    // Asking once more after the end must give the same answer: a finished search stays finished,
    // and so does one that found nothing at all.
    EXPECT_EQ(dos.find_next(dta), dos_no_more_files);
    return names;
  }
  TempDir c_dir, d_dir;
  std::shared_ptr<FaultPlan> plan = std::make_shared<FaultPlan>();
  // Declared last and therefore destroyed first, so the drives are gone before the folders under
  // them are removed.
  Dos dos;
};

TEST_F(DosFilesTest, CreateWriteReadAndReopenThroughHandles) {
  FileHandle handle = 0;
  ASSERT_EQ(dos.change_dir("CATS"), dos_ok);
  ASSERT_EQ(dos.create_file("catalog.dat", handle), dos_ok);  // relative to C:\CATS
  // File handles start at 5, because DOS keeps 0 to 4 for the standard devices.
  EXPECT_EQ(handle, 5);
  std::size_t count = 0;
  // Writing beyond the end of an empty file extends it: 6 bytes at offset 99 make a size of 99 + 6
  // = 105.
  EXPECT_EQ(dos.write_at(handle, 99, "record", 6, count), dos_ok);
  EXPECT_EQ(count, 6u);
  std::int64_t size = 0;
  EXPECT_EQ(dos.file_size(handle, size), dos_ok);
  EXPECT_EQ(size, 105);
  EXPECT_EQ(dos.close_file(handle), dos_ok);
  EXPECT_TRUE(c_dir.exists("CATS/CATALOG.DAT"));  // created names are upper case

  ASSERT_EQ(dos.open_file("C:\\CATS\\Catalog.Dat", handle), dos_ok);
  char buffer[8] = {};
  // Eight bytes are asked for, but only 105 - 101 = 4 remain. "record" starts at 99, so offset 101
  // is its third letter.
  EXPECT_EQ(dos.read_at(handle, 101, buffer, sizeof buffer, count), dos_ok);
  EXPECT_EQ(std::string(buffer, count), "cord");  // short at the end of the file
  // Reading past the end is no error; only the count of 0 tells the caller that nothing was there.
  EXPECT_EQ(dos.read_at(handle, 500, buffer, sizeof buffer, count), dos_ok);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(dos.close_file(handle), dos_ok);
  EXPECT_EQ(dos.close_file(handle), dos_invalid_handle);
  EXPECT_EQ(dos.read_at(handle, 0, buffer, 1, count), dos_invalid_handle);
  // Handle 4 lies below the file handles, so positioned transfers refuse it just like a closed
  // one.
  EXPECT_EQ(dos.write_at(4, 0, buffer, 1, count), dos_invalid_handle);
}

TEST_F(DosFilesTest, HandlesRunOutAndAreReusedLowestFirst) {
  std::vector<FileHandle> handles;
  FileHandle handle = 0;
  // Fifteen opens use up handles 5 to 19, which with the five reserved ones makes a table of 20.
  // The same file may be opened any number of times within that limit.
  for (int i = 0; i < 15; ++i) {
    ASSERT_EQ(dos.open_file("CATS\\README.TXT", handle), dos_ok) << i;
    EXPECT_EQ(handle, 5 + static_cast<FileHandle>(handles.size()));
    handles.push_back(handle);
  }
  EXPECT_EQ(dos.open_file("CATS\\README.TXT", handle), dos_too_many_open_files);
  EXPECT_EQ(dos.create_file("NEW.DAT", handle), dos_too_many_open_files);
  EXPECT_FALSE(c_dir.exists("NEW.DAT"));  // refused before anything was created
  // Frees a handle in the middle of the full table; the next open has to fill that gap.
  EXPECT_EQ(dos.close_file(8), dos_ok);
  EXPECT_EQ(dos.open_file("CATS\\README.TXT", handle), dos_ok);
  EXPECT_EQ(handle, 8);
}

TEST_F(DosFilesTest, FileOperationsAnswerTheErrorsDosGives) {
  c_dir.dir("DIR");
  FileHandle handle = 0;
  struct Case {
    const char* what;
    DosError got;
    DosError want;
  };
  // The calls run here, in row order, while the array is being built; the loop below only compares
  // results. Every row expects a refusal, so no row changes the files that later rows depend on. A
  // missing last component gives "file not found" and a missing folder "path not found", while an
  // impossible name is "file not found" to open but "access denied" to create.
  const Case cases[] = {
      {"open missing", dos.open_file("NONE.DAT", handle), dos_file_not_found},
      {"open missing dir", dos.open_file("\\NODIR\\X.DAT", handle), dos_path_not_found},
      {"create missing dir", dos.create_file("NODIR\\X.DAT", handle), dos_path_not_found},
      {"open read-only", dos.open_file("LOCKED.DAT", handle), dos_access_denied},
      {"create read-only", dos.create_file("LOCKED.DAT", handle), dos_access_denied},
      {"open a directory", dos.open_file("DIR", handle), dos_access_denied},
      {"create a directory", dos.create_file("DIR", handle), dos_access_denied},
      {"open a bad name", dos.open_file("A+B.DAT", handle), dos_file_not_found},
      {"open a wildcard", dos.open_file("*.DAT", handle), dos_file_not_found},
      {"create a bad name", dos.create_file("A+B.DAT", handle), dos_access_denied},
      {"create too long", dos.create_file("CATALOGUE.DAT", handle), dos_access_denied},
      {"create a wildcard", dos.create_file("X?.DAT", handle), dos_access_denied},
      {"create no name", dos.create_file("C:\\", handle), dos_access_denied},
      {"create '..'", dos.create_file("CATS\\..", handle), dos_access_denied},
      {"bad dir component", dos.open_file("C:\\CA*S\\README.TXT", handle), dos_path_not_found},
      {"rename missing", dos.rename_file("NONE.DAT", "X.DAT"), dos_file_not_found},
      {"rename onto taken", dos.rename_file("CATS\\README.TXT", "LOCKED.DAT"), dos_access_denied},
      {"rename to bad name", dos.rename_file("LOCKED.DAT", "A B"), dos_access_denied},
      {"rename across drives", dos.rename_file("LOCKED.DAT", "D:\\LOCKED.DAT"), dos_not_same_device},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(c_dir.read("locked.dat"), "keep");
}

TEST_F(DosFilesTest, NoPathReachesOutsideTheDrivesFolder) {
  FileHandle handle = 0;
  // ".." stops at the root: these name C:\ESCAPE.TXT and C:\ETC\PASSWD.
  ASSERT_EQ(dos.change_dir("CATS"), dos_ok);
  // From CATS the first ".." reaches the root and the other two have no effect, so the file lands
  // directly in the drive's folder.
  EXPECT_EQ(dos.create_file("..\\..\\..\\ESCAPE.TXT", handle), dos_ok);
  EXPECT_EQ(dos.close_file(handle), dos_ok);
  EXPECT_TRUE(c_dir.exists("ESCAPE.TXT"));
  // "/" separates components as "\" does. What is left after the ".." parts is ETC\PASSWD under
  // the drive's folder, where no ETC exists, hence the path error.
  EXPECT_EQ(dos.open_file("../../../../etc/passwd", handle), dos_path_not_found);
  EXPECT_EQ(dos.open_file("\\..\\..\\etc\\passwd", handle), dos_path_not_found);
  EXPECT_EQ(dos.change_dir("..\\..\\.."), dos_ok);
  // Starts with a value the service would not return, so the empty result below shows that the
  // string was really written.
  std::string path = "?";
  EXPECT_EQ(dos.get_current_dir(default_drive, path), dos_ok);
  // The root is reported as an empty string, without drive letter or backslash.
  EXPECT_EQ(path, "");
  EXPECT_EQ(dos.rename_file("ESCAPE.TXT", "..\\MOVED.TXT"), dos_ok);  // stays in the root
  EXPECT_TRUE(c_dir.exists("MOVED.TXT"));
}

TEST_F(DosFilesTest, FindFirstAndNextByPatternAndMask) {
  c_dir.file("DSKIDW01");
  c_dir.file(".dskid");
  c_dir.file("a.dat");
  c_dir.file("b.dat");
  c_dir.file("nodot");
  // Creates the folder with something in it; the host rename below then turns it into .hidden.
  c_dir.file("hidden/x");
  ::rename((c_dir / "hidden").c_str(), (c_dir / ".hidden").c_str());
  ASSERT_EQ(dos.rename_file("DSKIDW01", "DSKIDH01"), dos_ok);
  // Mask 10h adds directories to the ordinary files. The two names starting with a dot are missing
  // because they count as hidden. The order is the byte order of the host names, where upper case
  // sorts before lower case: CATS, DSKIDH01, a.dat and so on.
  EXPECT_EQ(found("*.*", 0x10),
            (std::vector<std::string>{"CATS", "DSKIDH01", "A.DAT", "B.DAT", "LOCKED.DAT", "NODOT"}));
  // 12h asks for hidden entries too. A name such as .dskid has no 8.3 form, so it appears under a
  // short alias, DSKID~1, but keeps its place by host name, ahead of the letters.
  EXPECT_EQ(found("*.*", 0x12), (std::vector<std::string>{"DSKID~1", "HIDDEN~1", "CATS", "DSKIDH01", "A.DAT", "B.DAT",
                                                          "LOCKED.DAT", "NODOT"}));
  // LOCKED.DAT is read-only and is still listed, since read-only never keeps an entry out of a
  // search.
  EXPECT_EQ(found("*.DAT", 0x01), (std::vector<std::string>{"A.DAT", "B.DAT", "LOCKED.DAT"}));
  // "*" without a dot leaves the extension blank, so only names without one match; CATS has none
  // either, but mask 00h leaves directories out.
  EXPECT_EQ(found("C:\\*", 0x00), (std::vector<std::string>{"DSKIDH01", "NODOT"}));
  EXPECT_EQ(found("DSKID???.???", 0x01), (std::vector<std::string>{"DSKIDH01"}));
  // The mask would admit "." and "..", yet a host folder's listing contains neither.
  EXPECT_EQ(found("\\CATS\\*.*", 0x10), (std::vector<std::string>{"README.TXT"}));
  EXPECT_EQ(found("????????.???", 0x08), (std::vector<std::string>{}));  // a folder has no label

  FindData dta;
  // Three different failures: a usable pattern without a match, a folder that does not exist, and
  // a name part longer than eight characters, which cannot become a template.
  EXPECT_EQ(dos.find_first("*.XYZ", 0x10, dta), dos_no_more_files);
  EXPECT_EQ(dos.find_first("NODIR\\*.*", 0x10, dta), dos_path_not_found);
  EXPECT_EQ(dos.find_first("TOOLONGNAME.*", 0x10, dta), dos_file_not_found);
  ASSERT_EQ(dos.find_first("*.DAT", 0x01, dta), dos_ok);
  EXPECT_EQ(dta.found.attr, 0x20);
  EXPECT_EQ(dta.found.size, 0);
}

// A medium with a volume label, to test the label services apart from any disk format.
class LabelledVolume final : public Volume {
 public:
  explicit LabelledVolume(std::string label_entry) : label_(std::move(label_entry)) {}
  DosError list(const DosPath& dir, std::vector<DirEntry>& entries) override {
    entries.clear();
    if (dir.empty() && !label_.empty()) entries.push_back({label_, attr_volume_label, 0, {}, 0, unknown_time});
    if (dir.empty()) entries.push_back({"DSKIDA01", attr_archive, 0, {}, 0, unknown_time});
    return dir.empty() ? dos_ok : dos_path_not_found;
  }
  DosError open(const DosPath&, bool, std::unique_ptr<VolumeFile>&) override { return dos_file_not_found; }
  DosError create(const DosPath&, std::unique_ptr<VolumeFile>&) override { return dos_access_denied; }
  DosError rename(const DosPath&, const DosPath&) override { return dos_access_denied; }
  DosError free_space(std::int64_t& bytes) override { return bytes = 512, dos_ok; }
  DosError create_label(const std::string& label11) override { return written = label11, dos_ok; }
  DosError rename_label(const std::string& label11) override { return written = "renamed " + label11, dos_ok; }
  std::string description() const override { return "labelled"; }
  std::string written;

 private:
  std::string label_;
};

TEST_F(DosFilesTest, LabelServicesWorkOnTheRootsLabelEntry) {
  auto labelled = std::make_unique<LabelledVolume>("Backup d.isk");
  // Taken before ownership moves to dos, to read back what reaches the disk; it stays valid while
  // dos keeps the medium.
  LabelledVolume& disk = *labelled;
  dos.add_medium(drive_a, std::move(labelled), true);
  std::string label;
  EXPECT_EQ(dos.fcb_search_label(DriveCode{1}, label), dos_ok);
  // The dot of the entry is dropped: "Backup d" and "isk" join to "Backup disk".
  EXPECT_EQ(label, "Backup disk");
  EXPECT_EQ(found("A:\\????????.???", 0x08), std::vector<std::string>{"Backup d.isk"});
  EXPECT_EQ(found("A:\\????????.???", 0x01), std::vector<std::string>{"DSKIDA01"});
  EXPECT_EQ(dos.fcb_create_label(DriveCode{1}, "NEW"), dos_access_denied);  // it has a label already
  EXPECT_EQ(dos.fcb_rename_label(DriveCode{1}, "Work disk"), dos_ok);
  EXPECT_EQ(disk.written, "renamed Work disk  ");  // blank-padded, letter case kept
  // Fifteen characters are cut to the 11 a label holds, not refused.
  EXPECT_EQ(dos.fcb_rename_label(DriveCode{1}, "ABCDEFGHIJKLMNO"), dos_ok);
  EXPECT_EQ(disk.written, "renamed ABCDEFGHIJK");
  EXPECT_EQ(dos.fcb_rename_label(DriveCode{1}, "NO.DOTS"), dos_access_denied);
  EXPECT_EQ(dos.fcb_rename_label(DriveCode{1}, "WHAT?"), dos_access_denied);

  auto blank = std::make_unique<LabelledVolume>("");
  LabelledVolume& blank_disk = *blank;
  dos.add_medium(DriveNumber{1}, std::move(blank), true);
  // Rename needs an existing label and create needs none, so the unlabelled disk answers the two
  // the opposite way from A:.
  EXPECT_EQ(dos.fcb_search_label(DriveCode{2}, label), dos_no_more_files);
  EXPECT_EQ(dos.fcb_rename_label(DriveCode{2}, "WORK"), dos_no_more_files);
  EXPECT_EQ(dos.fcb_create_label(DriveCode{2}, "WORK"), dos_ok);
  EXPECT_EQ(blank_disk.written, "WORK       ");
  // The disk still lists no label after the create above, so this refusal comes from the empty
  // text and not from a label already there.
  EXPECT_EQ(dos.fcb_create_label(DriveCode{2}, ""), dos_access_denied);
  EXPECT_EQ(dos.fcb_search_label(DriveCode{3}, label), dos_no_more_files);  // C:, a folder
  EXPECT_EQ(dos.fcb_create_label(DriveCode{3}, "WORK"), dos_access_denied);
}

TEST_F(DosFilesTest, FailingMediaReachTheCallerAsDosErrors) {
  FileHandle handle = 0;
  std::size_t count = 0;
  ASSERT_EQ(dos.create_file("DATA.DAT", handle), dos_ok);
  plan->set_write_room(10);  // the disk fills up: the write stores what fits
  EXPECT_EQ(dos.write_at(handle, 0, "0123456789abcdef", 16, count), dos_ok);
  EXPECT_EQ(count, 10u);
  // A full disk is not an error either: the call succeeds and a count below the request is the
  // only sign.
  EXPECT_EQ(dos.write_at(handle, 10, "x", 1, count), dos_ok);
  EXPECT_EQ(count, 0u);
  plan->clear_write_room();
  plan->fail_next(FaultOp::write, dos_write_fault);
  EXPECT_EQ(dos.write_at(handle, 10, "x", 1, count), dos_write_fault);
  EXPECT_EQ(dos.write_at(handle, 10, "x", 1, count), dos_ok);  // only the next one failed
  // Unlike fail_next, this fault stays until heal is called, so both reads below fail.
  plan->fail_always(FaultOp::read, dos_read_fault);
  char byte = 0;
  EXPECT_EQ(dos.read_at(handle, 0, &byte, 1, count), dos_read_fault);
  EXPECT_EQ(dos.read_at(handle, 0, &byte, 1, count), dos_read_fault);
  plan->heal(FaultOp::read);
  EXPECT_EQ(dos.read_at(handle, 0, &byte, 1, count), dos_ok);
  EXPECT_EQ(byte, '0');
  EXPECT_EQ(dos.close_file(handle), dos_ok);
  // Ten bytes from the first write plus the "x" written at offset 10; the failed write left no
  // trace.
  EXPECT_EQ(c_dir.read("DATA.DAT"), "0123456789x");

  // The last argument is how many calls fail, so the third open succeeds. The count of 3 checked
  // below includes the failed calls.
  plan->fail_next(FaultOp::open, dos_too_many_open_files, 2);
  EXPECT_EQ(dos.open_file("DATA.DAT", handle), dos_too_many_open_files);
  EXPECT_EQ(dos.open_file("DATA.DAT", handle), dos_too_many_open_files);
  EXPECT_EQ(dos.open_file("DATA.DAT", handle), dos_ok);
  EXPECT_EQ(plan->calls(FaultOp::open), 3);
  // CATS exists and the names are good, so each refusal below must come from the medium and be
  // passed on unchanged.
  plan->fail_everything(dos_not_ready);  // the drive stops answering
  FindData dta;
  EXPECT_EQ(dos.find_first("*.*", 0x10, dta), dos_not_ready);
  EXPECT_EQ(dos.change_dir("CATS"), dos_not_ready);
  EXPECT_EQ(dos.create_file("X.DAT", handle), dos_not_ready);
  EXPECT_EQ(dos.rename_file("DATA.DAT", "X.DAT"), dos_not_ready);
  plan->heal_all();
  EXPECT_EQ(dos.change_dir("CATS"), dos_ok);
}

// The bounded read of a whole file: a file within the limit whole, a larger one cut at the
// limit or not read at all, an empty one empty; a missing file, a symlink and a failing read
// give their DOS errors and no bytes, and every handle is closed again.
TEST_F(DosFilesTest, AFileIsReadWholeUpToItsLimit) {
  c_dir.file("TEN.DAT", "0123456789");
  c_dir.file("EMPTY.DAT", "");
  c_dir.link("TEN.DAT", "LINK.DAT");
  struct Case {
    const char* name;
    std::int64_t limit;
    DosError error;
    std::int64_t size;
    const char* bytes;
  };
  const Case cases[] = {
      {"TEN.DAT", 10, dos_ok, 10, "0123456789"}, {"TEN.DAT", 99, dos_ok, 10, "0123456789"},
      {"TEN.DAT", 4, dos_ok, 10, "0123"},        {"TEN.DAT", 0, dos_ok, 10, ""},
      {"EMPTY.DAT", 8, dos_ok, 0, ""},           {"NONE.DAT", 8, dos_file_not_found, 0, ""},
      {"LINK.DAT", 8, dos_access_denied, 0, ""},
  };
  std::vector<std::uint8_t> bytes{'x'};
  std::int64_t size = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
    EXPECT_EQ(read_file_start(dos, c.name, FileUse::own, c.limit, bytes, size), c.error);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
  }
  FileHandle handle = 0;
  ASSERT_EQ(dos.open_file_read_only("TEN.DAT", handle), dos_ok);
  EXPECT_EQ(handle, 5);  // the reads above left no handle open
  EXPECT_EQ(read_file_start(dos, handle, 4, bytes, size, Oversize::read_none), dos_ok);
  EXPECT_EQ(size, 10);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(read_file_start(dos, handle, 10, bytes, size, Oversize::read_none), dos_ok);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
  plan->fail_next(FaultOp::read, dos_read_fault);
  EXPECT_EQ(read_file_start(dos, handle, 10, bytes, size), dos_read_fault);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(dos.close_file(handle), dos_ok);
}

// The program's own files: a symlink in a name's place (to a file on the same drive, outside
// it, or nowhere), or a folder, is refused for open and create alike and its target keeps its
// bytes or stays absent; a look-alike spelt in other letter case never stands in for the real
// file. A diskette's files (FileUse::any) still follow a link that stays inside the drive.
TEST_F(DosFilesTest, OwnFilesAreNeverReachedThroughASymlink) {
  d_dir.file("REAL.DAT", "real");
  d_dir.file("SUB/SECRET.TXT", "inside");
  c_dir.file("secret.txt", "outside");
  d_dir.link("SUB/SECRET.TXT", "INSIDE.DAT");
  d_dir.link(c_dir / "secret.txt", "OUTSIDE.DAT");
  d_dir.link(d_dir / "NOWHERE.TXT", "DANGLING.DAT");
  d_dir.link("SUB/SECRET.TXT", "lower.dat");  // DOS name LOWER.DAT, a link as well
  d_dir.dir("FOLDER.DAT");
  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"D:\\INSIDE.DAT", "D:\\INSIDE.DAT is a symbolic link"},
      {"D:\\OUTSIDE.DAT", "D:\\OUTSIDE.DAT is a symbolic link"},
      {"D:\\DANGLING.DAT", "D:\\DANGLING.DAT is a symbolic link"},
      {"D:\\LOWER.DAT", "D:\\LOWER.DAT is a symbolic link"},
      {"D:\\FOLDER.DAT", "D:\\FOLDER.DAT is a folder"},
  };
  FileHandle handle = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos.open_file(c.name, handle, FileUse::own), dos_access_denied);
    EXPECT_EQ(dos.own_file_refusal(), std::string(c.why) + ": refused (only a plain file is used)");
    EXPECT_EQ(dos.create_file(c.name, handle, FileUse::own), dos_access_denied);
    EXPECT_EQ(dos.own_file_refusal(), std::string(c.why) + ": refused (only a plain file is used)");
  }
  EXPECT_EQ(d_dir.read("SUB/SECRET.TXT"), "inside");
  EXPECT_EQ(c_dir.read("secret.txt"), "outside");
  EXPECT_FALSE(d_dir.exists("NOWHERE.TXT"));

  // The real file wins over look-alikes beside it, whichever sorts first on the host.
  d_dir.link("SUB/SECRET.TXT", "Real.dat");
  d_dir.link("SUB/SECRET.TXT", "real.dat");
  ASSERT_EQ(dos.open_file("D:\\real.dat", handle, FileUse::own), dos_ok);
  EXPECT_TRUE(dos.own_file_refusal().starts_with("D:\\FOLDER.DAT is a folder"));  // another name's refusal stays
  char buffer[8] = {};
  std::size_t count = 0;
  EXPECT_EQ(dos.read_at(handle, 0, buffer, sizeof buffer, count), dos_ok);
  EXPECT_EQ(std::string(buffer, count), "real");
  EXPECT_EQ(dos.close_file(handle), dos_ok);
  ASSERT_EQ(dos.create_file("D:\\REAL.DAT", handle, FileUse::own), dos_ok);
  EXPECT_EQ(dos.close_file(handle), dos_ok);
  EXPECT_EQ(d_dir.read("REAL.DAT"), "");
  EXPECT_EQ(d_dir.read("SUB/SECRET.TXT"), "inside");

  // A missing own file is created under its own name; a diskette's link inside the drive is
  // still followed.
  ASSERT_EQ(dos.create_file("D:\\NEW.DAT", handle, FileUse::own), dos_ok);
  EXPECT_EQ(dos.close_file(handle), dos_ok);
  EXPECT_TRUE(d_dir.exists("NEW.DAT"));
  ASSERT_EQ(dos.open_file("D:\\INSIDE.DAT", handle), dos_ok);
  EXPECT_EQ(dos.read_at(handle, 0, buffer, sizeof buffer, count), dos_ok);
  EXPECT_EQ(std::string(buffer, count), "inside");
  EXPECT_EQ(dos.close_file(handle), dos_ok);
}

// A directory made for a copy of private files: always a new one (a name taken by a folder,
// a file or a link of any kind is refused, the link's target untouched), its owner's only; a
// copy takes its original's permission bits; an empty directory can go again.
TEST_F(DosFilesTest, MakeDirMakesOnlyNewPrivateDirectories) {
  c_dir.dir("OLD");
  c_dir.link("/nowhere", "DANGLE");
  c_dir.link(d_dir.path(), "AWAY");
  ASSERT_EQ(dos.make_dir("BACKUP.001"), dos_ok);
  struct stat st {};
  ASSERT_EQ(::lstat((c_dir / "BACKUP.001").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  for (const char* taken : {"BACKUP.001", "OLD", "CATS\\README.TXT", "LOCKED.DAT", "DANGLE", "AWAY"})
    EXPECT_EQ(dos.make_dir(taken), dos_access_denied) << taken;
  EXPECT_FALSE(c_dir.exists("nowhere"));

  ::chmod((c_dir / "CATS/readme.txt").c_str(), 0640);
  FileHandle from = 0, to = 0;
  ASSERT_EQ(dos.open_file("CATS\\README.TXT", from), dos_ok);
  ASSERT_EQ(dos.create_file("BACKUP.001\\README.TXT", to), dos_ok);
  EXPECT_EQ(dos.copy_permissions(from, to), dos_ok);
  EXPECT_EQ(dos.close_file(from), dos_ok);
  EXPECT_EQ(dos.close_file(to), dos_ok);
  ASSERT_EQ(::stat((c_dir / "BACKUP.001/README.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  EXPECT_EQ(dos.remove_dir("BACKUP.001"), dos_access_denied);  // not empty
  EXPECT_EQ(dos.delete_file("BACKUP.001\\README.TXT"), dos_ok);
  EXPECT_EQ(dos.remove_dir("BACKUP.001"), dos_ok);
  EXPECT_FALSE(c_dir.exists("BACKUP.001"));
  EXPECT_EQ(dos.remove_dir("LOCKED.DAT"), dos_access_denied);  // no directory
  EXPECT_NE(dos.remove_dir("AWAY"), dos_ok);                   // a link is never removed as one
  EXPECT_TRUE(c_dir.exists("AWAY"));
}

}  // namespace
}  // namespace tallivo::platform
