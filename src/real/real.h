// IEEE 754 reals held as their bits, in 16-bit limbs, least significant
// first. The DOS program must run on PCs without a math coprocessor, so the
// core never hands a real to floating-point hardware; its integer arithmetic
// gives the same bits on every machine. Depends on nothing else in the program.
#ifndef QUELVAN_REAL_REAL_H
#define QUELVAN_REAL_REAL_H

#include <stdint.h>

// Arithmetic on numbers of `count` limbs, shared by the real operations.
// Loops over limbs, not wide integer types, keep the real-mode code small.
namespace limbs {

constexpr int limb_bits = 16;
constexpr uint16_t top_bit = 1u << (limb_bits - 1);

bool is_zero(const uint16_t* limbs, int count);
void shift_left(uint16_t* limbs, int count, int by);
void shift_right(uint16_t* limbs, int count, int by);

enum class Rounding : uint8_t { toward_zero, to_nearest_even, away_from_zero };

// Clears the low `dropped` bits and rounds what is left as `how` says.
// Returns the carry out of the top limb.
bool round_off(uint16_t* limbs, int count, int dropped, Rounding how);

}  // namespace limbs

// An IEEE binary format: from the top bit down, the sign, the biased
// exponent, the fraction. The exponent field and the top fraction bits share
// the top limb, which is all the code looks into besides the fraction.
template <int limbs_used, int exponent_field_bits, int fraction_field_bits>
struct Format {
    static constexpr int limb_count = limbs_used;
    static constexpr int exponent_bits = exponent_field_bits;
    static constexpr int fraction_bits = fraction_field_bits;
    static_assert(1 + exponent_bits + fraction_bits == limb_count * limbs::limb_bits,
                  "sign, exponent and fraction fill the limbs");

    static constexpr int bias = (1 << (exponent_bits - 1)) - 1;
    static constexpr int max_exponent = bias;                   // of a finite number
    static constexpr int significand_bits = fraction_bits + 1;  // the hidden bit too
    // Within the top limb: the exponent field's shift, its width once
    // shifted down, the fraction bits below it and where the hidden bit would be.
    static constexpr int exponent_shift = fraction_bits - (limb_count - 1) * limbs::limb_bits;
    static constexpr uint16_t exponent_mask = (1u << exponent_bits) - 1;
    static constexpr uint16_t top_fraction_mask = (1u << exponent_shift) - 1;
    static constexpr uint16_t hidden_bit = 1u << exponent_shift;

    // The unbiased exponent that the top limb of a magnitude (no sign) holds.
    static constexpr int exponent_of(uint16_t magnitude_top) {
        return (magnitude_top >> exponent_shift) - bias;
    }
};

using Binary64 = Format<4, 11, 52>;
using Binary32 = Format<2, 8, 23>;

constexpr uint16_t sign_bit = limbs::top_bit;  // of the top limb, in every format
constexpr uint16_t magnitude_mask = static_cast<uint16_t>(~sign_bit);

struct Double {  // binary64
    uint16_t limb[Binary64::limb_count];
};

struct Single {  // binary32
    uint16_t limb[Binary32::limb_count];
};

constexpr Single single_zero = {{0x0000, 0x0000}};   // 0.0
constexpr Single single_three = {{0x0000, 0x4040}};  // 3.0

// IEEE comparisons: -0 equals +0, and a NaN compares false with anything.
bool single_less(Single a, Single b);
bool single_less_equal(Single a, Single b);

// The greatest whole number not greater than `value`, exact.
Double floor_to_whole(Double value);

// Rounds a whole number to single precision, to nearest, ties to even; false
// when the rounded magnitude would be 2^128 or more.
bool store_single(Double whole, Single* stored);

// The value of a whole single, when it lies within the signed 32-bit range.
bool single_to_whole(Single value, int32_t* whole);

#endif
