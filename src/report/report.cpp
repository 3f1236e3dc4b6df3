// Failure reports, the key prompt and the shared end. The report and the
// prompt go out one character at a time through service 06h and no result is
// tested: a character the system cannot deliver is simply lost.
#include "report/report.h"

namespace report {
namespace {

struct Failure {
    FailureCode code;
    const char* text;
};

// clang-format off
constexpr Failure failures[] = {
    {overflow,               "Overflow"},
    {out_of_memory,          "Out of memory"},
    {device_timeout,         "Device timeout"},
    {device_fault,           "Device fault"},
    {out_of_paper,           "Out of paper"},
    {file_not_found,         "File not found"},
    {device_io_error,        "Device I/O error"},
    {disk_full,              "Disk full"},
    {bad_record_number,      "Bad record number"},
    {too_many_files,         "Too many files"},
    {device_unavailable,     "Device unavailable"},
    {permission_denied,      "Permission denied"},
    {disk_not_ready,         "Disk not ready"},
    {disk_media_error,       "Disk-media error"},
    {path_file_access_error, "Path/File access error"},
    {path_not_found,         "Path not found"},
};
// clang-format on

// The table above packed at compile time into one string, each failure's
// code in one byte and then its text, a zero byte ending the list: the DOS
// program counts bytes, and a table of pointers costs more.
constexpr uint16_t packed_size() {
    uint16_t size = 1;
    for (const Failure& f : failures) {
        const char* c = f.text;
        while (*c++) ++size;
        size += 2;
    }
    return size;
}

struct Packed {
    char bytes[packed_size()] = {};
    constexpr Packed() {
        uint16_t at = 0;
        for (const Failure& f : failures) {
            bytes[at++] = static_cast<char>(f.code);
            for (const char* c = f.text; *c; ++c) bytes[at++] = *c;
            bytes[at++] = '\0';
        }
    }
};
constexpr Packed failure_texts;

constexpr char module_name[] = "QUELVAN ";  // a field of exactly 8 characters
static_assert(sizeof module_name - 1 == 8, "module name field");

constexpr uint16_t no_file = 0xFFFF;

// Set once at start-up, except the step and the open handle.
bool stdout_redirected;
bool stdin_redirected;
uint16_t dos_version;
uint8_t saved_break_check;
uint16_t current_step;
uint16_t open_handle = no_file;

void write(const char* text) {
    while (*text) dos::console_output(*text++);
}

void write_hex4(uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) {
        dos::console_output("0123456789ABCDEF"[(value >> shift) & 0xF]);
    }
}

// A device with a console bit and not the NUL bit: under CTTY NUL some
// kernels mark NUL with the console bits too, and a key read from it would
// never come. One compare of the four bits, for the DOS program's size.
bool is_console(dos::Handle handle) {
    constexpr uint8_t char_device = static_cast<uint8_t>(dos::device_is_char);
    constexpr uint8_t bits = char_device | dos::device_nul | dos::device_console_input |
                             dos::device_console_output;
    uint16_t info;
    if (dos::get_device_info(handle, &info) != dos::ok) return false;
    uint8_t seen = static_cast<uint8_t>(info & bits);
    return seen > char_device && seen < (char_device | dos::device_nul);
}

void exit_key_prompt() {
    write("\r\nHit any key to return to system");
    for (int pass = 0; pass < 200; ++pass) dos::idle(1000);
    dos::flush_and_read_key();
    dos::flush_keys();
    write("\r\n");
}

}  // namespace

void start_up() {
    // A DOS older than 2.10 never gets here: the DOS program's start-up refuses it.
    dos_version = dos::get_version();
    dos::install_break_handler();
    stdout_redirected = !is_console(dos::standard_output);
    stdin_redirected = !is_console(dos::standard_input);
    saved_break_check = dos::get_break_check();
    dos::set_break_check(0);
    dos::install_critical_error_handler();
    current_step = 0;
    open_handle = no_file;
}

bool output_redirected() { return stdout_redirected; }
bool extended_error_available() { return dos::has_extended_error(dos_version); }

void enter_step(uint16_t step) { current_step = step; }
void file_opened(dos::Handle handle) { open_handle = handle; }
void file_closed() { open_handle = no_file; }

void fatal_failure(FailureCode code) {
    const char* entry = failure_texts.bytes;
    while (*entry && static_cast<uint8_t>(*entry) != code) {
        while (*entry++) {
        }
    }
    write("\r\n");
    if (*entry) write(entry + 1);
    write(" in module ");
    write(module_name);
    write(" at address ");
    write_hex4(dos::code_segment());
    dos::console_output(':');
    write_hex4(current_step);
    write("\r\n");
    end_processing(255, true);
}

void end_processing(uint8_t status, bool failed) {
    if (open_handle != no_file) {
        dos::close_file(open_handle);
        file_closed();
    }
    if (failed && !stdout_redirected && !stdin_redirected) exit_key_prompt();
    dos::set_break_check(saved_break_check);
    dos::end_program(status);
}

}  // namespace report
