/*
 * Turns the program's arguments into checked values, and those into a DOS with its media, version
 * and start directory. Control runs in one direction: the arguments are parsed into a CommandLine,
 * the media it names are opened into OpenedDrives, and these are then moved into the DOS. The
 * default printer file depends on the folder recorded for drive C during opening, so it can be
 * worked out only after open_drives. A step that fails returns false with a message in error, and
 * may leave its output partly filled.
 */
#include "shell/command_line.h"

#include <CLI/CLI.hpp>
#include <cctype>

#include "catalog/catalog_names.h"
#include "console/text.h"
#include "platform/dos/dos_names.h"
#include "settings.h"

namespace tallivo::shell {

namespace {

// The shortest value taken has three characters: "a=x" gives letter A and path "x", while "a=" is
// refused for its missing path. The path is not looked at here; open_drives finds out whether it
// can be opened.
bool parse_drive(const std::string& value, CommandLine& line, std::string& error) {
  // The casts keep bytes above 127 from reaching isalpha as negative values, which would be
  // undefined. The test against 127 then refuses letters that a locale might accept beyond A-Z.
  if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])) ||
      static_cast<unsigned char>(value[0]) > 127) {
    error = "--drive wants L=PATH with a drive letter A-Z: " + value;
    return false;
  }
  line.drives.push_back(
      DriveArgument{static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))), value.substr(2)});
  return true;
}

// "X.YY": one digit, a point, two digits; DOS 2.00 and later.
bool parse_version(const std::string& value, CommandLine& line, std::string& error) {
  if (!platform::parse_dos_version(value, line.dos_major, line.dos_minor)) {
    error = "--dos-version wants X.YY (one digit, a point, two digits), 2.00 to 9.99: " + value;
    return false;
  }
  return true;
}

// Completes the "--start" messages of install_drives; a code without words of its own is shown by
// its number.
std::string dos_error_words(platform::DosError e) {
  switch (e) {
    case platform::dos_path_not_found: return "path not found";
    case platform::dos_file_not_found: return "file not found";
    case platform::dos_invalid_drive: return "no such drive";
    case platform::dos_not_ready: return "drive not ready (no diskette)";
    case platform::dos_access_denied: return "access denied";
    default: return "DOS error " + std::to_string(e);
  }
}

// One option's value, checked as the option's own rule wants it.
bool take_value(const std::string& name, const std::string& value, CommandLine& line, std::string& error) {
  if (value.empty()) {
    error = name + " needs a value";
    return false;
  }
  if (name == "--drive") return parse_drive(value, line, error);
  if (name == "--dos-version") return parse_version(value, line, error);
  if (name == "--catalog" && !catalog::is_catalog_name(value)) {
    error = "--catalog wants 2 to 8 letters, digits or $%'-_@~`!(){}^#&: " + value;
    return false;
  }
  // The search starts after the bar, so "|" alone and "|" followed by blanks or tabs are both
  // refused, while "| lpr" passes.
  if (name == "--printer" && value[0] == '|' && value.find_first_not_of(" \t", 1) == std::string::npos) {
    error = "--printer |COMMAND needs a command after the |";
    return false;
  }
  if (name == "--start") line.start = value;
  if (name == "--printer") line.printer = value;
  if (name == "--catalog") line.catalog = platform::dos_upper(value);
  return true;
}

}  // namespace

bool parse_command_line(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  CLI::App app("TALLIVO", "tallivo");
  // Called without a name, this removes CLI11's built-in help flag, so that -h is an ordinary flag
  // reported through line.help instead of an exception thrown by parse.
  app.set_help_flag();
  bool help = false, version = false, sync = false, no_sync = false;
  app.add_flag("-h,--help", help)->disable_flag_override();
  app.add_flag("--version", version)->disable_flag_override();
  // Syncing is the default; --sync is still taken, and changes nothing.
  app.add_flag("--sync", sync)->disable_flag_override();
  app.add_flag("--no-sync", no_sync)->disable_flag_override();
  // Every option takes one value a time; --drive may come again, the others are counted here
  // so that a second one is refused by name.
  const char* names[] = {"--drive", "--start", "--printer", "--dos-version", "--catalog"};
  // Runs parallel to names, and CLI11 keeps references to these vectors, so they must outlive the
  // parse.
  std::vector<std::string> values[std::size(names)];
  for (std::size_t i = 0; i < std::size(names); ++i)
    app.add_option(names[i], values[i])->type_size(1)->allow_extra_args(false);
  try {
    // CLI11's parse of a vector takes the arguments from its back, so they are handed over last
    // first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    error = console::one_line(e.what());
    return false;
  }
  line.help = help;
  line.version = version;
  // --no-sync wins over --sync, whichever comes first.
  line.sync = !no_sync;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // Index 0 is --drive, the one option that may be repeated, so it must stay first in names.
    if (i > 0 && values[i].size() > 1) {
      error = std::string(names[i]) + " given twice";
      return false;
    }
    for (const std::string& value : values[i]) {
      if (!take_value(names[i], value, line, error)) return false;
    }
  }
  return true;
}

