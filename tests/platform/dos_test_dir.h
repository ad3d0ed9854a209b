// A temporary host folder for the DOS layer's tests (the shared TempDir: unique, removed with
// everything in it when the test ends), with the small helpers these tests fill it with.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tallivo::tallivo_test {

class TempDir {
 public:
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& relative) const { return path() + "/" + relative; }

  // Writes a file (and the folders above it) below the folder.
  void file(const std::string& relative, const std::string& content = "") const { dir_.write(relative, content); }
  void dir(const std::string& relative) const { dir_.folder(relative); }
  void link(const std::string& target, const std::string& relative) const {
    std::filesystem::create_symlink(target, *this / relative);
  }
  std::string read(const std::string& relative) const { return tallivo::testing::read_file(*this / relative); }
  bool exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(*this / relative));
  }

 private:
  tallivo::testing::TempDir dir_;
};

}  // namespace tallivo::tallivo_test
