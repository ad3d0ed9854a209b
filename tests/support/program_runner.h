// The headless program runner every screen test uses: a Machine over a HeadlessTerminal and a
// MemoryPrinter, a DOS whose drives are temporary folders, a fixed date (Wednesday 4 January
// 1995) and a key script. It runs the whole program, or one routine over a Program, until the
// program ends or the script runs out, and then shows the screen for assertions at (column, row).
//
//   ProgramRunner r;
//   r.keys("x{ENTER}M");                  // see HeadlessTerminal for the script's key names
//   Outcome out = r.run();                // start-up, title screen, main loop
//   EXPECT_TRUE(out.waiting()) << out;    // it stopped at a key wait: the script ran out
//   EXPECT_TRUE(r.shows(13, 20, "Only 1-8"));
//   EXPECT_EQ(r.attr(1, 1), 0x4F);
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/testing/fault_volume.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "program.h"
#include "shell/command_line.h"
#include "support/temp_dir.h"

namespace tallivo::testing {

// How a run ended: by the program itself (exit code and report), or at a key wait after the
// script was used up.
struct Outcome {
  bool ended = false;  // the program ended, or the routine returned (then returned is set)
  bool returned = false;
  int exit_code = 0;
  std::string report;
  bool waiting() const { return !ended; }
};
std::ostream& operator<<(std::ostream& out, const Outcome& o);

class ProgramRunner {
 public:
  ProgramRunner();  // C: an empty temporary folder, A: and B: empty; start C:\; DOS 3.30

  // --- Before the first run ------------------------------------------------------------------
  // Maps a new temporary folder to letter (a second call for the same letter stacks another
  // diskette) and returns its host path, to fill with files.
  std::string add_folder(char letter);
  // Maps an existing host path (folder or image) to letter.
  void add_drive(char letter, const std::string& host_path);
  std::string c_folder() const { return c_folder_; }  // drive C's host folder
  void start_in(const std::string& dos_path) { line_.start = dos_path; }
  void dos_version(int major, int minor);
  void date(const platform::Date& d) { machine_.set_today(d); }
  // Puts every diskette of letter behind a fault-injecting wrapper sharing one plan (free space,
  // failures), which the test may change while the program runs.
  std::shared_ptr<platform::FaultPlan> fault_plan(char letter);

  // --- Keys ----------------------------------------------------------------------------------
  void keys(std::string_view script) { terminal_.type(script); }

  // --- Runs (each catches the program's ending; the drives are set up at the first) ----------
  Outcome run();                                              // start-up, title screen, main loop
  Outcome run(const std::function<void(Program&)>& routine);  // one routine, no start-up
  // The start-up values (drive tables, start directory, date), no title screen, then routine.
  Outcome run_started(const std::function<void(Program&)>& routine);

  // --- What it left ----------------------------------------------------------------------------
  Program& program() { return *program_; }
  platform::Machine& machine() { return machine_; }
  platform::HeadlessTerminal& terminal() { return terminal_; }
  platform::MemoryPrinter& printer() { return *printer_; }
  const platform::TextConsole& screen() const { return machine_.console(); }

  std::string text(int column, int row, int length) const;  // raw code page 437 bytes
  std::string row(int r) const;                             // blanks at the end removed
  std::uint8_t attr(int column, int row) const;
  // Whether text stands at (column, row); on failure the message shows the whole screen.
  ::testing::AssertionResult shows(int column, int row, std::string_view text) const;
  // Whether text stands anywhere on row.
  ::testing::AssertionResult row_has(int row, std::string_view text) const;
  // Whether every cell of length cells from (column, row) has attribute a.
  ::testing::AssertionResult attrs(int column, int row, int length, std::uint8_t a) const;
  bool screen_blank() const;  // every cell a blank (or 00h)
  std::string dump() const;   // the 25 rows, numbered, for failure messages

 private:
  Outcome catch_ending(const std::function<void()>& body);
  void set_up_drives();

  TempDir dir_;
  std::string c_folder_;
  int folders_ = 0;
  shell::CommandLine line_;
  bool drives_ready_ = false;
  std::map<char, std::shared_ptr<platform::FaultPlan>> plans_;
  platform::HeadlessTerminal terminal_;
  platform::MemoryPrinter* printer_ = nullptr;  // owned by the machine
  platform::Machine machine_;
  std::unique_ptr<Program> program_;
};

}  // namespace tallivo::testing
