// The rules that the hosted layers, POSIX, Windows and the web page's, share:
// what a host error answers as DOS, the refusal that service 59h reads back,
// the test for a path on drive C, and the answers for which no host is asked. The DOS layer
// has DOS itself for all of these and does not link this.
#ifndef QUELVAN_SYSTEM_HOSTED_HOSTED_H
#define QUELVAN_SYSTEM_HOSTED_HOSTED_H

#include "system/dos_services.h"

namespace hosted {

enum class Kind : uint8_t {
    refusal,      // `code` in AX with the carry flag set
    critical,     // DOS would have raised INT 24h with `critical_code`
    short_write,  // a write stores fewer bytes; any other request is refused with `code`
};

// What DOS would have answered for one host error.
struct DosAnswer {
    Kind kind;
    uint16_t code;          // the DOS code a refused request returns
    uint16_t extended;      // what service 59h tells afterwards
    uint8_t critical_code;  // only for Kind::critical
};

constexpr DosAnswer refusal(uint16_t code, uint16_t extended) {
    return {Kind::refusal, code, extended, 0};
}
constexpr DosAnswer refusal(uint16_t code) { return refusal(code, code); }

// Service 59h tells a critical error as its INT 24h code plus 13h.
constexpr uint16_t first_critical_extended = 0x13;
constexpr DosAnswer critical(uint8_t code) {
    return {Kind::critical, dos::error::fail_on_critical_error,
            static_cast<uint16_t>(first_critical_extended + code), code};
}

// Records the answer for service 59h and, for a critical error, for
// `last_critical_error`; returns the code the request gives back. Only drive
// C's files are opened, so every hardware error is on a disk.
uint16_t answer(const DosAnswer& dos_answer);
uint16_t refuse(uint16_t code);

// The path below the drive when `dos_path` is "C:\..." (from its first
// backslash on), else null.
const char* on_drive_c(const char* dos_path);

// The console's width where the host cannot tell it.
constexpr uint8_t fallback_columns = 80;

// A host's cursor as the core's byte-sized columns: `x` 0-based, `width`
// 0 when unknown. A wider screen keeps what the core's rule needs: whether
// the cursor is at the start, and how much room is left.
void cursor_as_bytes(int x, int width, uint8_t* column, uint8_t* columns);

// 200 passes of 1000 steps make about 0.15 s.
constexpr uint32_t idle_step_nanoseconds = 750;

}  // namespace hosted

#endif
