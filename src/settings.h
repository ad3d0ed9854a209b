// The program-wide values that every layer reads: the user's settings for the run (never saved)
// and the shell's values from start-up. Each setting is kept once; what is shown or used in
// another form (the drive's letter, root and numbers, a switch's text) is computed from it. The
// shell sets them up and changes most of them, the other layers read them through their
// context, which derives from Common below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/drive_numbers.h"

namespace tallivo::platform {
class Machine;
}

namespace tallivo {

// How a switch of the settings is shown: "ON " (with its blank) or "OFF".
inline const char* on_off_text(bool on) { return on ? "ON " : "OFF"; }

struct Settings {
  platform::DriveIndex drive_index{1};  // drive to catalog, its position in the drive tables
  bool drive_picked = false;            // D was pressed: the letter is shown alone, not with a blank
  char monitor = 'M';                   // 'M' mono, 'C' colour
  bool file_comments = false;
  std::string selected_catalog = "CATALOG";  // the catalog's name N, upper case; its files follow
  std::int32_t entry_count = 0;              // the selected catalog's entries as last counted, shown on the bar
  bool comments_in_listings = false;         // the print menu's C option
  bool directory_details = false;            // the print menu's D option

  // The drive to catalog, every form of it from drive_index.
  platform::DriveNumber drive_number() const { return platform::number_of(drive_index); }
  platform::DriveCode drive_code() const { return platform::code_of(drive_number()); }
  char drive_char() const { return platform::letter_of(drive_number()); }
  // As shown: the letter and a blank until D is pressed, the letter alone after.
  std::string drive_letter() const { return std::string(1, drive_char()) + (drive_picked ? "" : " "); }
  std::string drive_root() const { return std::string(1, drive_char()) + ":\\"; }

  // The selected catalog's three files: N.DAT, and for the indexes what comes before the
  // character that precedes the data file name's first ".", followed by V.IXN and N.IXN.
  std::string data_file_name() const { return selected_catalog + ".DAT"; }
  std::string volume_index_name() const { return index_stem() + "V.IXN"; }
  std::string name_index_name() const { return index_stem() + "N.IXN"; }
  std::string index_stem() const {
    const std::string data = data_file_name();
    return data.substr(0, data.find('.') - 1);
  }

  // The switches as shown.
  std::string file_comments_text() const { return on_off_text(file_comments); }
  std::string listing_comments() const { return on_off_text(comments_in_listings); }
  std::string listing_details() const { return on_off_text(directory_details); }
};

inline constexpr std::uint8_t drive_removable = 0;
inline constexpr std::uint8_t drive_fixed = 1;
inline constexpr std::uint8_t drive_missing = 99;

// The start directory is kept in this many characters; a longer one could not be found again.
inline constexpr std::size_t start_directory_limit = 40;

struct ShellValues {
  char choice = '0';
  std::uint8_t last_key = ' ';
  std::string start_directory;             // e.g. "C:\" or "C:\CATS", at most start_directory_limit
  platform::DriveNumber catalog_drive{2};  // drive of start_directory
  platform::DriveCode catalog_drive_code{3};
  // By DriveIndex (1-26); index 0 unused, as the tables count drives from 1.
  std::array<std::uint8_t, 27> drive_types{};
  std::array<char, 27> drive_letters{};
  std::array<platform::DriveNumber, 27> drive_numbers{};
  std::array<platform::DriveCode, 27> drive_codes{};
  double dos_version = 0;  // major + minor / 100, as last asked
  std::int16_t saved_video_mode = 3;
  std::string today_text;  // "Wednesday Jan 4, 1995", at most 28 characters
  std::string report_header;
  std::string report_rule;
};

// The place of a drive in the tables above.
inline std::size_t table_slot(platform::DriveIndex index) { return static_cast<std::size_t>(index.value); }

// The drive to catalog, chosen by the user (D) or by a command: every drive field follows.
inline void select_drive(Settings& s, platform::DriveIndex index) {
  s.drive_index = index;
  s.drive_picked = true;
}

// What every layer above the platform reads of one run: the machine it runs on, the user's
// settings and the shell's values. Each layer's context derives from it virtually, so the whole
// program's context holds one of each however many layers it gathers.
struct Common {
  explicit Common(platform::Machine& m) : machine(m) {}
  Common(const Common&) = delete;
  Common& operator=(const Common&) = delete;
  ~Common() = default;

  platform::Machine& machine;
  Settings settings;
  ShellValues shell;
};

}  // namespace tallivo
