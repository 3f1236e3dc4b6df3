// The Windows program's start: the two options, answered before anything
// else runs, and a start by Explorer, which patches nothing; then the
// standard handles, drive C and the command line for the core.
#include <windows.h>

#include "system/dos_services.h"
#include "system/hosted/hosted_options.h"
#include "system/windows/console.h"
#include "system/windows/drive.h"
#include "system/windows/start.h"

namespace {

constexpr hosted::HostFacts facts = {"%SystemDrive%\\DOSGAMES", "README.txt, beside quelvan.exe"};

// What stops the writing of a text: a Windows error, or `took_nothing` for a
// write that succeeded having stored no byte (a full non-blocking pipe),
// which would otherwise be retried for ever.
constexpr DWORD took_nothing = ~DWORD{0};

DWORD write_all(HANDLE output, const char* text, DWORD length) {
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(output, text, length, &written, nullptr)) return GetLastError();
        if (written == 0) return took_nothing;
        if (written > length) written = length;
        text += written;
        length -= written;
    }
    return ERROR_SUCCESS;
}

// One line on standard error, as GNU tools give it, in the console's code
// page where there is one; its own refusal changes nothing.
void report_write_error(DWORD error) {
    static wchar_t wide[256];
    static char line[3 * 256 + 64];
    constexpr char start[] = "quelvan: write error: ";
    DWORD length = sizeof start - 1;
    CopyMemory(line, start, length);
    DWORD chars = 0;
    if (error != took_nothing) {
        chars = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                   FORMAT_MESSAGE_MAX_WIDTH_MASK,
                               nullptr, error, 0, wide, 256, nullptr);
    }
    while (chars > 0 && (wide[chars - 1] == L' ' || wide[chars - 1] == L'.')) --chars;
    UINT page = GetConsoleOutputCP();
    if (page == 0) page = CP_ACP;
    int bytes = chars == 0 ? 0
                           : WideCharToMultiByte(page, 0, wide, chars, line + length, 3 * 256,
                                                 nullptr, nullptr);
    if (bytes > 0) {
        length += bytes;
    } else if (error == took_nothing) {
        constexpr char nothing[] = "the output took no byte";
        CopyMemory(line + length, nothing, sizeof nothing - 1);
        length += sizeof nothing - 1;
    } else {  // no words for it: its number
        char digits[10];
        int count = 0;
        do digits[count++] = static_cast<char>('0' + error % 10); while ((error /= 10) != 0);
        constexpr char prefix[] = "error ";
        CopyMemory(line + length, prefix, sizeof prefix - 1);
        length += sizeof prefix - 1;
        while (count > 0) line[length++] = digits[--count];
    }
    line[length++] = '\r';
    line[length++] = '\n';
    write_all(GetStdHandle(STD_ERROR_HANDLE), line, length);
}

// A help or version request is answered at once, before the break keys and
// the drive: nothing else runs. Output that cannot be written ends with
// status 1, as GNU tools end; a reader that has gone is no error.
int answer_option(hosted::Option option) {
    static char text[hosted::option_text_capacity];
    DWORD length = hosted::option_text(option, facts, text);
    DWORD error = write_all(GetStdHandle(STD_OUTPUT_HANDLE), text, length);
    if (error == ERROR_SUCCESS || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) return 0;
    report_write_error(error);
    return 1;
}

// Started from Explorer, the program would patch player 0 and its window
// close before a word could be read: it says how it is run instead, and
// waits for a key so that the window stays.
constexpr char run_it_from_a_shell[] =
    "A command-line program: in Command Prompt or PowerShell, type quelvan PLAYER.\r\n";

int show_how_to_run() {
    static char text[hosted::option_text_capacity + sizeof run_it_from_a_shell];
    DWORD length = hosted::option_text(hosted::Option::help, facts, text);
    CopyMemory(text + length, run_it_from_a_shell, sizeof run_it_from_a_shell - 1);
    length += sizeof run_it_from_a_shell - 1;
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), text, length);
    win32::read_key(GetStdHandle(STD_INPUT_HANDLE));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    hosted::Option option = hosted::option_of(argc, argv);
    if (option != hosted::Option::none) return answer_option(option);
    if (argc == 1 && win32::console_of_its_own()) return show_how_to_run();
    win32::keep_standard_handles();
    win32::find_drive_c();
    win32::keep_command_line(argc, argv);
    program_main();
}
