// The disc image drive on images built by genisoimage: every directory against isoinfo's
// listing of it, attribute bytes, the label, files read back, a file of several extents, writes
// refused as write-protected, and a table of damaged images that must fail with a DOS error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/iso_fixtures.h"
#include "platform/volumes/media.h"

namespace tallivo {

namespace {

using platform::DirEntry;
using platform::DosPath;

// Short names of the level 3 names below, as the folder drives' generator gives them.
const std::map<std::string, std::string> short_names = {
    {"A_LONG_FILE_NAME.TEXT", "A_LONG~1.TEX"},
    {"ANOTHER_LONG_NAME.TEXT", "ANOTHE~1.TEX"},
    {"LONG_DIRECTORY_NAME", "LONG_D~1"},
    {"REPORT_FOR_1994.DOC", "REPORT~1.DOC"},
};

// A level 3 disc: 8.3 names, names without extension, long names, a hidden file and directory.
void populate(const iso_test::Disc& disc) {
  // The lower-case names with blanks reach the image as upper-case ones with underscores: "a long
  // file name.text" is listed as A_LONG_FILE_NAME.TEXT, the key short_names holds. Content lengths
  // matter too, since the tests name sizes outright: "read me\r\n" is 9 bytes and "no extension"
  // is 12.
  disc.put("README.TXT", "read me\r\n");
  disc.put("NOEXT", "no extension");
  disc.put("DSKIDC01", "");
  disc.put("a long file name.text", "long");
  disc.put("another long name.text", std::string(5000, 'x'));
  disc.put("HIDDEN.DAT", "h");
  disc.put("SECRET/INSIDE.TXT", "in a hidden directory");
  disc.put("DOCS/LETTER", "letter");
  disc.put("DOCS/Report for 1994.doc", std::string(3000, 'r'));
  disc.put("DOCS/OLD/MEMO.TXT", "memo");
  disc.put("DOCS/OLD/1990/NOTE", "note");
  disc.put("long directory name/FILE.C", "int main;");
  disc.build("-V 'Tree disc 1994' -iso-level 3 -hidden HIDDEN.DAT -hidden SECRET");
}

// A name absent from short_names passes through unchanged, so a further long name in populate
// needs its short form added there, or the comparison with the drive fails.
std::string dos_name(const std::string& iso_name) {
  auto it = short_names.find(iso_name);
  return it == short_names.end() ? iso_name : it->second;
}

// "/DOCS/OLD/" as the components of a DOS path.
DosPath dos_path(const std::string& iso_dir) {
  // The root "/" gives an empty path, because no slash follows position 1. For "/DOCS/OLD/" the
  // slashes at 5 and 9 give DOCS and OLD, and the search from 10 finds no more. The closing slash
  // is required: a last component without one would be dropped.
  DosPath path;
  std::size_t from = 1;
  for (std::size_t slash; (slash = iso_dir.find('/', from)) != std::string::npos; from = slash + 1)
    path.push_back(dos_name(iso_dir.substr(from, slash - from)));
  return path;
}

// Each entry becomes one string, name, attribute in two hex digits, size, as in "README.TXT 01 9".
// Comparing the vectors then checks the order of the entries along with their fields.
std::vector<std::string> shown(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const DirEntry& e : entries) {
    char attr[8];
    std::snprintf(attr, sizeof attr, "%02X", e.attr);
    out.push_back(e.name + " " + attr + " " + std::to_string(e.size));
  }
  return out;
}

TEST(IsoVolume, EveryDirectoryListsWhatIsoinfoListsIn8Dot3) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch);
  populate(disc);
  auto volume = disc.open();
  ASSERT_TRUE(volume);
  const auto listing = disc.listing();
  // The root, DOCS, DOCS/OLD, DOCS/OLD/1990, SECRET and the long-named directory. Without this
  // count an empty listing from isoinfo would let the loop below pass with nothing compared.
  ASSERT_EQ(listing.size(), 6u);
  for (const auto& [dir, records] : listing) {
    std::vector<std::string> expected;
    // listing() leaves out "." and "..", so they are put back for subdirectories. The root has the
    // label entry in their place: the first 11 characters of "Tree disc 1994" in upper case, with
    // a dot after the eighth, give "TREE DIS.C 1".
    if (dir != "/")
      expected = {". 10 0", ".. 10 0"};
    else
      expected.push_back("TREE DIS.C 1 08 0");
    for (const iso_test::Record& r : records) {
      // Files carry read-only (0x01), directories only the directory bit (0x10), and hidden adds
      // 0x02 to either. HIDDEN.DAT is therefore 03 and SECRET is 12.
      const int attr = (r.directory ? 0x10 : 0x01) | (r.hidden ? 0x02 : 0);
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", attr);
      // isoinfo gives a directory the size of its extent, while the drive shows 0, so the size is
      // taken from the record for files only.
      expected.push_back(dos_name(r.name) + " " + hex + " " + std::to_string(r.directory ? 0 : r.size));
    }
    std::vector<DirEntry> entries;
    ASSERT_EQ(volume->list(dos_path(dir), entries), platform::dos_ok) << dir;
    EXPECT_EQ(shown(entries), expected) << dir;
    EXPECT_EQ(volume->check_directory(dos_path(dir)), platform::dos_ok) << dir;
  }
  // The image keeps the identifier's case and full length; the upper case and the cut at 11
  // characters in the label entry come from the drive.
  EXPECT_EQ(disc.volume_id(), "Tree disc 1994");

  std::vector<DirEntry> root;
  ASSERT_EQ(volume->list({}, root), platform::dos_ok);
  // Written out by hand so that the result does not rest on isoinfo's output alone. The order
  // follows the names on the disc: ANOTHER_LONG_NAME precedes A_LONG_FILE_NAME because 'N' sorts
  // before '_', and the short names keep those places.
  EXPECT_EQ(shown(root), (std::vector<std::string>{"TREE DIS.C 1 08 0", "ANOTHE~1.TEX 01 5000", "A_LONG~1.TEX 01 4",
                                                   "DOCS 10 0", "DSKIDC01 01 0", "HIDDEN.DAT 03 1", "LONG_D~1 10 0",
                                                   "NOEXT 01 12", "README.TXT 01 9", "SECRET 12 0"}));
  std::vector<DirEntry> none;
  // A file used as a directory gets the same error as a name that does not exist.
  EXPECT_EQ(volume->list({"README.TXT"}, none), platform::dos_path_not_found);
  EXPECT_EQ(volume->list({"NOSUCH"}, none), platform::dos_path_not_found);
  EXPECT_EQ(volume->check_directory({"DOCS", "NOSUCH"}), platform::dos_path_not_found);
}

