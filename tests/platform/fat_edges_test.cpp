// The edges of the FAT rules, on images made here by mkfs.fat and mtools and judged by them:
// the FAT12/FAT16 line at exactly 4084/4085 clusters, the boot sector's jump byte, every
// end-of-chain value, and the FAT32 flag that says which FAT is the one in use.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fat_fixtures.h"
#include "platform/volumes/media.h"

namespace tallivo {

namespace {

using fat_test::Image;
using fat_test::Scratch;

std::uint16_t le16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Where the FATs lie, from the boot sector's own fields.
struct Fats {
  std::size_t first = 0, size = 0, count = 0;
  explicit Fats(const std::vector<std::uint8_t>& b) {
    const std::size_t sector = le16_at(b, 0x0B);
    first = le16_at(b, 0x0E) * sector;
    const std::size_t sectors16 = le16_at(b, 0x16);
    size = (sectors16 != 0 ? sectors16 : le16_at(b, 0x24) | std::size_t{le16_at(b, 0x26)} << 16) * sector;
    count = b[0x10];
  }
};

// Entry n of FAT copy k, for 12, 16 or 32 bit entries.
std::uint32_t fat_entry(const std::vector<std::uint8_t>& b, int bits, std::size_t k, std::uint32_t n) {
  const Fats f(b);
  const std::size_t base = f.first + k * f.size;
  if (bits == 12) {
    const std::uint16_t v = le16_at(b, base + n * 3 / 2);
    return n % 2 == 0 ? v & 0xFFFu : v >> 4u;
  }
  if (bits == 16) return le16_at(b, base + n * 2);
  return (le16_at(b, base + n * 4) | std::uint32_t{le16_at(b, base + n * 4 + 2)} << 16) & 0x0FFFFFFFu;
}

void set_fat_entry(std::vector<std::uint8_t>& b, int bits, std::size_t k, std::uint32_t n, std::uint32_t v) {
  const Fats f(b);
  const std::size_t base = f.first + k * f.size;
  if (bits == 12) {
    const std::size_t at = base + n * 3 / 2;
    const std::uint16_t old = le16_at(b, at);
    put16(b, at, n % 2 == 0 ? (old & 0xF000u) | v : (old & 0x000Fu) | v << 4u);
  } else if (bits == 16) {
    put16(b, base + n * 2, v);
  } else {
    put16(b, base + n * 4, v);
    put16(b, base + n * 4 + 2, (v >> 16) | (le16_at(b, base + n * 4 + 2) & 0xF000u));
  }
}

std::string pattern(std::size_t n, char seed) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 29);
  return s;
}

// The file's bytes as the FAT image drive reads them; error receives the DOS error.
std::string read_all(platform::Volume& volume, const std::string& name, platform::DosError& error) {
  std::unique_ptr<platform::VolumeFile> f;
  error = volume.open({name}, true, f);
  if (error != platform::dos_ok) return {};
  std::int64_t size = 0;
  if ((error = f->size(size)) != platform::dos_ok) return {};
  std::string data(static_cast<std::size_t>(size) + 10, '\0');
  std::size_t count = 0;
  error = f->read_at(0, data.data(), data.size(), count);
  data.resize(count);
  return data;
}

std::unique_ptr<platform::Volume> opened(const Image& image, std::string& error) {
  std::unique_ptr<platform::Volume> volume;
  if (!platform::open_fat_image(image.path(), volume, error, true)) volume.reset();
  return volume;
}

std::string mtype(const Image& image, const std::string& name) {
  return fat_test::run(image.mtool("mtype", "::" + name)).text;
}

