// The one mutable global of the program: the signal a handler noted, read at the next key wait.
#include <csignal>

#include <signal.h>

#include "platform/machine.h"

namespace tallivo::platform {

namespace {
volatile std::sig_atomic_t g_pending_signal = 0;

extern "C" void on_signal(int signal) { g_pending_signal = signal; }
}  // namespace

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking key wait returns early
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  // A print command that ends early must give a write error, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

int pending_signal() { return g_pending_signal; }
void note_signal(int signal) { g_pending_signal = signal; }
void clear_pending_signal() { g_pending_signal = 0; }

}  // namespace tallivo::platform