TEST(IsoVolume, JolietAndRockRidgeNamesAreNotRead) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch);
  disc.put("a long file name.text", "long");
  disc.put("Mixed Case.txt", "mixed");
  disc.put("long directory name/x.c", "c");
  // Joliet puts its names in a second directory tree and Rock Ridge in extra fields of the primary
  // records. Both are present in this image, so a drive that used either would show the long or
  // mixed-case names.
  disc.build("-J -R -V jr");
  auto volume = disc.open();
  ASSERT_TRUE(volume);
  std::vector<DirEntry> root;
  ASSERT_EQ(volume->list({}, root), platform::dos_ok);
  // The primary tree's names, as isoinfo lists it without -J or -R.
  std::vector<std::string> expected = {"JR 08 0"};
  // Kept in a variable because at() returns a reference into the map. Called on a temporary in the
  // loop header, it would refer to a map already destroyed before C++23.
  const auto listing = disc.listing();
  for (const iso_test::Record& r : listing.at("/"))
    expected.push_back(r.name + (r.directory ? " 10 0" : " 01 " + std::to_string(r.size)));
  EXPECT_EQ(shown(root), expected);
  EXPECT_EQ(shown(root),
            (std::vector<std::string>{"JR 08 0", "A_LONG_F.TEX 01 4", "LONG_DIR 10 0", "MIXED_CA.TXT 01 5"}));
}

