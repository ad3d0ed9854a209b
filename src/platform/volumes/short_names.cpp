#include "platform/volumes/short_names.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"

namespace tallivo::platform {

namespace {

constexpr int max_tail = 9999999;  // "~9999999" is the longest tail an 8-character name holds

// The next character of UTF-8 text at at, moving at past it; a byte that begins no well-formed
// character is taken alone and gives nullopt.
std::optional<char32_t> next_char(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  const std::size_t more = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
  if (more == 0 || lead >= 0xF5) return std::nullopt;
  char32_t ch = lead & (0x3F >> more);
  for (std::size_t k = 0; k < more; ++k) {
    if (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return std::nullopt;
    ch = ch << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return ch;
}

// One character of a host name as a short name holds it: ASCII upper-cased, a letter code page
// 437 holds as its byte upper-cased as DOS upper-cases it (u with diaeresis is 9Ah); nullopt for
// anything else (a character DOS does not allow in a name, a letter the code page lacks).
std::optional<char> name_char(std::optional<char32_t> ch) {
  if (!ch) return std::nullopt;
  if (*ch < 0x80) {
    const char up = dos_upper_char(static_cast<char>(*ch));
    if (!is_dos_name_char(static_cast<unsigned char>(up), false)) return std::nullopt;
    return up;
  }
  const std::optional<std::uint8_t> byte = unicode_to_cp437(*ch);
  if (!byte || !is_cp437_letter(*byte)) return std::nullopt;
  return static_cast<char>(cp437_upper(*byte));
}

// The host name in code page 437 upper-cased when every character of it is one a name holds
// (a dot and the name's characters), else "": also when it is longer than any 8.3 name, which
// no DOS name keeps as it is.
std::string held_name(std::string_view host_name) {
  std::string out;
  for (std::size_t at = 0; at < host_name.size();) {
    if (out.size() > dos_name_width + 1 + dos_extension_width) return "";  // no 8.3 name is longer
    const std::optional<char32_t> ch = next_char(host_name, at);
    if (ch == U'.') {
      out += '.';
      continue;
    }
    const std::optional<char> c = name_char(ch);
    if (!c) return "";
    out += *c;
  }
  return out;
}

// The characters of a host name part as they go into a short name: blanks and dots left out,
// characters as name_char gives them, any other character (a UTF-8 character counts as one)
// as "_".
std::string basis_chars(std::string_view text, std::size_t max) {
  std::string out;
  for (std::size_t at = 0; at < text.size() && out.size() < max;) {
    const std::optional<char32_t> ch = next_char(text, at);
    if (ch && (*ch == U' ' || *ch == U'.')) continue;
    out += name_char(ch).value_or('_');
  }
  return out;
}

struct NameBasis {
  std::string base;  // up to 8 characters, never empty
  std::string ext;   // up to 3 characters
};

// Leading dots are dropped; the extension is what follows the last remaining dot.
NameBasis name_basis(std::string_view host_name) {
  while (!host_name.empty() && host_name.front() == '.') host_name.remove_prefix(1);
  std::size_t dot = host_name.rfind('.');
  NameBasis basis{basis_chars(host_name.substr(0, dot), dos_name_width), ""};
  if (dot != std::string_view::npos) basis.ext = basis_chars(host_name.substr(dot + 1), dos_extension_width);
  if (basis.base.empty()) basis.base = "_";
  return basis;
}

// The first free "~N" name of the entry's basis, N from 1 up: the basis cut to leave room for
// the tail, the tail, the extension. The names N of one digit count probe share the cut basis
// whatever the rest of the basis was, so next_tail remembers where the probing of each cut
// basis (with its digit count and extension) stopped: every name below that is taken, and a
// directory of many names sharing their first characters is named in one pass, not one pass
// per name.
std::string short_name(std::string_view host_name, std::unordered_set<std::string>& used,
                       std::unordered_map<std::string, int>& next_tail) {
  const NameBasis basis = name_basis(host_name);
  const std::string ext = basis.ext.empty() ? "" : "." + basis.ext;
  int lowest = 1;  // the smallest tail of digits digits
  for (std::size_t digits = 1; lowest <= max_tail; ++digits, lowest *= 10) {
    const std::string cut = basis.base.substr(0, dos_name_width - 1 - digits);
    const int highest = std::min(max_tail, lowest * 10 - 1);
    int& n = next_tail[cut + "~" + std::to_string(digits) + ext];
    for (n = std::max(n, lowest); n <= highest; ++n) {
      std::string name = cut + "~" + std::to_string(n) + ext;
      if (used.insert(name).second) return name;
    }
  }
  return "";
}

}  // namespace

std::string kept_dos_name(std::string_view host_name) {
  std::string upper = held_name(host_name);
  if (upper.empty() || !is_creatable_dos_name(upper, true)) return "";
  return upper;
}

std::vector<std::string> assign_dos_names(const std::vector<std::string>& sorted_host_names) {
  const std::vector<std::string_view> views(sorted_host_names.begin(), sorted_host_names.end());
  return dos_names_of(views);
}

std::vector<std::string> dos_names_of(std::span<const std::string_view> sorted_host_names) {
  std::vector<std::string> names(sorted_host_names.size());
  std::unordered_set<std::string> used;
  used.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string upper = kept_dos_name(sorted_host_names[i]);
    if (!upper.empty() && used.insert(upper).second) names[i] = std::move(upper);
  }
  std::unordered_map<std::string, int> next_tail;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) names[i] = short_name(sorted_host_names[i], used, next_tail);
  }
  return names;
}

}  // namespace tallivo::platform
