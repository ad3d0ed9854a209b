/*
 * Copies bytes to and from one vector whose size stays fixed, refusing a range that does not fit
 * whole.
 */
#include "platform/testing/memory_image.h"

#include <cstring>

namespace tallivo::platform {

DosError MemoryImage::read(std::uint64_t offset, void* buffer, std::size_t n) {
  // Subtracting after the first test avoids the overflow that offset + n could have.
  if (offset > bytes_.size() || n > bytes_.size() - offset) return dos_general_failure;
  std::memcpy(buffer, bytes_.data() + offset, n);
  return dos_ok;
}

DosError MemoryImage::write(std::uint64_t offset, const void* data, std::size_t n) {
  if (read_only_) return dos_write_protected;
  if (offset > bytes_.size() || n > bytes_.size() - offset) return dos_write_fault;
  std::memcpy(bytes_.data() + offset, data, n);
  return dos_ok;
}

}  // namespace tallivo::platform
