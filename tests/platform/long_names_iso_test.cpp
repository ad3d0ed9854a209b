// What a disc image reports beside its 8.3 names: Rock Ridge names and times where the disc has
// them, else the Joliet tree's names matched to the primary records, else the primary names; the
// recording dates; the whole size of a file of several extents; and the disc's label, file
// system and capacity. Discs are made with xorriso and judged by isoinfo; damage is planted by
// hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/iso_fixtures.h"
#include "platform/testing/memory_image.h"

namespace tallivo {

namespace {

using iso_test::must;
using iso_test::run;
using iso_test::Scratch;
using iso_test::shell_quote;
using platform::DirEntry;
using platform::DosPath;
using platform::unknown_time;

bool xorriso_present() { return run("command -v xorriso && command -v isoinfo").status == 0; }

#define SKIP_WITHOUT_XORRISO()                                                  \
  do {                                                                          \
    if (!xorriso_present()) GTEST_SKIP() << "xorriso or isoinfo not installed"; \
  } while (0)

constexpr std::int64_t summer = 1'563'107'696;  // 2019-07-14 12:34:56 UTC

// A tree to fill and the disc xorriso makes of it.
class Disc {
 public:
  explicit Disc(const Scratch& scratch) : tree_(scratch.file("tree")), path_(scratch.file("disc.iso")) {
    must("mkdir -p " + shell_quote(tree_));
  }
  const std::string& path() const { return path_; }
  void put(const std::string& relative, const std::string& content, std::int64_t mtime = summer) const {
    const std::string host = tree_ + "/" + relative;
    must("mkdir -p " + shell_quote(host.substr(0, host.rfind('/'))));
    std::ofstream(host, std::ios::binary) << content;
    touch(host, mtime);
  }
  void mkdir(const std::string& relative, std::int64_t mtime = summer) const {
    must("mkdir -p " + shell_quote(tree_ + "/" + relative));
    touch(tree_ + "/" + relative, mtime);
  }
  void build(const std::string& options) const {
    // Every file and folder of the tree written at the one time, folders too.
    must("find " + shell_quote(tree_) + " -exec touch -d @" + std::to_string(summer) + " {} +");
    // "genisoimage ..." names that generator; anything else is xorriso's options.
    const std::string tool = options.rfind("genisoimage", 0) == 0 ? "" : "xorriso -as mkisofs -quiet ";
    must(tool + options + " -o " + shell_quote(path_) + " " + shell_quote(tree_));
  }
  // isoinfo -l with flags ("-J", "-R" or ""): each directory by its path ("/", "/Photos 2019/")
  // with each record's name (version and trailing dot removed where isoinfo shows them) and size.
  std::map<std::string, std::map<std::string, std::int64_t>> listing(const std::string& flags) const {
    std::map<std::string, std::map<std::string, std::int64_t>> out;
    std::istringstream text(run("isoinfo " + flags + " -l -i " + shell_quote(path_)).text);
    const std::string head = "Directory listing of ";
    std::string dir;
    for (std::string line; std::getline(text, line);) {
      if (line.rfind(head, 0) == 0) {
        dir = line.substr(head.size());
        while (!dir.empty() && dir.back() == ' ') dir.pop_back();
        out[dir];
        continue;
      }
      const std::size_t close = line.find("]  ");
      if (line.size() < 11 || close == std::string::npos) continue;
      std::string name = line.substr(close + 3);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (name == "." || name == "..") continue;
      if (std::size_t semicolon = name.rfind(';'); semicolon != std::string::npos) name.resize(semicolon);
      if (line[0] != 'd' && !name.empty() && name.back() == '.') name.pop_back();
      std::istringstream fields(line.substr(10));
      std::string links, user, group;
      std::int64_t size = 0;
      fields >> links >> user >> group >> size;
      out[dir][name] = line[0] == 'd' ? 0 : size;
    }
    return out;
  }
  std::int64_t volume_blocks() const {
    std::istringstream text(run("isoinfo -d -i " + shell_quote(path_)).text);
    for (std::string line; std::getline(text, line);)
      if (line.rfind("Volume size is: ", 0) == 0) return std::stoll(line.substr(16));
    return -1;
  }
  std::vector<std::uint8_t> bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  std::unique_ptr<platform::Volume> open() const {
    std::unique_ptr<platform::Volume> volume;
    std::string error;
    if (!platform::open_iso_image(path_, volume, error)) ADD_FAILURE() << error;
    return volume;
  }

