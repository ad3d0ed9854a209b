// Damaged FAT images: each one is refused when opened, or the operation that meets the damage
// fails with a DOS error. None of them may crash, hang or upset the sanitizers.
#include <functional>

#include "platform/fat_fixtures.h"

namespace tallivo {

namespace {

using fat_test::Image;
using fat_test::Scratch;
using Bytes = std::vector<std::uint8_t>;

// The layout of a 1.44 MB floppy as mkfs.fat makes it.
constexpr std::size_t fat1_at = 0x200;
// Nine sectors are 1200h bytes, so the second FAT starts at 1400h and ends at 2600h, where the
// root directory begins. Its 224 slots of 32 bytes take 1C00h, which leads to data_at, 4200h.
// These offsets hold only for the floppy layout; another format would make the damage land
// elsewhere.
constexpr std::size_t fat_bytes = 9 * 512;
constexpr std::size_t root_at = 0x2600;
constexpr std::size_t root_slots = 224;
constexpr std::size_t data_at = 0x4200;

// name11 is the name as a directory slot stores it: padded with blanks to eight and three, without
// a dot.
std::size_t root_slot(const Bytes& b, const std::string& name11) {
  for (std::size_t at = root_at; at < root_at + root_slots * 32; at += 32) {
    if (std::equal(name11.begin(), name11.end(), b.begin() + static_cast<long>(at))) return at;
  }
  ADD_FAILURE() << "no root entry " << name11;
  // The test has already failed by now; a valid offset keeps the caller from indexing outside the
  // image.
  return root_at;
}

std::uint16_t first_cluster(const Bytes& b, const std::string& name11) {
  std::size_t at = root_slot(b, name11);
  return static_cast<std::uint16_t>(b[at + 0x1A] | b[at + 0x1B] << 8);
}

std::uint16_t fat12_get(const Bytes& b, std::uint16_t cluster) {
  // Entries are 12 bits, so two share three bytes. Cluster 2 lies at offset 3 and takes the low 12
  // bits of its pair; cluster 3 lies at offset 4 and takes the high 12.
  std::size_t at = fat1_at + cluster + cluster / 2;
  std::uint16_t pair = static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
  return cluster & 1 ? pair >> 4 : pair & 0xFFF;
}

// Sets a FAT entry in both copies of the FAT.
void fat12_set(Bytes& b, std::uint16_t cluster, std::uint16_t value) {
  for (std::size_t fat : {fat1_at, fat1_at + fat_bytes}) {
    std::size_t at = fat + cluster + cluster / 2;
    if (cluster & 1) {
      // The byte shared with the neighbouring entry keeps the neighbour's four bits, so only the
      // one chain is changed.
      b[at] = static_cast<std::uint8_t>((b[at] & 0x0F) | (value << 4));
      b[at + 1] = static_cast<std::uint8_t>(value >> 4);
    } else {
      b[at] = static_cast<std::uint8_t>(value);
      b[at + 1] = static_cast<std::uint8_t>((b[at + 1] & 0xF0) | (value >> 8 & 0x0F));
    }
  }
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Lists every directory it can reach, reads every file and the free space: the first error met.
platform::DosError exercise(platform::Volume& volume, const platform::DosPath& dir = {}, int depth = 0) {
  std::vector<platform::DirEntry> entries;
  // Works because dos_ok is zero: any other value enters the branch and ends the walk.
  if (platform::DosError e = volume.list(dir, entries)) return e;
  for (const auto& entry : entries) {
    // Following "." or ".." would walk the same directories again, and a label has no content to
    // open.
    if (entry.name == "." || entry.name == ".." || (entry.attr & platform::attr_volume_label)) continue;
    platform::DosPath path = dir;
    path.push_back(entry.name);
    platform::DosError e = platform::dos_ok;
    if (entry.attr & platform::attr_directory) {
      // The limit bounds the recursion if a damaged directory leads back to one above it.
      // Directories deeper than that are passed over without an error.
      e = depth < 8 ? exercise(volume, path, depth + 1) : platform::dos_ok;
    } else {
      std::unique_ptr<platform::VolumeFile> file;
      // The buffer is as long as the entry claims, so the read has to follow the chain for the
      // file's whole size.
      std::vector<char> buffer(static_cast<std::size_t>(entry.size));
      std::size_t count = 0;
      e = volume.open(path, true, file);
      if (e == platform::dos_ok) e = file->read_at(0, buffer.data(), buffer.size(), count);
    }
    if (e) return e;
  }
  std::int64_t free = 0;
  // Only the outermost call asks for the free space, once everything has been listed and read.
  return depth == 0 ? volume.free_space(free) : platform::dos_ok;
}

struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
  bool refused_at_open;
};

// Damage to the boot sector or a cut inside the FAT must be noticed on opening. Damage to a chain
// or a directory entry, or a cut in the data, shows only when an operation reaches it, so those
// images must still open.
const Damage damages[] = {
    {"zeroed_boot_sector", [](Bytes& b) { std::fill_n(b.begin(), 512, 0); }, true},
    {"bytes_per_sector_0", [](Bytes& b) { put16(b, 0x0B, 0); }, true},
    {"bytes_per_sector_300", [](Bytes& b) { put16(b, 0x0B, 300); }, true},
    {"sectors_per_cluster_3", [](Bytes& b) { b[0x0D] = 3; }, true},
    {"no_fat", [](Bytes& b) { b[0x10] = 0; }, true},
    {"fats_larger_than_disk", [](Bytes& b) { put16(b, 0x16, 0xF000); }, true},
    {"file_chain_loops",
     [](Bytes& b) {
       // The second cluster points back to the first, so the chain never reaches the five clusters
       // the file's size calls for.
       std::uint16_t c = first_cluster(b, "BIG     DAT");
       fat12_set(b, fat12_get(b, c), c);
     },
     false},
    {"file_chain_leaves_disk", [](Bytes& b) { fat12_set(b, first_cluster(b, "BIG     DAT"), 0xF00); }, false},
    {"file_chain_ends_early", [](Bytes& b) { fat12_set(b, first_cluster(b, "BIG     DAT"), 0xFFF); }, false},
    {"file_chain_reaches_free_cluster", [](Bytes& b) { fat12_set(b, first_cluster(b, "BIG     DAT"), 0); }, false},
    {"directory_chain_loops",
     [](Bytes& b) {
       // A directory is read until its chain ends, so a loop here has to be detected by the
       // reader. SUB holds 42 entries with "." and "..", at 16 to a cluster, so it does have a
       // second cluster to bend back.
       std::uint16_t c = first_cluster(b, "SUB        ");
       fat12_set(b, fat12_get(b, c), c);
     },
     false},
    {"directory_off_the_disk", [](Bytes& b) { put16(b, root_slot(b, "SUB        ") + 0x1A, 0xFF0); }, false},
    {"directory_at_cluster_0", [](Bytes& b) { put16(b, root_slot(b, "SUB        ") + 0x1A, 0); }, false},
    {"truncated_in_data", [](Bytes& b) { b.resize(data_at + 4 * 512); }, false},
    {"truncated_in_fat", [](Bytes& b) { b.resize(fat1_at + 100); }, true},
};

// GoogleTest finds this by its argument's type and shows the case's name; otherwise it would print
// the struct's raw bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class FatDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(FatDamage, GivesAnErrorNeverACrash) {
  SKIP_WITHOUT_FAT_TOOLS();
  Scratch scratch;
  Image image = fat_test::floppy(scratch);
  image.label("DAMAGED");
  image.put("/BIG.DAT", std::string(5 * 512, 'x'));
  image.mkdir("/SUB");
  for (int i = 0; i < 40; ++i) image.put("/SUB/F" + std::to_string(i), "f");  // three clusters
  {
    // The undamaged image must pass first, so that a later error can only come from the damage.
    // The block closes the volume before the file is rewritten.
    auto pristine = image.open();
    ASSERT_TRUE(pristine);
    ASSERT_EQ(exercise(*pristine), platform::dos_ok);
  }
  Bytes bytes = image.bytes();
  GetParam().apply(bytes);
  image.write_bytes(bytes);

  std::unique_ptr<platform::Volume> volume;
  std::string error;
  bool opened = platform::open_fat_image(image.path(), volume, error);
  EXPECT_EQ(opened, !GetParam().refused_at_open) << error;
  if (opened) {
    platform::DosError e = exercise(*volume);
    EXPECT_TRUE(e == platform::dos_general_failure || e == platform::dos_not_ready) << e;
  }
  // The same bytes from memory: refused the same way by every operation.
  auto memory = platform::make_fat_volume(std::make_unique<platform::MemoryImage>(bytes), "m");
  platform::DosError e = exercise(*memory);
  EXPECT_TRUE(e == platform::dos_general_failure || e == platform::dos_not_ready) << e;
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FatDamage, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace tallivo
