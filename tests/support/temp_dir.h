// A unique temporary directory for one test (under $TMPDIR or /tmp), removed with everything in
// it when the object goes. Tests run in parallel: never share a fixed path.
#pragma once

#include <string>

namespace tallivo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // A path inside it; subfolders on the way are created.
  std::string file(const std::string& relative) const;
  // Writes a file inside it (folders created) and returns its path.
  std::string write(const std::string& relative, const std::string& contents) const;
  std::string folder(const std::string& relative) const;  // creates it, returns its path

 private:
  std::string path_;
};

std::string read_file(const std::string& path);  // whole file, "" when missing

}  // namespace tallivo::testing