TEST(IsoVolume, FilesReadBackAndEveryWriteIsWriteProtected) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch);
  populate(disc);
  // Taken before any volume is opened, so the comparison at the end covers everything the test
  // attempts.
  const std::vector<std::uint8_t> before = disc.bytes();
  auto volume = disc.open();
  ASSERT_TRUE(volume);

  std::unique_ptr<platform::VolumeFile> file;
  ASSERT_EQ(volume->open({"DOCS", "OLD", "MEMO.TXT"}, true, file), platform::dos_ok);
  std::string text(16, '\0');
  std::size_t count = 0;
  // The buffer is longer than what is left of the file. Reading "memo" from offset 1 yields 3
  // bytes and still succeeds, so callers must go by count and not by the error code.
  ASSERT_EQ(file->read_at(1, text.data(), text.size(), count), platform::dos_ok);
  EXPECT_EQ(text.substr(0, count), "emo");
  // Starts at 1 so that the check for 0 proves the refused write set it.
  std::size_t wrote = 1;
  EXPECT_EQ(file->write_at(0, "x", 1, wrote), platform::dos_write_protected);
  EXPECT_EQ(wrote, 0u);
  // The three errors differ by what fails: the last component is a directory, the last component
  // is missing, or a directory on the way is missing.
  EXPECT_EQ(volume->open({"DOCS"}, true, file), platform::dos_access_denied);
  EXPECT_EQ(volume->open({"NOSUCH.TXT"}, true, file), platform::dos_file_not_found);
  EXPECT_EQ(volume->open({"NOSUCH", "A.TXT"}, true, file), platform::dos_path_not_found);

  // README.TXT and DSKIDC01 exist on the disc, so opening for writing and renaming are refused for
  // the protection and not for a missing file.
  EXPECT_EQ(volume->open({"README.TXT"}, false, file), platform::dos_write_protected);
  EXPECT_EQ(volume->create({"DSKIDW01"}, file), platform::dos_write_protected);
  EXPECT_EQ(volume->rename({"DSKIDC01"}, {"DSKIDW01"}), platform::dos_write_protected);
  EXPECT_EQ(volume->create_label("New label  "), platform::dos_write_protected);
  EXPECT_EQ(volume->rename_label("New label  "), platform::dos_write_protected);
  // Starts at -1, a value the call must replace: a disc that cannot be written reports success
  // with no free space, not an error.
  std::int64_t free = -1;
  EXPECT_EQ(volume->free_space(free), platform::dos_ok);
  EXPECT_EQ(free, 0);

  // The same through the DOS services option 6 calls.
  platform::Dos dos;
  // DriveNumber counts from 0 and DriveCode from 1, so DriveNumber{0}, DriveCode{1} and "A:" are
  // the same drive. The medium is a second volume on the same image file.
  dos.add_medium(platform::DriveNumber{0}, disc.open(), true);
  std::string label11;
  ASSERT_EQ(dos.fcb_search_label(platform::DriveCode{1}, label11), platform::dos_ok);
  // Here the label comes as plain 11 characters, without the dot that a directory listing puts
  // after the eighth.
  EXPECT_EQ(label11, "TREE DISC 1");
  EXPECT_EQ(dos.fcb_rename_label(platform::DriveCode{1}, "New label"), platform::dos_write_protected);
  platform::FileHandle handle = 0;
  EXPECT_EQ(dos.create_file("A:\\DSKIDW01", handle), platform::dos_write_protected);
  EXPECT_EQ(dos.rename_file("A:\\DSKIDC01", "A:\\DSKIDW01"), platform::dos_write_protected);
  std::int32_t dos_free = -1;
  EXPECT_EQ(dos.free_space(platform::DriveCode{1}, dos_free), platform::dos_ok);
  EXPECT_EQ(dos_free, 0);
  EXPECT_TRUE(disc.bytes() == before) << "the image is never written";
}

