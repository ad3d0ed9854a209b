// The machine the program runs on: the text console, the keyboard, the speaker, the clock, the
// DOS services and the printer, behind one object that the program receives by reference. It
// also owns the program's ending: end_program() leaves every caller at once (by unwinding to the
// entry point that started the run, which restores the terminal and repeats the report on
// standard error), and pending signals, which are taken at the next key wait.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/output/printer.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/text_console.h"

namespace tallivo::platform {

struct Date {
  int year = 1995, month = 1, day = 4;
  int weekday = 3;  // 0 Sunday .. 6 Saturday
};

// Thrown by Machine::end_program and caught only where a run was started (main, the test
// harness). It carries the exit code and the report text to repeat on standard error. It is the
// program's ending, never an error report: nothing catches it on the way.
struct ProgramEnded {
  ProgramEnded(int code, std::string text = {}, std::string why = {})
      : exit_code(code), report(std::move(text)), reason(std::move(why)) {}
  int exit_code = 0;
  std::string report;
  // A plain line on what went wrong on the host, said after the report once the screen is gone.
  std::string reason;
};

class Machine {
 public:
  Machine(Terminal& terminal, std::unique_ptr<Printer> printer);

  TextConsole& console() { return console_; }
  const TextConsole& console() const { return console_; }
  Dos& dos() { return dos_; }
  Printer& printer() { return *printer_; }
  // Replaces the printer (main opens the user's target once the command line has been checked).
  // A machine without one answers every listing with a general failure.
  void set_printer(std::unique_ptr<Printer> printer);
  Terminal& terminal() { return terminal_; }

  // Keyboard. The console is rendered before every wait. The swap keys (Ctrl-F4, F12) are taken
  // here and never returned. A pending signal runs the signal hook and ends the program with
  // 128 + the signal number; the end of the keyboard's input is taken as SIGHUP.
  PcKey read_key();
  bool key_pressed();

  // Speaker and time.
  void sound(int hz);
  void no_sound();
  void delay_ms(int ms);
  Date today() const;
  void set_today(const Date& d) {
    fixed_date_ = d;
    has_fixed_date_ = true;
  }

  // Ends the program: exit code, and the text to repeat on standard error after the terminal is
  // restored. Does not return.
  [[noreturn]] void end_program(int exit_code, std::string report = {}, std::string reason = {});

  // Runs once, before a signal ends the program at a key wait: closes what must be closed.
  void set_signal_hook(std::function<void()> hook) { signal_hook_ = std::move(hook); }

  // Renders the console now (after delays and before waits; also used by tests).
  void refresh();

  // The drive the swap keys insert the next diskette into (-1: no drive holds more than one).
  DriveNumber swap_drive();
  // The status line shown on row 26: what each drive holds and the swap keys.
  std::string status_line();

 private:
  [[noreturn]] void take_signal(int signal);
  bool take_platform_key(const PcKey& key);  // the swap keys; true when taken
  void show_swap();
  bool render_if_changed();  // true when the console changed since last shown

  Terminal& terminal_;
  std::unique_ptr<Printer> printer_;
  TextConsole console_;
  Dos dos_;
  std::function<void()> signal_hook_;
  Date fixed_date_;
  bool has_fixed_date_ = false;
  bool sounding_ = false;
  DriveNumber swap_drive_{-1};  // -1: none yet
  bool has_lookahead_ = false;  // a key that key_pressed took from the terminal
  PcKey lookahead_;
  std::array<std::uint8_t, TextConsole::video_bytes> shown_{};  // the screen as last rendered
  int shown_cursor_ = -1;
  std::uint64_t printer_writes_ = 0;  // counted by the machine's printer, to tell work from idling
  std::uint64_t polled_writes_ = 0;
  std::uint64_t polled_transfers_ = 0;  // the DOS file transfers at the last poll
  int idle_polls_ = 0;
};

// Signals: installs handlers for SIGINT, SIGTERM and SIGHUP that only note the signal; the
// terminal's key wait returns early and Machine::read_key takes it. pending_signal() is 0 when none.
void install_signal_handlers();
int pending_signal();
void note_signal(int signal);  // what the handler does; the headless terminal uses it too
void clear_pending_signal();

}  // namespace tallivo::platform
