// Decodes arbitrary terminal reports into PC keys, as the curses terminal does with what keypad
// mode gives it. Oracle: every report is taken; a key with a scan code has no character; a
// character key of 32 or more is the code page 437 byte of the character typed (the byte maps
// back to it), and an Alt key comes only from ESC and a letter.
// Input: a report per record: a byte with the high bit set is a function key (the rest chooses
// which); otherwise it and the next two bytes give a character (up to U+7FFFFF).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/dos/cp437.h"
#include "platform/terminal/key_decoding.h"

namespace tallivo {

namespace {

constexpr int k_terminal_keys = static_cast<int>(platform::TerminalKey::other) + 1;

[[noreturn]] void fail(const char* what, char32_t ch, const platform::PcKey& key) {
  std::fprintf(stderr, "%s: report U+%04X, key %02X/%02X\n", what, static_cast<unsigned>(ch), key.ch, key.scan);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::deque<platform::TerminalInput> pending;
  for (std::size_t i = 0; i < size;) {
    if (data[i] & 0x80) {
      pending.push_back({true, 0, static_cast<platform::TerminalKey>((data[i] & 0x7F) % k_terminal_keys)});
      ++i;
    } else {
      char32_t ch = data[i++];
      for (int b = 0; b < 2 && i < size; ++b) ch = (ch << 8) | data[i++];
      pending.push_back({false, ch, platform::TerminalKey::other});
    }
  }
  while (!pending.empty()) {
    const platform::TerminalInput first = pending.front();
    const std::size_t before = pending.size();
    platform::PcKey key;
    const bool delivered = platform::decode_key(pending, key);
    const std::size_t taken = before - pending.size();
    if (taken < 1 || taken > 2) fail("took a wrong number of reports", first.ch, key);
    if (!delivered) continue;
    if (key.scan != 0 && key.ch != 0) fail("a scan code with a character", first.ch, key);
    if (taken == 2 && (first.is_key || first.ch != 27 || key.scan == 0))
      fail("two reports, not an Alt key", first.ch, key);
    if (!first.is_key && key.ch >= 32 && platform::cp437_to_unicode(key.ch) != first.ch)
      fail("the byte is not the character typed", first.ch, key);
  }
  return 0;
}

}  // namespace tallivo
