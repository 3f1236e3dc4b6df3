// Turning the command tail into the player number. No input or output: the
// only way out besides the result is `fatal_failure` when text storage runs out.
#ifndef QUELVAN_MAIN_PLAYER_NUMBER_H
#define QUELVAN_MAIN_PLAYER_NUMBER_H

#include "real/real.h"
#include "text/text.h"

// The characters of `text` that occur in `allowed`, in their order, as a new
// text in `result`.
void keep_allowed_chars(TextView text, TextView allowed, Text* result);

// The decimal number at the start of `text` (digits, full stops, minus signs
// only), or 0 when no digit stands there. The same bits on every machine.
Double leading_number_value(TextView text);

// The greatest whole number not greater than `value`, exact.
Double floor_to_whole(Double value);

// Rounds a whole number to single precision, to nearest, ties to even; false
// when the rounded magnitude would be 2^128 or more.
bool store_single(Double whole, Single* stored);

#endif
