// The real arithmetic on its own: the formats' fields, the wide products of
// the decimal scaling, the floor, the single store and its comparison and
// conversion, all against the host's own floating point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "real/wide.h"

namespace {

struct FormatFields {
    int bias;
    int significand_bits;
    int exponent_shift;
    uint16_t exponent_mask;
    uint16_t top_fraction_mask;
    uint16_t hidden_bit;
};

template <typename F>
FormatFields fields_of() {
    return {F::bias,          F::significand_bits,  F::exponent_shift,
            F::exponent_mask, F::top_fraction_mask, F::hidden_bit};
}

void expect_fields(const FormatFields& got, const FormatFields& expected) {
    EXPECT_EQ(got.bias, expected.bias);
    EXPECT_EQ(got.significand_bits, expected.significand_bits);
    EXPECT_EQ(got.exponent_shift, expected.exponent_shift);
    EXPECT_EQ(got.exponent_mask, expected.exponent_mask);
    EXPECT_EQ(got.top_fraction_mask, expected.top_fraction_mask);
    EXPECT_EQ(got.hidden_bit, expected.hidden_bit);
}

TEST(Formats, FieldsAreThoseOfIeee754) {
    // clang-format off
    //                                    bias  significand  shift  exponent  top fraction  hidden
    expect_fields(fields_of<Binary64>(), {1023, 53,          4,     0x07FF,   0x000F,       0x0010});
    expect_fields(fields_of<Binary32>(), {127,  24,          7,     0x00FF,   0x007F,       0x0080});
    // clang-format on
}

// The host's own floating point is the oracle; the core never uses it.
template <typename Bits, typename Host>
Bits bits(Host value) {
    static_assert(sizeof(Bits) == sizeof(Host), "the bits of one real");
    Bits b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

TEST(Formats, ExponentOfATopLimbIsTheHostsExponent) {
    for (double d : {1.0, 3.0, 0.5, 1e-300, 1e300, 0x1p-1022, 0x1.fffffffffffffp1023, 7e18}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Binary64::exponent_of(static_cast<uint16_t>(bits<uint64_t>(d) >> 48)),
                  std::ilogb(d));
        float f = static_cast<float>(d);
        if (std::isfinite(f) && f != 0) {
            EXPECT_EQ(Binary32::exponent_of(static_cast<uint16_t>(bits<uint32_t>(f) >> 16)),
                      std::ilogb(f));
        }
    }
}

// A positive normal double as the significand in the top 53 bits of `limb`.
template <int count>
int16_t significand_of(double d, uint16_t* limb) {
    int exponent;
    double fraction = std::frexp(d, &exponent);  // 0.5 <= fraction < 1
    uint64_t significand = static_cast<uint64_t>(std::ldexp(fraction, 64));
    for (int i = 0; i < extended_limbs; ++i) {
        limb[count - extended_limbs + i] = static_cast<uint16_t>(significand >> (16 * i));
    }
    return static_cast<int16_t>(exponent - count * 16);
}

Wide wide_of(double d) {
    Wide w{};
    w.exponent = significand_of<wide_limbs>(d, w.limb);
    return w;
}

Extended extended_of(double d) {
    Extended e{};
    e.exponent = significand_of<extended_limbs>(d, e.limb);
    return e;
}

uint64_t bits(Double d) {
    return uint64_t{d.limb[3]} << 48 | uint64_t{d.limb[2]} << 32 | uint64_t{d.limb[1]} << 16 |
           d.limb[0];
}

uint64_t bits(double d) { return bits<uint64_t>(d); }
uint32_t bits(Single s) { return uint32_t{s.limb[1]} << 16 | s.limb[0]; }

Double real(double d) {
    uint64_t b = bits(d);
    return {{static_cast<uint16_t>(b), static_cast<uint16_t>(b >> 16),
             static_cast<uint16_t>(b >> 32), static_cast<uint16_t>(b >> 48)}};
}

double host(Double r) {
    uint64_t b = bits(r);
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

float host(Single s) {
    uint32_t b = bits(s);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

Single single(float f) {
    uint32_t b = bits<uint32_t>(f);
    return {{static_cast<uint16_t>(b), static_cast<uint16_t>(b >> 16)}};
}

Double real_bits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return real(d);
}

// Two 53-bit significands multiply exactly in 128 bits, so the product
// rounded to a double's significand is the host's correctly rounded one.
TEST(WideProduct, RoundedToADoubleIsTheHostsProduct) {
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> scale(-300, 300);
    for (int i = 0; i < 20000; ++i) {
        double a = std::ldexp(mantissa(random), scale(random));
        double b = std::ldexp(mantissa(random), scale(random));
        if (i % 2) b = std::ldexp(1.5, scale(random));  // half the products are ties
        Wide product = multiply(wide_of(a), extended_of(b));
        ASSERT_TRUE(product.limb[wide_limbs - 1] & 0x8000) << a << " * " << b;
        round_to(product, Binary64::significand_bits);
        ASSERT_EQ(bits(to_double(product, i % 4 == 0)),
                  bits<uint64_t>(i % 4 == 0 ? -(a * b) : a * b))
            << a << " * " << b;
    }
}

TEST(WideProduct, RoundingAllOnesGivesTheNextPowerOfTwo) {
    Wide w{};
    for (uint16_t& limb : w.limb) limb = 0xFFFF;
    w.exponent = -wide_top_bit;  // just below 2
    round_to(w, Binary64::significand_bits);
    EXPECT_EQ(bits(to_double(w, false)), bits<uint64_t>(2.0));
}

TEST(FloorToWhole, RoundsDown) {
    struct Case {
        double value, whole;
    } cases[] = {
        {2.7, 2},
        {3.9, 3},
        {-0.5, -1},
        {-2, -2},
        {0, 0},
        {-2.5, -3},
        {3.999999999999999, 3},
        {4503599627370495.5, 4503599627370495.0},
        {-4503599627370495.5, -4503599627370496.0},
        {-1.5, -2},
        {-0.0000001, -1},
        {0.9999999, 0},
        {-1, -1},
        {1e300, 1e300},
        {-1e300, -1e300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bits(host(floor_to_whole(real(c.value)))), bits(c.whole)) << c.value;
}

// Every exponent a double can have, fractions of every length, both signs.
TEST(FloorToWhole, AgreesWithTheHostsFloorBitForBit) {
    std::mt19937_64 random(2);
    for (int i = 0; i < 200000; ++i) {
        double d = host(real_bits(random()));
        if (std::isnan(d)) continue;
        ASSERT_EQ(bits(host(floor_to_whole(real(d)))),
                  bits(std::floor(d) == 0 ? 0.0 : std::floor(d)))
            << std::hexfloat << d;
    }
}

TEST(StoreSingle, OverflowsFromTwoTo128MinusTwoTo103) {
    const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    Single stored{0};
    EXPECT_FALSE(store_single(real(limit), &stored));
    EXPECT_FALSE(store_single(real(-limit), &stored));
    EXPECT_FALSE(store_single(real(1e39), &stored));
    const double below = std::nextafter(limit, 0.0);
    ASSERT_TRUE(store_single(real(below), &stored));
    EXPECT_EQ(host(stored),
              std::ldexp(1.0f, 127) * (2.0f - std::ldexp(1.0f, -23)));  // the largest float
    ASSERT_TRUE(store_single(real(-below), &stored));
    EXPECT_LT(host(stored), 0.0f);
    ASSERT_TRUE(store_single(real(3.0), &stored));
    EXPECT_EQ(bits(stored), bits(single_three));
    ASSERT_TRUE(store_single(real(16777217.0), &stored));  // ties to even
    EXPECT_EQ(host(stored), 16777216.0f);
    ASSERT_TRUE(store_single(real(16777219.0), &stored));  // ties to even, upwards
    EXPECT_EQ(host(stored), 16777220.0f);
}

// Whole doubles of every magnitude that can be stored round as the host rounds.
TEST(StoreSingle, RoundsAsTheHostRounds) {
    std::mt19937_64 random(3);
    const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    for (int i = 0; i < 200000; ++i) {
        double whole = std::floor(std::ldexp(static_cast<double>(random() >> 11),
                                             -53 + static_cast<int>(random() % 182)));
        if (random() & 1) whole = -whole;
        Single stored{0};
        ASSERT_EQ(store_single(real(whole), &stored), std::fabs(whole) < limit)
            << std::hexfloat << whole;
        if (std::fabs(whole) < limit) {
            ASSERT_EQ(bits(stored), bits(single(static_cast<float>(whole)))) << whole;
        }
    }
}

TEST(SingleOrder, ComparesAsTheHostCompares) {
    const float values[] = {0.0f,       -0.0f, 1.0f,   -1.0f,    3.0f,      4.0f, -4.0f, 2.9999998f,
                            3.0000002f, 1e38f, -1e38f, INFINITY, -INFINITY, NAN,  1e-45f};
    for (float a : values) {
        for (float b : values) {
            EXPECT_EQ(single_less(single(a), single(b)), a < b) << a << " < " << b;
            EXPECT_EQ(single_less_equal(single(a), single(b)), a <= b) << a << " <= " << b;
        }
    }
}

TEST(SingleToWhole, GivesTheWholeValueInsideTheSigned32BitRange) {
    struct Case {
        float value;
        bool fits;
        int32_t whole;
    } cases[] = {
        {0.0f, true, 0},
        {-0.0f, true, 0},
        {3.0f, true, 3},
        {-1.0f, true, -1},
        {286.0f, true, 286},
        {16777216.0f, true, 16777216},
        {2147483520.0f, true, 2147483520},
        {-2147483520.0f, true, -2147483520},
        {2147483648.0f, false, 0},
        {1e38f, false, 0},
    };
    for (const Case& c : cases) {
        int32_t whole = 12345;
        EXPECT_EQ(single_to_whole(single(c.value), &whole), c.fits) << c.value;
        if (c.fits) {
            EXPECT_EQ(whole, c.whole) << c.value;
        }
    }
}

}  // namespace
