// Starts a program with an exact command line, as cmd or PowerShell would
// hand it over: launcher PROGRAM, the command line in the environment
// variable QUELVAN_COMMAND_LINE. QUELVAN_CONSOLE_TEXT, when set, is written
// first, so that the program starts with the cursor in mid-line. The exit
// status is the program's.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    static wchar_t command_line[32768];
    static wchar_t text[1024];
    if (argc != 2 || !GetEnvironmentVariableW(L"QUELVAN_COMMAND_LINE", command_line, 32768))
        return 125;
    DWORD length = GetEnvironmentVariableW(L"QUELVAN_CONSOLE_TEXT", text, 1024);
    if (length > 0 && length < 1024) {
        DWORD written;
        WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, nullptr);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(argv[1], command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 126;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
