/*
 * Creates a directory at construction, resolves relative names against it, making the folders they
 * need, and deletes the tree at destruction.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tallivo::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tallivo-test-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern holds the real name only after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restores owner access to the top folder, as its entries can't be removed without it; ec keeps
  // filesystem errors from throwing here.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const {
  const fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  return p.string();
}

std::string TempDir::write(const std::string& relative, const std::string& contents) const {
  const std::string p = file(relative);
  // The temporary stream closes when this statement ends, before the path is returned.
  std::ofstream(p, std::ios::binary) << contents;
  return p;
}

std::string TempDir::folder(const std::string& relative) const {
  const fs::path p = fs::path(path_) / relative;
  fs::create_directories(p);
  return p.string();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tallivo::testing
