// The command tail as DOS would have stored it, for hosts that hand the
// command line over as separate arguments. Shared by the host layers so that
// every build reads the same player number from the same command line.
#ifndef QUELVAN_SYSTEM_HOSTED_COMMAND_TAIL_H
#define QUELVAN_SYSTEM_HOSTED_COMMAND_TAIL_H

#include <stdint.h>

#include "system/dos_services.h"

namespace dos {

// DOS keeps the blank after the program's name as the tail's first byte, so
// the arguments after argv[0] go in behind one blank each. The tail ends at
// its capacity or at a carriage return, as DOS's does. Returns its length.
inline uint16_t join_command_tail(int argc, const char* const* argv, char* out) {
    uint16_t length = 0;
    for (int i = 1; i < argc; ++i) {
        if (length == command_tail_capacity) return length;
        out[length++] = ' ';
        for (const char* c = argv[i]; *c; ++c) {
            if (*c == '\r' || length == command_tail_capacity) return length;
            out[length++] = *c;
        }
    }
    return length;
}

}  // namespace dos

#endif
