// IEEE 754 reals held as their bits, in 16-bit limbs, least significant
// first. The DOS program must run on PCs without a math coprocessor, so the
// core never hands a real to floating-point hardware; its integer arithmetic
// gives the same bits on every machine.
#ifndef QUELVAN_MAIN_REAL_H
#define QUELVAN_MAIN_REAL_H

#include <stdint.h>

struct Double {  // binary64: sign, 11 exponent bits, 52 fraction bits
    uint16_t limb[4];
};

struct Single {  // binary32: sign, 8 exponent bits, 23 fraction bits
    uint16_t limb[2];
};

constexpr Single single_zero = {{0x0000, 0x0000}};   // 0.0
constexpr Single single_three = {{0x0000, 0x4040}};  // 3.0

// IEEE comparisons: -0 equals +0, and a NaN compares false with anything.
bool single_less(Single a, Single b);
bool single_less_equal(Single a, Single b);

// The value of a whole single, when it lies within the signed 32-bit range.
bool single_to_whole(Single value, int32_t* whole);

// Arithmetic on numbers of `count` limbs, shared by the real operations.
// Loops over limbs, not wide integer types, keep the real-mode code small.
namespace limbs {

constexpr int limb_bits = 16;

inline bool bit(const uint16_t* limbs, int i) {
    return (limbs[static_cast<unsigned>(i) / limb_bits] >> (static_cast<unsigned>(i) % limb_bits)) &
           1;
}

bool is_zero(const uint16_t* limbs, int count);
void shift_left(uint16_t* limbs, int count, int by);
void shift_right(uint16_t* limbs, int count, int by);

enum class Rounding : uint8_t { toward_zero, to_nearest_even, away_from_zero };

// Clears the low `dropped` bits and rounds what is left as `how` says.
// Returns the carry out of the top limb.
bool round_off(uint16_t* limbs, int count, int dropped, Rounding how);

}  // namespace limbs

#endif
