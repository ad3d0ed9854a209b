// A Volume over a directory of the host: the folder a drive letter is mapped to. Owns the
// mapping of host entries to 8.3 DOS names and attribute bytes, and the confinement of every
// lookup to the folder: no DOS path, name or symlink reaches a host file outside it. Relies on
// POSIX files only; the DOS layer (dos.h) gives it paths already taken apart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/volume.h"

namespace platform {

// Opens host_root as a volume. Returns null when it is not a directory that can be read; error
// (when given) then says why in a few words.
std::unique_ptr<Volume> make_host_directory_volume(const std::string& host_root,
                                                   std::string* error = nullptr);

// The DOS names of the entries of one host directory, given their host names sorted by byte
// value; the result runs parallel. A host name that upper-cased is a creatable 8.3 name keeps
// it (the first of several that upper-case alike); every other entry gets a short name of its
// basis and a "~N" tail (LONGFI~1.TXT), unique within the directory. Derived from the sorted
// listing alone, so the same on every run. An entry that cannot be given a name gets "".
std::vector<std::string> assign_dos_names(const std::vector<std::string>& sorted_host_names);

}  // namespace platform
