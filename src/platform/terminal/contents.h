// The terminal: the text screen and keyboard the program runs on.
// The 80 x 25 text console the screens write to, the curses front end that shows it on a real
// terminal, the batch terminal for runs without one, the decoding of terminal key sequences
// into PC keys, the terminal type check, and the signals noted for the next key wait.
//
// This header gathers the folder's interfaces; a user includes the one it needs.
#pragma once

#include "platform/terminal/batch_terminal.h"
#include "platform/terminal/curses_terminal.h"
#include "platform/terminal/key_decoding.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/text_console.h"
