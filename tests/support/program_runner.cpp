/*
 * Runs the whole program or a single routine inside the test process, on a machine with a headless
 * terminal, a printer in memory and drives backed by folders. Drives, DOS version and fault plans
 * are only collected until the first run, which installs them once, so they have to be settled
 * before it. Each run passes through catch_ending, which turns the ProgramEnded exception into an
 * Outcome. The screen helpers then read what the terminal was left showing.
 */
#include "support/program_runner.h"

#include <sstream>

#include "shell/main_screen.h"
#include "shell/start_up.h"

namespace tallivo::testing {

namespace {

// Hands out a plain pointer before the machine takes ownership. The constructor fills printer_
// this way while machine_ is being initialised, so printer_ must be declared ahead of machine_, or
// its own initialiser would run later and could undo the write.
std::unique_ptr<platform::MemoryPrinter> new_printer(platform::MemoryPrinter*& keep) {
  auto printer = std::make_unique<platform::MemoryPrinter>();
  keep = printer.get();
  return printer;
}

std::string hex(std::uint8_t b) {
  // The high four bits pick the first digit and the low four the second: 0x1F gives 1Fh.
  const char* digits = "0123456789ABCDEF";
  return std::string(1, digits[b >> 4]) + digits[b & 15] + "h";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  if (!o.ended) return out << "[the program is waiting for a key: the script ran out]";
  // A routine that returned has ended set as well, so this test must come before the exit code is
  // printed.
  if (o.returned) return out << "[the routine returned]";
  return out << "[the program ended with exit code " << o.exit_code << ", report \"" << o.report << "\"]";
}

ProgramRunner::ProgramRunner()
    : c_folder_(dir_.folder("C")),
      machine_(terminal_, new_printer(printer_)),
      program_(std::make_unique<Program>(machine_)) {
  line_.drives.push_back(shell::DriveArgument{'C', c_folder_});
  // A fixed date keeps whatever depends on today the same on every run.
  machine_.set_today(platform::Date{1995, 1, 4, 3});
}

std::string ProgramRunner::add_folder(char letter) {
  // The number rises with each call whatever the letter, so two calls for the same letter get
  // different folders.
  const std::string path = dir_.folder(std::string(1, letter) + std::to_string(++folders_));
  add_drive(letter, path);
  return path;
}

void ProgramRunner::add_drive(char letter, const std::string& host_path) {
  line_.drives.push_back(shell::DriveArgument{letter, host_path});
}

void ProgramRunner::dos_version(int major, int minor) {
  line_.dos_major = major;
  line_.dos_minor = minor;
}

std::shared_ptr<platform::FaultPlan> ProgramRunner::fault_plan(char letter) {
  // The reference is to the map's own slot, so the first call for a letter stores the plan and
  // later calls return the same one. The volume shares it, so faults can still be armed between
  // runs.
  std::shared_ptr<platform::FaultPlan>& plan = plans_[letter];
  if (!plan) plan = std::make_shared<platform::FaultPlan>();
  return plan;
}

// The drives go in the way the command line puts them in, so tests see what users get.
void ProgramRunner::set_up_drives() {
  if (drives_ready_) return;
  // Set before the work is done, so a failed set-up is reported once and not tried again by the
  // next run.
  drives_ready_ = true;
  shell::OpenedDrives drives;
  std::string error;
  if (!shell::open_drives(line_, c_folder_, drives, error)) {
    ADD_FAILURE() << "the test's drives could not be set up: " << error;
    return;
  }
  for (auto& [drive, medium] : drives.media) {
    auto plan = plans_.find(platform::letter_of(drive));
    // Wrapping has to happen between opening and installing, while the volumes are still held
    // here. Drives without a plan keep their plain volume.
    if (plan != plans_.end()) medium.volume = platform::make_fault_volume(std::move(medium.volume), plan->second);
  }
  if (!shell::install_drives(machine_.dos(), drives, line_, error))
    ADD_FAILURE() << "the test's drives could not be set up: " << error;
}

Outcome ProgramRunner::catch_ending(const std::function<void()>& body) {
  set_up_drives();
  Outcome out;
  try {
    body();
  } catch (const platform::ProgramEnded& end) {
    // A key wait with no script left also arrives as ProgramEnded. It is told apart by exit code
    // and report together; a difference in either one makes it a real ending.
    out.ended = end.exit_code != platform::script_ran_out_exit || end.report != platform::script_ran_out_report;
    out.exit_code = end.exit_code;
    out.report = end.report;
    // The pending signal is kept outside the runner, so it is cleared here to stop it from
    // reaching the next run in this process.
    platform::clear_pending_signal();
    return out;
  }
  out.ended = out.returned = true;
  return out;
}

Outcome ProgramRunner::run() {
  // The same Program object serves every run, so a second run sees the state the first one left.
  return catch_ending([this] { shell::run_program(*program_); });
}

Outcome ProgramRunner::run(const std::function<void(Program&)>& routine) {
  return catch_ending([&] { routine(*program_); });
}

Outcome ProgramRunner::run_started(const std::function<void(Program&)>& routine) {
  return catch_ending([&] {
    // Done inside the guarded body, so an ending during start-up also becomes an Outcome, and the
    // routine is then skipped.
    shell::start_up(*program_);
    routine(*program_);
  });
}

std::string ProgramRunner::text(int column, int row, int length) const { return screen().text_at(column, row, length); }

std::string ProgramRunner::row(int r) const {
  std::string s = screen().row_text(r);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  // Trailing blanks and NUL cells are gone, so row_has cannot match expected text that ends in
  // them; shows compares the exact cells instead.
  return s;
}

std::uint8_t ProgramRunner::attr(int column, int row) const { return screen().attr_at(column, row); }

::testing::AssertionResult ProgramRunner::shows(int column, int row, std::string_view expected) const {
  const std::string found = text(column, row, static_cast<int>(expected.size()));
  if (found == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at (" << column << ", " << row << ") expected \"" << expected
                                       << "\" but found \"" << found << "\"\n"
                                       << dump();
}

::testing::AssertionResult ProgramRunner::row_has(int r, std::string_view expected) const {
  if (row(r).find(expected) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << r << " does not show \"" << expected << "\"\n" << dump();
}

::testing::AssertionResult ProgramRunner::attrs(int column, int row, int length, std::uint8_t a) const {
  // Covers columns column to column + length - 1 and reports the first cell that differs.
  for (int c = column; c < column + length; ++c) {
    if (attr(c, row) == a) continue;
    return ::testing::AssertionFailure() << "attribute at (" << c << ", " << row << ") is " << hex(attr(c, row))
                                         << ", expected " << hex(a) << "\n"
                                         << dump();
  }
  return ::testing::AssertionSuccess();
}

bool ProgramRunner::screen_blank() const {
  // Looks at characters only, so an empty screen with coloured cells still counts as blank.
  for (int r = 1; r <= platform::screen_rows; ++r)
    if (!row(r).empty()) return false;
  return true;
}

std::string ProgramRunner::dump() const {
  std::ostringstream out;
  // Rows below 10 get a leading space so that the bars line up.
  for (int r = 1; r <= platform::screen_rows; ++r) out << (r < 10 ? " " : "") << r << "|" << row(r) << "\n";
  return out.str();
}

}  // namespace tallivo::testing
