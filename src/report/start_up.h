// Start-up, the core's first step: break keys off, the redirection of
// standard input and output seen, critical errors answered by the layer.
// The output and the end read what it found and changed.
#ifndef QUELVAN_REPORT_START_UP_H
#define QUELVAN_REPORT_START_UP_H

#include <stdint.h>

namespace report {

void start_up();

bool output_redirected();
bool input_redirected();
uint8_t saved_break_check();  // put back by the end

}  // namespace report

#endif