// --- Patching images ---------------------------------------------------------------------------

constexpr std::size_t sector = 2048;
// The primary volume descriptor, after 16 sectors left to the system. The tests patch it at fixed
// offsets: the volume identifier at 40, the block size at 128 and the root's directory record at
// 156.
constexpr std::size_t pvd = 16 * sector;

// The top byte is widened to unsigned before its shift, as a byte of 0x80 or more shifted by 24
// would not fit a signed int. There is no range check: at + 3 must lie inside the image.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// A both-endian 32-bit field: little-endian, then big-endian.
void put_both(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  // Each byte goes to at + i and, mirrored, to at + 7 - i, eight bytes in all. For 0x800 that
  // writes 00 08 00 00, then 00 00 08 00.
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    b[at + 7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}
// The offset of the directory record named iso_name ("README.TXT;1", "DOCS").
std::size_t record_of(const std::vector<std::uint8_t>& b, const std::string& iso_name) {
  // Tries each byte offset after the descriptor instead of walking records, and takes the first
  // match. In a record, byte 0 is its length, byte 32 the name's length, and the name starts at
  // 33; all three must agree. "README.TXT;1" has 12 characters, so its record needs a length of at
  // least 45.
  for (std::size_t at = pvd + sector; at + 33 + iso_name.size() <= b.size(); ++at) {
    if (b[at + 32] == iso_name.size() && b[at] >= 33 + iso_name.size() &&
        std::equal(iso_name.begin(), iso_name.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 33)))
      return at;
  }
  // This marks the test failed but does not stop it: the caller goes on with offset 0, which lies
  // in the system area before the descriptors.
  ADD_FAILURE() << "no record " << iso_name;
  return 0;
}
// The result is a block number; multiply it by sector for an offset into the image.
std::uint32_t extent_of(const std::vector<std::uint8_t>& b, const std::string& iso_name) {
  return le32(b, record_of(b, iso_name) + 2);
}

TEST(IsoVolume, AFileOfSeveralExtentsIsOneEntryWithItsWholeSizeAnAssociatedFileNone) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch);
  disc.put("PARTA.BIN", "AAAA");
  disc.put("PARTB.BIN", "BBBBBB");
  disc.put("ZZ.TXT", "z");
  disc.build("-V PARTS");
  std::vector<std::uint8_t> b = disc.bytes();
  // The first record goes on in the next, which takes the same name.
  b[record_of(b, "PARTA.BIN;1") + 25] |= 0x80;
  // Found before the name changes, as the search for PARTB.BIN;1 would fail afterwards. The fifth
  // character of the name, at 33 + 4, turns PARTB into PARTA.
  const std::size_t second = record_of(b, "PARTB.BIN;1");
  b[second + 33 + 4] = 'A';
  b[record_of(b, "ZZ.TXT;1") + 25] |= 0x04;  // a companion of a file, as a resource fork is
  auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(b), "m");
  std::vector<DirEntry> root;
  ASSERT_EQ(volume->list({}, root), platform::dos_ok);
  // The sizes of the two extents add up, 4 + 6 = 10, and neither the second record nor the
  // associated ZZ.TXT gets an entry of its own.
  EXPECT_EQ(shown(root), (std::vector<std::string>{"PARTS 08 0", "PARTA.BIN 01 10"}));
  std::unique_ptr<platform::VolumeFile> file;
  ASSERT_EQ(volume->open({"PARTA.BIN"}, true, file), platform::dos_ok);
  std::string text(20, '\0');
  std::size_t count = 0;
  // The read crosses from one extent to the next: two bytes of "AAAA", then all of "BBBBBB", 8 of
  // the 20 asked for. Each extent starts in its own sector, so reading straight on from the first
  // would give its padding.
  ASSERT_EQ(file->read_at(2, text.data(), text.size(), count), platform::dos_ok);
  EXPECT_EQ(text.substr(0, count), "AABBBBBB");
}

