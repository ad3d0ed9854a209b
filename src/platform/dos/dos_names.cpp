/*
 * Turns DOS name text into forms that can be compared byte by byte, and decides which text is
 * acceptable as a name, a lookup or a label. A search runs in two steps: make_search_template
 * expands the pattern into eleven blank-padded characters, then template_matches lays each entry
 * name out the same way and compares position by position. Creation is checked strictly against
 * the allowed characters, while lookup_component refuses far less. No state is kept between calls.
 */
#include "platform/dos/dos_names.h"

#include "platform/volumes/volume.h"

namespace tallivo::platform {

namespace {

constexpr std::string_view special_name_chars = "$%'-_@~`!(){}^#&";

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Lower-case letters and dots fail here, so callers pass upper-cased text and a second dot in a
// name is refused as part of its extension.
bool valid_field(std::string_view field, std::size_t max, bool allow_high) {
  if (field.empty() || field.size() > max) return false;
  for (char c : field) {
    if (!is_dos_name_char(static_cast<unsigned char>(c), allow_high)) return false;
  }
  return true;
}

// Fills one field of a search template from pattern text; false when the text is too long.
bool fill_field(std::string_view text, std::size_t width, std::string& out) {
  std::string field;
  for (char c : text) {
    if (c == '*') {
      field.append(width - std::min(width, field.size()), '?');
      break;
    }
    field += c;
  }
  if (field.size() > width) return false;
  field.resize(width, ' ');
  out += dos_upper(field);
  return true;
}

// A name split at its first dot into the 8 + 3 fields of a directory entry, each cut to its
// width and blank-padded; letter case kept.
std::string split_fields(std::string_view name) {
  const std::size_t dot = name.find('.');
  // Without a dot, find gives npos, so the min falls back to the field width.
  std::string fields(name.substr(0, std::min(dot, dos_name_width)));
  fields.resize(dos_name_width, ' ');
  if (dot != std::string_view::npos) fields += name.substr(dot + 1, dos_extension_width);
  fields.resize(dos_label_width, ' ');
  return fields;
}

// The entry name as the 8 + 3 fields a template is matched against.
std::string entry_fields(std::string_view name) {
  // Splitting at the first dot would leave "." as eleven blanks, so the two dot entries are laid
  // out literally, as make_search_template does.
  if (name == "." || name == "..") {
    std::string fields(name);
    fields.resize(dos_label_width, ' ');
    return fields;
  }
  return dos_upper(split_fields(name));
}

}  // namespace

std::string dos_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = dos_upper_char(c);
  return out;
}

bool is_dos_name_char(unsigned char c, bool allow_high) {
  if (c >= 0x80) return allow_high;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && special_name_chars.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_dos_name_text(std::string_view text) {
  for (char c : dos_upper(text))
    if (!is_dos_name_char(static_cast<unsigned char>(c), false)) return false;
  return true;
}

bool is_creatable_dos_name(std::string_view name, bool allow_high) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return valid_field(name, dos_name_width, allow_high);
  return valid_field(name.substr(0, dot), dos_name_width, allow_high) &&
         valid_field(name.substr(dot + 1), dos_extension_width, allow_high);
}

bool lookup_component(std::string_view part, std::string& out) {
  // "." and ".." are taken by the path resolution; no other name begins with a dot.
  if (part.empty() || part.front() == '.') return false;
  // A lone "." was refused above, so at least one character remains.
  if (part.back() == '.') part.remove_suffix(1);
  for (char c : part) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '*' || c == '?' || c == ':' || is_separator(c)) return false;
  }
  out = dos_upper(part);
  return true;
}

SplitPath split_dos_path(std::string_view text) {
  SplitPath split;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = dos_upper(text.substr(0, 1))[0];
    if (letter >= 'A' && letter <= 'Z') {
      split.drive = letter - 'A';
    } else {
      // Parsing goes on with drive still -1, so callers must test bad_drive to tell this from a
      // path without a drive.
      split.bad_drive = true;
    }
    text.remove_prefix(2);
  }
  if (!text.empty() && is_separator(text.front())) {
    split.absolute = true;
    text.remove_prefix(1);
  }
  // A bare root such as "A:\" yields no parts, not one empty part.
  if (text.empty()) return split;
  std::size_t start = 0;
  // The pass at i == size stores the last component, which no separator ends.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      split.parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return split;
}

bool make_search_template(std::string_view pattern, std::string& template11) {
  // fill_field appends, so old content must go first; after a false return the template may hold
  // just the name field.
  template11.clear();
  if (pattern == "." || pattern == "..") {
    template11 = pattern;
    template11.resize(dos_label_width, ' ');
    return true;
  }
  if (pattern.empty()) return false;
  std::size_t dot = pattern.find('.');
  std::string_view name = pattern.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
  if (ext.find('.') != std::string_view::npos) return false;
  // "*" alone becomes eight "?" and three blanks, so it matches only names without an extension;
  // "*.*" matches everything.
  return fill_field(name, dos_name_width, template11) && fill_field(ext, dos_extension_width, template11);
}

bool template_matches(std::string_view template11, std::string_view entry_name) {
  // Every name's fields are eleven characters, so a template of eleven "?" fits them all.
  if (template11 == std::string_view("???????????")) return true;
  std::string fields = entry_fields(entry_name);
  if (template11.size() != fields.size()) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (template11[i] != '?' && template11[i] != fields[i]) return false;
  }
  return true;
}

bool attributes_match(std::uint8_t entry_attr, std::uint8_t mask) {
  // Tested apart because the general rule below would also let ordinary files through for this
  // mask.
  if (mask == attr_volume_label) return (entry_attr & attr_volume_label) != 0;
  constexpr std::uint8_t asked_for = attr_hidden | attr_system | attr_volume_label | attr_directory;
  // A bit left over was not asked for: a hidden directory (12h) under mask 10h leaves 02h and is
  // refused.
  return (entry_attr & asked_for & ~mask) == 0;
}

std::string label_characters(std::string_view entry_name) { return split_fields(entry_name); }

bool is_valid_label(std::string_view label11) {
  constexpr std::string_view refused = "*?/\\|.,;:+=<>[]\"";
  if (label11.size() != dos_label_width) return false;
  if (label11.find_first_not_of(' ') == std::string_view::npos) return false;
  for (char c : label11) {
    if (static_cast<unsigned char>(c) < 0x20 || refused.find(c) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace tallivo::platform