 private:
  static void touch(const std::string& host, std::int64_t mtime) {
    const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0) << host;
  }
  std::string tree_;
  std::string path_;
};

// Text as isoinfo prints it, to compare: every character beyond ASCII as "?" (isoinfo -J writes
// each UCS-2 character as one byte, so only ASCII can be compared exactly).
std::string folded(const std::string& text, bool utf8) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (!utf8 || (c & 0xC0) != 0x80) {
      out += '?';
    }
  }
  return out;
}

const std::string long_255 = std::string(251, 'y') + ".txt";  // two NM entries, and a continuation area
const std::string long_200 = "A long name " + std::string(180, 'x') + " end.dat";

void populate(const Disc& disc) {
  disc.put("Meeting notes.txt", "minutes");
  disc.put("README.TXT", "read me");
  disc.put("e1.txt", "");
  disc.put("Photos 2019/Strand \xc3\xbc.jpg", "sand");
  disc.put("Photos 2019/e2.txt", "");
  disc.put("Photos 2019/Sub dir/x.txt", "x");
  disc.put("Photos 2019/Sub dir/" + std::string(60, 'n') + ".txt", "sixty");
  disc.put("Zebra docs/report.doc", "report");  // a directory spelt like no other
  disc.put("Zebra docs/memo.txt", "memo");
  disc.mkdir("empty dir");
  disc.mkdir("only dirs/inner");           // holds no file: matched by its spelling
  disc.mkdir("\xc3\x84rger only/deeper");  // spelt "_RGER_ON" in the primary tree
  disc.mkdir("\xc3\x96l only/deeper");     // "_L_ONLY"
  disc.put(long_255, "two hundred and fifty-five");
  disc.put(long_200, "two hundred");
  disc.mkdir("Photos 2019/Sub dir");
  disc.mkdir("Photos 2019");
}

struct Mode {
  const char* name;
  const char* options;
  const char* isoinfo;  // the isoinfo flag that shows the same names
  const char* file_system;
};
const Mode modes[] = {
    {"rock_ridge_and_joliet", "-J -R", "-R", "Rock Ridge"},
    {"rock_ridge", "-R", "-R", "Rock Ridge"},
    {"joliet", "-J --norock", "-J", "Joliet"},
    {"joliet_long", "-J -joliet-long --norock", "-J", "Joliet"},
    {"joliet_utf16", "-J -joliet-utf16 --norock", "-J", "Joliet"},
    {"primary_only", "--norock", "", "ISO 9660"},
    {"genisoimage_rock_ridge_and_joliet", "genisoimage -quiet -input-charset utf-8 -J -R -joliet-long", "-R",
     "Rock Ridge"},
    {"genisoimage_joliet", "genisoimage -quiet -input-charset utf-8 -J -joliet-long", "-J", "Joliet"},
};

// Every directory of the volume by its long-name path, its entries by name (the long name, or
// the 8.3 name where there is none).
void walk(platform::Volume& volume, const DosPath& dos_dir, const std::string& path,
          std::map<std::string, std::map<std::string, DirEntry>>& out) {
  std::vector<DirEntry> entries;
  ASSERT_EQ(volume.list(dos_dir, entries), platform::dos_ok) << path;
  auto& here = out[path];
  for (const DirEntry& e : entries) {
    if (e.name == "." || e.name == ".." || (e.attr & platform::attr_volume_label)) continue;
    const std::string name = e.long_name.empty() ? e.name : e.long_name;
    here[name] = e;
    if (e.attr & platform::attr_directory) {
      DosPath below = dos_dir;
      below.push_back(e.name);
      walk(volume, below, path + name + "/", out);
    }
  }
}

