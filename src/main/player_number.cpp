// Player-number reading. Every real is worked on as its bits, in 16-bit limbs:
// the decimal scaling keeps a 64-bit significand, and no value ever reaches
// floating-point hardware, so x86-64, aarch64 and a DOS PC without a math
// coprocessor give the same bits.
#include "main/player_number.h"

#include "real/wide.h"

void keep_allowed_chars(const Text& text, TextView allowed, Text* result) {
    result->length = 0;
    for (uint16_t position = 0; position < text.length; ++position) {
        char c = text.chars[position];
        for (uint16_t a = 0; a < allowed.length; ++a) {
            if (allowed.chars[a] == c) {
                result->chars[result->length++] = c;  // never longer than `text`
                break;
            }
        }
    }
}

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

namespace {

// Each digit, and each zero after the point, moves the decimal exponent by
// one at most, so the table's powers cover every text that fits.
constexpr unsigned powers_of_ten_count = sizeof powers_of_ten / sizeof powers_of_ten[0];
static_assert(text_capacity < 1u << powers_of_ten_count,
              "a power of ten for every decimal exponent");
constexpr int max_significant_digits = 19;  // 10^19 - 1 still fits in 64 bits

}  // namespace

Double leading_number_value(TextView text) {
    uint16_t i = 0;
    bool negative = text.length > 0 && text.chars[0] == '-';
    if (negative) ++i;

    Wide x{{}, -extended_bits};  // the digits, in the top half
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
            for (int l = extended_limbs; l < wide_limbs; ++l) {
                carry += uint32_t{x.limb[l]} * 10;
                x.limb[l] = static_cast<uint16_t>(carry);
                carry >>= limbs::limb_bits;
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
            round_to(x, extended_bits);
        }
    }
    round_to(product, Binary64::significand_bits);
    return to_double(product, negative);
}
