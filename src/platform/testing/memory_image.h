// A disk image held in memory, for tests, fuzz targets and benchmarks: the ImageSource of a FAT
// volume without a host file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/volumes/fat_image.h"

namespace tallivo::platform {

// Writes change the bytes in place; reads and writes past the end fail, never short.
class MemoryImage : public ImageSource {
 public:
  explicit MemoryImage(std::vector<std::uint8_t> bytes, bool read_only = false)
      : bytes_(std::move(bytes)), read_only_(read_only) {}
  DosError read(std::uint64_t offset, void* buffer, std::size_t n) override;
  DosError write(std::uint64_t offset, const void* data, std::size_t n) override;
  DosError flush() override { return dos_ok; }
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_only() const override { return read_only_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool read_only_;
};

}  // namespace tallivo::platform
