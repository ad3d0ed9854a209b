#include "platform/short_names.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos_names.h"

namespace platform {

namespace {

constexpr std::size_t name_field = 8;
constexpr std::size_t ext_field = 3;
constexpr int max_tail = 9999999;  // "~9999999" is the longest tail an 8-character name holds

// The characters of a host name part as they go into a short name: blanks and dots left out,
// letters upper-cased, characters DOS does not allow (a UTF-8 character counts as one) as "_".
std::string basis_chars(std::string_view text, std::size_t max) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '.' || (u >= 0x80 && u < 0xC0)) continue;
    char up = dos_upper(std::string_view(&c, 1))[0];
    out += is_dos_name_char(static_cast<unsigned char>(up), false) ? up : '_';
    if (out.size() == max) break;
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
  NameBasis basis{basis_chars(host_name.substr(0, dot), name_field), ""};
  if (dot != std::string_view::npos) basis.ext = basis_chars(host_name.substr(dot + 1), ext_field);
  if (basis.base.empty()) basis.base = "_";
  return basis;
}

// The first free "~N" name of the entry's basis; next_tail remembers where each basis stopped,
// so a directory of many similar names is named in one pass.
std::string short_name(std::string_view host_name, std::unordered_set<std::string>& used,
                       std::unordered_map<std::string, int>& next_tail) {
  NameBasis basis = name_basis(host_name);
  std::string ext = basis.ext.empty() ? "" : "." + basis.ext;
  int& n = next_tail[basis.base + ext];
  for (n = std::max(n, 1); n <= max_tail; ++n) {
    std::string tail = "~" + std::to_string(n);
    std::string name = basis.base.substr(0, name_field - tail.size()) + tail + ext;
    if (used.insert(name).second) return name;
  }
  return "";
}

}  // namespace

std::vector<std::string> assign_dos_names(const std::vector<std::string>& sorted_host_names) {
  std::vector<std::string> names(sorted_host_names.size());
  std::unordered_set<std::string> used;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string upper = dos_upper(sorted_host_names[i]);
    if (is_creatable_dos_name(upper, false) && used.insert(upper).second) names[i] = upper;
  }
  std::unordered_map<std::string, int> next_tail;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) names[i] = short_name(sorted_host_names[i], used, next_tail);
  }
  return names;
}

}  // namespace platform
