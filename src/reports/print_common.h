// What the printed listings share: the text helpers (split_file_name, path_below_root), the
// framed screens that ask for the printer and show progress, the abort rule, the title line and
// the printer's control characters. Relies on the console layer for the screens and the text
// layout, and on the machine's printer for the bytes; it keeps no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_error.h"

namespace tallivo::reports {

struct Context;

// Printer control characters and the line end, sent as they stand (no translation).
inline constexpr char printer_si = '\x0f';   // condensed print on
inline constexpr char printer_dc2 = '\x12';  // condensed print off
inline constexpr char printer_ff = '\x0c';   // form feed
inline constexpr std::string_view printer_line_end = "\r\n";

// Widths of the listings' columns shared by more than one layout: a file's size or a
// diskette's free space, right-aligned; narrow where the column before it ends in a blank of its
// own (the two-column layout's right half, the diskette directory).
inline constexpr std::size_t size_column_width = 8;
inline constexpr std::size_t narrow_size_column_width = 7;

// A stored file_name cut at its first dot: the name part padded to 8, and the three characters
// after the dot (blanks where the extension is shorter). A name without a dot, which filing never
// stores, is all name part with a blank extension.
struct SplitName {
  std::string name;       // 8 characters
  std::string extension;  // 3 characters
};
SplitName split_file_name(std::string_view file_name);

// A field of the catalog (a name, a label, a directory, a comment) as the printer gets it: a
// control byte inside it (00h-1Fh, 7Fh) would act on the printer (a line feed, an escape
// sequence), so it is printed as "?", the way the screen shows such a byte as a symbol and not
// as a control; every other byte is sent as filed.
std::string printed_field(std::string_view field);

// A stored directory without its drive root ("A:\\UTIL" gives "UTIL", "A:\\" gives "").
std::string path_below_root(std::string_view directory);

// Rows 22-25 while the print menu is shown: the two listing options and the help line.
void draw_listing_options(Context& p);
// clear_work_area, then the single-line box from (9, 7) to (71, 17) (on red in colour).
void draw_print_frame(Context& p);
// "Be Sure Printer Is Ready!": true when the user lets the listing start, false on X or x.
// wide_gap: the two-column listing's prompt, with two blanks before "to Abort".
bool confirm_printer(Context& p, bool wide_gap);
// The screen shown while a listing prints.
void show_printing(Context& p);
// True when a key is waiting: the listing then stops taking entries.
bool abort_requested(Context& p);
class Printout;
// The same, or true once the printer has refused the listing under way.
bool abort_requested(Printout& out);
// Reads the key that stopped a listing (if one is waiting) into last_key, so that it does not
// reach the print menu.
void take_abort_key(Context& p);

// One listing's output to the printer, begun when the object is made (a command target runs once
// per listing) and ended by finish(). A failing write closes whatever catalog files are open, so
// nothing of the catalog is lost, and ends the program with the I/O error report naming place.
// A printer that refuses the listing instead (a printer file that is a symlink or cannot be
// opened, a printer command that cannot run or fails) stops it: nothing more is sent, the
// listing's loops stop at their next abort_requested, and finish() shows why on the work area
// and waits for a key, after which the print menu comes back.
// Its destructor writes nothing: a listing cut short by the program's ending is left as it is.
class Printout {
 public:
  Printout(Context& p, std::string_view place);
  Printout(const Printout&) = delete;
  Printout& operator=(const Printout&) = delete;

  void text(std::string_view bytes);
  void line_end();
  void line(std::string_view bytes) {
    text(bytes);
    line_end();
  }
  void finish();
  Context& program() { return p_; }
  // True once the printer has refused the listing.
  bool refused() const { return !refusal_.empty(); }

 private:
  void check(platform::DosError error);

  Context& p_;
  std::string place_;
  std::string refusal_;  // the printer's words when it refused the listing
};

// heading, data_file_name, gap and today_text, without a line end.
void title_line(Printout& out, std::string_view heading, std::string_view gap);

}  // namespace tallivo::reports
