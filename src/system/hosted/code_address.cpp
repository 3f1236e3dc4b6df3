// The code segment where the program's code has an address, as on POSIX and
// Windows; a wasm module's code has none, and the web layer answers its own.
#include "system/dos_services.h"

namespace dos {

uint16_t code_segment() {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&program_main) >> 4);
}

}  // namespace dos
