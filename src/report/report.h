// The run's record and its output: the step and the open file, the failure
// reports, the range message and the one end that every road after start-up
// takes. Every failing step calls `fatal_failure`, which never returns; both
// normal ends are `normal_end`, which undoes what start-up changed.
#ifndef QUELVAN_REPORT_REPORT_H
#define QUELVAN_REPORT_REPORT_H

#include <stdint.h>

#include "system/dos_services.h"

namespace report {

// Failure codes: each selects its text and is never printed.
enum FailureCode : uint8_t {
    overflow = 6,
    out_of_memory = 7,
    device_timeout = 24,
    device_fault = 25,
    out_of_paper = 27,
    file_not_found = 53,
    device_io_error = 57,
    disk_full = 61,
    bad_record_number = 63,
    too_many_files = 67,
    device_unavailable = 68,
    permission_denied = 70,
    disk_not_ready = 71,
    disk_media_error = 72,
    path_file_access_error = 75,
    path_not_found = 76,
};

// Step numbers of the report's location, growing in the order the steps
// run: one for each step that can fail, which are the store of the player
// number and the patch's steps. Taking and filtering the tail cannot fail
// and have none.
namespace step {
constexpr uint16_t store_player_number = 0x0030;
constexpr uint16_t probe_save_file = 0x0040;
constexpr uint16_t open_for_update = 0x0050;
constexpr uint16_t patch_row(uint8_t row) { return static_cast<uint16_t>(0x0060 + 8 * row); }
constexpr uint16_t close_save_file = 0x0100;

// Every number above the one before it, the patch's 19 rows included.
constexpr bool numbers_grow(uint8_t rows) {
    uint16_t before[] = {store_player_number, probe_save_file, open_for_update};
    for (uint8_t i = 1; i < sizeof before / sizeof before[0]; ++i) {
        if (before[i - 1] >= before[i]) return false;
    }
    if (open_for_update >= patch_row(0)) return false;
    for (uint8_t row = 1; row < rows; ++row) {
        if (patch_row(row - 1) >= patch_row(row)) return false;
    }
    return patch_row(static_cast<uint8_t>(rows - 1)) < close_save_file;
}
}  // namespace step

// On the screen where it may start a line of its own, else as the file's bytes.
void write_range_message();

void enter_step(uint16_t step);
void file_opened(dos::Handle handle);  // closed by the end if still open
void file_closed();

[[noreturn]] void fatal_failure(FailureCode code);
[[noreturn]] void end_processing(uint8_t status, bool failed);
[[noreturn]] inline void normal_end() { end_processing(0, false); }

}  // namespace report

#endif
