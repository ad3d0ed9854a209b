// Turns a host path named on the command line into the medium a drive holds: a host directory,
// a FAT12/16/32 image file or block device (bare or MBR-partitioned), or an ISO 9660 disc image.
#pragma once

#include <memory>
#include <string>

#include "platform/dos/dos.h"
#include "platform/volumes/volume.h"

namespace tallivo::platform {

struct Medium {
  std::unique_ptr<Volume> volume;
  bool is_image = false;  // images are removable media, whatever letter holds them
};

// Opens host_path as a medium. On failure returns false and error names the problem in one line
// ("no such file or directory: x", "not a directory, FAT or ISO 9660 image: x").
bool open_medium(const std::string& host_path, Medium& medium, std::string& error);

// The drive the command line leaves unmapped that the program still has: C:, the host's current
// directory as a fixed disk, unless C: was given. False, with error, when it cannot be opened.
bool add_default_drives(Dos& dos, std::string& error);

}  // namespace tallivo::platform