// A file system of exactly 4084 clusters is FAT12, one of 4085 FAT16: each read as its FAT
// says, a file of nearly every cluster included, with the free space mdir counts and a clean
// fsck.fat. mkfs.fat makes no FAT16 below 4087 clusters, so the larger one is made so and then
// shortened by two sectors in the boot sector's sector count (fsck.fat then counts 4085).
TEST(FatEdges, TheFatKindChangesBetween4084And4085Clusters) {
  SKIP_WITHOUT_FAT_TOOLS();
  struct Case {
    const char* options;
    int kib;
    std::uint16_t total_sectors;  // 0: as made
    std::uint32_t clusters;
    int fat_bits;
  };
  const Case cases[] = {
      {"-F 12 -s 1 -R 1 -r 496 -a", 2070, 0, 4084, 12},
      {"-F 16 -s 1 -R 1 -r 512 -a", 2076, 4150, 4085, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clusters);
    Scratch scratch;
    Image image = fat_test::formatted(scratch, "edge.img", c.options, c.kib);
    if (c.total_sectors != 0) {
      std::vector<std::uint8_t> b = image.bytes();
      put16(b, 0x13, c.total_sectors);
      b.resize(std::size_t{c.total_sectors} * 512);
      image.write_bytes(b);
    }
    image.put("/SMALL.TXT", "small");
    const std::string big = pattern(4000 * 512 + 100, 'a');  // to cluster 4003 and past
    image.put("/BIG.DAT", big);
    image.put("/LAST.DAT", pattern(60 * 512, 'A'));  // into the last clusters
    const fat_test::Output fsck = image.fsck();
    ASSERT_EQ(fsck.status, 0) << fsck.text;
    ASSERT_NE(fsck.text.find("/" + std::to_string(c.clusters) + " clusters"), std::string::npos) << fsck.text;

    platform::MemoryImage bytes(image.bytes());
    platform::FatLayout layout;
    ASSERT_EQ(platform::read_fat_layout(bytes, layout), platform::dos_ok);
    EXPECT_EQ(layout.cluster_count, c.clusters);
    EXPECT_EQ(layout.fat_bits, c.fat_bits);
    std::string error;
    auto volume = opened(image, error);
    ASSERT_TRUE(volume) << error;
    platform::DosError e = platform::dos_ok;
    EXPECT_EQ(read_all(*volume, "BIG.DAT", e), big);
    EXPECT_EQ(e, platform::dos_ok);
    EXPECT_EQ(read_all(*volume, "LAST.DAT", e), mtype(image, "/LAST.DAT"));
    EXPECT_EQ(read_all(*volume, "SMALL.TXT", e), "small");
    std::int64_t free = 0;
    ASSERT_EQ(volume->free_space(free), platform::dos_ok);
    EXPECT_EQ(free, image.mdir_free());
  }
}

// The boot sector starts with a short jump (EBh) or a near one (E9h); anything else is no FAT
// boot sector, whatever the rest says.
TEST(FatEdges, OnlyAJumpOpensTheBootSector) {
  SKIP_WITHOUT_FAT_TOOLS();
  const std::pair<std::uint8_t, bool> cases[] = {{0xEB, true},  {0xE9, true},  {0x00, false},
                                                 {0xEA, false}, {0x90, false}, {0xE8, false}};
  for (const auto& [jump, opens] : cases) {
    SCOPED_TRACE(static_cast<int>(jump));
    Scratch scratch;
    Image image = fat_test::floppy(scratch);
    image.put("/A.TXT", "a");
    std::vector<std::uint8_t> b = image.bytes();
    b[0] = jump;
    image.write_bytes(b);
    std::string error;
    auto volume = opened(image, error);
    EXPECT_EQ(volume != nullptr, opens) << error;
    platform::MemoryImage source(image.bytes());
    platform::FatLayout layout;
    EXPECT_EQ(platform::read_fat_layout(source, layout) == platform::dos_ok, opens);
    if (volume) {
      platform::DosError e = platform::dos_ok;
      EXPECT_EQ(read_all(*volume, "A.TXT", e), "a");
    }
  }
}