TEST(IsoVolume, ADamagedImageFailsWithADosErrorNeverACrash) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch);
  disc.put("README.TXT", "read me");
  // A name such as FILE1000.TXT;1 needs a record of at least 33 + 14 = 47 bytes. Sixty of them
  // take 2820 or more, so MANY spills over its first 2048-byte sector, which the first damage case
  // relies on.
  for (int i = 0; i < 60; ++i) disc.put("MANY/FILE" + std::to_string(1000 + i) + ".TXT", "x");
  disc.put("DOCS/OLD/MEMO.TXT", "memo");
  disc.build("-V DAMAGE");
  const std::vector<std::uint8_t> good = disc.bytes();
  using Patch = std::function<void(std::vector<std::uint8_t>&)>;
  struct Case {
    const char* name;
    Patch patch;
    DosPath dir;  // the directory whose listing fails
  };
  // Read from the undamaged image and captured by value in the case that points DOCS back at the
  // root.
  const auto root_extent = le32(good, pvd + 156 + 2);
  // Most cases change one field of a record or of the descriptor. The 65-component path changes
  // nothing: its depth alone must fail, and with a general failure instead of a path not found.
  // The block size case writes 0 and 2, which is 512 in little-endian order, and leaves the
  // big-endian half as it was.
  const Case cases[] = {
      {"a record running past its sector",
       [](auto& b) {
         // The last record of MANY's first sector made to reach one byte into the next.
         const std::size_t start = extent_of(b, "MANY") * sector;
         std::size_t last = start;
         // Each record's first byte is its length and leads to the next; a zero means the rest of
         // the sector is unused.
         for (std::size_t at = start; at < start + sector && b[at] != 0; at += b[at]) last = at;
         // The new length is the distance to the sector's end plus one: a record starting 2000
         // bytes into the sector gets 2048 - 2000 + 1 = 49.
         b[last] = static_cast<std::uint8_t>(start + sector - last + 1);
       },
       {"MANY"}},
      {"a record shorter than its fixed part", [](auto& b) { b[record_of(b, "README.TXT;1")] = 20; }, {}},
      {"a name longer than its record", [](auto& b) { b[record_of(b, "README.TXT;1") + 32] = 200; }, {}},
      {"an absurd root directory size", [](auto& b) { put_both(b, pvd + 156 + 10, 0xFFFFFFFF); }, {}},
      {"an empty root directory", [](auto& b) { put_both(b, pvd + 156 + 10, 0); }, {}},
      {"a directory that holds the root",
       [=](auto& b) { put_both(b, record_of(b, "DOCS") + 2, root_extent); },
       {"DOCS"}},
      {"a directory that holds its parent",
       [](auto& b) { put_both(b, record_of(b, "OLD") + 2, extent_of(b, "DOCS")); },
       {"DOCS", "OLD"}},
      {"a path deeper than any disc", [](auto&) {}, DosPath(65, "DOCS")},
      {"a file whose last extent is missing", [](auto& b) { b[record_of(b, "README.TXT;1") + 25] |= 0x80; }, {}},
      {"a directory of several extents", [](auto& b) { b[record_of(b, "DOCS") + 25] |= 0x80; }, {}},
      {"no primary descriptor", [](auto& b) { b[pvd] = 255; }, {}},
      {"a block size other than 2048", [](auto& b) { b[pvd + 128] = 0, b[pvd + 129] = 2; }, {}},
      {"the image cut after its descriptors", [](auto& b) { b.resize(pvd + 2 * sector); }, {}},
      {"the image cut inside its descriptor", [](auto& b) { b.resize(pvd + 100); }, {}},
  };
  // The control: the undamaged image lists its root, MANY and DOCS/OLD, so a failure below comes
  // from the patch.
  auto sound = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(good), "m");
  std::vector<DirEntry> entries;
  for (const DosPath& dir : {DosPath{}, DosPath{"MANY"}, DosPath{"DOCS", "OLD"}})
    ASSERT_EQ(sound->list(dir, entries), platform::dos_ok) << "the image before damage";
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so damage does not add up from one case to the next.
    std::vector<std::uint8_t> b = good;
    c.patch(b);
    // A volume is made even from an image without a usable descriptor; the damage shows in the
    // error codes of the calls on it.
    auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(b), "m");
    std::vector<DirEntry> entries;
    EXPECT_EQ(volume->list(c.dir, entries), platform::dos_general_failure) << c.name;
    std::unique_ptr<platform::VolumeFile> file;
    DosPath in_it = c.dir;
    in_it.push_back("README.TXT");
    // Any error will do here, as some cases look for README.TXT in a directory that never held it.
    EXPECT_NE(volume->open(in_it, true, file), platform::dos_ok) << c.name;
    std::int64_t free = 0;
    (void)volume->free_space(free);
    EXPECT_NE(volume->create_label("X          "), platform::dos_ok) << c.name;
  }
}

