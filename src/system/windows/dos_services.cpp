// The DOS services on Windows. This file must contain only Win32 code, wide
// API throughout and no heap: DOS handles index a fixed table of Windows
// handles, and every Windows error goes through `win32::dos_answer` once.
// Drive C and the console have files of their own; the program's start is
// in start.cpp.
#include "system/dos_services.h"

#include <windows.h>

#include "system/hosted/command_tail.h"
#include "system/hosted/hosted.h"
#include "system/windows/console.h"
#include "system/windows/drive.h"
#include "system/windows/start.h"
#include "system/windows/win32_error.h"

namespace {

using namespace dos::error;
using dos::ok;
using hosted::refuse;

char command_tail[dos::command_tail_capacity];
uint16_t command_tail_length;

// DOS's own numbering: 0 to 2 are the standard handles, 3 and 4 AUX and PRN,
// so the save file gets 5 as it would under DOS; 20 as with FILES=20.
constexpr dos::Handle handle_count = 20;
constexpr dos::Handle first_file_handle = 5;
HANDLE handles[handle_count];  // nullptr: free

uint16_t last_error() { return hosted::answer(win32::dos_answer(GetLastError())); }

HANDLE handle_of(dos::Handle handle) {
    if (handle >= handle_count || handles[handle] == nullptr) return INVALID_HANDLE_VALUE;
    return handles[handle];
}

// DOS's compatibility mode lets any other opener in; only a holder that
// denies sharing keeps the program out.
constexpr DWORD compatibility_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

uint16_t open_host(const char* dos_path, DWORD rights, DWORD disposition, dos::Handle* handle) {
    static wchar_t path[win32::path_capacity];
    uint16_t code = win32::host_path(dos_path, path);
    if (code != ok) return code;
    dos::Handle slot = first_file_handle;
    while (slot < handle_count && handles[slot] != nullptr) ++slot;
    if (slot == handle_count) return refuse(too_many_open_files);
    HANDLE file = CreateFileW(path, rights, compatibility_sharing, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    handles[slot] = file;
    *handle = slot;
    return ok;
}

// Standard output's message, kept until it is whole and written at the next
// wait, question or end, so that another run's cannot cut into its lines.
char message[256];
DWORD message_length;

// The console by its own call, in its code page as DOS's bytes, a screen
// line a call; anything else by WriteFile. What the system refuses is lost,
// as under DOS.
void flush_output() {
    HANDLE host = handles[dos::standard_output];
    const char* next = message;
    DWORD left = message_length;
    message_length = 0;
    if (host == nullptr || left == 0) return;
    DWORD mode;
    const bool console = GetConsoleMode(host, &mode);
    while (left > 0) {
        DWORD done = 0;
        BOOL wrote =
            console ? WriteConsoleA(host, next, win32::line_piece(host, next, left), &done, nullptr)
                    : WriteFile(host, next, left, &done, nullptr);
        if (!wrote || done == 0) return;
        if (done > left) done = left;
        next += done;
        left -= done;
    }
}

void output_byte(char c) {
    if (message_length == sizeof message) flush_output();
    message[message_length++] = c;
}

}  // namespace

namespace dos {

void install_break_handler() { win32::swallow_break_keys(); }
void install_critical_error_handler() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}
void end_program(uint8_t status) {
    flush_output();
    ExitProcess(status);
}

uint16_t get_command_tail(char* out) {
    CopyMemory(out, command_tail, command_tail_length);
    return command_tail_length;
}

uint16_t get_disk_free_space(uint8_t drive) {
    return drive == drive_c && win32::drive_c_exists() ? 1 : invalid_drive;
}

uint16_t open_file(const char* path, uint8_t access, Handle* handle) {
    static constexpr DWORD rights[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    if (access > read_write) return refuse(invalid_access);
    return open_host(path, rights[access], OPEN_EXISTING, handle);
}

// OPEN_ALWAYS: a file that reappeared since the failed open stays whole.
uint16_t create_file(const char* path, uint16_t, Handle* handle) {
    return open_host(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, handle);
}

uint16_t get_device_info(Handle handle, uint16_t* info) {
    HANDLE host = handle_of(handle);
    if (host == INVALID_HANDLE_VALUE) return refuse(invalid_handle);
    DWORD type = GetFileType(host);
    DWORD mode;
    if (type == FILE_TYPE_DISK) {
        *info = disk_file_on_c;
    } else if (type == FILE_TYPE_CHAR && GetConsoleMode(host, &mode)) {
        *info = console_device;
    } else if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        return last_error();
    } else {
        *info = other_device;
    }
    return ok;
}

uint16_t set_device_info(Handle handle, uint16_t) {
    return handle_of(handle) == INVALID_HANDLE_VALUE ? refuse(invalid_handle) : ok;
}

uint16_t move_pointer(Handle handle, uint32_t offset) {  // SetFilePointer fails from 2^31 on
    HANDLE host = handle_of(handle);
    if (host == INVALID_HANDLE_VALUE) return refuse(invalid_handle);
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(host, distance, nullptr, FILE_BEGIN) ? ok : last_error();
}

// One WriteFile per request on a file: its count is DOS's answer, and a full
// disk is a short count, not an error.
uint16_t write_file(Handle handle, const void* bytes, uint16_t count, uint16_t* written) {
    HANDLE host = handle_of(handle);
    if (host == INVALID_HANDLE_VALUE) return refuse(invalid_handle);
    // The range message, a byte a request, goes out whole at the end; its
    // answers are never looked at.
    if (handle == standard_output) {
        for (uint16_t i = 0; i < count; ++i) output_byte(static_cast<const char*>(bytes)[i]);
        *written = count;
        return ok;
    }
    DWORD done = 0;
    if (!WriteFile(host, bytes, count, &done, nullptr)) {
        DWORD error = GetLastError();
        hosted::DosAnswer answer = win32::dos_answer(error);
        if (answer.kind != hosted::Kind::short_write) return hosted::answer(answer);
    }
    *written = static_cast<uint16_t>(done < count ? done : count);
    return ok;
}

uint16_t close_file(Handle handle) {
    HANDLE host = handle_of(handle);
    if (host == INVALID_HANDLE_VALUE) return refuse(invalid_handle);
    handles[handle] = nullptr;  // gone whatever CloseHandle says
    return CloseHandle(host) ? ok : last_error();
}

void disk_reset() {
    for (Handle handle = first_file_handle; handle < handle_count; ++handle) {
        if (handles[handle] != nullptr) FlushFileBuffers(handles[handle]);
    }
}

void console_output(char c) { output_byte(c); }

void flush_and_read_key() {
    flush_output();
    win32::read_key(handles[standard_input]);
}

void flush_keys() {
    if (handles[standard_input] != nullptr) FlushConsoleInputBuffer(handles[standard_input]);
}

void idle(uint16_t steps) {
    flush_output();  // the prompt shows before the pause
    win32::idle(steps);
}

void get_cursor(uint8_t* column, uint8_t* columns) {
    flush_output();  // the cursor stands behind all that was written
    win32::cursor(handles[standard_output], column, columns);
}

void screen_output(char c) { output_byte(c); }

}  // namespace dos

