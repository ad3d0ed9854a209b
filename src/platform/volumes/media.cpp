#include "platform/volumes/media.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/volumes/fat_boot.h"
#include "platform/volumes/fat_image.h"
#include "platform/volumes/host_directory.h"
#include "platform/volumes/iso_volume.h"
#include "platform/volumes/partitions.h"

namespace tallivo::platform {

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

// What an image that no drive reads holds, in words for the refusal: a file system the drives
// do not read, a partitioned disk without a FAT partition, a FAT file system cut short; "" when
// nothing is recognised.
std::string what_it_holds(const std::string& host_path) {
  std::unique_ptr<ImageSource> opened;
  bool block_device = false;
  std::string ignored;
  if (!open_host_image(host_path, true, opened, block_device, ignored)) return "";
  std::shared_ptr<ImageSource> source(std::move(opened));
  if (std::string foreign = foreign_file_system(*source, 0); !foreign.empty()) return foreign;
  // A disc's descriptor naming more sectors (its volume space, at 80) than the image holds.
  std::array<std::uint8_t, 88> descriptor{};
  if (source->read(16 * 2048, descriptor.data(), descriptor.size()) == dos_ok &&
      std::memcmp(&descriptor[1], "CD001", 5) == 0) {
    const std::uint64_t bytes = std::uint64_t{fat::le32(&descriptor[80])} * 2048;
    if (bytes > source->size())
      return "an ISO 9660 file system cut short: the image holds " + std::to_string(source->size()) + " of its " +
             std::to_string(bytes) + " bytes";
    return "an ISO 9660 file system whose descriptors or root directory cannot be read";
  }
  std::array<std::uint8_t, fat::boot_sector_bytes> boot{};
  if (source->read(0, boot.data(), boot.size()) == dos_ok) {
    // A boot sector that names FAT and claims more sectors than the image holds.
    const bool names_fat = std::memcmp(&boot[54], "FAT1", 4) == 0 || std::memcmp(&boot[82], "FAT32", 5) == 0;
    const std::uint64_t sector = fat::le16(&boot[11]);
    const std::uint64_t sectors = fat::le16(&boot[19]) != 0 ? fat::le16(&boot[19]) : fat::le32(&boot[32]);
    if (names_fat && sector >= 512 && sector * sectors > source->size())
      return "a FAT file system cut short: the image holds " + std::to_string(source->size()) + " of its " +
             std::to_string(sector * sectors) + " bytes";
  }
  std::vector<Partition> partitions;
  const PartitionScheme scheme = list_partitions(*source, partitions);
  if (scheme == PartitionScheme::none) return "";
  std::string found;
  for (const Partition& p : partitions) {
    const std::string foreign = foreign_file_system(*source, p.offset);
    if (!foreign.empty()) found += "; partition " + std::to_string(p.number) + " holds " + foreign;
  }
  return std::string(scheme == PartitionScheme::gpt ? "a GPT disk" : "an MBR disk") + " without a FAT partition" +
         found;
}

std::string refusal(const std::string& host_path) {
  const std::string holds = what_it_holds(host_path);
  return not_a_medium + host_path + (holds.empty() ? "" : " (it holds " + holds + ")");
}

// An image file is a disc image when sector 16 holds an ISO 9660 descriptor (also in a raw image
// of a CD's sectors), whatever else it holds: a hybrid disc's partition table (for booting from a
// stick) is no reason to read one of its partitions instead. Else it is a FAT image when its boot
// sector, or its first partition holding FAT, says so. A block device holding a disc now is taken
// for one first, since a FAT drive takes a block device whatever it holds.
bool open_image(const std::string& host_path, Medium& medium, std::string& error) {
  medium.is_image = true;
  std::string fat_error, iso_error;
  if (open_iso_image(host_path, medium.volume, iso_error)) return true;
  if (open_fat_image(host_path, medium.volume, fat_error)) return true;
  error = fat_error.rfind("not a FAT image", 0) == 0 ? refusal(host_path) : fat_error;
  return false;
}

// PATH@N: partition N of the image or block device PATH, when PATH@N itself is no file.
bool split_partition_name(const std::string& host_path, std::string& path, int& number) {
  const std::size_t at = host_path.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == host_path.size() || host_path.size() - at > 4) return false;
  number = 0;
  for (std::size_t i = at + 1; i < host_path.size(); ++i) {
    if (host_path[i] < '0' || host_path[i] > '9') return false;
    number = number * 10 + (host_path[i] - '0');
  }
  path = host_path.substr(0, at);
  struct stat st;
  return number > 0 && ::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

bool open_partition(const std::string& host_path, const std::string& path, int number, Medium& medium,
                    std::string& error) {
  std::unique_ptr<ImageSource> opened;
  bool block_device = false;
  if (!open_host_image(path, false, opened, block_device, error)) return false;
  std::shared_ptr<ImageSource> whole(std::move(opened));
  std::vector<Partition> partitions;
  const PartitionScheme scheme = list_partitions(*whole, partitions);
  const auto found =
      std::find_if(partitions.begin(), partitions.end(), [&](const Partition& p) { return p.number == number; });
  if (found == partitions.end()) {
    std::string numbers;
    for (const Partition& p : partitions) numbers += (numbers.empty() ? "" : ", ") + std::to_string(p.number);
    error = "no partition " + std::to_string(number) + " in " + path +
            (scheme == PartitionScheme::none ? " (it has no partition table)"
             : numbers.empty()               ? " (its partition table lists none)"
                                             : " (its partitions: " + numbers + ")");
    return false;
  }
  std::unique_ptr<ImageSource> window = partition_source(whole, found->offset, found->bytes);
  FatLayout layout;
  if (read_fat_layout(*window, layout) != dos_ok) {
    const std::string foreign = foreign_file_system(*whole, found->offset);
    error = "partition " + std::to_string(number) + " of " + path + " holds no FAT file system" +
            (foreign.empty() ? "" : " (it holds " + foreign + ")");
    return false;
  }
  medium.volume = make_fat_volume(std::move(window), image_description(host_path));
  medium.is_image = true;
  return true;
}

}  // namespace

bool open_medium(const std::string& host_path, Medium& medium, std::string& error) {
  struct stat st;
  std::string partitioned;
  int number = 0;
  if (::stat(host_path.c_str(), &st) != 0 && split_partition_name(host_path, partitioned, number))
    return open_partition(host_path, partitioned, number, medium, error);
  if (::stat(host_path.c_str(), &st) != 0) {
    error = (errno == ENOENT || errno == ENOTDIR ? "no such file or directory: "
                                                 : std::string(std::strerror(errno)) + ": ") +
            host_path;
    return false;
  }
  if (S_ISDIR(st.st_mode)) return open_directory(host_path, medium, error);
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return open_image(host_path, medium, error);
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

}  // namespace tallivo::platform