TEST(LongNamesIso, EveryDirectoryAsIsoinfoShowsIt) {
  SKIP_WITHOUT_XORRISO();
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    Scratch scratch;
    Disc disc(scratch);
    populate(disc);
    disc.build(std::string(mode.options) + " -V 'Shareware CD 12'");
    const std::unique_ptr<platform::Volume> volume = disc.open();
    ASSERT_TRUE(volume);
    std::map<std::string, std::map<std::string, DirEntry>> ours;
    walk(*volume, {}, "/", ours);
    const bool rock_ridge = std::string(mode.isoinfo) == "-R";
    const auto theirs = disc.listing(mode.isoinfo);
    ASSERT_EQ(ours.size(), theirs.size());
    for (const auto& [dir, records] : theirs) {
      std::map<std::string, std::int64_t> shown;
      const std::string our_dir = folded(dir, true);
      const auto at =
          std::find_if(ours.begin(), ours.end(), [&](const auto& d) { return folded(d.first, true) == our_dir; });
      ASSERT_NE(at, ours.end()) << dir;
      for (const auto& [name, e] : at->second) shown[folded(name, true)] = e.exact_size;
      std::map<std::string, std::int64_t> expected;
      for (const auto& [name, size] : records) expected[folded(name, rock_ridge)] = size;
      EXPECT_EQ(shown, expected) << dir;
    }
    if (std::string(mode.isoinfo) != "") {
      EXPECT_TRUE(ours.at("/Photos 2019/").count("Strand \xc3\xbc.jpg"));
      EXPECT_TRUE(ours.at("/Photos 2019/Sub dir/").count(std::string(60, 'n') + ".txt"));
      EXPECT_TRUE(ours.at("/").count("only dirs"));
      EXPECT_TRUE(ours.at("/").count("empty dir"));
      EXPECT_TRUE(ours.at("/").count("\xc3\x84rger only"));
      EXPECT_TRUE(ours.at("/").count("\xc3\x96l only"));
      EXPECT_TRUE(ours.at("/only dirs/").count("inner"));
      EXPECT_EQ(ours.at("/").at("Meeting notes.txt").exact_size, 7);
    }
    if (rock_ridge) {
      EXPECT_TRUE(ours.at("/").count(long_255));
      EXPECT_TRUE(ours.at("/").count(long_200));
    }
    // The file's time as written to the tree: Rock Ridge's modification time, or the recording
    // date the generator gives each record.
    for (const auto& [dir, entries] : ours) {
      for (const auto& [name, e] : entries) EXPECT_EQ(e.modified, summer) << dir << name;
    }
    const platform::Volume::Facts facts = volume->facts();
    EXPECT_EQ(facts.file_system, mode.file_system);
    EXPECT_EQ(facts.label, "Shareware CD 12");
    EXPECT_EQ(facts.capacity, disc.volume_blocks() * 2048);
  }
}

// The label in full: the Joliet volume identifier where the disc has one (here the primary one
// is planted to differ), else the primary one, blanks around it trimmed.
TEST(LongNamesIso, TheJolietLabelWhereThereIsOne) {
  SKIP_WITHOUT_XORRISO();
  struct Case {
    const char* options;
    const char* primary;  // planted over the primary identifier, blank-padded; nullptr: as made
    const char* expected;
  };
  for (const Case& c : {Case{"-J -V 'Disc \xc3\xbc 2'", "DISC_2", "Disc \xc3\xbc 2"},
                        Case{"-J --norock -V 'Shareware CD 12'", "SHAREWARE_CD_1", "Shareware CD 12"},
                        Case{"--norock -V 'Shareware CD 12'", "  SHAREWARE_CD_1", "SHAREWARE_CD_1"},
                        Case{"-R -V 'Work'", nullptr, "Work"}}) {
    Scratch scratch;
    Disc disc(scratch);
    disc.put("A.TXT", "a");
    disc.build(c.options);
    std::vector<std::uint8_t> bytes = disc.bytes();
    if (c.primary) {
      std::string id(c.primary);
      id.resize(32, ' ');
      std::copy(id.begin(), id.end(), bytes.begin() + 16 * 2048 + 40);
    }
    auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(bytes), "m");
    EXPECT_EQ(volume->facts().label, c.expected) << c.options;
  }
}

std::size_t record_of(const std::vector<std::uint8_t>& b, const std::string& iso_name) {
  for (std::size_t at = 0; at + 33 + iso_name.size() <= b.size(); ++at) {
    if (b[at + 32] == iso_name.size() &&
        std::equal(iso_name.begin(), iso_name.end(), b.begin() + static_cast<long>(at + 33)))
      return at;
  }
  ADD_FAILURE() << "no record " << iso_name;
  return 0;
}

