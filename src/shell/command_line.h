// The command line: parsing it, and turning it into the drives, DOS version and start directory
// of the machine's DOS. Every problem is one line naming it; the caller prints it and exits 2
// before anything has started.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/volumes/media.h"

namespace tallivo::shell {

inline constexpr int bad_command_line_exit = 2;

struct DriveArgument {
  char letter = 'C';  // upper case
  std::string host_path;
};

struct CommandLine {
  std::vector<DriveArgument> drives;  // in order; a letter named again stacks another diskette
  std::string start = "C:\\";
  std::string printer;  // empty: PRN.TXT in drive C's host directory
  int dos_major = 3, dos_minor = 30;
  std::string catalog;  // upper case; empty: CATALOG
  bool sync = true;     // each catalog change reaches the disk itself; --no-sync: not
  bool help = false, version = false;
};

bool parse_command_line(const std::vector<std::string>& args, CommandLine& line, std::string& error);
std::string usage_text();
// "TALLIVO 3.1", and " (git <commit>)" when built from a git checkout (commit not empty).
std::string version_text(std::string_view commit);

// The media named on the command line, opened; C: is host_cwd when not named.
struct OpenedDrives {
  std::vector<std::pair<platform::DriveNumber, platform::Medium>> media;  // drive and medium, in order
  std::string c_host_folder;                                              // drive C's host directory, if it is one
};
bool open_drives(const CommandLine& line, const std::string& host_cwd, OpenedDrives& drives, std::string& error);
// Where the printer writes: --printer, or PRN.TXT in drive C's host directory (the host's
// current directory when C holds an image).
std::string printer_target(const CommandLine& line, const OpenedDrives& drives, const std::string& host_cwd);
// Puts the media into the DOS, sets its version and the start directory.
bool install_drives(platform::Dos& dos, OpenedDrives& drives, const CommandLine& line, std::string& error);

}  // namespace tallivo::shell
