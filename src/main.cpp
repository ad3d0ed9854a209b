// Starts TALLIVO: parses the command line, then runs a subcommand (commands/) or sets up the
// machine over the user's terminal and runs the menu program. Every ending of the menus comes
// here as ProgramEnded: the terminal is restored first, then the report is repeated on standard
// error so it stays visible.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "build_id.h"
#include "commands/request.h"
#include "commands/run.h"
#include "platform/machine.h"
#include "platform/output/standard_output.h"
#include "platform/terminal/curses_terminal.h"
#include "program.h"
#include "shell/command_line.h"
#include "shell/main_screen.h"

namespace {

// Standard output could not be written (a full disk, an I/O error): EX_IOERR of sysexits.h.
constexpr int k_output_failed_exit = 74;

// Hands the exit code back instead of ending the process, so main can return it and its locals are
// still destroyed.
int refuse(const std::string& error) {
  std::cerr << "tallivo: " << error << "\n";
  return tallivo::shell::bad_command_line_exit;
}

// The subcommands' options that may also stand before the subcommand's name, as in
// `tallivo --dir cats search x`: those that take a value, and flags.
bool takes_value_before_subcommand(const std::string& word) { return word == "--dir" || word == "--catalog"; }
bool is_flag_before_subcommand(const std::string& word) {
  return word == "--sync" || word == "--no-sync" || word == "--quiet" || word == "--wait" ||
         word.starts_with("--wait=");
}

// Where the subcommand's name stands when only its common options come before it; 0 when it
// comes first or there is none (the menus' command line).
std::size_t subcommand_at(const std::vector<std::string>& args) {
  std::size_t at = 0;
  while (at < args.size()) {
    if (takes_value_before_subcommand(args[at]))
      at += 2;
    else if (is_flag_before_subcommand(args[at]))
      ++at;
    else
      break;
  }
  return at < args.size() && tallivo::commands::is_subcommand(args[at]) ? at : 0;
}

// The words with the subcommand's name first, the options that stood before it after it, and
// the folder of TALLIVO_DIR given as --dir when the words give none.
std::vector<std::string> subcommand_words(std::vector<std::string> args, const char* default_dir) {
  if (const std::size_t at = subcommand_at(args); at > 0)
    std::rotate(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at),
                args.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  const bool has_dir = std::any_of(args.begin(), args.end(),
                                   [](const std::string& w) { return w == "--dir" || w.rfind("--dir=", 0) == 0; });
  if (default_dir != nullptr && *default_dir != '\0' && !has_dir) {
    args.insert(args.begin() + 1, {"--dir", default_dir});
  }
  return args;
}

// A first word that is no option and no subcommand: refused, naming the nearest subcommand.
int refuse_unknown_subcommand(const std::string& word) {
  const std::string nearest = tallivo::commands::nearest_subcommand(word);
  std::string shown = word;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // no control byte reaches the terminal
  }
  std::cerr << "tallivo: unknown subcommand " << shown << (nearest.empty() ? "" : "; did you mean " + nearest + "?")
            << " (tallivo --help)\n";
  return tallivo::shell::bad_command_line_exit;
}

int run_subcommand(const std::vector<std::string>& args) {
  using namespace tallivo;
  commands::Request request;
  std::string error, help;
  if (!commands::parse_subcommand(args[0], std::vector<std::string>(args.begin() + 1, args.end()), request, error,
                                  help)) {
    std::cerr << error << "\n";
    return commands::exit_error;
  }
  platform::install_signal_handlers();
  platform::StandardOutput out;
  int status = commands::exit_ok;
  if (!help.empty()) {
    out.stream() << help;
  } else {
    try {
      status = commands::run_subcommand(request, out.stream(), std::cerr);
    } catch (const std::exception& e) {
      std::cerr << "tallivo " << request.command << ": internal error: " << e.what() << "\n";
      return 70;
    }
  }
  // Data that did not reach standard output (a full disk, an I/O error) fails the command; a
  // reader that stopped reading does not.
  if (out.finish() == platform::StandardOutput::Outcome::failed) {
    std::cerr << "tallivo " << request.command << ": standard output: " << out.error_text() << "\n";
    return k_output_failed_exit;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallivo;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (commands::is_subcommand(args[0]) || subcommand_at(args) > 0))
    return run_subcommand(subcommand_words(args, std::getenv("TALLIVO_DIR")));
  if (!args.empty() && !args[0].empty() && args[0][0] != '-') return refuse_unknown_subcommand(args[0]);
  shell::CommandLine line;
  std::string error;
  if (!shell::parse_command_line(args, line, error)) return refuse(error);
  if (line.help || line.version) {
    platform::StandardOutput out;
    if (line.help)
      out.stream() << shell::usage_text() << commands::subcommands_usage();
    else
      out.stream() << shell::version_text(TALLIVO_COMMIT) << "\n";
    if (out.finish() != platform::StandardOutput::Outcome::failed) return 0;
    std::cerr << "tallivo: standard output: " << out.error_text() << "\n";
    return k_output_failed_exit;
  }
  std::error_code ec;
  const std::string host_cwd = std::filesystem::current_path(ec).string();
  shell::OpenedDrives drives;
  if (!shell::open_drives(line, host_cwd, drives, error)) return refuse(error);
  const std::string printer = shell::printer_target(line, drives, host_cwd);
  if (std::string why; !platform::printer_folder_exists(printer, why))
    return refuse("--printer " + printer + ": " + why);

  platform::CursesTerminal terminal;
  platform::Machine machine(terminal, nullptr);
  if (!shell::install_drives(machine.dos(), drives, line, error)) return refuse(error);
  // No terminal to draw on (or none TERM can draw on): one line, nothing created or opened.
  if (const std::string why = platform::CursesTerminal::refusal(); !why.empty()) {
    std::cerr << why << "\n";
    return 1;
  }
  // The printer file chosen beside the catalogs must be a plain file; one the user names may
  // also be a device or a named pipe. Neither is ever reached through a symlink.
  machine.set_printer(platform::make_printer(
      printer, line.printer.empty() ? platform::PrinterFile::plain : platform::PrinterFile::device_too));
  platform::install_signal_handlers();
  try {
    Program program(machine);
    program.store.sync_writes = line.sync;
    shell::run_program(program, line.catalog);
  } catch (const platform::ProgramEnded& end) {
    terminal.restore();
    if (!end.report.empty()) std::cerr << end.report << "\n";
    if (!end.reason.empty()) std::cerr << end.reason << "\n";
    return end.exit_code;
  } catch (const std::exception& e) {
    terminal.restore();
    std::cerr << "tallivo: internal error: " << e.what() << "\n";
    return 70;
  }
}
