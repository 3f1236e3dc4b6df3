// Holds a file open for reading and writing while standard input stays
// open: holder PATH none|read, the sharing it allows others. Writes "held"
// once the file is open, so the test knows when to start the program.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 125;
    DWORD sharing = argv[2][0] == L'r' ? FILE_SHARE_READ : 0;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 126;
    DWORD count;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &count, nullptr);
    char input;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &input, 1, &count, nullptr) && count > 0) {
    }
    CloseHandle(file);
    return 0;
}