// An image cut short (or a record pointing past its end) still names its entries and their sizes
// as isoinfo lists them: the directory is listed whole, and only what lies outside fails, the
// file's reading or the directory's entering.
TEST(IsoVolume, ARecordWhoseExtentLiesOutsideTheImageIsStillListed) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch);
  disc.put("README.TXT", "read me");
  disc.put("DOCS/OLD/MEMO.TXT", "memo");
  disc.build("-V DAMAGE");
  const std::vector<std::uint8_t> good = disc.bytes();
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> patch;
    std::int32_t readme_size;
    // Whether the first 7 bytes of README.TXT can be read, and whether DOCS can be listed. A file
    // with an oversized length still reads, because those 7 bytes lie inside the image.
    bool readme_reads, docs_lists;
  } cases[] = {
      {"a file outside the image", [](auto& b) { put_both(b, record_of(b, "README.TXT;1") + 2, 0x00FFFFFF); }, 7, false,
       true},
      {"a file larger than the image", [](auto& b) { put_both(b, record_of(b, "README.TXT;1") + 10, 0x7FFFFFFF); },
       0x7FFFFFFF, true, true},
      {"a directory outside the image", [](auto& b) { put_both(b, record_of(b, "DOCS") + 2, 0x00FFFFFF); }, 7, true,
       false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b = good;
    c.patch(b);
    auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(b), "m");
    std::vector<DirEntry> entries;
    ASSERT_EQ(volume->list({}, entries), platform::dos_ok) << c.name;
    std::vector<std::string> names;
    for (const DirEntry& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DAMAGE", "DOCS", "README.TXT"})) << c.name;
    const auto readme = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.name == "README.TXT"; });
    ASSERT_NE(readme, entries.end());
    EXPECT_EQ(readme->size, c.readme_size) << c.name;
    std::unique_ptr<platform::VolumeFile> file;
    char text[16] = {};
    std::size_t count = 0;
    // The drive may refuse at the opening or at the reading; either counts as not readable. The &&
    // also keeps read_at from being called when no file was opened.
    const bool reads = volume->open({"README.TXT"}, true, file) == platform::dos_ok &&
                       file->read_at(0, text, 7, count) == platform::dos_ok && count == 7;
    EXPECT_EQ(reads, c.readme_reads) << c.name;
    EXPECT_EQ(volume->list({"DOCS"}, entries) == platform::dos_ok, c.docs_lists) << c.name;
  }
}

// The bytes of a disc in memory, counting the reads that touch one range (a directory's
// extent); the bytes can be exchanged, as a drive's disc can.
class CountingImage : public platform::ImageSource {
 public:
  explicit CountingImage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  platform::DosError read(std::uint64_t offset, void* buffer, std::size_t n) override {
    // The offset is checked first so that the subtraction cannot wrap, and n is compared with what
    // remains because offset + n could overflow.
    if (offset > bytes_.size() || n > bytes_.size() - offset) return platform::dos_general_failure;
    // Counts a call once if it overlaps the half-open range from watched_start to watched_end,
    // however many sectors it covers. With both left at 0 nothing is counted.
    if (offset < watched_end && offset + n > watched_start) ++watched_reads;
    std::copy_n(bytes_.begin() + static_cast<long>(offset), n, static_cast<std::uint8_t*>(buffer));
    return platform::dos_ok;
  }
  platform::DosError write(std::uint64_t, const void*, std::size_t) override { return platform::dos_write_protected; }
  platform::DosError flush() override { return platform::dos_ok; }
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_only() const override { return true; }
  // The volume that owns this image is not told of the change; it has to notice by itself on its
  // next call.
  void exchange(std::vector<std::uint8_t> bytes) { bytes_ = std::move(bytes); }

