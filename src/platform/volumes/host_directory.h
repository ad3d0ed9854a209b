// A Volume over a directory of the host: the folder a drive letter is mapped to. Owns the
// mapping of host entries to 8.3 DOS names (named by short_names.h) and attribute bytes, and the
// confinement of every lookup to the folder: no DOS path, name or symlink reaches a host file
// outside it. Relies on POSIX files only; the DOS layer (dos.h) gives it paths already taken apart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/volumes/volume.h"

namespace tallivo::platform {

// Opens host_root as a volume. Returns null when it is not a directory that can be read; error
// (when given) then says why in a few words.
std::unique_ptr<Volume> make_host_directory_volume(const std::string& host_root, std::string* error = nullptr);

}  // namespace tallivo::platform
