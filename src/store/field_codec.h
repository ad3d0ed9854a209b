// Field codecs shared by every file format of the store and the catalog: little-endian integers
// and counted texts (`text[N]`: one length byte, then N character bytes of which the length byte
// says how many count). A text's characters are read no further than the span's end, whatever
// its length byte says. The field's offset itself is taken on trust, by the integer decoders as
// by the text decoder: every caller reads fixed fields of a record or page it has sized to its
// file's record length, and the sanitizer build checks each index (std::span with the library's
// assertions).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tallivo::store {

inline void put_int16(std::span<std::uint8_t> out, std::size_t offset, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out[offset] = static_cast<std::uint8_t>(bits & 0xFF);
  out[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

inline std::int16_t get_int16(std::span<const std::uint8_t> in, std::size_t offset) {
  return static_cast<std::int16_t>(in[offset] | (in[offset + 1] << 8));
}

inline void put_int32(std::span<std::uint8_t> out, std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

inline std::int32_t get_int32(std::span<const std::uint8_t> in, std::size_t offset) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in[offset + i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

// A text value cut to the capacity of the field that receives it.
inline std::string fit_text(std::string_view value, std::size_t capacity) {
  return std::string(value.substr(0, std::min(value.size(), capacity)));
}

// Writes text[capacity] at offset: the length byte and the text's characters. The bytes past the
// text's length keep what the caller left there (they carry no meaning).
inline void put_counted(std::span<std::uint8_t> out, std::size_t offset, std::string_view text, std::size_t capacity) {
  const std::string_view cut = text.substr(0, std::min(text.size(), capacity));
  out[offset] = static_cast<std::uint8_t>(cut.size());
  std::copy(cut.begin(), cut.end(), out.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

// Reads text[capacity] at offset as a view of in's own bytes (good while they are). A length
// byte above the capacity (a damaged field) is taken as the capacity, so the read stays inside
// the field.
inline std::string_view get_counted_view(std::span<const std::uint8_t> in, std::size_t offset, std::size_t capacity) {
  const std::size_t room = in.size() > offset + 1 ? in.size() - offset - 1 : 0;
  const std::size_t length = std::min({static_cast<std::size_t>(in[offset]), capacity, room});
  const auto* first = reinterpret_cast<const char*>(in.data() + offset + 1);
  return std::string_view(first, length);
}

// Reads text[capacity] at offset, as get_counted_view does, into a string of its own.
inline std::string get_counted(std::span<const std::uint8_t> in, std::size_t offset, std::size_t capacity) {
  return std::string(get_counted_view(in, offset, capacity));
}

}  // namespace tallivo::store
