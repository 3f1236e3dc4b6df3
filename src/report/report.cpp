// The run's record and every output: the failure reports, the range
// message, the key prompt and the shared end. The report and the prompt go
// out one character at a time through service 06h and no result is tested:
// a character the system cannot deliver is simply lost.
#include "report/report.h"

#include "report/start_up.h"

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

// The line end belongs to the message, on the screen and in a file alike.
constexpr char range_line[] = "PLEASE ENTER A VALID PLAYER NUMBER...\r\n";
constexpr uint16_t range_line_length = sizeof range_line - 1;
constexpr uint16_t range_message_length = range_line_length - 2;

// The run's record: the step a report names, the file the end closes.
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

void exit_key_prompt() {
    write("\r\nHit any key to return to system");
    for (int pass = 0; pass < 200; ++pass) dos::idle(1000);
    dos::flush_and_read_key();
    dos::flush_keys();
    write("\r\n");
}

}  // namespace

void write_range_message() {
    if (output_redirected()) {
        for (uint16_t i = 0; i < range_line_length; ++i) {  // a refused byte changes nothing
            uint16_t written;
            dos::write_file(dos::standard_output, &range_line[i], 1, &written);
        }
        return;
    }
    // Never start in mid-line without room for the whole message.
    uint8_t column, columns;
    dos::get_cursor(&column, &columns);
    if (column != 0 && columns - column < range_message_length) {
        dos::screen_output('\r');
        dos::screen_output('\n');
    }
    for (uint16_t i = 0; i < range_line_length; ++i) dos::screen_output(range_line[i]);
}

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
    current_step = 0;  // the unit tests make many runs in one process
    if (failed && !output_redirected() && !input_redirected()) exit_key_prompt();
    dos::set_break_check(saved_break_check());
    dos::end_program(status);
}

}  // namespace report
