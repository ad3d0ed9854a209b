// ISO 9660 images for the tests, built at run time with genisoimage from a folder the test fills,
// and what isoinfo (genisoimage's own lister) reports about an image: each directory's records
// and the volume identifier, to compare with what the disc image drive shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fat_fixtures.h"
#include "platform/volumes/iso_volume.h"

namespace tallivo::iso_test {

using fat_test::must;
using fat_test::run;
using fat_test::Scratch;
using tallivo::testing::shell_quote;

inline bool tools_present() {
  static const bool present = run("command -v genisoimage && command -v isoinfo").status == 0;
  return present;
}

#define SKIP_WITHOUT_ISO_TOOLS()                                                            \
  do {                                                                                      \
    if (!iso_test::tools_present()) GTEST_SKIP() << "genisoimage or isoinfo not installed"; \
  } while (0)

// One record of a directory as isoinfo -l lists it, its name without the version and a
// trailing dot.
struct Record {
  std::string name;
  std::int64_t size = 0;
  bool directory = false;
  bool hidden = false;
};

// A folder to fill, and the image genisoimage makes of it.
class Disc {
 public:
  explicit Disc(const Scratch& scratch, std::string name = "disc.iso")
      : tree_(scratch.file(name + ".tree")), path_(scratch.file(name)) {
    must("mkdir -p " + shell_quote(tree_));
  }
  const std::string& path() const { return path_; }

  // A file of the tree; folders on the way are made.
  void put(const std::string& relative, const std::string& content) const {
    const std::string host = tree_ + "/" + relative;
    must("mkdir -p " + shell_quote(host.substr(0, host.rfind('/'))));
    std::ofstream(host, std::ios::binary) << content;
  }
  void mkdir(const std::string& relative) const { must("mkdir -p " + shell_quote(tree_ + "/" + relative)); }

  // Runs genisoimage on the tree with options such as "-V 'Work CD' -iso-level 3".
  void build(const std::string& options) const {
    must("genisoimage -quiet " + options + " -o " + shell_quote(path_) + " " + shell_quote(tree_));
  }

  // isoinfo -l: every directory ("/", "/DOCS/", ...) with its records, "." and ".." left out.
  std::map<std::string, std::vector<Record>> listing() const {
    std::map<std::string, std::vector<Record>> out;
    std::istringstream text(run("isoinfo -l -i " + shell_quote(path_)).text);
    std::string line, dir;
    const std::string head = "Directory listing of ";
    while (std::getline(text, line)) {
      if (line.rfind(head, 0) == 0) {
        dir = line.substr(head.size());
        while (!dir.empty() && dir.back() == ' ') dir.pop_back();
        out[dir];
        continue;
      }
      const std::size_t close = line.find("]  ");
      if (line.size() < 11 || close == std::string::npos) continue;
      Record r;
      r.name = line.substr(close + 3);
      while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
      if (r.name == "." || r.name == "..") continue;
      if (std::size_t semicolon = r.name.rfind(';'); semicolon != std::string::npos) r.name.resize(semicolon);
      if (!r.name.empty() && r.name.back() == '.') r.name.pop_back();
      r.directory = line[0] == 'd';
      std::istringstream fields(line.substr(10));
      std::string links, user, group;
      fields >> links >> user >> group >> r.size;
      const std::string bracket = line.substr(line.rfind('[', close) + 1, close - line.rfind('[', close) - 1);
      std::istringstream flags(bracket);
      std::string extent, flag;
      flags >> extent >> flag;
      r.hidden = (std::stoi(flag, nullptr, 16) & 1) != 0;
      out[dir].push_back(r);
    }
    return out;
  }

  // The volume identifier as isoinfo -d shows it.
  std::string volume_id() const {
    std::istringstream text(run("isoinfo -d -i " + shell_quote(path_)).text);
    std::string line;
    const std::string head = "Volume id: ";
    while (std::getline(text, line)) {
      if (line.rfind(head, 0) == 0) return line.substr(head.size());
    }
    return "";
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
  std::string tree_;
  std::string path_;
};

}  // namespace tallivo::iso_test
