// Player-number reading. Every real is worked on as its bits, in 16-bit limbs:
// the decimal scaling keeps a 64-bit significand, and no value ever reaches
// floating-point hardware, so x86-64, aarch64 and a DOS PC without a math
// coprocessor give the same bits.
#include "main/player_number.h"

#include "report/report.h"

void keep_allowed_chars(TextView text, TextView allowed, Text* result) {
    result->length = 0;
    for (uint16_t position = 0; position < text.length; ++position) {
        char c = text.chars[position];
        for (uint16_t a = 0; a < allowed.length; ++a) {
            if (allowed.chars[a] == c) {
                if (!result->append(c)) report::fatal_failure(report::out_of_string_space);
                break;
            }
        }
    }
}

namespace {

using namespace limbs;

// value = limbs * 2^exponent. Normalised: the top bit is set.
struct Extended {  // 64 bits, the stored powers of ten
    uint16_t limb[4];
    int16_t exponent;
};

struct Wide {  // 128 bits, a product before its rounding
    uint16_t limb[8];
    int16_t exponent;
};

// 10^(2^k) and 10^-(2^k), k = 0..6, each rounded to nearest.
// clang-format off
constexpr Extended powers_of_ten[7][2] = {
    {{{0x0000, 0x0000, 0x0000, 0xA000}, -60}, {{0xCCCD, 0xCCCC, 0xCCCC, 0xCCCC}, -67}},   // 1e1, 1e-1
    {{{0x0000, 0x0000, 0x0000, 0xC800}, -57}, {{0xD70A, 0x70A3, 0x0A3D, 0xA3D7}, -70}},   // 1e2
    {{{0x0000, 0x0000, 0x0000, 0x9C40}, -50}, {{0x652C, 0xE219, 0x1758, 0xD1B7}, -77}},   // 1e4
    {{{0x0000, 0x0000, 0x2000, 0xBEBC}, -37}, {{0xCEFD, 0x8461, 0x7711, 0xABCC}, -90}},   // 1e8
    {{{0x0000, 0x0400, 0xC9BF, 0x8E1B}, -10}, {{0xE15B, 0xC44D, 0x94BE, 0xE695}, -117}},  // 1e16
    {{{0xB59E, 0x2B70, 0xADA8, 0x9DC5}, 43}, {{0x94BA, 0x4539, 0x1EAD, 0xCFB1}, -170}},   // 1e32
    {{{0xA6D5, 0xFFCF, 0x1F49, 0xC278}, 149}, {{0xE9A5, 0xA539, 0xEA27, 0xA87F}, -276}},  // 1e64
};
// clang-format on
constexpr int max_significant_digits = 19;  // 10^19 - 1 still fits in 64 bits

void normalise(Wide& w) {
    while (!(w.limb[7] >> 15)) {
        shift_left(w.limb, 8, 1);
        --w.exponent;
    }
}

// The top 64 bits of `a` times `b`, exact in 128 bits.
Wide multiply(const Wide& a, const Extended& b) {
    Wide w{{}, static_cast<int16_t>(a.exponent + 64 + b.exponent)};
    for (int i = 0; i < 4; ++i) {
        uint32_t carry = 0;
        for (int j = 0; j < 4; ++j) {
            carry += uint32_t{a.limb[4 + i]} * b.limb[j] + w.limb[i + j];
            w.limb[i + j] = static_cast<uint16_t>(carry);
            carry >>= limb_bits;
        }
        w.limb[i + 4] = static_cast<uint16_t>(carry);
    }
    normalise(w);  // a product of two normalised values: one shift at most
    return w;
}

// Keeps the top `bits` bits, to nearest, ties to even.
void round_to(Wide& w, int bits) {
    if (round_off(w.limb, 8, 128 - bits, Rounding::to_nearest_even)) {
        w.limb[7] = 0x8000;  // all ones rounded up: the next power of two
        ++w.exponent;
    }
}

// The layout of a double's top limb: sign, then 11 exponent bits, then the
// top 4 fraction bits.
constexpr uint16_t sign_bit = 0x8000;
constexpr int exponent_shift = 4;
constexpr int double_bias = 1023;
constexpr int double_fraction_bits = 52;

int exponent_of(const uint16_t* magnitude) {
    return (magnitude[3] >> exponent_shift) - double_bias;
}

// `w` rounded to 53 bits already; magnitudes here stay far inside the normal range.
Double to_double(Wide w, bool negative) {
    shift_right(w.limb + 4, 4, 11);
    Double d = {{w.limb[4], w.limb[5], w.limb[6], static_cast<uint16_t>(w.limb[7] & 0x000F)}};
    d.limb[3] |= static_cast<uint16_t>((w.exponent + 127 + double_bias) << exponent_shift);
    if (negative) d.limb[3] |= sign_bit;
    return d;
}

}  // namespace

