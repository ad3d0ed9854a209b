/*
 * Gives runs without a screen their key wait, which never yields a key, and a pause that is
 * skipped once a signal is pending.
 */
#include "platform/terminal/batch_terminal.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/machine.h"

namespace tallivo::platform {

bool BatchTerminal::wait_key(PcKey&) {
  // Checked first, so an interrupted run is not reported as an internal error.
  if (pending_signal() != 0) return false;
  throw ProgramEnded{batch_key_wait_exit, "tallivo: internal error: a key was asked for without a terminal"};
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void BatchTerminal::pause(int ms) {
  if (ms > 0 && pending_signal() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tallivo::platform