// Recording dates planted by hand on a disc without Rock Ridge: the offset from GMT counts, and a
// date out of range is no date.
TEST(LongNamesIso, RecordingDatesWithTheirOffsetFromGmt) {
  SKIP_WITHOUT_XORRISO();
  struct Case {
    const char* what;
    std::array<std::uint8_t, 7> date;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"GMT", {119, 7, 14, 12, 34, 56, 0}, summer},
      {"an hour east", {119, 7, 14, 13, 34, 56, 4}, summer},
      {"thirteen hours east", {119, 7, 15, 1, 34, 56, 52}, summer},
      {"twelve hours west", {119, 7, 14, 0, 34, 56, static_cast<std::uint8_t>(-48)}, summer},
      {"not recorded", {0, 0, 0, 0, 0, 0, 0}, unknown_time},
      {"month 13", {119, 13, 14, 12, 34, 56, 0}, unknown_time},
      {"30 February", {120, 2, 30, 12, 34, 56, 0}, unknown_time},
      {"hour 24", {119, 7, 14, 24, 0, 0, 0}, unknown_time},
      {"an offset past +52", {119, 7, 14, 12, 34, 56, 53}, unknown_time},
  };
  Scratch scratch;
  Disc disc(scratch);
  disc.put("DATED.TXT", "dated");
  disc.build("--norock");
  std::vector<std::uint8_t> bytes = disc.bytes();
  const std::size_t rec = record_of(bytes, "DATED.TXT;1");
  for (const Case& c : cases) {
    std::copy(c.date.begin(), c.date.end(), bytes.begin() + static_cast<long>(rec + 18));
    auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(bytes), "m");
    std::vector<DirEntry> root;
    ASSERT_EQ(volume->list({}, root), platform::dos_ok);
    const auto file = std::find_if(root.begin(), root.end(), [](const DirEntry& e) { return e.name == "DATED.TXT"; });
    ASSERT_NE(file, root.end());
    EXPECT_EQ(file->modified, c.expected) << c.what;
  }
}

// Rock Ridge's times planted by hand over the TF entry xorriso writes (flags 0Eh: modification,
// access and attributes, 7 bytes each, 26 bytes in all): the modification time follows the
// creation time when that is recorded, and may be in the 17-byte form.
TEST(LongNamesIso, RockRidgeTimesInEitherForm) {
  SKIP_WITHOUT_XORRISO();
  const std::array<std::uint8_t, 7> other = {99, 1, 2, 3, 4, 5, 0};  // 1999-01-02 03:04:05
  const std::array<std::uint8_t, 7> dated = {119, 7, 14, 12, 34, 56, 0};
  const std::string long_form = "2019071412345600";
  struct Case {
    const char* what;
    std::uint8_t flags;
    std::vector<std::uint8_t> times;  // written after the flags
    std::int64_t expected;
  };
  std::vector<std::uint8_t> created_then_modified(other.begin(), other.end());
  created_then_modified.insert(created_then_modified.end(), dated.begin(), dated.end());
  std::vector<std::uint8_t> long_modified(long_form.begin(), long_form.end());
  long_modified.push_back(4);  // an hour east of GMT
  const std::vector<std::uint8_t> zeros(17, '0');
  const Case cases[] = {
      {"modification alone", 0x02, {dated.begin(), dated.end()}, summer},
      {"creation, then modification", 0x03, created_then_modified, summer},
      {"creation alone: the recording date stands", 0x01, {other.begin(), other.end()}, summer + 3600},
      {"the 17-byte form, an hour east", 0x82, long_modified, summer - 3600},
      {"the 17-byte form, no date", 0x82, zeros, unknown_time},
      {"two 17-byte times do not fit the entry: the recording date stands", 0x83, long_modified, summer + 3600},
  };
  Scratch scratch;
  Disc disc(scratch);
  disc.put("TIMED.TXT", "timed");
  disc.build("-R");
  const std::vector<std::uint8_t> made = disc.bytes();
  const std::size_t rec = record_of(made, "TIMED.TXT;1");
  std::size_t tf = rec + 33;
  while (tf + 4 < rec + made[rec] && !(made[tf] == 'T' && made[tf + 1] == 'F')) ++tf;
  ASSERT_EQ(made[tf + 2], 26);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = made;
    const std::array<std::uint8_t, 7> recorded = {119, 7, 14, 13, 34, 56, 0};  // an hour later
    std::copy(recorded.begin(), recorded.end(), bytes.begin() + static_cast<long>(rec + 18));
    bytes[tf + 4] = c.flags;
    std::fill(bytes.begin() + static_cast<long>(tf + 5), bytes.begin() + static_cast<long>(tf + 26), 0);
    std::copy(c.times.begin(), c.times.begin() + static_cast<long>(std::min<std::size_t>(c.times.size(), 21)),
              bytes.begin() + static_cast<long>(tf + 5));
    auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(bytes), "m");
    std::vector<DirEntry> root;
    ASSERT_EQ(volume->list({}, root), platform::dos_ok);
    const auto file = std::find_if(root.begin(), root.end(), [](const DirEntry& e) { return e.name == "TIMED.TXT"; });
    ASSERT_NE(file, root.end());
    EXPECT_EQ(file->modified, c.expected) << c.what;
    EXPECT_EQ(file->long_name, "TIMED.TXT") << c.what;
  }
}

