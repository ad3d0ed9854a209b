#include "platform/curses_terminal.h"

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

#include "platform/cp437.h"
#include "platform/key_decoding.h"
#include "platform/machine.h"

namespace platform {

namespace {

constexpr int k_esc_delay_ms = 25;         // ESC alone vs. the start of an escape sequence
constexpr int k_wait_slice_ms = 50;        // key waits wake this often to take a pending signal
constexpr int k_status_row = screen_rows;  // row 26, counted from 0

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
bool input_ended() {
  pollfd p{fileno(stdin), POLLIN, 0};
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
  return lines;
}

CursesTerminal::~CursesTerminal() { restore(); }

void CursesTerminal::start() {
  if (started_) return;
  // The screen shows box-drawing and other code page 437 glyphs: the output must be UTF-8.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (std::string refusal = terminal_refusal(fileno(stdout)); !refusal.empty()) throw ProgramEnded{1, refusal};
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) throw ProgramEnded{1, "tallivo: cannot use this terminal (check TERM)"};
  screen_ = screen;
  started_ = true;
  // Output that is not the terminal itself (a pipe to tee) tells ncurses no size: it is taken
  // from the terminal the output ends up on, the one of standard error or input, or /dev/tty.
  if (!isatty(STDOUT_FILENO)) {
    if (isatty(STDERR_FILENO))
      size_fd_ = STDERR_FILENO;
    else if (isatty(STDIN_FILENO))
      size_fd_ = STDIN_FILENO;
    else
      size_fd_ = own_tty_fd_ = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  }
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
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  started_ = false;
  if (own_tty_fd_ >= 0) ::close(own_tty_fd_);
  own_tty_fd_ = size_fd_ = -1;
}

void CursesTerminal::take_terminal_size() {
  winsize size{};
  if (size_fd_ < 0 || ::ioctl(size_fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row != LINES || size.ws_col != COLS) resize_term(size.ws_row, size.ws_col);
}

void CursesTerminal::render(const TextConsole& console, const std::string& status) {
  start();
  console_ = &console;
  status_ = status;
  draw();
}

bool CursesTerminal::too_small() const { return LINES < screen_rows || COLS < screen_cols; }

void CursesTerminal::draw_too_small() {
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
  if (!pairs_made_[n]) {
    const short f = static_cast<short>(k_pc_to_curses[fg & 7] + ((fg & 8) ? 8 : 0));
    init_pair(static_cast<short>(n), f, k_pc_to_curses[bg & 7]);
    pairs_made_[n] = true;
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
  if (pending_.empty() && !read_input(timeout_ms)) {
    // No key will ever come: taken as the hangup it is, even when no SIGHUP reaches the program
    // (it is ignored, or the program is not in the terminal's session).
    if (input_ended()) note_signal(SIGHUP);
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
  // Backspace and ENTER as keypad keys come through even while the terminal is too small.
  const bool edit_key = front.is_key && (front.key == TerminalKey::backspace || front.key == TerminalKey::enter);
  return decode_key(pending_, key) && (edit_key || !too_small());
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

}  // namespace platform
