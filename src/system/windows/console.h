// The Windows console: the break keys, whom it is shared with, one key read
// as DOS reads it, the cursor, the idle wait.
#ifndef QUELVAN_SYSTEM_WINDOWS_CONSOLE_H
#define QUELVAN_SYSTEM_WINDOWS_CONSOLE_H

#include <windows.h>

#include <stdint.h>

namespace win32 {

void swallow_break_keys();
bool console_of_its_own();  // no other process attached, as when Explorer starts it
void read_key(HANDLE input);  // type-ahead discarded, one key, no echo
void cursor(HANDLE output, uint8_t* column, uint8_t* columns);
void idle(uint16_t steps);
// How much of `text` one console write takes: up to the byte that fills the
// cursor's line, where a console may hold the wrap back until the next byte.
DWORD line_piece(HANDLE output, const char* text, DWORD length);

// One argument in the code page `page`, with no best-fit guesses, into at
// most `room` bytes; returns the bytes written. Never none for a non-empty
// argument: a conversion that fails keeps the ASCII characters.
int oem_argument(UINT page, const wchar_t* argument, int length, char* out, int room);

}  // namespace win32

#endif
