// quelvan.exe whole, its main included, with each write to standard output
// shown as <BYTES>, so that a test sees how many writes a message took.
// QUELVAN_LAYER_CHILD=console=COLUMN makes standard input and output pass
// for a console 80 wide with the cursor at COLUMN, whose key reads show as
// [key].
#include <windows.h>

#include <cwchar>

#include "stand_in.h"

extern "C" {
extern decltype(&WriteFile) __imp_WriteFile;
extern decltype(&WriteConsoleA) __imp_WriteConsoleA;
extern decltype(&GetFileType) __imp_GetFileType;
extern decltype(&GetConsoleMode) __imp_GetConsoleMode;
extern decltype(&GetConsoleScreenBufferInfo) __imp_GetConsoleScreenBufferInfo;
extern decltype(&ReadConsoleInputW) __imp_ReadConsoleInputW;
}

namespace {

const auto real_write_file = __imp_WriteFile;
const auto real_file_type = __imp_GetFileType;
const auto real_console_mode = __imp_GetConsoleMode;
SHORT cursor_column;

void put(const void* bytes, DWORD count) {
    DWORD done;
    real_write_file(GetStdHandle(STD_OUTPUT_HANDLE), bytes, count, &done, nullptr);
}

void mark(const void* bytes, DWORD count) {
    put("<", 1);
    put(bytes, count);
    put(">", 1);
}

BOOL WINAPI marked_write(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD done,
                         LPOVERLAPPED overlapped) {
    if (file != GetStdHandle(STD_OUTPUT_HANDLE)) {
        return real_write_file(file, bytes, count, done, overlapped);
    }
    mark(bytes, count);
    *done = count;
    return TRUE;
}

BOOL WINAPI marked_console_write(HANDLE, const VOID* bytes, DWORD count, LPDWORD done, LPVOID) {
    mark(bytes, count);
    *done = count;
    return TRUE;
}

bool is_standard(HANDLE handle) {
    return handle == GetStdHandle(STD_INPUT_HANDLE) || handle == GetStdHandle(STD_OUTPUT_HANDLE);
}

DWORD WINAPI console_type(HANDLE handle) {
    return is_standard(handle) ? FILE_TYPE_CHAR : real_file_type(handle);
}

BOOL WINAPI console_mode(HANDLE handle, LPDWORD mode) {
    if (!is_standard(handle)) return real_console_mode(handle, mode);
    *mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    return TRUE;
}

BOOL WINAPI cursor_at_column(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) {
    *info = {};
    info->dwSize = {80, 25};
    info->dwCursorPosition = {cursor_column, 0};
    return TRUE;
}

BOOL WINAPI one_key(HANDLE, PINPUT_RECORD record, DWORD, LPDWORD count) {
    put("[key]", 5);
    *record = {};
    record->EventType = KEY_EVENT;
    record->Event.KeyEvent.bKeyDown = TRUE;
    record->Event.KeyEvent.wVirtualKeyCode = 'X';
    *count = 1;
    return TRUE;
}

// Before wmain, and for the whole run.
bool put_stand_ins() {
    new StandIn<decltype(&WriteFile)>(&__imp_WriteFile, marked_write);
    new StandIn<decltype(&WriteConsoleA)>(&__imp_WriteConsoleA, marked_console_write);
    wchar_t setting[32];
    DWORD length = GetEnvironmentVariableW(L"QUELVAN_LAYER_CHILD", setting, 32);
    constexpr wchar_t console[] = L"console=";
    constexpr DWORD console_length = sizeof console / sizeof *console - 1;
    if (length <= console_length || length >= 32 ||
        std::wcsncmp(setting, console, console_length) != 0) {
        return true;
    }
    cursor_column = static_cast<SHORT>(std::wcstol(setting + console_length, nullptr, 10));
    new StandIn<decltype(&GetFileType)>(&__imp_GetFileType, console_type);
    new StandIn<decltype(&GetConsoleMode)>(&__imp_GetConsoleMode, console_mode);
    new StandIn<decltype(&GetConsoleScreenBufferInfo)>(&__imp_GetConsoleScreenBufferInfo,
                                                       cursor_at_column);
    new StandIn<decltype(&ReadConsoleInputW)>(&__imp_ReadConsoleInputW, one_key);
    return true;
}

const bool stand_ins_put = put_stand_ins();

}  // namespace
