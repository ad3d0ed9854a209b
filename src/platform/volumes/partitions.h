// The partitions of a disk image: the four primary entries of an MBR, the logical partitions of
// its extended partition (the chain of extended boot records), or, behind a protective MBR, the
// entries of a GUID partition table. Numbered as Linux numbers them: MBR primaries 1-4 by their
// table slot, logical partitions from 5 in chain order, GPT entries by their slot from 1. Also
// what a disk or volume holds when it is no file system the drives read, in words for a
// message. Every table and chain is checked against the image and bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/volumes/fat_image.h"

namespace tallivo::platform {

struct Partition {
  int number = 0;             // as the name PATH@N gives it
  std::uint64_t offset = 0;   // bytes from the start of the image
  std::uint64_t bytes = 0;    // its length, cut to the image
  std::uint8_t mbr_type = 0;  // the MBR entry's type byte; 0 for a GPT entry
};

// The scheme that source's partition table follows.
enum class PartitionScheme { none, mbr, gpt };

// The partitions source lists, in number order (extended partitions themselves left out).
PartitionScheme list_partitions(ImageSource& source, std::vector<Partition>& out);

// A window of length bytes at offset of another image source: one partition read as an image of
// its own.
std::unique_ptr<ImageSource> partition_source(std::shared_ptr<ImageSource> whole, std::uint64_t offset,
                                              std::uint64_t length);

// What the volume boot sector (or volume descriptors) at offset hold when it is a file system
// the drives do not read: "an exFAT file system", "an NTFS file system", "a UDF file system";
// "" when none of them is recognised.
std::string foreign_file_system(ImageSource& source, std::uint64_t offset);

}  // namespace tallivo::platform
