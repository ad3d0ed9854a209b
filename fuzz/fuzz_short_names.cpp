// Gives DOS names to arbitrary host names, as a folder drive lists a host directory. Oracle:
// every entry gets a name DOS can create (8.3, upper case, allowed characters; of the code page's
// bytes 80h-FFh only its letters, upper-cased), no two entries of the directory share one, and
// the same listing gets the same names again.
// Input: the host names of one directory, separated by NUL bytes (a host name holds neither NUL
// nor "/"; empty names, "/" and repeats are left out as no directory lists them).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/volumes/short_names.h"

namespace tallivo {

namespace {

[[noreturn]] void fail(const char* what, const std::string& host, const std::string& dos) {
  std::fprintf(stderr, "%s: host name \"%s\", DOS name \"%s\"\n", what, host.c_str(), dos.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::set<std::string> listed;
  std::string name;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      if (!name.empty() && name != "." && name != "..") listed.insert(name);
      name.clear();
    } else if (data[i] != '/') {
      name += static_cast<char>(data[i]);
    }
  }
  const std::vector<std::string> hosts(listed.begin(), listed.end());  // sorted by byte value
  const std::vector<std::string> dos = platform::assign_dos_names(hosts);
  if (dos.size() != hosts.size()) fail("not one name per entry", "", "");
  std::set<std::string> seen;
  for (std::size_t i = 0; i < dos.size(); ++i) {
    if (!platform::is_creatable_dos_name(dos[i], true)) fail("not a creatable DOS name", hosts[i], dos[i]);
    for (const char c : dos[i]) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte >= 0x80 && (!platform::is_cp437_letter(byte) || platform::cp437_upper(byte) != byte))
        fail("a code page byte that is no capital letter", hosts[i], dos[i]);
    }
    if (!seen.insert(dos[i]).second) fail("given twice", hosts[i], dos[i]);
  }
  if (platform::assign_dos_names(hosts) != dos) fail("named differently the second time", "", "");
  return 0;
}

}  // namespace tallivo
