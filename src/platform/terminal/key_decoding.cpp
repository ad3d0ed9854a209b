/*
 * Turns queued terminal reports into PC keys. decode_key takes the front report and sends
 * characters through pc_char_of and function keys through scan_of. It looks at a second report
 * only after an ESC, so the caller must have queued what follows before calling.
 */
#include "platform/terminal/key_decoding.h"

#include "platform/dos/cp437.h"

namespace tallivo::platform {

namespace {

constexpr char32_t k_esc = 27;

// A typed character as the PC delivers it; false for what code page 437 cannot hold.
bool pc_char_of(char32_t ch, PcKey& key) {
  if (ch == '\n' || ch == '\r') ch = 13;
  if (ch == 127) ch = 8;  // most terminals send DEL for Backspace
  // Control characters skip the code page lookup and keep their own number, so Ctrl-C arrives as
  // 3.
  if (ch < 32) {
    key = PcKey{static_cast<std::uint8_t>(ch), 0};
    return true;
  }
  auto byte = unicode_to_cp437(ch);
  if (!byte) return false;
  key = PcKey{*byte, 0};
  return true;
}

}  // namespace

std::uint8_t scan_of(TerminalKey key) {
  switch (key) {
    case TerminalKey::left: return 0x4B;
    case TerminalKey::right: return 0x4D;
    case TerminalKey::up: return 0x48;
    case TerminalKey::down: return 0x50;
    case TerminalKey::home: return 0x47;
    case TerminalKey::end: return 0x4F;
    case TerminalKey::page_up: return 0x49;
    case TerminalKey::page_down: return 0x51;
    case TerminalKey::insert: return 0x52;
    case TerminalKey::del: return 0x53;
    case TerminalKey::f11: return 0x85;
    case TerminalKey::f12: return scan_f12;
    case TerminalKey::shift_f12: return scan_shift_f12;
    case TerminalKey::ctrl_f4: return scan_ctrl_f4;
    default: break;
  }
  // F1 to F10 have consecutive codes, so their enumerators must stay in order: F4 gives 3Bh + 3 =
  // 3Eh.
  if (key >= TerminalKey::f1 && key <= TerminalKey::f10)
    return static_cast<std::uint8_t>(0x3B + (static_cast<int>(key) - static_cast<int>(TerminalKey::f1)));
  return 0;
}

bool decode_key(std::deque<TerminalInput>& pending, PcKey& key) {
  const TerminalInput first = pending.front();
  pending.pop_front();
  if (first.is_key) {
    if (first.key == TerminalKey::backspace) return pc_char_of(8, key);
    if (first.key == TerminalKey::enter) return pc_char_of(13, key);
    key = PcKey{0, scan_of(first.key)};
    return key.scan != 0;
  }
  // The limit of 128 comes before the cast to char, which could otherwise turn U+0161 into 'a'
  // (61h). A non-letter stays queued and the ESC is delivered alone as 27.
  if (first.ch == k_esc && !pending.empty() && !pending.front().is_key && pending.front().ch < 128) {
    const std::uint8_t scan = alt_letter_scan(static_cast<char>(pending.front().ch));
    if (scan != 0) {
      pending.pop_front();
      key = PcKey{0, scan};
      return true;
    }
  }
  return pc_char_of(first.ch, key);
}

}  // namespace tallivo::platform
