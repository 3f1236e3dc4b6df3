// A scriptable stand-in for DOS, linked in place of a real layer. It holds one
// drive C with the save file, records every call, and fails any call that
// answers with a DOS code on demand: the n-th call of a kind, every call of it
// from the n-th on, or every call of it, with a code, a short write or a
// critical error. A run ends by throwing `Ended`.
#ifndef QUELVAN_TESTS_FAKE_DOS_H
#define QUELVAN_TESTS_FAKE_DOS_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "facts.h"
#include "system/dos_services.h"

namespace fake {

// clang-format off
enum class Call {
    get_version, install_break_handler, get_break_check, set_break_check,
    install_critical_error_handler, end_program,
    get_command_tail, code_segment,
    get_disk_free_space, open_file, create_file, get_device_info, set_device_info,
    move_pointer, write_file, close_file, get_extended_error, disk_reset,
    console_output, flush_and_read_key, flush_keys, idle, get_cursor, screen_output,
    count  // not a call: the number of them
};
// clang-format on

const char* name(Call call);

// Whether the service answers with a DOS code, so that a fault can stand in for its answer.
bool can_fail(Call call);

struct Record {
    Call call;
    uint32_t argument;  // access code, handle, offset, character, ... (0 when none)
    uint16_t result;
};

// What a call does instead of its normal work. A fault on a call that cannot
// fail makes the run throw std::logic_error rather than go unnoticed.
struct Fault {
    enum class Kind { refuse, short_write, critical };

    Kind kind;
    Call call;
    int nth;                     // 1-based count among calls of this kind; 0: every call
    bool persistent = false;     // the n-th call and every later one of this kind
    uint16_t code = 0;           // refuse: the DOS code returned
    uint16_t extended = 0;       // refuse: what service 59h answers afterwards (0: same as code)
    uint16_t count = 0;          // short_write: the bytes written before it stops
    dos::CriticalError error{};  // critical: what the handler was told

    static Fault refuse(Call call, int nth, uint16_t code, uint16_t extended = 0);
    static Fault short_write(int nth, uint16_t count);  // write_file succeeds with fewer bytes
    static Fault critical(Call call, int nth, dos::CriticalError error);
    Fault from_then_on() const;  // the same fault, persistent

    std::string describe() const;  // for a failing test's message
};

constexpr uint16_t code_segment = 0x1234;  // the paragraph every report shows
using facts::save_path;
constexpr dos::Handle first_handle = 5;

struct Machine {
    // The world before the run.
    std::string tail;
    uint16_t version = 0x0005;  // DOS 5.0: AL major, AH minor
    bool drive_c = true;
    bool folder = true;
    bool file_exists = true;
    bool read_only_file = false;
    std::vector<uint8_t> file;
    uint16_t file_device_info = dos::disk_file_on_c;
    uint16_t stdin_info = dos::console_device, stdout_info = dos::console_device;
    uint8_t cursor_column = 0, columns = 80;
    uint8_t break_check = 1;
    std::vector<Fault> faults;
    std::function<void(Call)> before_call;  // may change the world mid-run

    // What the run did.
    std::vector<Record> calls;
    std::string console;      // service 06h
    std::string screen;       // drawn at the cursor
    std::string stdout_file;  // service 40h on handle 1
    std::vector<dos::Handle> open_handles;
    int status = -1;
    bool raw_mode_set = false;

    int count(Call call) const;
    std::vector<Record> calls_of(std::initializer_list<Call> kinds) const;  // in the order made
};

// A fresh machine with a save file of the given bytes, zeros of its usual size unless told.
Machine& reset(std::vector<uint8_t> file = std::vector<uint8_t>(facts::save_size, 0));
Machine& machine();

struct Ended {
    int status;
};

// Runs the program, or any part of the core that ends the run, on the
// current machine; returns its exit status.
int run();
int run(const std::function<void()>& body);

}  // namespace fake

#endif