// The defaults are written out by hand here and must be kept in step with those in CommandLine,
// Settings and printer_target.
std::string usage_text() {
  return "usage: tallivo [--drive L=PATH]... [--start DOSPATH] [--printer TARGET] [--dos-version X.YY]\n"
         "               [--catalog NAME] [--no-sync]\n"
         "       tallivo --help | --version\n"
         "\n"
         "  --drive L=PATH      drive L (A-Z) holds PATH: a host directory, a FAT disk image or\n"
         "                      an ISO 9660 CD/DVD image; the same letter again stacks another\n"
         "                      diskette (F12 or Ctrl-F4 inserts the next). Default: C: is the\n"
         "                      current directory.\n"
         "  --start DOSPATH     where the program starts and keeps its catalogs (default C:\\)\n"
         "  --printer TARGET    a file to append listings to (opened at the first listing,\n"
         "                      never through a symlink), or |COMMAND to pipe each listing\n"
         "                      to (default PRN.TXT in drive C's directory)\n"
         "  --dos-version X.YY  the DOS version to report (default 3.30)\n"
         "  --catalog NAME      the catalog to start on (default CATALOG)\n"
         "  --no-sync           do not wait for each catalog change to reach the disk: faster,\n"
         "                      but a power cut (not a crash) may then lose recent operations\n"
         "                      or break the catalog. By default each change is on the disk\n"
         "                      before the program goes on (--sync, still taken, says so).\n";
}

// TALLIVO_VERSION comes from the project's version in the build, the one place that holds it.
std::string version_text(std::string_view commit) {
  std::string text = "TALLIVO " TALLIVO_VERSION;
  if (!commit.empty()) text += " (git " + std::string(commit) + ")";
  return text;
}

bool open_drives(const CommandLine& line, const std::string& host_cwd, OpenedDrives& drives, std::string& error) {
  std::vector<DriveArgument> wanted = line.drives;
  bool has_c = false;
  for (const DriveArgument& d : wanted) has_c = has_c || d.letter == 'C';
  // The comparison with 'C' relies on parse_drive having upper-cased the letters. The default goes
  // in front, and the named drives keep their order, which decides how media of one letter are
  // stacked.
  if (!has_c) wanted.insert(wanted.begin(), DriveArgument{'C', host_cwd});
  for (const DriveArgument& d : wanted) {
    platform::Medium medium;
    std::string why;
    if (!platform::open_medium(d.host_path, medium, why)) {
      error = "--drive " + std::string(1, d.letter) + ": " + why;
      return false;
    }
    // The first C medium that is a directory counts, even when an image was named for C before it.
    if (d.letter == 'C' && drives.c_host_folder.empty() && !medium.is_image) drives.c_host_folder = d.host_path;
    drives.media.emplace_back(platform::number_of_letter(d.letter), std::move(medium));
  }
  return true;
}

std::string printer_target(const CommandLine& line, const OpenedDrives& drives, const std::string& host_cwd) {
  if (!line.printer.empty()) return line.printer;
  const std::string& folder = drives.c_host_folder.empty() ? host_cwd : drives.c_host_folder;
  // "/home/x" gives "/home/x/PRN.TXT", and "/" gives "/PRN.TXT" without a doubled slash.
  return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "PRN.TXT";
}

bool install_drives(platform::Dos& dos, OpenedDrives& drives, const CommandLine& line, std::string& error) {
  // The volumes are moved out, so the list is emptied afterwards and serves for one call;
  // c_host_folder stays for printer_target.
  for (auto& [drive, medium] : drives.media) dos.add_medium(drive, std::move(medium.volume), medium.is_image);
  drives.media.clear();
  dos.set_version(line.dos_major, line.dos_minor);
  // A start directory without a drive letter is on C:, the drive DOS starts from.
  dos.select_drive(platform::DriveNumber{2});
  if (platform::DosError e = dos.set_start(line.start); e != platform::dos_ok) {
    error = "--start " + line.start + ": " + dos_error_words(e);
    return false;
  }
  std::string path;
  if (platform::DosError e = dos.get_current_dir(platform::default_drive, path); e != platform::dos_ok) {
    error = "--start " + line.start + ": " + dos_error_words(e);
    return false;
  }
  // The 3 stands for the drive letter, colon and backslash in front of the path: "CATS" counts as
  // 7, for "C:\CATS". A path of 37 characters just fits the limit of 40.
  if (3 + path.size() > start_directory_limit) {
    error = "--start " + line.start + ": longer than " + std::to_string(start_directory_limit) + " characters";
    return false;
  }
  return true;
}

}  // namespace tallivo::shell