  std::uint64_t watched_start = 0, watched_end = 0;
  int watched_reads = 0;

 private:
  std::vector<std::uint8_t> bytes_;
};

// With the directory names held, a walk reads the root's records only to check and list the
// root itself, not again for every path below it; what it lists is what it lists without the
// hold, and another disc put in is read afresh.
TEST(IsoVolume, HeldNamesReadEachDirectoryOnTheWayOnce) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch), other(scratch, "other.iso");
  // 200 records of at least 47 bytes make a root of several sectors. The exact counts below
  // therefore also require that a directory is fetched with a single read.
  for (int i = 0; i < 200; ++i) disc.put("ROOT" + std::to_string(1000 + i) + ".TXT", "r");
  for (const char* top : {"A", "B", "C"}) disc.put(std::string(top) + "/L2/L3/F.TXT", "deep");
  disc.build("-V HELD");
  other.put("A/L2/OTHER.TXT", "other");
  // The same label as the first disc, so the volume identifier alone cannot tell the two apart.
  other.build("-V HELD");
  // Parents come before their children. Of the ten paths, nine lie below the root, the 9 in the
  // count expected without the hold.
  const std::vector<platform::DosPath> walk = {{},
                                               {"A"},
                                               {"B"},
                                               {"C"},
                                               {"A", "L2"},
                                               {"B", "L2"},
                                               {"C", "L2"},
                                               {"A", "L2", "L3"},
                                               {"B", "L2", "L3"},
                                               {"C", "L2", "L3"}};
  const std::vector<std::uint8_t> bytes = disc.bytes();
  const std::uint64_t root = static_cast<std::uint64_t>(le32(bytes, pvd + 156 + 2)) * sector;
  const std::uint64_t root_bytes = le32(bytes, pvd + 156 + 10);
  std::map<bool, std::vector<std::vector<std::string>>> listed;
  std::map<bool, int> root_reads;
  for (const bool held : {false, true}) {
    auto image = std::make_unique<CountingImage>(bytes);
    // Taken before the image is moved into the volume. The object stays where it is, so the
    // reference is good for as long as the volume lives.
    CountingImage& counting = *image;
    counting.watched_start = root;
    counting.watched_end = root + root_bytes;
    auto volume = platform::make_iso_volume(std::move(image), "held");
    volume->hold_directory_names(held);
    for (const platform::DosPath& dir : walk) {
      std::vector<DirEntry> entries;
      ASSERT_EQ(volume->check_directory(dir), platform::dos_ok);
      ASSERT_EQ(volume->list(dir, entries), platform::dos_ok);
      listed[held].push_back(shown(entries));
    }
    // Noted before the exchange, so that reads of the second disc do not enter the count.
    root_reads[held] = counting.watched_reads;
    if (held) {
      // Another disc in the drive: its tree, not the one held.
      counting.exchange(other.bytes());
      std::vector<DirEntry> entries;
      // B exists only on the first disc, so finding it would mean an answer from the held names.
      // A/L2 is on both, and its listing tells which disc was read: OTHER.TXT instead of L3.
      EXPECT_EQ(volume->list({"B"}, entries), platform::dos_path_not_found);
      ASSERT_EQ(volume->list({"A", "L2"}, entries), platform::dos_ok);
      EXPECT_EQ(shown(entries), (std::vector<std::string>{". 10 0", ".. 10 0", "OTHER.TXT 01 5"}));
    }
  }
  EXPECT_EQ(listed[true], listed[false]);
  // One read for each check and each listing: 2 for the root itself and 2 for each of the nine
  // paths below it, 20 in all.
  EXPECT_EQ(root_reads[false], 2 + 2 * 9) << "without the hold every path is read from the root";
  EXPECT_EQ(root_reads[true], 2) << "the root's own check and listing";
}

