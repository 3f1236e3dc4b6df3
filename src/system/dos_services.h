// The DOS services the program uses, one function per service.
// The core talks to the outside world only through this header. Each binary
// links one platform's implementation of it: host/ (POSIX), dos/ (INT 21h in
// real mode), windows/ (Win32), web/ (WebAssembly) or the scriptable fake of
// the tests; the hosted ones share some rules (hosted.h).
//
// Contract, once for every call below:
// - A call that DOS can refuse returns a DOS error code: 0 on success, else
//   the code DOS left in AX with the carry flag set (`dos::error`).
//   Out-parameters are defined if and only if 0 is returned.
// - A call that raised a critical error (INT 24h) has been abandoned and
//   returns `error::fail_on_critical_error`, whatever code DOS gave back;
//   `last_critical_error` then tells what the error was. No call retries.
// - The layer states facts; the core decides what they mean.
#ifndef QUELVAN_SYSTEM_DOS_SERVICES_H
#define QUELVAN_SYSTEM_DOS_SERVICES_H

#include <stdint.h>

namespace dos {

using Handle = uint16_t;

constexpr uint16_t ok = 0;

// The codes a refusal returns (AX with the carry flag set).
namespace error {
constexpr uint16_t invalid_function = 0x01;
constexpr uint16_t file_not_found = 0x02;
constexpr uint16_t path_not_found = 0x03;
constexpr uint16_t too_many_open_files = 0x04;
constexpr uint16_t access_denied = 0x05;
constexpr uint16_t invalid_handle = 0x06;
constexpr uint16_t insufficient_memory = 0x08;
constexpr uint16_t invalid_access = 0x0C;
constexpr uint16_t general_failure = 0x1F;
constexpr uint16_t file_exists = 0x50;
constexpr uint16_t fail_on_critical_error = 0x53;  // the request was failed on INT 24h
}  // namespace error

// What service 59h adds to an access-denied answer.
namespace extended {
constexpr uint16_t sharing_violation = 0x20;
constexpr uint16_t lock_violation = 0x21;
constexpr uint16_t cannot_make_entry = 0x52;  // directory full
}  // namespace extended

// The code of a critical error (DI low byte at INT 24h).
namespace critical {
constexpr uint8_t write_protect = 0x00;
constexpr uint8_t unknown_unit = 0x01;
constexpr uint8_t not_ready = 0x02;
constexpr uint8_t unknown_media = 0x07;
constexpr uint8_t out_of_paper = 0x09;
constexpr uint8_t write_fault = 0x0A;
constexpr uint8_t read_fault = 0x0B;
constexpr uint8_t general_failure = 0x0C;
constexpr uint16_t attributes_disk_bit = 0x0080;       // the device header bit read as "a disk"
constexpr uint16_t attributes_character_bit = 0x8000;  // set in a character device's header
}  // namespace critical

enum Access : uint8_t { read_only = 0, write_only = 1, read_write = 2 };

constexpr uint8_t drive_c = 3;              // drive numbers of service 36h: 1 is A
constexpr uint16_t invalid_drive = 0xFFFF;  // 36h's AX for a drive that does not exist

constexpr Handle standard_input = 0;
constexpr Handle standard_output = 1;

// Device information word (service 44h/00h).
constexpr uint16_t device_is_char = 0x0080;
constexpr uint16_t device_console_input = 0x0001;
constexpr uint16_t device_console_output = 0x0002;
constexpr uint16_t device_nul = 0x0004;
constexpr uint16_t device_raw = 0x0020;
constexpr uint16_t device_flags = 0x00FF;    // 44h/01h takes only the low byte back
constexpr uint16_t console_device = 0x80D3;  // as DOS answers for CON
constexpr uint16_t disk_file_on_c = 0x0002;  // a file; the low bits are its drive, 0-based
constexpr uint16_t nul_device = 0x8084;      // as DOS answers for NUL
constexpr uint16_t other_device = 0x80C0;    // a character device that is not the console

// The command tail's bytes at 81h, without the closing 0Dh that DOS keeps room for.
constexpr uint16_t command_tail_capacity = 126;

// Version as service 30h answers it: AL major, AH minor.
constexpr uint8_t major(uint16_t version) { return static_cast<uint8_t>(version & 0xFF); }
constexpr uint8_t minor(uint16_t version) { return static_cast<uint8_t>(version >> 8); }
// Service 59h exists from DOS 3.0 on.
constexpr bool has_extended_error(uint16_t version) { return major(version) >= 3; }

// What the critical-error call was told, recorded by the layer's handler.
struct CriticalError {
    uint8_t code;                // DI low byte: 0 write-protect, 1 unit unknown, 2 not ready, ...
    bool disk_marked;            // AH bit 7 clear: DOS marks it a disk error
    uint16_t device_attributes;  // attribute word of the device header DOS names
    uint16_t extended_error;     // service 59h as asked during the call; 0 before DOS 3.0
};

// One line a service, the service in a trailing comment.
// clang-format off

// Start-up and end.
uint16_t get_version();                      // 30h: AL major, AH minor (AX as returned)
void install_break_handler();                // 35h/25h: INT 23h returns at once
uint8_t get_break_check();                   // 33h/00h
void set_break_check(uint8_t on);            // 33h/01h
void install_critical_error_handler();       // 25h: INT 24h answered by the layer
[[noreturn]] void end_program(uint8_t status);  // 4Ch

// Program segment prefix.
uint16_t get_command_tail(char* out);        // bytes from 81h to the first 0Dh, 00h or the capacity
uint16_t code_segment();                     // paragraph where the program's code starts

// Files.
// 36h: AX as returned, FFFFh for an invalid drive, or fail_on_critical_error
// (never a count of sectors a cluster, which is a power of two).
uint16_t get_disk_free_space(uint8_t drive);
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

// clang-format on

}  // namespace dos

// The core's entry point, called by the linked layer once it has set itself
// up. Unmangled, so that the DOS start-up can call it by name.
extern "C" [[noreturn]] void program_main();

#endif
