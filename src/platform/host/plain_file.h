// Reading a host file a user names on the command line (a list to import): only a regular file,
// never through a symlink, and never more than a bound, so that a device, a fifo or a huge file
// cannot stall or exhaust the program.
#pragma once

#include <cstddef>
#include <string>

namespace tallivo::platform {

// The whole of the regular file at path into bytes, when it holds at most limit bytes. False
// with why (one phrase: "is a symbolic link", "is not a plain file", "is larger than N bytes",
// or the system's words) otherwise; bytes then holds nothing.
bool read_plain_file(const std::string& path, std::size_t limit, std::string& bytes, std::string& why);

}  // namespace tallivo::platform
