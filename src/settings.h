// The program-wide values that every layer reads: the user's settings for the run (never saved)
// and the shell's values from start-up. Data, and the two helpers that change fields which go
// together (a switch and its shown text, the drive to catalog); the shell sets them up and
// changes most of them, the other layers read them through the Program context (program.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/drive_numbers.h"

namespace tallivo {

struct Settings {
  platform::DriveIndex drive_index{1};  // drive to catalog, its position in the drive tables
  std::string drive_letter = "A ";      // as shown; the letter and a blank until D is pressed
  std::string drive_root = "A:\\";
  platform::DriveNumber drive_number{0};
  platform::DriveCode drive_code{1};
  char monitor = 'M';  // 'M' mono, 'C' colour
  bool file_comments = false;
  std::string file_comments_text = "OFF";  // file_comments as shown: set_switch keeps them in step
  std::string data_file_name = "CATALOG.DAT";
  std::string volume_index_name = "CATALOV.IXN";
  std::string name_index_name = "CATALON.IXN";
  std::int32_t entry_count = 0;
  bool comments_in_listings = false;     // the print menu's C option
  std::string listing_comments = "OFF";  // comments_in_listings as shown
  bool directory_details = false;        // the print menu's D option
  std::string listing_details = "OFF";   // directory_details as shown
};

// How a switch of the settings is shown: "ON " (with its blank) or "OFF".
inline const char* on_off_text(bool on) { return on ? "ON " : "OFF"; }

// Sets a switch of the settings and the text that shows it, together: the program tests the
// value, the screens show the text.
inline void set_switch(bool& value, std::string& text, bool on) {
  value = on;
  text = on_off_text(on);
}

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
  std::int16_t used_entries = 0;
  std::string report_header;
  std::string report_rule;
};

// The place of a drive in the tables above.
inline std::size_t table_slot(platform::DriveIndex index) { return static_cast<std::size_t>(index.value); }

// The drive to catalog: the five drive fields of the settings, derived together from the drive
// tables' entry at index. The one place they change once start-up has set them.
inline void select_drive(Settings& s, const ShellValues& v, platform::DriveIndex index) {
  const std::size_t at = table_slot(index);
  s.drive_index = index;
  s.drive_letter = std::string(1, v.drive_letters[at]);
  s.drive_number = v.drive_numbers[at];
  s.drive_code = v.drive_codes[at];
  s.drive_root = s.drive_letter + ":\\";
}

}  // namespace tallivo
