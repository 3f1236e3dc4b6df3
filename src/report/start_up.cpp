// The system is asked once here; the end puts back what was changed.
#include "report/start_up.h"

#include "system/dos_services.h"

namespace report {
namespace {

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

bool stdout_redirected;
bool stdin_redirected;
uint8_t break_check_before;

}  // namespace

void start_up() {
    // A DOS older than 2.10 never gets here: the DOS program's start-up refuses it.
    dos::install_break_handler();
    stdout_redirected = !is_console(dos::standard_output);
    stdin_redirected = !is_console(dos::standard_input);
    break_check_before = dos::get_break_check();
    dos::set_break_check(0);
    dos::install_critical_error_handler();
}

bool output_redirected() { return stdout_redirected; }
bool input_redirected() { return stdin_redirected; }
uint8_t saved_break_check() { return break_check_before; }

}  // namespace report
