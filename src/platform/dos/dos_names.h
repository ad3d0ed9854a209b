// 8.3 names as DOS handles them: which names it can hold, letter case, the wildcard templates of
// find first / find next and the attribute-mask rule. Pure text functions, shared by the DOS
// layer (dos.cpp) and the host directory drives (host_directory.cpp); they touch no medium.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallivo::platform {

// The widths of an 8.3 name: 8 name characters, 3 extension characters. A volume label is the
// eleven of both without the dot.
inline constexpr std::size_t dos_name_width = 8;
inline constexpr std::size_t dos_extension_width = 3;
inline constexpr std::size_t dos_label_width = dos_name_width + dos_extension_width;
// "A:\": the drive letter, colon and backslash an absolute path begins with.
inline constexpr std::size_t dos_drive_root_length = 3;
// The marker file that names a diskette without a label: "DSKID" and a code of one to three
// characters (DSKIDA1), found by the pattern that matches every such name.
inline constexpr std::string_view disk_marker_prefix = "DSKID";
inline constexpr std::size_t disk_marker_code_width = dos_name_width - disk_marker_prefix.size();
inline constexpr std::string_view disk_marker_pattern = "DSKID???.???";

// Upper-cases "a" to "z" only, as DOS does for names.
constexpr char dos_upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string dos_upper(std::string_view text);

// A character DOS allows in a file name or extension once upper-cased: letters, digits,
// $ % ' - _ @ ~ ` ! ( ) { } ^ # &, and (allow_high) the code page bytes 80h-FFh.
bool is_dos_name_char(unsigned char c, bool allow_high);

// True when every character of text, upper-cased, is one DOS allows in a name (no code page
// bytes): a typed name part that cannot turn a path into another file or directory.
bool is_dos_name_text(std::string_view text);

// True when name (already upper-cased) is an 8.3 name DOS can create: 1-8 name characters and,
// after one ".", 1-3 extension characters. "." and ".." are not names.
bool is_creatable_dos_name(std::string_view name, bool allow_high);

// Prepares one path component for lookup: upper-cased, a trailing "." with no extension dropped
// ("README." is README). False for what can never name an existing entry: empty, a leading
// ".", wildcards, control characters. Lookups of other odd names simply find nothing.
bool lookup_component(std::string_view part, std::string& out);

// A DOS path taken apart as written: "A:\DOS\*.*" gives drive 0, absolute, {"DOS", "*.*"}.
// Both "\" and "/" separate components; a trailing separator leaves an empty last component.
struct SplitPath {
  int drive = -1;          // -1 when the path names no drive
  bool bad_drive = false;  // "1:FOO": a drive that is not a letter
  bool absolute = false;
  std::vector<std::string> parts;
};
SplitPath split_dos_path(std::string_view text);

// The eleven-character template of a search pattern: name and extension fields padded with
// blanks, "*" filling the rest of its field with "?". False when the pattern cannot be one
// (empty, a field too long, a second ".").
bool make_search_template(std::string_view pattern, std::string& template11);

// Whether an entry name ("NAME.EXT", "NAME", ".", "..", or a label's "Backup d.isk") matches a
// template: "?" matches any character or the blank padding, other characters match without
// regard to letter case.
bool template_matches(std::string_view template11, std::string_view entry_name);

// The attribute-mask rule of find first: normal, archive and read-only entries always match;
// hidden, system, directory and volume label entries only when the mask holds each of their
// bits; a mask of exactly 08h finds the volume label alone.
bool attributes_match(std::uint8_t entry_attr, std::uint8_t mask);

// The eleven characters of a label as its directory entry reports it split 8 + "." + 3.
std::string label_characters(std::string_view entry_name);

// A label DOS can write: eleven characters, not all blank, none a control character or one of
// * ? / \ | . , ; : + = < > [ ] ". Letter case is kept.
bool is_valid_label(std::string_view label11);

}  // namespace tallivo::platform
