// Turning the command tail into the number text and the value it reads as:
// no input or output, and no failure.
#ifndef QUELVAN_MAIN_PLAYER_NUMBER_H
#define QUELVAN_MAIN_PLAYER_NUMBER_H

#include "real/wide.h"
#include "text/text.h"

// The characters of `text` that occur in `allowed`, in their order, as a new
// text in `result`, which can never overflow: it is no longer than `text`.
void keep_allowed_chars(const Text& text, TextView allowed, Text* result);

// The stored powers of the decimal scaling: 10^(2^k) and 10^-(2^k), k = 0..6,
// each rounded to 64 bits, to nearest.
extern const Extended powers_of_ten[7][2];

// The decimal number at the start of `text` (digits, full stops, minus signs
// only), or 0 when no digit stands there. The same bits on every machine.
Double leading_number_value(TextView text);

#endif
