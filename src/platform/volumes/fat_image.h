// FAT image drives: a Volume over a FAT12, FAT16 or FAT32 file system held in an image file or a
// block device, bare or as the first FAT partition of an MBR disk. Relies only on an ImageSource
// for the bytes; owns the reading of boot sector, FAT and directories (fat_mount.h), and the few
// writes the program needs (a zero-length file in the root, renaming a root entry, the volume
// label; fat_image.cpp). It never allocates clusters or writes file data: every other write is
// refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/volumes/volume.h"

namespace tallivo::platform {

// The bytes of a disk image. Reads and writes are positioned and whole: a read that reaches past
// the end of the image fails, it is never short.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // dos_general_failure past the end of the image; dos_not_ready when the medium cannot be read.
  virtual DosError read(std::uint64_t offset, void* buffer, std::size_t n) = 0;
  // dos_write_protected for a read-only image; dos_write_fault when the write fails.
  virtual DosError write(std::uint64_t offset, const void* data, std::size_t n) = 0;
  // Makes every write so far durable (fsync for a host file).
  virtual DosError flush() = 0;
  virtual std::uint64_t size() const = 0;
  virtual bool read_only() const = 0;
};

// One positioned read or write of the host (pread, pwrite): the bytes it moved, which may be
// fewer than asked, 0 at the end of the file, or a negative errno value.
using PositionedRead = std::function<long(void* buffer, std::size_t n, std::uint64_t offset)>;
using PositionedWrite = std::function<long(const void* data, std::size_t n, std::uint64_t offset)>;

// Reads all n bytes at offset, going on after a short read or an interrupted one: dos_not_ready
// when the host reports an error, dos_general_failure when the file ends first.
DosError read_all(const PositionedRead& read, std::uint64_t offset, void* buffer, std::size_t n);
// Writes all n bytes at offset likewise: dos_write_protected on a read-only file system,
// dos_write_fault when the host reports another error or moves nothing.
DosError write_all(const PositionedWrite& write, std::uint64_t offset, const void* data, std::size_t n);

// Where the file system lies and what kind it is, as the boot sector gives it.
struct FatLayout {
  int fat_bits = 0;                 // 12, 16 or 32
  std::uint64_t volume_offset = 0;  // byte offset of the boot sector in the image (MBR partition)
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t bytes_per_cluster = 0;
  std::uint32_t cluster_count = 0;
};

// Finds the file system in source: a bare FAT boot sector at offset 0, or else the first MBR
// partition whose boot sector validates. dos_general_failure when there is none.
DosError read_fat_layout(ImageSource& source, FatLayout& layout);

// A Volume over source. The boot sector is read again at every operation, so a block device whose
// diskette is changed is seen afresh; an operation on a medium that is no longer a FAT file system
// fails with dos_general_failure. description is the text for the status line.
std::unique_ptr<Volume> make_fat_volume(std::unique_ptr<ImageSource> source, std::string description);

// Opens host_path, an image file or a block device, for positioned reads and, unless read_only is
// set, the file cannot be opened for writing or its mode gives nobody write permission (so a
// write-protected image stays so even for root), for writes. False, with error naming the problem
// in one line, when it cannot be opened, or ("not an image: " and the path) when it is neither a
// regular file nor a block device; a fifo is refused without blocking.
bool open_host_image(const std::string& host_path, bool read_only, std::unique_ptr<ImageSource>& out,
                     bool& block_device, std::string& error);

// The text for the status line of an image: its file name.
std::string image_description(const std::string& host_path);

// Opens host_path (an image file or a block device) as a FAT volume. A file whose boot sector does
// not validate is refused: false, and error is "not a FAT image: " and the path. A block device is
// accepted whatever it holds at the moment (its operations fail until it holds a FAT diskette).
// The image is read-only when read_only is set, when it cannot be opened for writing, or when its
// mode gives nobody write permission (so a write-protected image stays so even for root).
bool open_fat_image(const std::string& host_path, std::unique_ptr<Volume>& out, std::string& error,
                    bool read_only = false);

}  // namespace tallivo::platform