namespace win32 {

// Each argument in the OEM code page, as DOS would have it, with no best-fit
// guesses: a full-width 2 is no digit 2 here either. Only the first 126
// arguments, and 125 characters of each (behind its blank), can reach the
// tail; converting a little more of each changes nothing.
void keep_command_line(int argc, const wchar_t* const* argv) {
    constexpr int used_arguments = dos::command_tail_capacity;
    constexpr int argument_chars = dos::command_tail_capacity + 1;
    static char converted[used_arguments][3 * argument_chars + 1];  // UTF-8 takes up to 3
    static const char* arguments[used_arguments + 1];
    int count = argc - 1 < used_arguments ? argc - 1 : used_arguments;
    for (int i = 0; i < count; ++i) {
        const wchar_t* argument = argv[i + 1];
        int length = 0;
        while (length < argument_chars && argument[length]) ++length;
        int bytes = win32::oem_argument(GetOEMCP(), argument, length, converted[i],
                                        sizeof converted[i] - 1);
        converted[i][bytes] = 0;
        arguments[i + 1] = converted[i];
    }
    command_tail_length = dos::join_command_tail(count + 1, arguments, command_tail);
}

void keep_standard_handles() {
    handles[dos::standard_input] = GetStdHandle(STD_INPUT_HANDLE);
    handles[dos::standard_output] = GetStdHandle(STD_OUTPUT_HANDLE);
    handles[2] = GetStdHandle(STD_ERROR_HANDLE);
    for (dos::Handle handle = 0; handle < 3; ++handle) {
        if (handles[handle] == INVALID_HANDLE_VALUE) handles[handle] = nullptr;
    }
}

}  // namespace win32
