// The DOS services the program uses, one function per service.
// The core talks to the outside world only through this header. Exactly one
// implementation is linked into each binary: host/ (POSIX), dos/ (INT 21h in
// real mode) or the scriptable fake of the tests.
//
// Contract, once for every call below:
// - A call that DOS can refuse returns a DOS error code: 0 on success, else
//   the code DOS left in AX with the carry flag set (2 file not found, 3 path
//   not found, 4 no handle left, 5 access denied, 6 invalid handle, 8 out of
//   memory, ...). Out-parameters are defined if and only if 0 is returned.
// - A call that raised a critical error (INT 24h) has been abandoned and
//   returns `fail_on_critical_error`; `last_critical_error` then tells what
//   the error was. No call ever retries.
// - The layer states facts; the core decides what they mean.
#ifndef QUELVAN_SYSTEM_DOS_SERVICES_H
#define QUELVAN_SYSTEM_DOS_SERVICES_H

#include <stdint.h>

namespace dos {

using Handle = uint16_t;

constexpr uint16_t ok = 0;
constexpr uint16_t fail_on_critical_error = 0x53;  // DOS's own code for "failed on INT 24h"

constexpr Handle standard_input = 0;
constexpr Handle standard_output = 1;

// Device information word (service 44h/00h).
constexpr uint16_t device_is_char = 0x0080;
constexpr uint16_t device_console_input = 0x0001;
constexpr uint16_t device_console_output = 0x0002;
constexpr uint16_t device_raw = 0x0020;

// What the critical-error call was told, recorded by the layer's handler.
struct CriticalError {
    uint8_t code;             // DI low byte: 0 write-protect, 1 unit unknown, 2 not ready, ...
    bool disk_marked;         // AH bit 7 clear: DOS marks it a disk error
    uint16_t device_attributes;  // attribute word of the device header DOS names
    uint16_t extended_error;     // service 59h as asked during the call; 0 before DOS 3.0
};

// Start-up and end.
uint16_t get_version();                      // 30h: AL major, AH minor (AX as returned)
void install_break_handler();                // 35h/25h: INT 23h returns at once
uint8_t get_break_check();                   // 33h/00h
void set_break_check(uint8_t on);            // 33h/01h
void install_critical_error_handler();       // 25h: INT 24h answered by the layer
[[noreturn]] void end_program(uint8_t status);  // 4Ch
[[noreturn]] void end_program_dos1();        // INT 20h, for DOS before 2.0: no status

// Program segment prefix.
uint16_t get_command_tail(char* out);        // bytes at 81h up to the first 0Dh or 00h; 0..126
uint16_t code_segment();                     // paragraph where the program's code starts

// Files.
uint16_t get_disk_free_space(uint8_t drive); // 36h: AX as returned, FFFFh for an invalid drive
uint16_t open_file(const char* path, uint8_t access, Handle* handle);  // 3Dh, sharing mode 0
// 3Ch, but an existing file is opened whole, never truncated (5Bh first where
// DOS has it): the file may reappear between a failed open and the create.
uint16_t create_file(const char* path, uint16_t attributes, Handle* handle);
uint16_t get_device_info(Handle handle, uint16_t* info);  // 44h/00h
uint16_t set_device_info(Handle handle, uint16_t info);   // 44h/01h
uint16_t move_pointer(Handle handle, uint32_t offset);    // 42h, method 0
uint16_t write_file(Handle handle, const void* bytes, uint16_t count, uint16_t* written);  // 40h
uint16_t close_file(Handle handle);                       // 3Eh
uint16_t get_extended_error();                            // 59h (DOS 3.0 or later): AX
void disk_reset();                                        // 0Dh; a critical error in it is ignored
CriticalError last_critical_error();

// Console and screen.
void console_output(char c);                 // 06h, DL = c; no result, no break test
void flush_and_read_key();                   // 0Ch/07h: type-ahead discarded, one key, no echo
void flush_keys();                           // 0Ch/00h
void idle(uint16_t steps);                   // one pass of the idle wait
void get_cursor(uint8_t* column, uint8_t* columns);  // 0-based column; screen width
void screen_output(char c);                  // drawn at the cursor, not through DOS

}  // namespace dos

// The core's entry point, called by the linked layer once it has set itself up.
[[noreturn]] void program_main();

#endif
