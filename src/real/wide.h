// Unsigned binary numbers with a significand of their own width, for the
// products of the decimal scaling: value = limbs * 2^exponent. Normalised,
// the top bit is set. Defined inline: they run inside one scaling loop, which
// a build without link-time optimisation would otherwise leave calling them.
#ifndef QUELVAN_REAL_WIDE_H
#define QUELVAN_REAL_WIDE_H

#include <stdint.h>

#include "real/real.h"

constexpr int extended_limbs = 4;
constexpr int extended_bits = extended_limbs * limbs::limb_bits;
constexpr int wide_limbs = 2 * extended_limbs;
constexpr int wide_bits = wide_limbs * limbs::limb_bits;
constexpr int wide_top_bit = wide_bits - 1;  // a normalised Wide is 2^(exponent + this) and more

struct Extended {  // 64 bits, as the stored powers of ten
    uint16_t limb[extended_limbs];
    int16_t exponent;
};

struct Wide {  // 128 bits, a product before its rounding
    uint16_t limb[wide_limbs];
    int16_t exponent;
};

// Shifts a nonzero `w` up until its top bit is set.
inline void normalise(Wide& w) {
    while (!(w.limb[wide_limbs - 1] & limbs::top_bit)) {
        limbs::shift_left(w.limb, wide_limbs, 1);
        --w.exponent;
    }
}

// The top half of `a` times `b`, exact in 128 bits, normalised.
inline Wide multiply(const Wide& a, const Extended& b) {
    Wide w{{}, static_cast<int16_t>(a.exponent + extended_bits + b.exponent)};
    const uint16_t* top_half = a.limb + extended_limbs;
    for (int i = 0; i < extended_limbs; ++i) {
        uint32_t carry = 0;
        for (int j = 0; j < extended_limbs; ++j) {
            carry += uint32_t{top_half[i]} * b.limb[j] + w.limb[i + j];
            w.limb[i + j] = static_cast<uint16_t>(carry);
            carry >>= limbs::limb_bits;
        }
        w.limb[i + extended_limbs] = static_cast<uint16_t>(carry);
    }
    normalise(w);  // a product of two normalised values: one shift at most
    return w;
}

// Keeps the top `bits` bits, to nearest, ties to even.
inline void round_to(Wide& w, int bits) {
    if (limbs::round_off(w.limb, wide_limbs, wide_bits - bits, limbs::Rounding::to_nearest_even)) {
        w.limb[wide_limbs - 1] = limbs::top_bit;  // all ones rounded up: the next power of two
        ++w.exponent;
    }
}

// A normalised `w`, rounded to a double's significand already, with its sign.
// Magnitudes here stay far inside the normal range.
inline Double to_double(Wide w, bool negative) {
    uint16_t* top_half = w.limb + extended_limbs;
    limbs::shift_right(top_half, extended_limbs, extended_bits - Binary64::significand_bits);
    Double d = {{top_half[0], top_half[1], top_half[2],
                 static_cast<uint16_t>(top_half[3] & Binary64::top_fraction_mask)}};
    d.limb[3] |= static_cast<uint16_t>((w.exponent + wide_top_bit + Binary64::bias)
                                       << Binary64::exponent_shift);
    if (negative) d.limb[3] |= sign_bit;
    return d;
}

#endif
