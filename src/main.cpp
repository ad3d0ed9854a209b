// Starts TALLIVO: parses the command line, then runs a subcommand (commands/) or sets up the
// machine over the user's terminal and runs the menu program. Every ending of the menus comes
// here as ProgramEnded: the terminal is restored first, then the report is repeated on standard
// error so it stays visible.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "build_id.h"
#include "commands/request.h"
#include "commands/run.h"
#include "platform/curses_terminal.h"
#include "platform/machine.h"
#include "program.h"
#include "shell/command_line.h"
#include "shell/main_screen.h"

namespace {

int refuse(const std::string& error) {
  std::cerr << "tallivo: " << error << "\n";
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
  if (!help.empty()) {
    std::cout << help;
    return commands::exit_ok;
  }
  platform::install_signal_handlers();
  try {
    return commands::run_subcommand(request, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "tallivo " << request.command << ": internal error: " << e.what() << "\n";
    return 70;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallivo;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && commands::is_subcommand(args[0])) return run_subcommand(args);
  shell::CommandLine line;
  std::string error;
  if (!shell::parse_command_line(args, line, error)) return refuse(error);
  if (line.help) {
    std::cout << shell::usage_text() << commands::subcommands_usage();
    return 0;
  }
  if (line.version) {
    std::cout << shell::version_text(TALLIVO_COMMIT) << "\n";
    return 0;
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
    return end.exit_code;
  } catch (const std::exception& e) {
    terminal.restore();
    std::cerr << "tallivo: internal error: " << e.what() << "\n";
    return 70;
  }
}