TEST(IsoVolume, TheLabelIsTheVolumeIdentifierAsDosCanShowIt) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch);
  disc.put("README.TXT", "x");
  disc.build("-V X");
  // Leading blanks go, letters become upper case, '.' and ':' become '_', and 11 characters are
  // kept. "  Backup disc" becomes BACKUP DISC and shows as "BACKUP D.ISC". "ABCDEFGH   IJ" keeps
  // only blanks after the eighth character, so it has no dot.
  const struct {
    const char* volume_id;  // the 32 bytes of the field, blank-padded
    const char* entry;      // the root's label entry; "" for none
  } cases[] = {
      {"WORK", "WORK"},
      {"  Backup disc", "BACKUP D.ISC"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGH.IJK"},
      {"ABCDEFGH   IJ", "ABCDEFGH"},
      {"v1.0 a:b", "V1_0 A_B"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> b = disc.bytes();
    std::string field = c.volume_id;
    field.resize(32, ' ');
    std::copy(field.begin(), field.end(), b.begin() + pvd + 40);
    auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(b), "m");
    std::vector<DirEntry> root;
    ASSERT_EQ(volume->list({}, root), platform::dos_ok) << c.volume_id;
    std::vector<std::string> expected = {"README.TXT 01 1"};
    // A blank identifier gives no label entry at all, not one with an empty name.
    if (*c.entry != '\0') expected.insert(expected.begin(), std::string(c.entry) + " 08 0");
    EXPECT_EQ(shown(root), expected) << c.volume_id;
  }
}

TEST(IsoVolume, ADriveTakesAnIsoImageAndRefusesOtherFiles) {
  SKIP_WITHOUT_ISO_TOOLS();
  iso_test::Scratch scratch;
  iso_test::Disc disc(scratch, "cd.iso");
  disc.put("README.TXT", "x");
  disc.build("-V CD");
  platform::Medium medium;
  std::string error;
  ASSERT_TRUE(platform::open_medium(disc.path(), medium, error)) << error;
  // open_medium tries other kinds of image as well, and a failed attempt must not leave its
  // message behind once the disc is accepted.
  EXPECT_EQ(error, "") << "no error left from trying it as a FAT image";
  EXPECT_TRUE(medium.is_image);
  EXPECT_EQ(medium.volume->description(), "cd.iso");
  std::vector<DirEntry> root;
  ASSERT_EQ(medium.volume->list({}, root), platform::dos_ok);
  EXPECT_EQ(shown(root), (std::vector<std::string>{"CD 08 0", "README.TXT 01 1"}));

  // The descriptor's identifier spoilt: neither a disc nor a FAT image.
  std::vector<std::uint8_t> b = disc.bytes();
  // Byte 0 of the descriptor is its type; the standard identifier "CD001" starts at byte 1, so
  // this spoils its first letter.
  b[pvd + 1] = 'X';
  const std::string spoilt = scratch.file("spoilt.iso");
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // it is opened below.
  std::ofstream(spoilt, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  EXPECT_FALSE(platform::open_medium(spoilt, medium, error));
  EXPECT_EQ(error, "not a directory, FAT or ISO 9660 image: " + spoilt);
  std::unique_ptr<platform::Volume> volume;
  // Asked directly, the ISO opener names only its own format, while open_medium's message covers
  // each kind it accepts.
  EXPECT_FALSE(platform::open_iso_image(spoilt, volume, error));
  EXPECT_EQ(error, "not an ISO 9660 image: " + spoilt);
}

}  // namespace

}  // namespace tallivo
