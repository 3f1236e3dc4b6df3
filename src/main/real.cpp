// Limb arithmetic, and the comparison and conversion of single-precision
// reals, all on their bits.
#include "main/real.h"

namespace limbs {

bool is_zero(const uint16_t* limbs, int count) {
    for (int i = 0; i < count; ++i) {
        if (limbs[i]) return false;
    }
    return true;
}

void shift_left(uint16_t* limbs, int count, int by) {
    while (by-- > 0) {
        for (int i = count - 1; i >= 0; --i) {
            limbs[i] = static_cast<uint16_t>(limbs[i] << 1 | (i > 0 ? limbs[i - 1] >> 15 : 0));
        }
    }
}

void shift_right(uint16_t* limbs, int count, int by) {
    while (by-- > 0) {
        for (int i = 0; i < count; ++i) {
            limbs[i] = static_cast<uint16_t>(limbs[i] >> 1 | (i + 1 < count ? limbs[i + 1] << 15 : 0));
        }
    }
}

bool round_off(uint16_t* limbs, int count, int dropped, Rounding how) {
    bool half = false, sticky = false;
    for (unsigned i = 0; i < static_cast<unsigned>(dropped); ++i) {
        uint16_t& limb = limbs[i / limb_bits];
        const uint16_t mask = static_cast<uint16_t>(1u << (i % limb_bits));
        sticky = sticky || half;
        half = limb & mask;
        limb = static_cast<uint16_t>(limb & ~mask);
    }
    bool up = how == Rounding::away_from_zero    ? half || sticky
              : how == Rounding::to_nearest_even ? half && (sticky || bit(limbs, dropped))
                                                 : false;
    // Adding one unit at the lowest kept bit, carried up through the limbs.
    uint32_t carry = up ? uint32_t{1} << (static_cast<unsigned>(dropped) % limb_bits) : 0;
    for (unsigned i = static_cast<unsigned>(dropped) / limb_bits; i < static_cast<unsigned>(count); ++i) {
        carry += limbs[i];
        limbs[i] = static_cast<uint16_t>(carry);
        carry >>= limb_bits;
    }
    return carry != 0;
}

}  // namespace limbs

namespace {

bool is_nan(Single s) { return (s.limb[1] & 0x7FFF) > 0x7F80 || ((s.limb[1] & 0x7FFF) == 0x7F80 && s.limb[0]); }

// Sign and magnitude turned into one signed order, -0 and +0 together.
int32_t order(Single s) {
    int32_t magnitude = static_cast<int32_t>(uint32_t{s.limb[1] & 0x7FFFu} << 16 | s.limb[0]);
    return s.limb[1] >> 15 ? -magnitude : magnitude;
}

}  // namespace

bool single_less(Single a, Single b) { return !is_nan(a) && !is_nan(b) && order(a) < order(b); }

bool single_less_equal(Single a, Single b) {
    return !is_nan(a) && !is_nan(b) && order(a) <= order(b);
}

bool single_to_whole(Single value, int32_t* whole) {
    const int exponent = ((value.limb[1] >> 7) & 0xFF) - 127;
    if (exponent < 0) {  // a whole number below 1 is zero
        *whole = 0;
        return true;
    }
    if (exponent > 30) return false;  // 2^31 and beyond; -2^31 itself is no player either
    uint16_t significand[2] = {value.limb[0], static_cast<uint16_t>((value.limb[1] & 0x7F) | 0x80)};
    limbs::shift_right(significand, 2, 23 - exponent > 0 ? 23 - exponent : 0);
    limbs::shift_left(significand, 2, exponent - 23 > 0 ? exponent - 23 : 0);
    int32_t w = static_cast<int32_t>(uint32_t{significand[1]} << 16 | significand[0]);
    *whole = value.limb[1] >> 15 ? -w : w;
    return true;
}
