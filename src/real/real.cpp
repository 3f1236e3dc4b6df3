// Limb arithmetic, and the floor, store, comparison and conversion of reals,
// all on their bits.
#include "real/real.h"

namespace limbs {

namespace {

bool bit(const uint16_t* limbs, int i) {
    return (limbs[static_cast<unsigned>(i) / limb_bits] >> (static_cast<unsigned>(i) % limb_bits)) &
           1;
}

}  // namespace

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
            limbs[i] =
                static_cast<uint16_t>(limbs[i] >> 1 | (i + 1 < count ? limbs[i + 1] << 15 : 0));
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
    for (unsigned i = static_cast<unsigned>(dropped) / limb_bits; i < static_cast<unsigned>(count);
         ++i) {
        carry += limbs[i];
        limbs[i] = static_cast<uint16_t>(carry);
        carry >>= limb_bits;
    }
    return carry != 0;
}

}  // namespace limbs

namespace {

using limbs::limb_bits;
using limbs::Rounding;

constexpr int double_limbs = Binary64::limb_count;
constexpr int double_top = double_limbs - 1;  // the limb with the sign and the exponent

enum Order : int8_t { below = -1, equal = 0, above = 1, unordered = 2 };

Order compare(Single a, Single b) {
    // Magnitudes beyond infinity's are NaNs.
    constexpr uint32_t infinity = uint32_t{Binary32::exponent_mask} << Binary32::fraction_bits;
    uint32_t magnitude_a = (uint32_t{a.limb[1]} & magnitude_mask) << limb_bits | a.limb[0];
    uint32_t magnitude_b = (uint32_t{b.limb[1]} & magnitude_mask) << limb_bits | b.limb[0];
    if (magnitude_a > infinity || magnitude_b > infinity) return unordered;
    // Sign and magnitude turned into one signed order, -0 and +0 together.
    int32_t order_a = a.limb[1] & sign_bit ? -static_cast<int32_t>(magnitude_a)
                                           : static_cast<int32_t>(magnitude_a);
    int32_t order_b = b.limb[1] & sign_bit ? -static_cast<int32_t>(magnitude_b)
                                           : static_cast<int32_t>(magnitude_b);
    return order_a < order_b ? below : order_a > order_b ? above : equal;
}

}  // namespace

Double floor_to_whole(Double value) {
    const uint16_t sign = value.limb[double_top] & sign_bit;
    Double magnitude = value;
    magnitude.limb[double_top] &= magnitude_mask;
    const int exponent = Binary64::exponent_of(magnitude.limb[double_top]);
    if (exponent >= Binary64::fraction_bits) return value;  // already whole, or not finite
    if (exponent < 0) {  // below 1 in magnitude: 0, or -1 below zero
        constexpr Double zero = {}, minus_one = {{0, 0, 0, 0xBFF0}};
        return sign && !limbs::is_zero(magnitude.limb, double_limbs) ? minus_one : zero;
    }
    // Below zero the fraction rounds away from zero; a carry out of the
    // significand lands in the exponent, where it belongs.
    limbs::round_off(magnitude.limb, double_limbs, Binary64::fraction_bits - exponent,
                     sign ? Rounding::away_from_zero : Rounding::toward_zero);
    magnitude.limb[double_top] |= sign;
    return magnitude;
}

bool store_single(Double whole, Single* stored) {
    const uint16_t sign = whole.limb[double_top] & sign_bit;
    uint16_t* magnitude = whole.limb;
    magnitude[double_top] &= magnitude_mask;
    if (limbs::is_zero(magnitude, double_limbs)) {
        *stored = {{0, sign}};
        return true;
    }
    // A whole number is 1 or more: no subnormal single can arise. Rounding
    // carries into the exponent field as it should.
    constexpr int dropped = Binary64::fraction_bits - Binary32::fraction_bits;
    limbs::round_off(magnitude, double_limbs, dropped, Rounding::to_nearest_even);
    const int exponent = Binary64::exponent_of(magnitude[double_top]);
    if (exponent > Binary32::max_exponent) return false;
    limbs::shift_right(magnitude, double_limbs, dropped);
    *stored = {{magnitude[0], static_cast<uint16_t>(
                                  sign | (exponent + Binary32::bias) << Binary32::exponent_shift |
                                  (magnitude[1] & Binary32::top_fraction_mask))}};
    return true;
}

bool single_less(Single a, Single b) { return compare(a, b) == below; }

bool single_less_equal(Single a, Single b) {
    Order order = compare(a, b);
    return order == below || order == equal;
}

bool single_to_whole(Single value, int32_t* whole) {
    const uint16_t top = value.limb[1];
    const int exponent = Binary32::exponent_of(top & magnitude_mask);
    if (exponent > 30) return false;  // 2^31 and beyond; -2^31 itself is no player either
    uint32_t magnitude = 0;           // a whole number below 1 is zero
    if (exponent >= 0) {
        uint32_t significand =
            ((uint32_t{top} & Binary32::top_fraction_mask) | Binary32::hidden_bit) << limb_bits |
            value.limb[0];
        magnitude = exponent > Binary32::fraction_bits
                        ? significand << (exponent - Binary32::fraction_bits)
                        : significand >> (Binary32::fraction_bits - exponent);
    }
    *whole = top & sign_bit ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return true;
}
