// Player-number reading. The decimal scaling is done in integers with a 64-bit
// significand, so the value read never depends on the machine's floating
// point: x86-64, aarch64 and the 16-bit DOS build give the same bits.
#include "main/player_number.h"

#include "report/report.h"

Text keep_allowed_chars(TextView text, TextView allowed) {
    Text result;
    for (uint16_t position = 0; position < text.length; ++position) {
        char c = text.chars[position];
        for (uint16_t a = 0; a < allowed.length; ++a) {
            if (allowed.chars[a] == c) {
                if (!result.append(c)) report::fatal_failure(report::out_of_string_space);
                break;
            }
        }
    }
    return result;
}

namespace {

// value = significand * 2^exponent, significand normalised (top bit set).
struct Extended {
    uint64_t significand;
    int16_t exponent;
};

// 10^(2^k) and 10^-(2^k), k = 0..6, each rounded to nearest.
constexpr Extended powers_of_ten[7][2] = {
    {{0xA000000000000000u, -60}, {0xCCCCCCCCCCCCCCCDu, -67}},    // 1e1, 1e-1
    {{0xC800000000000000u, -57}, {0xA3D70A3D70A3D70Au, -70}},    // 1e2
    {{0x9C40000000000000u, -50}, {0xD1B71758E219652Cu, -77}},    // 1e4
    {{0xBEBC200000000000u, -37}, {0xABCC77118461CEFDu, -90}},    // 1e8
    {{0x8E1BC9BF04000000u, -10}, {0xE69594BEC44DE15Bu, -117}},   // 1e16
    {{0x9DC5ADA82B70B59Eu, 43}, {0xCFB11EAD453994BAu, -170}},    // 1e32
    {{0xC2781F49FFCFA6D5u, 149}, {0xA87FEA27A539E9A5u, -276}},   // 1e64
};
constexpr int max_significant_digits = 19;  // 10^19 - 1 still fits in 64 bits

// A 128-bit product, normalised so that bit 127 is set.
struct Wide {
    uint64_t high, low;
    int16_t exponent;  // of the high word
};

Wide multiply(Extended a, Extended b) {
    uint64_t a1 = a.significand >> 32, a0 = a.significand & 0xFFFFFFFFu;
    uint64_t b1 = b.significand >> 32, b0 = b.significand & 0xFFFFFFFFu;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    Wide w{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
           (middle << 32) | (p00 & 0xFFFFFFFFu),
           static_cast<int16_t>(a.exponent + b.exponent + 64)};
    if (!(w.high >> 63)) {  // product of two normalised values: one shift at most
        w.high = (w.high << 1) | (w.low >> 63);
        w.low <<= 1;
        --w.exponent;
    }
    return w;
}

// Keeps the top `bits` bits of the product, rounding to nearest, ties to even.
Extended round_to(Wide w, int bits) {
    const int dropped = 64 - bits;  // from the high word; the low word goes whole
    uint64_t kept = w.high >> dropped;
    bool half, sticky;
    if (dropped == 0) {
        half = w.low >> 63;
        sticky = (w.low << 1) != 0;
    } else {
        half = (w.high >> (dropped - 1)) & 1;
        sticky = (w.high & ((uint64_t{1} << (dropped - 1)) - 1)) != 0 || w.low != 0;
    }
    int16_t exponent = static_cast<int16_t>(w.exponent + dropped);
    if (half && (sticky || (kept & 1))) {
        ++kept;
        bool carried = bits == 64 ? kept == 0 : (kept >> bits) != 0;
        if (carried) {
            kept = uint64_t{1} << (bits - 1);
            ++exponent;
        }
    }
    return {kept << dropped, static_cast<int16_t>(exponent - dropped)};
}

double to_double(Extended x, bool negative) {
    // x.significand is 1.f * 2^63 with its low 11 bits zero; magnitudes here
    // stay far inside the normal range of a double.
    uint64_t biased = static_cast<uint64_t>(x.exponent + 63 + 1023);
    uint64_t bits = (uint64_t{negative} << 63) | (biased << 52) |
                    ((x.significand >> 11) & ((uint64_t{1} << 52) - 1));
    double d;
    __builtin_memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

double leading_number_value(TextView text) {
    uint16_t i = 0;
    bool negative = text.length > 0 && text.chars[0] == '-';
    if (negative) ++i;

    uint64_t digits = 0;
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
        if (digits == 0 && c == '0') {  // a leading zero only moves the point
            if (point) --exponent10;
            continue;
        }
        if (used < max_significant_digits) {
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            ++used;
            if (point) --exponent10;
        } else if (!point) {
            ++exponent10;  // dropped, but the magnitude stays as written
        }
    }
    if (digits == 0) return 0.0;

    Extended x{digits, 0};
    while (!(x.significand >> 63)) {
        x.significand <<= 1;
        --x.exponent;
    }
    Wide product{x.significand, 0, x.exponent};
    bool reciprocal = exponent10 < 0;
    unsigned remaining = static_cast<unsigned>(reciprocal ? -exponent10 : exponent10);
    for (int k = 0; remaining != 0; ++k, remaining >>= 1) {
        if (!(remaining & 1)) continue;
        product = multiply(x, powers_of_ten[k][reciprocal]);
        if (remaining > 1) x = round_to(product, 64);
    }
    return to_double(round_to(product, 53), negative);
}

double floor_to_whole(double value) {
    constexpr double two_to_52 = 4503599627370496.0;  // from here on every double is whole
    if (!(value > -two_to_52 && value < two_to_52)) return value;
    double truncated = static_cast<double>(static_cast<int64_t>(value));
    return truncated > value ? truncated - 1.0 : truncated;
}

bool store_single(double whole, float* stored) {
    // 2^128 - 2^103: from here on, rounding to single precision would overflow.
    constexpr double too_large = 340282356779733661637539395458142568448.0;
    if (whole >= too_large || whole <= -too_large) return false;
    *stored = static_cast<float>(whole);
    return true;
}
