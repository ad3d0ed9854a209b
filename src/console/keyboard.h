// Key reading as every prompt of the program relies on it, over the machine's keyboard: an
// extended key (cursor, function and Alt keys) arrives as ESC or 0 and leaves its scan code for
// the next read; read_line is the one echoed input. Keeps the pending scan code in ConsoleState.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tallivo::console {

struct Context;

inline constexpr std::uint8_t key_enter = 13;
inline constexpr std::uint8_t key_escape = 27;
inline constexpr std::uint8_t key_backspace = 8;
inline constexpr int line_limit = 126;  // characters read_line takes on one line
inline constexpr std::uint8_t scan_f1 = 0x3B;

// One key, no echo. An extended key gives ESC now and its scan code as a character next time.
std::uint8_t read_key(Context& p);
// One key, no echo. An extended key gives 0 now and its scan code next time.
std::uint8_t read_raw_key(Context& p);
// The BIOS form: an ordinary key's character, an extended key's scan code * 256. A scan code
// left pending by read_key or read_raw_key is not taken; it waits for their next call.
std::uint16_t read_bios_key(Context& p);
// Whether a key, or the scan code of an extended key, is waiting.
bool key_pressed(Context& p);

// What F1 shows at a prompt that offers a list: its title, and the lines as they are when asked.
struct LineHelp {
  std::string title;
  std::function<std::vector<std::string>()> lines;
};

// Echoed line input at the cursor, ended by ENTER, cut to capacity. Backspace removes the last
// character, ESC the whole line; other control keys and extended keys are ignored, except F1
// where help is given: its list shows in a window (windows.h), and the line goes on as it was.
std::string read_line(Context& p, std::size_t capacity, const LineHelp& help = {});
// A one-character answer typed as a line: its first character, or 13 when the line is empty.
std::uint8_t read_answer(Context& p);
// read_answer upper-cased, as the questions compare it ("y" is "Y").
char read_upper_answer(Context& p);
// Waits until a key is pressed (polling key_pressed), then reads it with read_key.
std::uint8_t read_key_when_pressed(Context& p);

// A wait for any key ("Press any key", "Press <ENTER> to Continue", <X> to abort): one key in
// the form of read_key or read_raw_key, taken whole, so the scan code of an extended key never
// reaches the prompt that follows. Also for a key taken only to be dropped (an abort key).
std::uint8_t read_whole_key(Context& p);
std::uint8_t read_whole_raw_key(Context& p);
std::uint8_t read_whole_key_when_pressed(Context& p);

// Upper-casing as the program compares answers and names: only "a" to "z" change, as DOS
// upper-cases names (platform/dos_names.h).
char upper_char(char c);
std::string upper_case(std::string text);

}  // namespace tallivo::console
