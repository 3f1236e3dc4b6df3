// The one place where a POSIX error number becomes what DOS would have
// answered. Pure: no system call, so a unit test can check every rule.
#ifndef QUELVAN_SYSTEM_POSIX_POSIX_ERROR_H
#define QUELVAN_SYSTEM_POSIX_POSIX_ERROR_H

#include "system/hosted/hosted.h"

namespace posix {

hosted::DosAnswer dos_answer(int error);

// A write refused on a handle opened for reading only: POSIX says EBADF, as
// for a handle that is not open at all; DOS tells the two apart.
hosted::DosAnswer write_answer(int error, bool read_only);

// The answer for `error`, recorded for service 59h; returns the DOS code.
inline uint16_t refuse_errno(int error) { return hosted::answer(dos_answer(error)); }

}  // namespace posix

#endif
