#include "platform/media.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fat_image.h"
#include "platform/host_directory.h"
#include "platform/iso_volume.h"

namespace platform {

namespace {

constexpr DriveNumber drive_c{2};
constexpr const char* not_a_medium = "not a directory, FAT or ISO 9660 image: ";

bool open_directory(const std::string& host_path, Medium& medium, std::string& error) {
  std::string reason;
  medium.volume = make_host_directory_volume(host_path, &reason);
  medium.is_image = false;
  if (!medium.volume) error = "cannot open directory: " + host_path + " (" + reason + ")";
  return medium.volume != nullptr;
}

// An image file is a FAT image when its boot sector says so, else a disc image when it holds an
// ISO 9660 file system. A block device holding a disc now is taken for one first, since a FAT
// drive takes a block device whatever it holds.
bool open_image(const std::string& host_path, bool block_device, Medium& medium, std::string& error) {
  medium.is_image = true;
  std::string fat_error, iso_error;
  if (block_device && open_iso_image(host_path, medium.volume, iso_error)) return true;
  if (open_fat_image(host_path, medium.volume, fat_error)) return true;
  if (fat_error.rfind("not a FAT image", 0) != 0) {
    error = fat_error;
    return false;
  }
  if (open_iso_image(host_path, medium.volume, iso_error)) return true;
  error = iso_error.rfind("not an ISO 9660 image", 0) == 0 ? not_a_medium + host_path : iso_error;
  return false;
}

}  // namespace

bool open_medium(const std::string& host_path, Medium& medium, std::string& error) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) {
    error = (errno == ENOENT || errno == ENOTDIR ? "no such file or directory: "
                                                 : std::string(std::strerror(errno)) + ": ") +
            host_path;
    return false;
  }
  if (S_ISDIR(st.st_mode)) return open_directory(host_path, medium, error);
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return open_image(host_path, S_ISBLK(st.st_mode), medium, error);
  error = not_a_medium + host_path;
  return false;
}

bool add_default_drives(Dos& dos, std::string& error) {
  if (dos.media_count(drive_c) > 0) return true;
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      error = std::string("cannot find the current directory for drive C: (") + std::strerror(errno) + ")";
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
  Medium medium;
  if (!open_directory(buffer.data(), medium, error)) return false;
  dos.add_medium(drive_c, std::move(medium.volume), false);
  return true;
}

}  // namespace platform
