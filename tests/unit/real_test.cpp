// The real arithmetic on its own: the formats' fields, and the wide products
// of the decimal scaling against the host's own multiplication.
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

}  // namespace
