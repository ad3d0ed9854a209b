// The terminal of a run without a screen or a keyboard: the command line's subcommands, which
// use the program's code but none of its dialogues. Nothing is drawn; no key ever comes. A key
// wait is a fault of the caller (a subcommand must never reach a prompt), so it ends the run
// with an internal error instead of waiting for ever.
#pragma once

#include <string>

#include "platform/terminal/terminal.h"

namespace tallivo::platform {

// The exit code of a run that wanted a key.
inline constexpr int batch_key_wait_exit = 70;

// Whether standard error is a terminal (a progress line can be redrawn in place there).
bool standard_error_is_terminal();

class BatchTerminal : public Terminal {
 public:
  void render(const TextConsole&, const std::string&) override {}
  // Ends the run (ProgramEnded, batch_key_wait_exit) unless a signal cut the wait short.
  bool wait_key(PcKey& key) override;
  bool key_waiting() override { return false; }
  void bell() override {}
  void pause(int ms) override;
  void restore() override {}
};

}  // namespace tallivo::platform
