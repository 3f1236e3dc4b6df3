// The services that the hosted layers answer alike, and the record of the
// last refusal. No system call: what is here holds on every host, a web
// page's included.
#include "system/hosted/hosted.h"

namespace hosted {
namespace {

uint16_t extended_error;
dos::CriticalError critical_error;
uint8_t break_check;

}  // namespace

uint16_t answer(const DosAnswer& dos_answer) {
    extended_error = dos_answer.extended;
    if (dos_answer.kind == Kind::critical) {
        critical_error = {dos_answer.critical_code, true, 0, dos_answer.extended};
    }
    return dos_answer.code;
}

uint16_t refuse(uint16_t code) { return answer(refusal(code)); }

const char* on_drive_c(const char* dos_path) {
    bool drive_c = (dos_path[0] == 'C' || dos_path[0] == 'c') && dos_path[1] == ':';
    return drive_c && dos_path[2] == '\\' ? dos_path + 2 : nullptr;
}

void cursor_as_bytes(int x, int width, uint8_t* column, uint8_t* columns) {
    if (width <= 0) {
        *column = 0;
        *columns = fallback_columns;
        return;
    }
    if (x < 0) x = 0;
    if (x >= width) x = width - 1;
    int room = width - x;
    if (width > 255) {
        width = 255;
        x = x == 0 ? 0 : (room >= 254 ? 1 : 255 - room);
    }
    *column = static_cast<uint8_t>(x);
    *columns = static_cast<uint8_t>(width);
}

}  // namespace hosted

namespace dos {

uint16_t get_version() { return 0x0005; }  // answers as DOS 5.0 would
uint8_t get_break_check() { return hosted::break_check; }
void set_break_check(uint8_t on) { hosted::break_check = on; }

uint16_t get_extended_error() { return hosted::extended_error; }
CriticalError last_critical_error() { return hosted::critical_error; }

}  // namespace dos
