// The kinds of medium a host path can name, built with the field's tools: a hybrid disc (an ISO
// 9660 image with a partition table and a FAT EFI partition, as xorriso makes them), GPT sticks
// and MBR disks with logical partitions (sgdisk, sfdisk, mkfs.fat --offset), a partition named
// PATH@N, raw CD images of mode 1 and mode 2 form 1 sectors, and the refusals that name what an
// image holds.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/iso_fixtures.h"
#include "platform/testing/memory_image.h"
#include "platform/volumes/media.h"

namespace tallivo {

namespace {

using fat_test::must;
using fat_test::run;
using fat_test::Scratch;
using platform::DirEntry;
using tallivo::testing::shell_quote;
using Bytes = std::vector<std::uint8_t>;

bool tools_present() {
  static const bool present =
      run("command -v xorriso && command -v sgdisk && command -v sfdisk && command -v mkfs.fat && command -v mcopy")
          .status == 0;
  return present;
}

#define SKIP_WITHOUT_TOOLS()                                                                     \
  do {                                                                                           \
    if (!tools_present()) GTEST_SKIP() << "xorriso, sgdisk, sfdisk, mkfs.fat or mtools missing"; \
  } while (0)

// The names of a volume's root, the label first as the drive lists it.
std::vector<std::string> root_names(platform::Volume& volume) {
  std::vector<DirEntry> entries;
  EXPECT_EQ(volume.list({}, entries), platform::dos_ok);
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  return names;
}

std::vector<std::string> opened_root(const std::string& path) {
  platform::Medium medium;
  std::string error;
  if (!platform::open_medium(path, medium, error)) return {"refused: " + error};
  return root_names(*medium.volume);
}

std::string refusal(const std::string& path) {
  platform::Medium medium;
  std::string error;
  return platform::open_medium(path, medium, error) ? "opened" : error;
}

// A FAT16 file system of mib MiB at sector first of image (mkfs.fat --offset), labelled, with
// one file.
void format_at(const std::string& image, std::uint64_t first, int mib, const std::string& label,
               const std::string& file) {
  must("mkfs.fat -F 16 -n " + label + " --offset " + std::to_string(first) + " " + shell_quote(image) + " " +
       std::to_string(mib * 1024) + " >/dev/null");
  const std::string target = image + "@@" + std::to_string(first * 512);
  must("echo x > " + shell_quote(image + ".file") + " && MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null mcopy -i " +
       shell_quote(target) + " " + shell_quote(image + ".file") + " ::" + file);
}

TEST(MediaKinds, AHybridDiscIsTheDiscNotItsEfiPartition) {
  SKIP_WITHOUT_TOOLS();
  Scratch scratch;
  const std::string efi = scratch.file("efi.img");
  must("mkfs.fat -C -n EFIBOOT " + shell_quote(efi) + " 2048 >/dev/null");
  must("MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null mmd -i " + shell_quote(efi) + " ::EFI");
  iso_test::Disc disc(scratch, "hybrid.iso");
  disc.put("README.TXT", "read me");
  disc.put("INSTALL/SETUP.EXE", "setup");
  must("xorriso -as mkisofs -quiet -V 'DEBIAN 12 A' -append_partition 2 0xef " + shell_quote(efi) + " -o " +
       shell_quote(disc.path()) + " " + shell_quote(scratch.file("hybrid.iso.tree")) + " 2>/dev/null");
  ASSERT_NE(run("sfdisk -d " + shell_quote(disc.path())).text.find("type=ef"), std::string::npos)
      << "the disc has the EFI partition in its table";
  EXPECT_EQ(opened_root(disc.path()), (std::vector<std::string>{"DEBIAN 1.2 A", "INSTALL", "README.TXT"}));
  // The partition is still there to be named.
  EXPECT_EQ(opened_root(disc.path() + "@2"), (std::vector<std::string>{"EFIBOOT", "EFI"}));
}

TEST(MediaKinds, GptAndLogicalPartitionsAreSearchedAndNamedByNumber) {
  SKIP_WITHOUT_TOOLS();
  Scratch scratch;
  // A GPT stick: a Linux partition, then a FAT one, then another FAT one.
  const std::string gpt = scratch.file("gpt.img");
  must("truncate -s 48M " + shell_quote(gpt));
  must("sgdisk -o -n 1:2048:+8M -t 1:8300 -n 2:0:+16M -t 2:0700 -n 3:0:+16M -t 3:0700 " + shell_quote(gpt) +
       " >/dev/null");
  const auto start_of = [&](const std::string& image, int n) {
    const std::string text = run("sfdisk -d " + shell_quote(image)).text;
    const std::size_t line = text.find(image + std::to_string(n) + " :");
    const std::size_t at = text.find("start=", line) + 6;
    return std::stoull(text.substr(at, text.find(',', at) - at));
  };
  format_at(gpt, start_of(gpt, 2), 16, "GPTTWO", "TWO.TXT");
  format_at(gpt, start_of(gpt, 3), 16, "GPTTHREE", "THREE.TXT");
  // An MBR disk: a Linux primary, then an extended partition with a Linux and a FAT logical one.
  const std::string mbr = scratch.file("mbr.img");
  must("truncate -s 48M " + shell_quote(mbr));
  must(
      "printf 'label: dos\\nstart=2048, size=8M, type=83\\nstart=20480, size=36M, type=5\\n"
      "start=22528, size=8M, type=83\\nstart=40960, size=20M, type=e\\n' | sfdisk -q " +
      shell_quote(mbr));
  format_at(mbr, start_of(mbr, 6), 16, "LOGICAL", "SIX.TXT");

  struct Case {
    std::string path;
    std::vector<std::string> root;
  } cases[] = {
      {gpt, {"GPTTWO", "TWO.TXT"}},  // the first FAT partition
      {gpt + "@3", {"GPTTHREE", "THREE.TXT"}},
      {gpt + "@1", {"refused: partition 1 of " + gpt + " holds no FAT file system"}},
      {gpt + "@4", {"refused: no partition 4 in " + gpt + " (its partitions: 1, 2, 3)"}},
      {mbr, {"LOGICAL", "SIX.TXT"}},
      {mbr + "@6", {"LOGICAL", "SIX.TXT"}},
      {mbr + "@5", {"refused: partition 5 of " + mbr + " holds no FAT file system"}},
  };
  for (const Case& c : cases) EXPECT_EQ(opened_root(c.path), c.root) << c.path;
  // A folder whose name ends in @N is still the folder.
  const std::string folder = scratch.file("disk@1");
  must("mkdir " + shell_quote(folder) + " && touch " + shell_quote(folder + "/IN.TXT"));
  EXPECT_EQ(opened_root(folder), (std::vector<std::string>{"IN.TXT"}));
}

// Each 2048-byte sector of an ISO image as a raw CD sector of 2352 bytes (error correction bytes
// left zero, which nothing here reads).
Bytes raw_sectors(const Bytes& iso, int mode) {
  Bytes raw;
  for (std::size_t at = 0; at < iso.size(); at += 2048) {
    Bytes sector(2352, 0);
    for (int i = 1; i <= 10; ++i) sector[static_cast<std::size_t>(i)] = 0xFF;
    sector[15] = static_cast<std::uint8_t>(mode);
    const std::size_t data = mode == 1 ? 16 : 24;
    if (mode == 2) sector[18] = sector[22] = 0x08;  // submode: data, form 1
    std::copy(iso.begin() + static_cast<long>(at), iso.begin() + static_cast<long>(at + 2048),
              sector.begin() + static_cast<long>(data));
    raw.insert(raw.end(), sector.begin(), sector.end());
  }
  return raw;
}

void write_file(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(MediaKinds, RawCdImagesReadAsTheirDisc) {
  SKIP_WITHOUT_ISO_TOOLS();
  Scratch scratch;
  iso_test::Disc disc(scratch);
  disc.put("README.TXT", "read me");
  disc.put("DOCS/LETTER.TXT", std::string(5000, 'l'));
  disc.build("-V RAWDISC");
  for (int mode : {1, 2}) {
    const std::string bin = scratch.file("mode" + std::to_string(mode) + ".bin");
    write_file(bin, raw_sectors(disc.bytes(), mode));
    platform::Medium medium;
    std::string error;
    ASSERT_TRUE(platform::open_medium(bin, medium, error)) << error;
    EXPECT_EQ(root_names(*medium.volume), (std::vector<std::string>{"RAWDISC", "DOCS", "README.TXT"})) << mode;
    std::unique_ptr<platform::VolumeFile> file;
    ASSERT_EQ(medium.volume->open({"DOCS", "LETTER.TXT"}, true, file), platform::dos_ok);
    std::string text(5000, '\0');
    std::size_t count = 0;
    ASSERT_EQ(file->read_at(0, text.data(), text.size(), count), platform::dos_ok);
    EXPECT_EQ(text, std::string(5000, 'l')) << "read across raw sectors, mode " << mode;
  }
  // Mode 2 form 2 sectors hold no file system of 2048-byte sectors.
  Bytes form2 = raw_sectors(disc.bytes(), 2);
  for (std::size_t at = 0; at < form2.size(); at += 2352) form2[at + 18] |= 0x20;
  write_file(scratch.file("form2.bin"), form2);
  EXPECT_EQ(refusal(scratch.file("form2.bin")), "not a directory, FAT or ISO 9660 image: " + scratch.file("form2.bin"));
}

// A disc of two sessions as a drive holds it: xorriso writes each session after the last and,
// on an image file, copies the last one's descriptors to sector 16; the disc itself keeps the
// first session's there. With the drive's answer (the second session's first sector) the second
// session's tree is read; an image file already shows its last session.
TEST(MediaKinds, TheLastSessionOfAMultiSessionDiscIsRead) {
  SKIP_WITHOUT_TOOLS();
  Scratch scratch;
  const std::string image = scratch.file("multi.iso");
  must("echo a > " + shell_quote(scratch.file("first")) + " && echo b > " + shell_quote(scratch.file("second")));
  must("xorriso -dev " + shell_quote(image) + " -volid MULTI -map " + shell_quote(scratch.file("first")) +
       " /FIRST.TXT -commit >/dev/null 2>&1");
  must("xorriso -dev " + shell_quote(image) + " -map " + shell_quote(scratch.file("second")) +
       " /SECOND.TXT -commit >/dev/null 2>&1");
  const std::string toc = run("xorriso -dev " + shell_quote(image) + " -toc 2>/dev/null").text;
  // "ISO session  :   2 ,        64 ,  ..."
  const std::size_t line = toc.find("ISO session  :   2 ,");
  ASSERT_NE(line, std::string::npos) << toc;
  const std::uint64_t second = std::stoull(toc.substr(line + 20, toc.find(',', line + 20) - line - 20));
  const std::size_t first_line = toc.find("ISO session  :   1 ,");
  const std::uint64_t first =
      std::stoull(toc.substr(first_line + 20, toc.find(',', first_line + 20) - first_line - 20));

  EXPECT_EQ(opened_root(image), (std::vector<std::string>{"MULTI", "FIRST.TXT", "SECOND.TXT"}));
  std::ifstream in(image, std::ios::binary);
  Bytes disc((std::istreambuf_iterator<char>(in)), {});
  // Sector 16 on as the disc holds it: the first session's descriptors (at its own sector 16).
  std::copy_n(disc.begin() + static_cast<long>((first + 16) * 2048), 4 * 2048, disc.begin() + 16 * 2048);
  const auto as_drive = [&](platform::LastSession last) {
    auto volume = platform::make_iso_volume(std::make_unique<platform::MemoryImage>(disc, true), "sr0", last);
    return root_names(*volume);
  };
  EXPECT_EQ(as_drive({}), (std::vector<std::string>{"MULTI", "FIRST.TXT"}));
  EXPECT_EQ(as_drive([&] { return second; }), (std::vector<std::string>{"MULTI", "FIRST.TXT", "SECOND.TXT"}));
  // A session the drive names that holds no descriptors: the first one is read.
  EXPECT_EQ(as_drive([] { return std::uint64_t{5}; }), (std::vector<std::string>{"MULTI", "FIRST.TXT"}));
}

TEST(MediaKinds, ARefusalNamesWhatTheImageHolds) {
  SKIP_WITHOUT_TOOLS();
  Scratch scratch;
  const auto synthetic = [&](const std::string& name, const std::function<void(Bytes&)>& fill) {
    Bytes b(1 << 20, 0);
    fill(b);
    write_file(scratch.file(name), b);
    return scratch.file(name);
  };
  const auto put = [](Bytes& b, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(at));
  };
  const std::string exfat =
      synthetic("exfat.img", [&](Bytes& b) { put(b, 3, "EXFAT   "), b[510] = 0x55, b[511] = 0xAA; });
  const std::string ntfs =
      synthetic("ntfs.img", [&](Bytes& b) { put(b, 3, "NTFS    "), b[510] = 0x55, b[511] = 0xAA; });
  const std::string udf = synthetic("udf.img", [&](Bytes& b) {
    put(b, 16 * 2048 + 1, "BEA01");
    put(b, 17 * 2048 + 1, "NSR02");
    put(b, 18 * 2048 + 1, "TEA01");
  });
  const std::string gpt = scratch.file("linux.img");
  must("truncate -s 16M " + shell_quote(gpt) + " && sgdisk -o -n 1:2048:+4M -t 1:8300 -n 2:0:0 -t 2:0700 " +
       shell_quote(gpt) + " >/dev/null");
  // Its second partition an NTFS one (its boot sector's name is what tells).
  {
    std::fstream f(gpt, std::ios::in | std::ios::out | std::ios::binary);
    const std::string table = run("sfdisk -d " + shell_quote(gpt)).text;
    const std::size_t at = table.find("start=", table.find(gpt + "2 :")) + 6;
    f.seekp(static_cast<std::streamoff>(std::stoull(table.substr(at, table.find(',', at) - at)) * 512 + 3));
    f.write("NTFS    ", 8);
  }
  const std::string cut = scratch.file("cut.img");
  must("mkfs.fat -C " + shell_quote(cut) + " 1440 >/dev/null && truncate -s 8K " + shell_quote(cut));
  // A disc cut inside its root directory.
  iso_test::Disc disc(scratch, "short.iso");
  for (int i = 0; i < 200; ++i) disc.put("FILE" + std::to_string(1000 + i) + ".TXT", "x");
  disc.build("-V SHORT");
  Bytes short_disc = disc.bytes();
  const std::size_t full = short_disc.size();
  const std::uint32_t root = short_disc[16 * 2048 + 158] | short_disc[16 * 2048 + 159] << 8;
  short_disc.resize((root + 1) * 2048);
  write_file(disc.path(), short_disc);
  const std::string prefix = "not a directory, FAT or ISO 9660 image: ";
  EXPECT_EQ(refusal(disc.path()),
            prefix + disc.path() + " (it holds an ISO 9660 file system cut short: the image holds " +
                std::to_string(short_disc.size()) + " of its " + std::to_string(full) + " bytes)");
  EXPECT_EQ(refusal(exfat), prefix + exfat + " (it holds an exFAT file system)");
  EXPECT_EQ(refusal(ntfs), prefix + ntfs + " (it holds an NTFS file system)");
  EXPECT_EQ(refusal(udf), prefix + udf + " (it holds a UDF file system)");
  EXPECT_EQ(refusal(gpt),
            prefix + gpt + " (it holds a GPT disk without a FAT partition; partition 2 holds an NTFS file system)");
  EXPECT_EQ(refusal(cut),
            prefix + cut + " (it holds a FAT file system cut short: the image holds 8192 of its 1474560 bytes)");
}

}  // namespace

}  // namespace tallivo
