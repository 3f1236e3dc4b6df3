// The one place where a Windows error becomes what DOS would have answered.
// Pure: no system call, so the unit tests can check every rule on its own.
#ifndef QUELVAN_SYSTEM_WINDOWS_WIN32_ERROR_H
#define QUELVAN_SYSTEM_WINDOWS_WIN32_ERROR_H

#include <stdint.h>

namespace win32 {

enum class Kind : uint8_t {
    refusal,      // `code` in AX with the carry flag set
    critical,     // DOS would have raised INT 24h with `critical_code`
    short_write,  // a write stores fewer bytes; any other request is refused with `code`
};

struct DosAnswer {
    Kind kind;
    uint16_t code;          // the DOS code a refused request returns
    uint16_t extended;      // what service 59h tells afterwards
    uint8_t critical_code;  // only for Kind::critical
};

DosAnswer dos_answer(uint32_t error);

constexpr uint32_t error_disk_quota_exceeded = 1295;  // the SDK's, missing from mingw-w64's headers

}  // namespace win32

#endif
