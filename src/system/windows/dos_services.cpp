// The DOS services on Windows. This file must contain only Win32 code, wide
// API throughout and no heap: drive C is a folder, DOS handles index a fixed
// table of Windows handles, and every Windows error goes through
// `win32::dos_answer` once.
#include "system/dos_services.h"

#include <windows.h>

#include "system/command_tail.h"
#include "system/windows/win32_error.h"

namespace {

using namespace dos::error;
using dos::ok;

constexpr DWORD path_capacity = 1024;  // wide characters of the drive folder or a full path

wchar_t drive_root[path_capacity];  // empty: no drive C is known
DWORD drive_root_length;
char command_tail[dos::command_tail_capacity];
uint16_t command_tail_length;

uint16_t extended_error;
dos::CriticalError critical_error;
uint8_t break_check;

// DOS's own numbering: 0 to 2 are the standard handles, 3 and 4 AUX and PRN,
// so the save file gets 5 as it would under DOS; 20 as with FILES=20.
constexpr dos::Handle handle_count = 20;
constexpr dos::Handle first_file_handle = 5;
HANDLE handles[handle_count];  // nullptr: free

uint16_t refuse(uint16_t code) {
    extended_error = code;
    return code;
}

uint16_t answer(DWORD error) {
    win32::DosAnswer dos_answer = win32::dos_answer(error);
    extended_error = dos_answer.extended;
    if (dos_answer.kind == win32::Kind::critical) {
        // Only drive C's files are opened, so every hardware error is on a disk.
        critical_error = {dos_answer.critical_code, true, 0, dos_answer.extended};
    }
    return dos_answer.code;
}

uint16_t last_error() { return answer(GetLastError()); }

HANDLE handle_of(dos::Handle handle) {
    if (handle >= handle_count || handles[handle] == nullptr) return INVALID_HANDLE_VALUE;
    return handles[handle];
}

bool is_folder(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "C:\DIR\FILE" onto the drive folder; Windows finds names in any letter case itself.
uint16_t host_path(const char* dos_path, wchar_t* path) {
    if ((dos_path[0] != 'C' && dos_path[0] != 'c') || dos_path[1] != ':' || dos_path[2] != '\\' ||
        drive_root_length == 0) {
        return refuse(path_not_found);
    }
    DWORD length = drive_root_length;
    CopyMemory(path, drive_root, length * sizeof(wchar_t));
    if (path[length - 1] == L'\\' || path[length - 1] == L'/') --length;
    int converted = MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, dos_path + 2, -1,
                                        path + length, static_cast<int>(path_capacity - length));
    return converted > 0 ? ok : refuse(path_not_found);
}

// DOS's compatibility mode lets any other opener in; only a holder that
// denies sharing keeps the program out.
constexpr DWORD compatibility_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

uint16_t open_host(const char* dos_path, DWORD rights, DWORD disposition, dos::Handle* handle) {
    wchar_t path[path_capacity];
    uint16_t code = host_path(dos_path, path);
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

BOOL WINAPI swallow_break_keys(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

bool is_lone_modifier(WORD key) {
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return true;
    default: return false;
    }
}

void write_byte(char c) {
    DWORD written;
    WriteFile(handles[dos::standard_output], &c, 1, &written, nullptr);
}

}  // namespace

namespace dos {

uint16_t get_version() { return 0x0005; }  // answers as DOS 5.0 would
void install_break_handler() { SetConsoleCtrlHandler(swallow_break_keys, TRUE); }
uint8_t get_break_check() { return break_check; }
void set_break_check(uint8_t on) { break_check = on; }
void install_critical_error_handler() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}
void end_program(uint8_t status) { ExitProcess(status); }
void end_program_dos1() { ExitProcess(0); }

uint16_t get_command_tail(char* out) {
    CopyMemory(out, command_tail, command_tail_length);
    return command_tail_length;
}

uint16_t code_segment() {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&program_main) >> 4);
}

