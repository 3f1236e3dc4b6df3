// Turning the command tail into the player number. Pure computation: the only
// way out besides the result is `fatal_failure` when text storage runs out.
#ifndef QUELVAN_MAIN_PLAYER_NUMBER_H
#define QUELVAN_MAIN_PLAYER_NUMBER_H

#include "main/text.h"

// The characters of `text` that occur in `allowed`, in their order.
Text keep_allowed_chars(TextView text, TextView allowed);

// The decimal number at the start of `text` (digits, full stops, minus signs
// only), or 0 when no digit stands there. The same bits on every machine.
double leading_number_value(TextView text);

double floor_to_whole(double value);

// Rounds a whole number to single precision; false when its magnitude is too
// large to store.
bool store_single(double whole, float* stored);

#endif
