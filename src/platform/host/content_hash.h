// Content hashes of files: XXH3 with 128 bits, computed over a stream of blocks. The only code
// that sees xxHash's interface. The canonical form is the 16 bytes big-endian (high half first),
// as stored beside a catalog and printed in hex the way xxHash's own tools print it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tallivo::platform {

struct Hash128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

inline constexpr std::size_t hash_bytes = 16;
using CanonicalHash = std::array<std::uint8_t, hash_bytes>;

class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(ContentHasher&& other) noexcept;
  ContentHasher& operator=(ContentHasher&& other) noexcept;
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::span<const std::byte> bytes);
  // The hash of everything given so far (more may be given after).
  Hash128 digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hash of one block at once.
Hash128 hash_of(std::span<const std::uint8_t> bytes);

CanonicalHash canonical(const Hash128& hash);
Hash128 from_canonical(std::span<const std::uint8_t, hash_bytes> bytes);
// 32 lower-case hex digits of the canonical form.
std::string hash_hex(const Hash128& hash);

}  // namespace tallivo::platform