uint16_t get_disk_free_space(uint8_t drive) {
    return drive == drive_c && drive_root_length != 0 && is_folder(drive_root) ? 1 : invalid_drive;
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

// One WriteFile per request: its count is DOS's answer, and a full disk is a
// short count, not an error.
uint16_t write_file(Handle handle, const void* bytes, uint16_t count, uint16_t* written) {
    HANDLE host = handle_of(handle);
    if (host == INVALID_HANDLE_VALUE) return refuse(invalid_handle);
    DWORD done = 0;
    if (!WriteFile(host, bytes, count, &done, nullptr)) {
        DWORD error = GetLastError();
        if (win32::dos_answer(error).kind != win32::Kind::short_write) return answer(error);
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

uint16_t get_extended_error() { return extended_error; }

void disk_reset() {
    for (Handle handle = first_file_handle; handle < handle_count; ++handle) {
        if (handles[handle] != nullptr) FlushFileBuffers(handles[handle]);
    }
}

CriticalError last_critical_error() { return critical_error; }

void console_output(char c) { write_byte(c); }

// Processed input off, so Ctrl-C is a key as under DOS; key releases and
// lone modifiers are no key press.
void flush_and_read_key() {
    HANDLE input = handles[standard_input];
    DWORD saved;
    if (input == nullptr || !GetConsoleMode(input, &saved)) return;
    SetConsoleMode(input,
                   saved & ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD count;
        if (!ReadConsoleInputW(input, &record, 1, &count)) break;
        if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !is_lone_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
            break;
        }
    }
    SetConsoleMode(input, saved);
}

void flush_keys() {
    if (handles[standard_input] != nullptr) FlushConsoleInputBuffer(handles[standard_input]);
}

// 200 passes of 1000 steps make about 0.15 s. Sleep rounds up to the
// system's tick (15.6 ms by default), so each pass sleeps only for what the
// whole wait is still owed: oversleep is paid back by the passes after it.
void idle(uint16_t steps) {
    static LARGE_INTEGER frequency, start;
    static uint64_t owed_microseconds;
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }
    owed_microseconds += static_cast<uint64_t>(steps) * 3 / 4;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t slept = static_cast<uint64_t>(now.QuadPart - start.QuadPart) * 1000000 /
                     static_cast<uint64_t>(frequency.QuadPart);
    if (slept >= owed_microseconds) return;
    Sleep(static_cast<DWORD>((owed_microseconds - slept + 999) / 1000));
}

// The core's columns are bytes; a wider buffer keeps what the rule needs:
// whether the cursor is at the start, and how much room is left.
void get_cursor(uint8_t* column, uint8_t* columns) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handles[standard_output], &info) || info.dwSize.X <= 0) {
        *column = 0;
        *columns = 80;
        return;
    }
    int width = info.dwSize.X;
    int x = info.dwCursorPosition.X;
    int room = width - x;
    if (width > 255) {
        width = 255;
        x = x == 0 ? 0 : (room >= 254 ? 1 : 255 - room);
    }
    *column = static_cast<uint8_t>(x);
    *columns = static_cast<uint8_t>(width);
}

void screen_output(char c) { write_byte(c); }

}  // namespace dos

namespace {

// QUELVAN_DRIVE_C, else %SystemDrive%\DOSGAMES; too long for the buffer is no drive.
void find_drive_c() {
    DWORD length = GetEnvironmentVariableW(L"QUELVAN_DRIVE_C", drive_root, path_capacity);
    if (length >= path_capacity) {
        length = 0;
    } else if (length == 0) {
        static constexpr wchar_t folder[] = L"\\DOSGAMES";
        constexpr DWORD folder_length = sizeof folder / sizeof folder[0];  // with its zero
        length = GetEnvironmentVariableW(L"SystemDrive", drive_root, path_capacity - folder_length);
        if (length == 0 || length >= path_capacity - folder_length) {
            length = 0;
        } else {
            CopyMemory(drive_root + length, folder, sizeof folder);
            length += folder_length - 1;
        }
    }
    drive_root_length = length;
    if (length == 0) drive_root[0] = 0;
}

// Each argument in the OEM code page, as DOS would have it, with no best-fit
// guesses: a full-width 2 is no digit 2 here either. Only the first 126
// arguments, and 127 characters of each, can reach the tail.
void take_command_tail(int argc, wchar_t** argv) {
    constexpr int used_arguments = dos::command_tail_capacity;
    constexpr int argument_chars = dos::command_tail_capacity + 1;
    static char converted[used_arguments][2 * argument_chars + 1];  // a DBCS page doubles
    static const char* arguments[used_arguments + 1];
    int count = argc - 1 < used_arguments ? argc - 1 : used_arguments;
    for (int i = 0; i < count; ++i) {
        const wchar_t* argument = argv[i + 1];
        int length = 0;
        while (length < argument_chars && argument[length]) ++length;
        int bytes = length == 0 ? 0
                                : WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, argument,
                                                      length, converted[i], sizeof converted[i] - 1,
                                                      nullptr, nullptr);
        converted[i][bytes] = 0;
        arguments[i + 1] = converted[i];
    }
    command_tail_length = dos::join_command_tail(count + 1, arguments, command_tail);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    handles[dos::standard_input] = GetStdHandle(STD_INPUT_HANDLE);
    handles[dos::standard_output] = GetStdHandle(STD_OUTPUT_HANDLE);
    handles[2] = GetStdHandle(STD_ERROR_HANDLE);
    for (dos::Handle handle = 0; handle < 3; ++handle) {
        if (handles[handle] == INVALID_HANDLE_VALUE) handles[handle] = nullptr;
    }
    find_drive_c();
    take_command_tail(argc, argv);
    program_main();
}