// Every value from FF8h (FFF8h) on ends a chain, not only the FFFh (FFFFh) mkfs and mtools
// write; FFF7h marks a bad cluster, which is no end. A directory's chain is the one walked to its
// end (a file's is cut at its size): a subdirectory of one cluster filled to its last slot, so
// that only its FAT entry says it ends there, is listed with that entry set to each value in
// both FATs, and must list as mdir lists it.
TEST(FatEdges, EveryEndOfChainValueEndsTheDirectory) {
  SKIP_WITHOUT_FAT_TOOLS();
  struct Kind {
    int bits;
    const char* options;
    int kib;
    std::uint32_t first_end;
  };
  for (const Kind& k : {Kind{12, "-F 12 -s 1", 1440, 0xFF8}, Kind{16, "-F 16 -s 1", 16 * 1024, 0xFFF8}}) {
    SCOPED_TRACE(k.bits);
    Scratch scratch;
    Image image = fat_test::formatted(scratch, "eoc.img", k.options, k.kib);
    image.mkdir("/FULL");
    for (int i = 0; i < 14; ++i) image.put("/FULL/F" + std::to_string(10 + i) + ".TXT", "");  // 16 slots with . and ..
    const std::vector<std::uint8_t> sound = image.bytes();
    ASSERT_GE(fat_entry(sound, k.bits, 0, 2), k.first_end) << "the directory's one cluster is cluster 2";
    ASSERT_EQ(fat_entry(sound, k.bits, 0, 3), 0u);
    const auto listed = [&](platform::DosError& e) {
      std::vector<std::pair<std::string, std::int64_t>> out;
      std::string error;
      auto volume = opened(image, error);
      EXPECT_TRUE(volume) << error;
      if (!volume) return out;
      std::vector<platform::DirEntry> entries;
      e = volume->list({"FULL"}, entries);
      for (const auto& d : entries) out.emplace_back(d.name, (d.attr & platform::attr_directory) ? -1 : d.size);
      return out;
    };
    for (std::uint32_t end = k.first_end; end <= k.first_end + 7; ++end) {
      SCOPED_TRACE(end);
      std::vector<std::uint8_t> b = sound;
      for (std::size_t copy = 0; copy < 2; ++copy) set_fat_entry(b, k.bits, copy, 2, end);
      image.write_bytes(b);
      const auto shown = image.mdir("/FULL");
      ASSERT_EQ(shown.size(), 16u);
      platform::DosError e = platform::dos_general_failure;
      EXPECT_EQ(listed(e), shown);
      EXPECT_EQ(e, platform::dos_ok);
    }
    // One below: a bad cluster is no end, and no cluster to go on to either.
    std::vector<std::uint8_t> b = sound;
    for (std::size_t copy = 0; copy < 2; ++copy) set_fat_entry(b, k.bits, copy, 2, k.first_end - 1);
    image.write_bytes(b);
    platform::DosError e = platform::dos_ok;
    listed(e);
    EXPECT_NE(e, platform::dos_ok);
  }
}

// On FAT32, bit 7 of the flags at 28h turns mirroring off and bits 0-3 then name the FAT in
// use; with bit 7 clear the first FAT is the one, whatever bits 0-3 hold. Each case breaks the
// FAT that must not be read (the file's first entry made free) and reads the file.
TEST(FatEdges, Fat32ReadsTheFatItsFlagsName) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::formatted(scratch, "f32.img", "-F 32 -s 1", 40 * 1024);
  const std::string content = pattern(3 * 512 - 7, 'f');
  image.put("/THREE.DAT", content);
  const std::vector<std::uint8_t> sound = image.bytes();
  ASSERT_EQ(Fats(sound).count, 2u);
  // The file's first cluster: the first after the root directory's.
  const std::uint32_t first = 3;
  ASSERT_EQ(fat_entry(sound, 32, 0, first), first + 1);
  ASSERT_EQ(fat_entry(sound, 32, 1, first), first + 1);
  struct Case {
    std::uint16_t flags;
    std::size_t broken;  // the FAT copy broken
    bool reads;          // the file reads whole
  };
  const Case cases[] = {
      {0x0000, 1, true}, {0x0001, 1, true},  {0x000F, 1, true},  {0x0080, 1, true},
      {0x0081, 0, true}, {0x0081, 1, false}, {0x0080, 0, false}, {0x0001, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " with FAT " + std::to_string(c.broken) + " broken");
    std::vector<std::uint8_t> b = sound;
    put16(b, 0x28, c.flags);
    set_fat_entry(b, 32, c.broken, first, 0);
    image.write_bytes(b);
    std::string error;
    auto volume = opened(image, error);
    ASSERT_TRUE(volume) << error;
    platform::DosError e = platform::dos_ok;
    const std::string read = read_all(*volume, "THREE.DAT", e);
    EXPECT_EQ(read == content && e == platform::dos_ok, c.reads) << read.size() << " bytes, error " << e;
  }
  // A flag naming a FAT the volume does not have: no FAT32 volume.
  std::vector<std::uint8_t> b = sound;
  put16(b, 0x28, 0x0082);
  image.write_bytes(b);
  std::string error;
  EXPECT_EQ(opened(image, error), nullptr);
}

}  // namespace

}  // namespace tallivo
