#include "platform/machine.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace tallivo::platform {

namespace {

// A key_pressed poll counts as idle when nothing was drawn, printed, read or written since the
// last one; after this many idle polls in a row the machine pauses briefly on each, so a program
// waiting in a "until a key is pressed" loop does not keep a processor busy, while printing and
// walks over the catalog files (which poll between entries) run at full speed.
constexpr int k_idle_polls_before_pause = 100;
constexpr int k_idle_pause_ms = 2;
constexpr std::uint8_t k_swap_notice_attr = 0x70;  // black on light grey, as a status line
constexpr int k_swap_notice_ms = 1500;

// The machine's printer: passes everything on to the target and counts the writes.
class CountingPrinter : public Printer {
 public:
  CountingPrinter(std::unique_ptr<Printer> target, std::uint64_t& writes)
      : target_(std::move(target)), writes_(writes) {}
  DosError begin_listing() override { return target_ ? target_->begin_listing() : dos_general_failure; }
  DosError write(std::string_view bytes) override {
    ++writes_;
    return target_ ? target_->write(bytes) : dos_general_failure;
  }
  DosError end_listing() override { return target_ ? target_->end_listing() : dos_general_failure; }
  std::string refusal() const override { return target_ ? target_->refusal() : std::string(); }

 private:
  std::unique_ptr<Printer> target_;
  std::uint64_t& writes_;
};

bool is_swap_key(const PcKey& key) { return key.ch == 0 && (key.scan == scan_ctrl_f4 || key.scan == scan_f12); }

}  // namespace

Machine::Machine(Terminal& terminal, std::unique_ptr<Printer> printer)
    : terminal_(terminal), printer_(std::make_unique<CountingPrinter>(std::move(printer), printer_writes_)) {}

void Machine::set_printer(std::unique_ptr<Printer> printer) {
  printer_ = std::make_unique<CountingPrinter>(std::move(printer), printer_writes_);
}

PcKey Machine::read_key() {
  for (;;) {
    if (int s = pending_signal()) take_signal(s);
    PcKey key;
    if (has_lookahead_) {
      has_lookahead_ = false;
      key = lookahead_;
    } else {
      refresh();
      if (!terminal_.wait_key(key)) continue;  // cut short by a signal: taken above
    }
    if (!take_platform_key(key)) return key;
  }
}

bool Machine::key_pressed() {
  if (int s = pending_signal()) take_signal(s);
  if (has_lookahead_) return true;
  const bool drawn = render_if_changed();
  while (terminal_.key_waiting()) {
    PcKey key;
    if (!terminal_.wait_key(key)) break;
    if (take_platform_key(key)) continue;
    lookahead_ = key;
    has_lookahead_ = true;
    idle_polls_ = 0;
    return true;
  }
  if (int s = pending_signal()) take_signal(s);
  const bool printed = printer_writes_ != polled_writes_;
  const bool transferred = dos_.file_transfers() != polled_transfers_;
  polled_writes_ = printer_writes_;
  polled_transfers_ = dos_.file_transfers();
  if (drawn || printed || transferred)
    idle_polls_ = 0;
  else if (++idle_polls_ > k_idle_polls_before_pause)
    terminal_.pause(k_idle_pause_ms);
  return false;
}

// The swap keys belong to the platform: they change the diskette and never reach the program.
bool Machine::take_platform_key(const PcKey& key) {
  if (key.ch != 0) return false;
  if (key.scan == scan_shift_f12) {
    const std::vector<DriveNumber> stacked = dos_.stacked_drives();
    if (stacked.empty()) {
      terminal_.bell();
    } else {
      auto at = std::find(stacked.begin(), stacked.end(), swap_drive());
      swap_drive_ = (at == stacked.end() || at + 1 == stacked.end()) ? stacked.front() : *(at + 1);
    }
    refresh();
    return true;
  }
  if (!is_swap_key(key)) return false;
  const DriveNumber drive = swap_drive();
  if (drive.value < 0 || !dos_.swap_diskette(drive)) {
    terminal_.bell();
  } else if (!terminal_.shows_status_row()) {
    show_swap();
  }
  refresh();
  return true;
}

// Without a status row, what each drive now holds is shown for a moment in the screen's bottom
// row, drawn over a copy of the console so that the program's own screen is not touched.
void Machine::show_swap() {
  TextConsole shown = console_;
  shown.set_text_attr(k_swap_notice_attr);
  const std::string line = status_line();
  for (int column = 1; column <= screen_cols; ++column) {
    const auto at = static_cast<std::size_t>(column - 1);
    shown.put_char(column, screen_rows, at < line.size() ? static_cast<std::uint8_t>(line[at]) : ' ');
  }
  terminal_.render(shown, line);
  terminal_.pause(k_swap_notice_ms);
}

DriveNumber Machine::swap_drive() {
  const std::vector<DriveNumber> stacked = dos_.stacked_drives();
  if (stacked.empty()) return DriveNumber{-1};
  if (std::find(stacked.begin(), stacked.end(), swap_drive_) == stacked.end()) swap_drive_ = stacked.front();
  return swap_drive_;
}

// The DOS layer's line names the swap keys; with several stacked drives it also needs to say
// which drive they change.
std::string Machine::status_line() {
  std::string line = dos_.status_text();
  const DriveNumber drive = swap_drive();
  if (drive.value >= 0 && dos_.stacked_drives().size() > 1) {
    line += " in ";
    line += letter_of(drive);
    line += ": (Shift-F12: other drive)";
  }
  return line;
}

void Machine::refresh() {
  for (int n = console_.take_bells(); n > 0; --n) terminal_.bell();
  terminal_.render(console_, status_line());
  std::memcpy(shown_.data(), console_.video_memory(), shown_.size());
  shown_cursor_ = console_.cursor_row() * 256 + console_.cursor_column();
}

bool Machine::render_if_changed() {
  const int cursor = console_.cursor_row() * 256 + console_.cursor_column();
  if (cursor == shown_cursor_ && std::memcmp(shown_.data(), console_.video_memory(), shown_.size()) == 0) {
    for (int n = console_.take_bells(); n > 0; --n) terminal_.bell();
    return false;
  }
  refresh();
  return true;
}

void Machine::sound(int /*hz*/) {
  // The speaker is the terminal bell: it rings when a tone starts, not when its pitch changes.
  if (!sounding_) terminal_.bell();
  sounding_ = true;
}

void Machine::no_sound() { sounding_ = false; }

void Machine::delay_ms(int ms) {
  refresh();
  if (ms > 0) terminal_.pause(ms);
}

Date Machine::today() const {
  if (has_fixed_date_) return fixed_date_;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

void Machine::end_program(int exit_code, std::string report, std::string reason) {
  sounding_ = false;
  throw ProgramEnded{exit_code, std::move(report), std::move(reason)};
}

void Machine::take_signal(int signal) {
  clear_pending_signal();
  if (signal_hook_) {
    auto hook = std::move(signal_hook_);  // runs once, even if it waits for a key itself
    signal_hook_ = nullptr;
    hook();
  }
  end_program(128 + signal);
}

}  // namespace tallivo::platform
