/*
 * Feeds blocks into a running XXH3 state, or hashes one block in a single call; both give two
 * 64-bit halves, which the free functions turn into bytes, back again, or into hex built from
 * those bytes.
 */
#include "platform/host/content_hash.h"

#include <xxhash.h>

namespace tallivo::platform {

struct ContentHasher::State {
  // Deleting a State does not free this, so XXH3_freeState must come first.
  XXH3_state_t* xxh = nullptr;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
  state_->xxh = XXH3_createState();
  XXH3_128bits_reset(state_->xxh);
}

ContentHasher::~ContentHasher() {
  // state_ is null once moved from; the new holder then frees the xxHash state.
  if (state_) XXH3_freeState(state_->xxh);
}

ContentHasher::ContentHasher(ContentHasher&& other) noexcept = default;
ContentHasher& ContentHasher::operator=(ContentHasher&& other) noexcept {
  // Without this test, self-assignment would free the state it goes on using.
  if (this != &other) {
    if (state_) XXH3_freeState(state_->xxh);
    state_ = std::move(other.state_);
  }
  return *this;
}

void ContentHasher::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) XXH3_128bits_update(state_->xxh, bytes.data(), bytes.size());
}

void ContentHasher::update(std::span<const std::byte> bytes) {
  if (!bytes.empty()) XXH3_128bits_update(state_->xxh, bytes.data(), bytes.size());
}

Hash128 ContentHasher::digest() const {
  const XXH128_hash_t h = XXH3_128bits_digest(state_->xxh);
  return Hash128{h.high64, h.low64};
}

Hash128 hash_of(std::span<const std::uint8_t> bytes) {
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return Hash128{h.high64, h.low64};
}

CanonicalHash canonical(const Hash128& hash) {
  CanonicalHash out{};
  for (std::size_t i = 0; i < 8; ++i) {
    // Shifts run 56, 48, down to 0: high 0x0102030405060708 gives out[0] = 0x01 and out[7] = 0x08.
    out[i] = static_cast<std::uint8_t>(hash.high >> (56 - 8 * i));
    out[8 + i] = static_cast<std::uint8_t>(hash.low >> (56 - 8 * i));
  }
  return out;
}

Hash128 from_canonical(std::span<const std::uint8_t, hash_bytes> bytes) {
  Hash128 h;
  for (std::size_t i = 0; i < 8; ++i) {
    // Undoes canonical(): the first byte, shifted seven more times, ends on top.
    h.high = (h.high << 8) | bytes[i];
    h.low = (h.low << 8) | bytes[8 + i];
  }
  return h;
}

std::string hash_hex(const Hash128& hash) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : canonical(hash)) {
    // High nibble first: 0xa5 becomes "a5".
    text += digits[b >> 4];
    text += digits[b & 0x0f];
  }
  return text;
}

}  // namespace tallivo::platform
