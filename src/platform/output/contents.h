// Output devices: the printer and the subcommands' standard output.
// The printer (a file, device or pipe, opened at the first listing) and standard output with its
// first failure kept, so a full disk is reported instead of passing as success.
//
// This header gathers the folder's interfaces; a user includes the one it needs.
#pragma once

#include "platform/output/printer.h"
#include "platform/output/standard_output.h"