// A name of 255 bytes does not fit its record: xorriso puts its first piece there, flagged to go
// on, and the rest in a continuation area (CE). Damage planted in the CE entry or its area: a
// name cut off is no name (the primary one stands), and an area that names itself again is read
// a bounded number of times.
TEST(LongNamesIso, ContinuationAreasWithinBounds) {
  SKIP_WITHOUT_XORRISO();
  const std::string name = std::string(251, 'y') + ".txt";
  Scratch scratch;
  Disc disc(scratch);
  disc.put(name, "y");
  disc.build("-R");
  const std::vector<std::uint8_t> made = disc.bytes();
  const std::size_t rec = record_of(made, "YYYYYYYY.TXT;1");
  std::size_t ce = rec + 33;
  while (ce + 4 < rec + made[rec] && !(made[ce] == 'C' && made[ce + 1] == 'E')) ++ce;
  ASSERT_EQ(made[ce + 2], 28);
  const auto get32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                      static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  const auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
      b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
      b[at + 7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  };
  const std::uint32_t block = get32(made, ce + 4), offset = get32(made, ce + 12), length = get32(made, ce + 20);
  const std::size_t area = std::size_t{block} * 2048 + offset;
  ASSERT_EQ(made[area], 'N');
  ASSERT_LE(offset + length + 28, 2048u);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> plant;
    bool named;
  };
  const Case cases[] = {
      {"as made", [](auto&) {}, true},
      {"the area past the image's end", [&](auto& b) { put32(b, ce + 4, 0x00100000); }, false},
      {"the area running past the image's end",
       [&](auto& b) { put32(b, ce + 4, static_cast<std::uint32_t>(b.size() / 2048 - 1)), put32(b, ce + 12, 2000); },
       false},
      {"an area of no bytes", [&](auto& b) { put32(b, ce + 20, 0); }, false},
      {"an area longer than a block", [&](auto& b) { put32(b, ce + 20, 4096); }, false},
      {"the rest of the name flagged to go on, with nothing after it", [&](auto& b) { b[area + 4] |= 0x01; }, false},
      {"the area names itself again",
       [&](auto& b) {
         put32(b, ce + 20, length + 28);
         std::vector<std::uint8_t> again(28, 0);
         again[0] = 'C', again[1] = 'E', again[2] = 28, again[3] = 1;
         put32(again, 4, block), put32(again, 12, offset), put32(again, 20, length + 28);
         std::copy(again.begin(), again.end(), b.begin() + static_cast<long>(area + length));
       },
       true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = made;
    c.plant(bytes);
    auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(bytes), "m");
    std::vector<DirEntry> root;
    ASSERT_EQ(volume->list({}, root), platform::dos_ok) << c.what;
    const auto file =
        std::find_if(root.begin(), root.end(), [](const DirEntry& e) { return e.name == "YYYYYYYY.TXT"; });
    ASSERT_NE(file, root.end()) << c.what;
    EXPECT_EQ(file->long_name, c.named ? name : "") << c.what;
  }
}

// A file over 4 GiB is recorded in several extents, each at most 4 GiB: the records are planted
// by hand (two records of one name, the first flagged to go on), their extents past the image's
// end, which listing never reads.
TEST(LongNamesIso, AFileOfSeveralExtentsHasItsWholeSize) {
  SKIP_WITHOUT_XORRISO();
  for (const char* options : {"-J --norock", "-R", "--norock"}) {
    Scratch scratch;
    Disc disc(scratch);
    disc.put("Big video.mkv", "AAAA");
    disc.put("Big videp.mkv", "BBBB");  // becomes the second extent of the first
    disc.build(std::string(options) + " -iso-level 3");
    std::vector<std::uint8_t> b = disc.bytes();
    const std::size_t first = record_of(b, "BIG_VIDEO.MKV;1");
    const std::size_t second = record_of(b, "BIG_VIDEP.MKV;1");
    ASSERT_EQ(second, first + b[first]);
    b[first + 25] |= 0x80;
    b[second + 33 + 8] = 'O';
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        b[at + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    };
    put32(first + 10, 0xFFFFF800u);
    put32(second + 10, 0x20000000u);
    put32(second + 2, 0x00200000u);  // far past the end
    auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(b), "m");
    std::vector<DirEntry> root;
    ASSERT_EQ(volume->list({}, root), platform::dos_ok) << options;
    const auto file =
        std::find_if(root.begin(), root.end(), [](const DirEntry& e) { return e.name == "BIG_VI~1.MKV"; });
    ASSERT_NE(file, root.end()) << options;
    EXPECT_EQ(file->exact_size, 0xFFFFF800LL + 0x20000000LL) << options;
    EXPECT_EQ(file->size, platform::size_limit) << options;
  }
}

}  // namespace

}  // namespace tallivo
