// The one table from host errno values to DOS error numbers.
#include "platform/dos/dos_error.h"

#include <cerrno>

namespace tallivo::platform {

namespace {

struct ErrnoRow {
  int host_errno;
  DosError dos;
};

// Conditions DOS knows by another number stand beside the nearest DOS meaning. A disk that is
// full is a short write count in DOS, not an error; the file layer reports it that way, so
// ENOSPC reaches this table only where DOS would have failed the device (write fault).
constexpr ErrnoRow errno_table[] = {
    {0, dos_ok},
    {ENOENT, dos_file_not_found},
    {ENOTDIR, dos_path_not_found},
    {ENAMETOOLONG, dos_path_not_found},
    {ELOOP, dos_path_not_found},
    {EMFILE, dos_too_many_open_files},
    {ENFILE, dos_too_many_open_files},
    {EACCES, dos_access_denied},
    {EPERM, dos_access_denied},
    {EEXIST, dos_access_denied},
    {ENOTEMPTY, dos_access_denied},
    {EISDIR, dos_access_denied},
    {EBUSY, dos_access_denied},
    {ETXTBSY, dos_access_denied},
    {EBADF, dos_invalid_handle},
    {EINVAL, dos_invalid_access_code},
    {EXDEV, dos_not_same_device},
    {EROFS, dos_write_protected},
    {ENXIO, dos_not_ready},
    {ENODEV, dos_not_ready},
    {ENOMEDIUM, dos_not_ready},
    {ENOSPC, dos_write_fault},
    {EDQUOT, dos_write_fault},
    {EFBIG, dos_write_fault},
    {EPIPE, dos_write_fault},
    {EIO, dos_general_failure},
};

}  // namespace

DosError dos_error_from_errno(int host_errno) {
  for (const ErrnoRow& row : errno_table) {
    if (row.host_errno == host_errno) return row.dos;
  }
  return dos_general_failure;
}

}  // namespace tallivo::platform
