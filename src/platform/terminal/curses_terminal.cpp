#include "platform/terminal/curses_terminal.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/dos/cp437.h"
#include "platform/machine.h"
#include "platform/terminal/key_decoding.h"

namespace tallivo::platform {

namespace {

constexpr int k_esc_delay_ms = 25;         // ESC alone vs. the start of an escape sequence
constexpr int k_wait_slice_ms = 50;        // key waits wake this often to take a pending signal
constexpr int k_status_row = screen_rows;  // row 26, counted from 0
constexpr char k_ctrl_c = 3;
// The window-size request many terminal emulators honour: make the text area 25 x 80.
constexpr char k_grow_request[] = "\033[8;25;80t";

// The terminal the program draws on and reads from: its own standard output and input when the
// output is a terminal; otherwise the controlling terminal, so that `tallivo | tee log` still
// has a keyboard in raw mode (the modes are set on the terminal, not on the pipe). -1 when the
// output is no terminal and there is no controlling terminal either.
int open_controlling_terminal() { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

// PC colour numbers (blue = 1, red = 4) to the terminal's (red = 1, blue = 4).
constexpr short k_pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// What get_wch reported, in the key decoder's terms.
TerminalInput input_of(int result, wint_t code) {
  if (result != KEY_CODE_YES) return TerminalInput{false, static_cast<char32_t>(code), TerminalKey::other};
  TerminalKey key = TerminalKey::other;
  switch (code) {
    case KEY_LEFT: key = TerminalKey::left; break;
    case KEY_RIGHT: key = TerminalKey::right; break;
    case KEY_UP: key = TerminalKey::up; break;
    case KEY_DOWN: key = TerminalKey::down; break;
    case KEY_HOME: key = TerminalKey::home; break;
    case KEY_END: key = TerminalKey::end; break;
    case KEY_PPAGE: key = TerminalKey::page_up; break;
    case KEY_NPAGE: key = TerminalKey::page_down; break;
    case KEY_IC: key = TerminalKey::insert; break;
    case KEY_DC: key = TerminalKey::del; break;
    case KEY_F(24): key = TerminalKey::shift_f12; break;
    case KEY_F(28): key = TerminalKey::ctrl_f4; break;
    case KEY_BACKSPACE: key = TerminalKey::backspace; break;
    case KEY_ENTER: key = TerminalKey::enter; break;
    case KEY_RESIZE: key = TerminalKey::resize; break;
    default:
      if (code >= KEY_F(1) && code <= KEY_F(12))
        key = static_cast<TerminalKey>(static_cast<int>(TerminalKey::f1) + static_cast<int>(code - KEY_F(1)));
      break;
  }
  return TerminalInput{true, 0, key};
}

bool is_esc(const TerminalInput& input) { return !input.is_key && input.ch == 27; }

// Whether the keyboard has come to its end: the terminal hung up (closed window, cut line) or
// standard input is a file or pipe that is used up. Asked after a read that gave nothing, so
// bytes that arrived since then say it has not.
bool input_ended(int input_fd) {
  pollfd p{input_fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;  // nothing to read and no hangup: a plain timeout
  int waiting = 0;
  return ::ioctl(p.fd, FIONREAD, &waiting) != 0 || waiting == 0;
}

// The words of text in lines of at most width characters; a word longer than a line is cut.
void wrap_words(const std::string& text, std::size_t width, std::vector<std::string>& lines) {
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    while (line.size() > width) {
      lines.push_back(line.substr(0, width));
      line.erase(0, width);
    }
  }
  if (!line.empty()) lines.push_back(line);
}

}  // namespace

std::vector<std::string> too_small_notice(int columns, int rows) {
  const std::string need = "TALLIVO needs a terminal of at least " + std::to_string(screen_cols) + " x " +
                           std::to_string(screen_rows) + " characters; this one is " + std::to_string(columns) + " x " +
                           std::to_string(rows) + ".";
  const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
  std::vector<std::string> lines;
  wrap_words(need, width, lines);
  wrap_words("Please make it larger.", width, lines);
  wrap_words("Ctrl-C ends TALLIVO.", width, lines);
  return lines;
}

CursesTerminal::~CursesTerminal() { CursesTerminal::restore(); }

std::string CursesTerminal::refusal() {
  if (isatty(STDOUT_FILENO)) return terminal_refusal(STDOUT_FILENO);
  const int tty = open_controlling_terminal();
  if (tty < 0) return k_no_terminal;
  std::string why = terminal_refusal(tty);
  ::close(tty);
  return why;
}

void CursesTerminal::start() {
  if (started_) return;
  // The screen shows box-drawing and other code page 437 glyphs: the output must be UTF-8.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  FILE* out = stdout;
  FILE* in = stdin;
  if (!isatty(STDOUT_FILENO)) {
    const int tty = open_controlling_terminal();
    if (tty < 0 || (tty_ = ::fdopen(tty, "r+")) == nullptr) {
      if (tty >= 0) ::close(tty);
      throw ProgramEnded{1, k_no_terminal};
    }
    out = in = static_cast<FILE*>(tty_);
  }
  output_fd_ = fileno(out);
  input_fd_ = fileno(in);
  if (std::string refusal = terminal_refusal(output_fd_); !refusal.empty()) {
    close_tty();
    throw ProgramEnded{1, refusal};
  }
  SCREEN* screen = newterm(nullptr, out, in);
  if (screen == nullptr) {
    close_tty();
    throw ProgramEnded{1, "tallivo: cannot use this terminal (check TERM)"};
  }
  screen_ = screen;
  started_ = true;
  take_terminal_size();
  raw();  // Ctrl-C is the key 3, as on the PC
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(k_esc_delay_ms);
  if (has_colors() && start_color() == OK) {
    use_default_colors();
    if (COLORS >= 16 && COLOR_PAIRS >= 128)
      colours_ = Colours::sixteen;
    else if (COLOR_PAIRS >= 64)
      colours_ = Colours::eight;
  }
}

void CursesTerminal::restore() {
  if (!started_) return;
  // A terminal without an alternate screen keeps what was drawn: the status line below the
  // screen goes with the rest.
  if (LINES > screen_rows) {
    move(k_status_row, 0);
    clrtoeol();
    refresh();
  }
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  started_ = false;
  close_tty();
}

void CursesTerminal::close_tty() {
  if (tty_ != nullptr) ::fclose(static_cast<FILE*>(tty_));
  tty_ = nullptr;
  output_fd_ = STDOUT_FILENO;
  input_fd_ = STDIN_FILENO;
}

// ncurses reads the size of the terminal it draws on after a resize; asked again here for the
// terminals that report a resize without the signal.
void CursesTerminal::take_terminal_size() {
  winsize size{};
  if (::ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row != LINES || size.ws_col != COLS) resize_term(size.ws_row, size.ws_col);
}

void CursesTerminal::render(const TextConsole& console, const std::string& status) {
  start();
  console_ = &console;
  status_ = status;
  draw();
}

bool CursesTerminal::shows_status_row() const { return !started_ || LINES > screen_rows; }

bool CursesTerminal::too_small() const { return LINES < screen_rows || COLS < screen_cols; }

void CursesTerminal::draw_too_small() {
  if (!asked_to_grow_) {
    asked_to_grow_ = true;
    // Asked once: a terminal that honours it reports the resize, and the screen is drawn then.
    std::size_t sent = 0;
    while (sent < sizeof k_grow_request - 1) {
      const ssize_t n = ::write(output_fd_, k_grow_request + sent, sizeof k_grow_request - 1 - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  erase();
  const std::vector<std::string> lines = too_small_notice(COLS, LINES);
  for (int row = 0; row < LINES && row < static_cast<int>(lines.size()); ++row)
    mvaddnstr(row, 0, lines[static_cast<std::size_t>(row)].c_str(), COLS);
  refresh();
}

void CursesTerminal::draw() {
  if (console_ == nullptr) return;
  if (too_small()) return draw_too_small();
  for (int row = 1; row <= screen_rows; ++row) {
    for (int col = 1; col <= screen_cols; ++col) {
      unsigned attrs = A_NORMAL;
      int pair = 0;
      style(console_->attr_at(col, row), attrs, pair);
      const wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(console_->char_at(col, row))), 0};
      cchar_t cell;
      setcchar(&cell, glyph, attrs, static_cast<short>(pair), nullptr);
      mvadd_wch(row - 1, col - 1, &cell);  // the bottom right cell answers ERR but is drawn
    }
  }
  if (LINES > screen_rows) {  // the status line takes the terminal's whole width
    std::string line = status_.substr(0, static_cast<std::size_t>(COLS));
    line.resize(static_cast<std::size_t>(COLS), ' ');
    attron(A_REVERSE);
    mvaddnstr(k_status_row, 0, line.c_str(), COLS);
    attroff(A_REVERSE);
  }
  move(console_->cursor_row() - 1, std::min(console_->cursor_column(), screen_cols) - 1);
  refresh();
}

// The attribute byte to the terminal: light grey on black (the mono screen) in the terminal's
// own colours; other colours as close as the terminal allows; blinking ignored.
void CursesTerminal::style(std::uint8_t attr, unsigned& attrs, int& pair) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  attrs = A_NORMAL;
  pair = 0;
  if ((attr & 0x7F) == 0x07) return;
  switch (colours_) {
    case Colours::sixteen: pair = pair_for(fg, bg); break;
    case Colours::eight:
      pair = pair_for(fg & 7, bg);
      if (fg & 8) attrs |= A_BOLD;
      break;
    case Colours::none:
      if (bg != 0) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      break;
  }
}

// Pair n = fg * 8 + bg, made when first used; light grey on black is pair 0 (the default
// colours), so black on black takes its number.
int CursesTerminal::pair_for(int fg, int bg) {
  int n = fg * 8 + bg;
  if (n == 7 * 8) return 0;
  if (n == 0) n = 7 * 8;
  const auto made = static_cast<std::size_t>(n);  // 1 to 127 here
  if (!pairs_made_[made]) {
    const short f = static_cast<short>(k_pc_to_curses[fg & 7] + ((fg & 8) ? 8 : 0));
    init_pair(static_cast<short>(n), f, k_pc_to_curses[bg & 7]);
    pairs_made_[made] = true;
  }
  return n;
}

bool CursesTerminal::read_input(int timeout_ms) {
  wint_t code = 0;
  timeout(timeout_ms);
  const int r = get_wch(&code);
  if (r == ERR) return false;
  pending_.push_back(input_of(r, code));
  return true;
}

bool CursesTerminal::read_one(int timeout_ms, PcKey& key) {
  if (too_small()) return wait_until_fits(timeout_ms);
  if (pending_.empty() && !read_input(timeout_ms)) {
    // No key will ever come: taken as the hangup it is, even when no SIGHUP reaches the program
    // (it is ignored, or the program is not in the terminal's session).
    if (input_ended(input_fd_)) note_signal(SIGHUP);
    return false;
  }
  // An ESC with nothing after it yet: what follows at once tells Alt-letter from ESC alone.
  if (pending_.size() == 1 && is_esc(pending_.front())) read_input(0);
  const TerminalInput front = pending_.front();
  if (front.is_key && front.key == TerminalKey::resize) {
    pending_.pop_front();
    take_terminal_size();
    draw();
    return false;
  }
  return decode_key(pending_, key);
}

// While the notice shows, keys typed are kept for the program in the order typed, to be read
// once the screen fits; a resize draws again, and Ctrl-C ends the program as SIGINT does (the
// notice says so), since no other key can reach it then.
bool CursesTerminal::wait_until_fits(int timeout_ms) {
  if (!read_input(timeout_ms)) {
    if (input_ended(input_fd_)) note_signal(SIGHUP);
    return false;
  }
  const TerminalInput last = pending_.back();
  if (last.is_key && last.key == TerminalKey::resize) {
    pending_.pop_back();
    take_terminal_size();
    draw();
  } else if (!last.is_key && last.ch == static_cast<char32_t>(k_ctrl_c)) {
    pending_.pop_back();
    note_signal(SIGINT);
  }
  return false;
}

bool CursesTerminal::wait_key(PcKey& key) {
  start();
  if (has_key_) {
    has_key_ = false;
    key = key_;
    return true;
  }
  for (;;) {
    if (pending_signal() != 0) return false;
    if (read_one(k_wait_slice_ms, key)) return true;
  }
}

bool CursesTerminal::key_waiting() {
  start();
  if (!has_key_) has_key_ = read_one(0, key_);
  return has_key_;
}

void CursesTerminal::bell() {
  start();
  beep();
}

void CursesTerminal::pause(int ms) {
  for (int left = ms; left > 0 && pending_signal() == 0; left -= k_wait_slice_ms)
    napms(std::min(left, k_wait_slice_ms));
}

}  // namespace tallivo::platform
