// DOS error numbers: the one vocabulary in which every platform service reports failure to the
// program. Host errors are translated in one table (dos_error.cpp); nothing above platform/ ever
// sees errno.
#pragma once

#include <cstdint>

namespace tallivo::platform {

using DosError = int;  // 0 is success

inline constexpr DosError dos_ok = 0;
inline constexpr DosError dos_file_not_found = 2;
inline constexpr DosError dos_path_not_found = 3;
inline constexpr DosError dos_too_many_open_files = 4;
inline constexpr DosError dos_access_denied = 5;
inline constexpr DosError dos_invalid_handle = 6;
inline constexpr DosError dos_invalid_access_code = 12;
inline constexpr DosError dos_invalid_drive = 15;
inline constexpr DosError dos_not_same_device = 17;
inline constexpr DosError dos_no_more_files = 18;
inline constexpr DosError dos_write_protected = 19;
inline constexpr DosError dos_not_ready = 21;
inline constexpr DosError dos_write_fault = 29;
inline constexpr DosError dos_read_fault = 30;
inline constexpr DosError dos_general_failure = 31;
inline constexpr DosError dos_sharing_violation = 32;  // another program holds the file's lock

// Maps a host errno value to the DOS error DOS would have given for the same condition.
DosError dos_error_from_errno(int host_errno);

}  // namespace tallivo::platform
