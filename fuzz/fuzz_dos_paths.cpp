// Arbitrary DOS paths and search patterns against the DOS layer over a small host folder that
// has a symlink leading out of it and one leading back into itself. Nothing may crash, and no
// file outside the folder may ever be opened. Each input line is one call: its first byte picks
// the service (and a search's attribute mask), the rest is the path.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/volumes/host_directory.h"

namespace tallivo {

namespace {

constexpr std::size_t max_calls = 32;
constexpr std::string_view secret = "outside the drive";

// The host folders, made once per fuzzing run and removed at its end.
class Folders {
 public:
  Folders() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tallivo-fuzz-XXXXXX";
    base_ = ::mkdtemp(pattern.data()) ? pattern : "";
    namespace fs = std::filesystem;
    fs::create_directories(root() + "/DOS/UTIL");
    fs::create_directories(base_ + "/outside");
    std::ofstream(base_ + "/outside/SECRET.TXT") << secret;
    std::ofstream(root() + "/README") << "inside";
    std::ofstream(root() + "/DOS/UTIL/SORT.COM") << "inside";
    std::ofstream(root() + "/Long file name.txt") << "inside";
    fs::create_symlink("../outside", root() + "/OUT");
    fs::create_symlink("../outside/SECRET.TXT", root() + "/SECRET.TXT");
    fs::create_symlink("..", root() + "/DOS/UP");
  }
  ~Folders() {
    std::error_code ignored;
    if (!base_.empty()) std::filesystem::remove_all(base_, ignored);
  }
  std::string root() const { return base_ + "/root"; }

 private:
  std::string base_;
};

void open_and_check(platform::Dos& dos, const std::string& path) {
  platform::FileHandle handle = 0;
  if (dos.open_file(path, handle) != platform::dos_ok) return;
  char buffer[32] = {};
  std::size_t count = 0;
  dos.read_at(handle, 0, buffer, sizeof buffer, count);
  if (std::string_view(buffer, count) == secret) std::abort();  // escaped the drive's folder
  dos.close_file(handle);
}

void call(platform::Dos& dos, std::uint8_t selector, const std::string& path) {
  platform::FindData dta;
  std::string text;
  switch (selector % 4) {
    case 0: dos.change_dir(path); break;
    case 1:
      for (auto e = dos.find_first(path, static_cast<std::uint8_t>(selector >> 2), dta); e == platform::dos_ok;
           e = dos.find_next(dta)) {
        open_and_check(dos, dta.found.name);
      }
      break;
    case 2: open_and_check(dos, path); break;
    default:
      if (dos.get_current_dir(platform::default_drive, text) == platform::dos_ok &&
          dos.change_dir("\\" + text) != platform::dos_ok) {
        std::abort();  // the current directory must always be one that can be changed to
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folders folders;
  platform::Dos dos;
  dos.add_medium(platform::DriveNumber{2}, platform::make_host_directory_volume(folders.root()), false);
  if (dos.set_start("C:\\") != platform::dos_ok) std::abort();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t calls = 0; !input.empty() && calls < max_calls; ++calls) {
    std::size_t end = std::min(input.find('\n'), input.size());
    std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    if (!line.empty()) call(dos, static_cast<std::uint8_t>(line[0]), std::string(line.substr(1)));
  }
  return 0;
}

}  // namespace tallivo
