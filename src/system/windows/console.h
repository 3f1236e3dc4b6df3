// The Windows console: the break keys, one key read as DOS reads it, the
// cursor, the idle wait.
#ifndef QUELVAN_SYSTEM_WINDOWS_CONSOLE_H
#define QUELVAN_SYSTEM_WINDOWS_CONSOLE_H

#include <windows.h>

#include <stdint.h>

namespace win32 {

void swallow_break_keys();
void read_key(HANDLE input);  // type-ahead discarded, one key, no echo
void cursor(HANDLE output, uint8_t* column, uint8_t* columns);
void idle(uint16_t steps);

}  // namespace win32

#endif