Double leading_number_value(TextView text) {
    uint16_t i = 0;
    bool negative = text.length > 0 && text.chars[0] == '-';
    if (negative) ++i;

    Wide x{{}, -64};  // the digits, in the top half
    int used = 0;
    int16_t exponent10 = 0;
    bool point = false;
    for (; i < text.length; ++i) {
        char c = text.chars[i];
        if (c == '.') {
            if (point) break;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (used == 0 && c == '0') {  // a leading zero only moves the point
            if (point) --exponent10;
            continue;
        }
        if (used < max_significant_digits) {
            uint32_t carry = static_cast<uint32_t>(c - '0');
            for (int l = 4; l < 8; ++l) {
                carry += uint32_t{x.limb[l]} * 10;
                x.limb[l] = static_cast<uint16_t>(carry);
                carry >>= limb_bits;
            }
            ++used;
            if (point) --exponent10;
        } else if (!point) {
            ++exponent10;  // dropped, but the magnitude stays as written
        }
    }
    if (used == 0) return {};

    normalise(x);
    Wide product = x;
    bool reciprocal = exponent10 < 0;
    unsigned remaining = static_cast<unsigned>(reciprocal ? -exponent10 : exponent10);
    for (int k = 0; remaining != 0; ++k, remaining >>= 1) {
        if (!(remaining & 1)) continue;
        product = multiply(x, powers_of_ten[k][reciprocal]);
        if (remaining > 1) {
            x = product;
            round_to(x, 64);
        }
    }
    round_to(product, 53);
    return to_double(product, negative);
}

Double floor_to_whole(Double value) {
    const uint16_t sign = value.limb[3] & sign_bit;
    Double magnitude = value;
    magnitude.limb[3] &= static_cast<uint16_t>(~sign_bit);
    const int exponent = exponent_of(magnitude.limb);
    if (exponent >= double_fraction_bits) return value;  // already whole, or not finite
    if (exponent < 0) {  // below 1 in magnitude: 0, or -1 below zero
        constexpr Double zero = {}, minus_one = {{0, 0, 0, 0xBFF0}};
        return sign && !is_zero(magnitude.limb, 4) ? minus_one : zero;
    }
    // Below zero the fraction rounds away from zero; a carry out of the
    // significand lands in the exponent, where it belongs.
    round_off(magnitude.limb, 4, double_fraction_bits - exponent,
              sign ? Rounding::away_from_zero : Rounding::toward_zero);
    magnitude.limb[3] |= sign;
    return magnitude;
}

bool store_single(Double whole, Single* stored) {
    const uint16_t sign = whole.limb[3] & sign_bit;
    uint16_t* magnitude = whole.limb;
    magnitude[3] &= static_cast<uint16_t>(~sign_bit);
    if (is_zero(magnitude, 4)) {
        *stored = {{0, sign}};
        return true;
    }
    // A whole number is 1 or more: no subnormal single can arise. Rounding
    // carries into the exponent field as it should.
    round_off(magnitude, 4, double_fraction_bits - 23, Rounding::to_nearest_even);
    const int exponent = exponent_of(magnitude);
    if (exponent > 127) return false;
    shift_right(magnitude, 4, double_fraction_bits - 23);
    *stored = {{magnitude[0],
                static_cast<uint16_t>(sign | (exponent + 127) << 7 | (magnitude[1] & 0x7F))}};
    return true;
}
