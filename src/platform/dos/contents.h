// DOS services: drives, paths, files, directory searches and errors, as DOS gives them.
// The DOS layer over the volumes (drive letters, current directories, handles, find first and
// next, labels, locks), the 8.3 name rules, DOS error numbers, the drive numbering types, and
// code page 437 with its conversion to and from UTF-8.
//
// This header gathers the folder's interfaces; a user includes the one it needs.
#pragma once

#include "platform/dos/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drive_numbers.h"
