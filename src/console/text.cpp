/*
 * Fits text and numbers into fixed fields and single lines, keeping no state.
 */
#include "console/text.h"

namespace tallivo::console {

std::string pad_text(std::string_view text, std::size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

std::string right_aligned(std::int32_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  // The test keeps the unsigned subtraction from wrapping: 42 in width 5 gets three blanks, 12345
  // in width 3 comes back whole.
  return digits.size() < width ? std::string(width - digits.size(), ' ') + digits : digits;
}

std::string one_line(std::string text) {
  for (char& c : text) c = (c == '\n' || c == '\r') ? ' ' : c;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace tallivo::console
