// The one place where a Windows error becomes what DOS would have answered.
// Pure: no system call, so the unit tests can check every rule on its own.
#ifndef QUELVAN_SYSTEM_WINDOWS_WIN32_ERROR_H
#define QUELVAN_SYSTEM_WINDOWS_WIN32_ERROR_H

#include <stdint.h>

#include "system/hosted/hosted.h"

namespace win32 {

using hosted::DosAnswer;
using hosted::Kind;

DosAnswer dos_answer(uint32_t error);

constexpr uint32_t error_disk_quota_exceeded = 1295;  // the SDK's, missing from mingw-w64's headers

}  // namespace win32

#endif
