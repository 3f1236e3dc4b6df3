// The Windows console, through the console API only.
#include "system/windows/console.h"

#include "system/hosted/hosted.h"

namespace win32 {

int oem_argument(UINT page, const wchar_t* argument, int length, char* out, int room) {
    if (length == 0) return 0;
    int bytes = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, argument, length, out, room,
                                    nullptr, nullptr);
    // UTF-8 and a few other pages take no flags; they have no best fit anyway.
    if (bytes == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        bytes = WideCharToMultiByte(page, 0, argument, length, out, room, nullptr, nullptr);
    }
    if (bytes > 0) return bytes;
    // ASCII is the same in every OEM page: "2" must never become "".
    for (bytes = 0; bytes < length && bytes < room; ++bytes) {
        out[bytes] = argument[bytes] < 0x80 ? static_cast<char>(argument[bytes]) : '?';
    }
    return bytes;
}

namespace {

BOOL WINAPI swallow_break_key(DWORD event) {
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

}  // namespace

void swallow_break_keys() { SetConsoleCtrlHandler(swallow_break_key, TRUE); }

// A shell shares its console with what it starts; 0 is no console at all.
bool console_of_its_own() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

// Processed input off, so Ctrl-C is a key as under DOS; key releases and
// lone modifiers are no key press.
void read_key(HANDLE input) {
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

void cursor(HANDLE output, uint8_t* column, uint8_t* columns) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) {
        hosted::cursor_as_bytes(0, 0, column, columns);
        return;
    }
    hosted::cursor_as_bytes(info.dwCursorPosition.X, info.dwSize.X, column, columns);
}

// A write that ends in the last column wraps at once, as DOS's screen does;
// within one write, wine's console holds the wrap back and a line end then
// cancels it. The texts hold printable bytes and line ends only.
DWORD line_piece(HANDLE output, const char* text, DWORD length) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info) || info.dwSize.X <= 0) return length;
    int x = info.dwCursorPosition.X;
    for (DWORD i = 0; i < length; ++i) {
        x = text[i] == '\r' || text[i] == '\n' ? 0 : x + 1;
        if (x >= info.dwSize.X) return i + 1;
    }
    return length;
}

// Sleep rounds up to the system's tick (15.6 ms by default), so each pass
// sleeps only for what the whole wait is still owed: oversleep is paid back
// by the passes after it.
void idle(uint16_t steps) {
    static LARGE_INTEGER frequency, start;
    static uint64_t owed_microseconds;
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }
    owed_microseconds += static_cast<uint64_t>(steps) * hosted::idle_step_nanoseconds / 1000;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t slept = static_cast<uint64_t>(now.QuadPart - start.QuadPart) * 1000000 /
                     static_cast<uint64_t>(frequency.QuadPart);
    if (slept >= owed_microseconds) return;
    Sleep(static_cast<DWORD>((owed_microseconds - slept + 999) / 1000));
}

}  // namespace win32
