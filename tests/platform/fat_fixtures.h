// FAT images for the tests, built at run time with mkfs.fat and mtools in a temporary directory of
// each test's own, and what those tools report about an image (mdir listings, free space, the
// label, fsck.fat's verdict), to compare with what the FAT image drive reads.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/memory_image.h"
#include "platform/volumes/fat_image.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::fat_test {

struct Output {
  int status = -1;
  std::string text;  // standard output and standard error
};

inline Output run(const std::string& command) {
  Output out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.text.append(buffer, n);
  int status = pclose(pipe.release());
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

inline bool tools_present() {
  static const bool present =
      run("command -v mkfs.fat && command -v fsck.fat && command -v mformat && command -v mcopy && "
          "command -v mdir && command -v mlabel && command -v mattrib && command -v mmd")
          .status == 0;
  return present;
}

#define SKIP_WITHOUT_FAT_TOOLS()                                                          \
  do {                                                                                    \
    if (!fat_test::tools_present()) GTEST_SKIP() << "mtools or dosfstools not installed"; \
  } while (0)

using tallivo::testing::shell_quote;

// The sample diskettes of `make run`, built into folder by tools/make_samples.sh.
inline Output make_samples(const std::string& folder) {
  return run(shell_quote(std::string(TALLIVO_SOURCE_DIR) + "/tools/make_samples.sh") + " " + shell_quote(folder));
}

// A temporary directory (the shared TempDir), removed with everything in it.
class Scratch {
 public:
  std::string file(const std::string& name) const { return dir_.path() + "/" + name; }

 private:
  tallivo::testing::TempDir dir_;
};

// Runs a command that must succeed.
inline void must(const std::string& command) {
  Output out = run(command);
  if (out.status != 0) ADD_FAILURE() << command << "\n" << out.text;
}

// One image and the mtools commands on it. target is what mtools is given with -i: the image
// path, with "@@offset" for a partition.
class Image {
 public:
  Image(const Scratch& scratch, std::string path, std::string target = {})
      : scratch_(scratch), path_(std::move(path)), target_(target.empty() ? path_ : target) {}
  const std::string& path() const { return path_; }

  std::string mtool(const std::string& tool, const std::string& args) const {
    return "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + tool + " -i " + shell_quote(target_) + " " + args;
  }
  void put(const std::string& dos_path, const std::string& content) const {
    std::string host = scratch_.file("content.tmp");
    std::ofstream(host, std::ios::binary) << content;
    must(mtool("mcopy", "-o " + shell_quote(host) + " " + shell_quote("::" + dos_path)));
  }
  void mkdir(const std::string& dos_path) const { must(mtool("mmd", shell_quote("::" + dos_path))); }
  void attrib(const std::string& flags, const std::string& dos_path) const {
    must(mtool("mattrib", flags + " " + shell_quote("::" + dos_path)));
  }
  void label(const std::string& text) const { must(mtool("mlabel", shell_quote("::" + text))); }
  void remove(const std::string& dos_path) const { must(mtool("mdel", shell_quote("::" + dos_path))); }

  // The label as mlabel shows it ("" when there is none).
  std::string shown_label() const {
    std::string text = run(mtool("mlabel", "-s ::")).text;
    const std::string lead = " Volume label is ";
    std::size_t at = text.find(lead);
    if (at == std::string::npos) return "";
    std::string rest = text.substr(at + lead.size());
    std::size_t end = rest.find_first_of("\n");
    rest = rest.substr(0, end);
    std::size_t abbr = rest.find(" (abbr=");
    if (abbr != std::string::npos) rest.resize(abbr);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    return rest;
  }

  // mdir's listing of one directory: "NAME.EXT" and size (-1 for a directory), in its order;
  // hidden and system entries only when hidden_too.
  std::vector<std::pair<std::string, std::int64_t>> mdir(const std::string& dos_dir, bool hidden_too = true) const {
    std::vector<std::pair<std::string, std::int64_t>> entries;
    std::string text = run(mtool("mdir", (hidden_too ? "-a " : "") + shell_quote("::" + dos_dir))).text;
    std::size_t start = text.find("Directory for");
    std::size_t line_start = text.find('\n', start == std::string::npos ? 0 : start);
    while (line_start != std::string::npos && line_start + 1 < text.size()) {
      std::size_t line_end = text.find('\n', line_start + 1);
      std::string line = text.substr(line_start + 1, line_end - line_start - 1);
      line_start = line_end;
      if (line.size() < 13 || line.find("bytes") != std::string::npos) continue;
      entries.push_back(parse_mdir_line(line));
    }
    return entries;
  }

  std::int64_t mdir_free() const {
    std::string text = run(mtool("mdir", "-a ::/")).text;
    std::size_t at = text.rfind(" bytes free");
    std::size_t from = text.rfind('\n', at) + 1;
    return digits(text.substr(from, at - from));
  }

  // fsck.fat -n on the image (a partition is checked from a copy of its bytes).
  Output fsck() const {
    if (target_ == path_) return run("fsck.fat -n " + shell_quote(path_));
    std::string copy = scratch_.file("partition.tmp");
    std::string offset = target_.substr(target_.find("@@") + 2);
    must("dd if=" + shell_quote(path_) + " of=" + shell_quote(copy) + " bs=" + offset + " skip=1 status=none");
    return run("fsck.fat -n " + shell_quote(copy));
  }

  std::vector<std::uint8_t> bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void write_bytes(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::unique_ptr<platform::Volume> open(bool read_only = false) const {
    std::unique_ptr<platform::Volume> volume;
    std::string error;
    if (!platform::open_fat_image(path_, volume, error, read_only)) ADD_FAILURE() << error;
    return volume;
  }

 private:
  static std::int64_t digits(const std::string& s) {
    std::string d;
    for (char c : s) {
      if (c >= '0' && c <= '9') d += c;
    }
    return d.empty() ? -1 : std::stoll(d);
  }
  // "NAME     EXT        123 2024-01-02  10:00  long name" or "NAME         <DIR>     ..."
  static std::pair<std::string, std::int64_t> parse_mdir_line(const std::string& line) {
    auto trim = [](std::string s) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    std::string name = trim(line.substr(0, 8));
    std::string ext = trim(line.substr(9, 3));
    std::istringstream rest(line.substr(12));
    std::string size;
    rest >> size;
    return {ext.empty() ? name : name + "." + ext, size == "<DIR>" ? -1 : digits(size)};
  }

  const Scratch& scratch_;
  std::string path_;
  std::string target_;
};

// A 1.44 MB FAT12 floppy, empty.
inline Image floppy(const Scratch& scratch, const std::string& name = "floppy.img") {
  Image image(scratch, scratch.file(name));
  must("mkfs.fat -C " + shell_quote(image.path()) + " 1440 >/dev/null");
  return image;
}

// An image of kib KiB formatted by mkfs.fat with extra options (e.g. "-F 16").
inline Image formatted(const Scratch& scratch, const std::string& name, const std::string& options, int kib) {
  Image image(scratch, scratch.file(name));
  must("mkfs.fat -C " + options + " " + shell_quote(image.path()) + " " + std::to_string(kib) + " >/dev/null");
  return image;
}

// A disk of disk_mib MiB with an MBR whose second entry (the first is left empty) is a FAT16
// partition of type 06h starting at 1 MiB, formatted with mkfs.fat --offset.
inline Image partitioned(const Scratch& scratch, int disk_mib) {
  std::string path = scratch.file("disk.img");
  must("truncate -s " + std::to_string(disk_mib) + "M " + shell_quote(path));
  std::uint32_t first = 2048, count = static_cast<std::uint32_t>(disk_mib - 1) * 2048;
  must("mkfs.fat -F 16 --offset " + std::to_string(first) + " " + shell_quote(path) + " " + std::to_string(count / 2) +
       " >/dev/null");
  std::vector<std::uint8_t> mbr(512, 0);
  std::uint8_t* entry = &mbr[0x1BE + 16];
  entry[4] = 0x06;
  for (int i = 0; i < 4; ++i) {
    entry[8 + i] = static_cast<std::uint8_t>(first >> (8 * i));
    entry[12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  }
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.write(reinterpret_cast<const char*>(mbr.data()), 512);
  return Image(scratch, path, path + "@@1M");
}

// The kinds of image the reading and writing tests run on, with the FAT each really has.
struct ImageKind {
  const char* name;
  int fat_bits;
  Image (*make)(const Scratch&);
};

inline void PrintTo(const ImageKind& kind, std::ostream* os) { *os << kind.name; }

inline const ImageKind image_kinds[] = {
    {"fat12_floppy", 12, [](const Scratch& s) { return floppy(s); }},
    {"fat16", 16, [](const Scratch& s) { return formatted(s, "f16.img", "-F 16", 16 * 1024); }},
    {"fat32", 32, [](const Scratch& s) { return formatted(s, "f32.img", "-F 32 -s 1", 40 * 1024); }},
    {"fat16_in_mbr", 16, [](const Scratch& s) { return partitioned(s, 20); }},
};

}  // namespace tallivo::fat_test
