// The command line's subcommands: what one run of `tallivo SUBCOMMAND ...` asks for, how the
// words after the subcommand's name are parsed (CLI11), and each subcommand's manual-page help.
// The subcommands work on the catalog files in a host folder without the menus; with no
// subcommand the program is the menu program (shell/command_line.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallivo::commands {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;  // refused, damaged, nothing matched, in use
inline constexpr int exit_error = 2;   // bad options, no catalog, files that cannot be read
inline constexpr int exit_busy = 75;   // another program holds the catalog: try again later

enum class Format { text, csv, json };
enum class Known { skip, new_files, recatalog, update };

struct Request {
  std::string command;              // "catalog", "search", "list", "disks", "duplicates", "check", "repair"
  std::string dir = ".";            // the host folder of the catalog files
  std::string catalog = "CATALOG";  // upper case
  Format format = Format::text;
  std::string disk;                    // --disk: one diskette's identifier, upper case; "" for all
  std::vector<std::string> arguments;  // catalog, remove: DISK...; search: PATTERN...; comment: DISK PATH TEXT;
                                       // comments: export, or import FILE
  bool create = false;
  bool quiet = false;  // catalog --quiet: only refusals and errors are said
  Known known = Known::skip;
  int dos_major = 3, dos_minor = 30;
  bool sync = true;       // each catalog change reaches the disk itself; --no-sync: not
  std::string id;         // catalog --id: the identifier the one DISK is filed under, as typed
  char letter = 'A';      // catalog --letter: the drive a new diskette is filed as in
  int wait_seconds = -1;  // --wait[=SECONDS]: how long a catalog in use is waited for; -1 not at all
  bool hash = false;      // catalog --hash: each file's content hashed into the companion store

  // The queries' and the keeping commands' own choices.
  bool all = false;         // --all: every catalog of the folder (search, list, disks, duplicates)
  bool dry_run = false;     // remove --dry-run: say what would go, change nothing
  bool recursive = false;   // ls -R: every directory below too
  bool by_content = false;  // duplicates --by content: grouped by content hash and size
  // search's filters, as typed ("" none): --path, --comment, --larger, --smaller, --newer, --older
  std::string path_pattern, comment_text, larger, smaller, newer, older;
};

// Whether word names a subcommand.
bool is_subcommand(std::string_view word);
// The subcommand a mistyped word was most likely meant to be (at most two edits away), or "".
std::string nearest_subcommand(std::string_view word);
// Parses the words after the subcommand's name. False with error (one line) for a bad option;
// true with help set when --help was asked for (help then holds the text to print).
bool parse_subcommand(std::string_view name, const std::vector<std::string>& words, Request& request,
                      std::string& error, std::string& help);
// The lines of the program's --help that list the subcommands.
std::string subcommands_usage();

}  // namespace tallivo::commands
