// A scriptable stand-in for DOS, linked in place of a real layer. It holds one
// drive C with the save file, records every call, and fails any call on
// demand: the n-th call of a kind, or every call of it, with a DOS code, a
// short write count or a critical error. A run ends by throwing `Ended`.
#ifndef QUELVAN_TESTS_FAKE_DOS_H
#define QUELVAN_TESTS_FAKE_DOS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/dos_services.h"

namespace fake {

enum class Call {
    get_version, install_break_handler, get_break_check, set_break_check,
    install_critical_error_handler, end_program, end_program_dos1,
    get_command_tail, code_segment,
    get_disk_free_space, open_file, create_file, get_device_info, set_device_info,
    move_pointer, write_file, close_file, get_extended_error, disk_reset,
    console_output, flush_and_read_key, flush_keys, idle, get_cursor, screen_output,
};

const char* name(Call call);

struct Record {
    Call call;
    uint32_t argument;  // access code, handle, offset, character, ... (0 when none)
    uint16_t result;
};

// What a call does instead of its normal work.
struct Fault {
    Call call;
    int nth = 0;                // 1-based count among calls of this kind; 0: every call
    uint16_t code = 0;          // DOS code to return; ignored for a short write
    uint16_t extended = 0;      // what service 59h answers afterwards (0: same as code)
    int short_count = -1;       // write_file: succeed having written this many bytes
    bool critical = false;      // raise a critical error with `error` instead
    dos::CriticalError error = {};
};

constexpr char save_path[] = "C:\\DOOMDATA\\DOOMSAV0.DSG";
constexpr dos::Handle first_handle = 5;

struct Machine {
    // The world before the run.
    std::string tail;
    uint16_t version = 0x0005;          // DOS 5.0
    bool drive_c = true;
    bool folder = true;
    bool file_exists = true;
    bool read_only_file = false;
    std::vector<uint8_t> file;
    uint16_t file_device_info = 0x0002;  // a disk file on drive C
    uint16_t stdin_info = 0x80D3, stdout_info = 0x80D3;
    uint8_t cursor_column = 0, columns = 80;
    uint8_t break_check = 1;
    std::vector<Fault> faults;
    std::function<void(Call)> before_call;  // may change the world mid-run

    // What the run did.
    std::vector<Record> calls;
    std::string console;   // service 06h
    std::string screen;    // drawn at the cursor
    std::string stdout_file;  // service 40h on handle 1
    std::vector<dos::Handle> open_handles;
    int status = -1;
    bool raw_mode_set = false;

    int count(Call call) const;
    std::vector<Record> of(Call call) const;
};

// A fresh machine with a 1144-byte save file of the given bytes.
Machine& reset(std::vector<uint8_t> file = std::vector<uint8_t>(1144, 0));
Machine& machine();

struct Ended {
    int status;
};

// Runs the program on the current machine; returns its exit status.
int run();

}  // namespace fake

#endif
