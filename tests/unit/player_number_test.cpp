// The number reading on its own: the filter and the decimal value, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "main/player_number.h"

namespace {

const TextView allowed = literal("0123456789.-");

// Turns a host string into the program's counted text. No terminator is written, so whoever reads
// the result has to go by its length.
Text text_of(const std::string& s) {
    Text text;
    if (s.size() > text_capacity) ADD_FAILURE() << "no tail is that long: " << s.size();
    // The failure recorded above does not stop the test, so the length is clamped here to keep the
    // copy inside the array.
    text.length = static_cast<uint16_t>(std::min<size_t>(s.size(), text_capacity));
    std::memcpy(text.chars, s.data(), text.length);
    return text;
}

std::string filtered(const std::string& text) {
    Text result;
    keep_allowed_chars(text_of(text), allowed, &result);
    return std::string(result.chars, result.length);
}

// The host's own floating point is the oracle; the core never uses it.
uint64_t bits(double d) {
    uint64_t b;
    // Comparing bit patterns is stricter than ==, which would take -0.0 for 0.0. Copying the bytes
    // is the defined way to get at them.
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double host(Double r) {
    // Each limb is widened before its shift, as a 16-bit value would otherwise be promoted to int
    // and be too narrow for shifts of 32 and 48.
    uint64_t b = uint64_t{r.limb[3]} << 48 | uint64_t{r.limb[2]} << 32 | uint64_t{r.limb[1]} << 16 |
                 r.limb[0];
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

double value_of(const std::string& text) {
    // Passes a view into the caller's string without copying it into a Text, so the capacity limit
    // does not apply here. The string lives until the call returns.
    return host(leading_number_value({text.data(), static_cast<uint16_t>(text.size())}));
}

// The filter looks at single characters and not at the shape of a number, so dropping a character
// joins its neighbours: "1E5" becomes 15, not 100000.
TEST(KeepAllowedChars, KeepsOnlyNumberCharactersInOrder) {
    struct Case {
        const char* text;
        const char* kept;
    } cases[] = {
        {"", ""},
        {"PLAYER 2", "2"},
        {"2 3", "23"},
        {"1,5", "15"},
        {"1E5", "15"},
        {"--1..2", "--1..2"},  // repetitions stay
        {"0123456789.-", "0123456789.-"},
        {"ABC \t/+:", ""},
        {"\262\2007", "7"},  // B2h 80h 7: high bytes compared by value, not as signed chars
    };
    for (const Case& c : cases) EXPECT_EQ(filtered(c.text), c.kept) << '"' << c.text << '"';
}

TEST(KeepAllowedChars, FilterIsOnlyAsWideAsTheAllowedSet) {
    Text kept;
    keep_allowed_chars(text_of("a1b2c3"), literal("b3"), &kept);
    EXPECT_EQ(std::string(kept.chars, kept.length), "b3");
}

TEST(KeepAllowedChars, KeepsAWholeTailOfNumberCharacters) {
    std::string tail(126, '7');
    EXPECT_EQ(filtered(tail), tail);
}

// One leading minus, digits and one point are read, and the first character that does not fit ends
// the number. "1.2.3" therefore gives 1.2 and "1-2" gives 1, while "--1" has no digit in reach and
// gives 0.
TEST(LeadingNumberValue, ReadsTheNumberAtTheStart) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},          {"-", 0},       {".", 0},     {"-.", 0},      {"--1", 0},
        {"..5", 0},       {"2", 2},       {"23", 23},   {"1-2", 1},     {"3-1", 3},
        {"-1", -1},       {"-0.5", -0.5}, {".5", 0.5},  {"5.", 5},      {"1.2.3", 1.2},
        {"2..5", 2},      {"3.9", 3.9},   {"00003", 3}, {"0.05", 0.05}, {"-12.25-7", -12.25},
        {"1000000", 1e6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(value_of(c.text)), bits(c.value)) << '"' << c.text << '"';
    }
}

TEST(LeadingNumberValue, ZeroIsAlwaysPositive) {
    for (const char* text : {"-0", "-0.00", "-", "-.0", "0"}) {
        // A pattern of all zero bits is +0.0. Negative zero has its top bit set and would fail
        // here, though it compares equal to 0.0.
        EXPECT_EQ(bits(value_of(text)), 0u) << '"' << text << '"';
    }
}

// Doubles just below 4 are about 4.4e-16 apart. 17 nines miss 4 by 1e-17, under half that gap, and
// round up to it; 13 nines miss it by 1e-13 and stay below. Rounding down afterwards then gives 4
// in one case and 3 in the other.
TEST(LeadingNumberValue, NearFourTheLastDigitsDecide) {
    EXPECT_LT(value_of("3.9999999999999"), 4.0);      // 13 nines
    EXPECT_EQ(value_of("3.99999999999999999"), 4.0);  // 17 nines: the nearest double is 4
    EXPECT_LT(value_of("0.9999999999999999"), 1.0);   // 16 nines
    EXPECT_EQ(value_of("0.99999999999999999"), 1.0);
}

TEST(LeadingNumberValue, UsesNineteenDigitsAndDropsTheRest) {
    // The twentieth digit would round up if it were rounded, not dropped.
    EXPECT_EQ(value_of("12345678901234567899"), value_of("12345678901234567890"));
    // The digit dropped here stands after the point, so the power of ten stays as it is. With the
    // twenty ones below a whole digit is dropped, and the result has to be scaled by ten to make
    // up for it.
    EXPECT_EQ(value_of("1234567890123456789.9"), 1234567890123456789.0);
    // Leading zeros are not among the nineteen.
    EXPECT_EQ(value_of("0.00000000001234567890123456789"),
              std::strtod("1.234567890123456789e-11", nullptr));
    // Dropped whole digits keep the magnitude.
    EXPECT_EQ(value_of(std::string(20, '1')), std::strtod("1111111111111111111e1", nullptr));
}

TEST(LeadingNumberValue, ExtremesOfACommandTailStayFinite) {
    // Nineteen nines are kept and the other twenty become the factor 1e20.
    EXPECT_EQ(value_of(std::string(39, '9')), std::strtod("9999999999999999999e20", nullptr));
    double huge = value_of(std::string(126, '9'));
    EXPECT_TRUE(std::isfinite(huge));
    EXPECT_GT(huge, 9.9e125);
    double tiny = value_of("." + std::string(124, '0') + "1");
    EXPECT_GT(tiny, 0.0);
    // The value is 1e-125, reached through several scalings, so it is compared with a small
    // relative tolerance and not bit for bit.
    EXPECT_NEAR(tiny / 1e-125, 1.0, 1e-15);
}

// A single product by an exact power of ten is rounded once, as strtod rounds.
TEST(LeadingNumberValue, OneExactScalingIsCorrectlyRounded) {
    std::mt19937_64 random(1144);
    for (int i = 0; i < 20000; ++i) {
        // Below 10 to the power 19, so there are at most nineteen digits. Once zeros are appended,
        // only zeros can fall beyond the digits that are used.
        uint64_t digits = random() % 10000000000000000000u;
        int exponent = std::vector<int>{0, 1, 2, 4, 8, 16}[random() % 6];
        std::string text = std::to_string(digits) + std::string(static_cast<size_t>(exponent), '0');
        ASSERT_EQ(bits(value_of(text)), bits(std::strtod(text.c_str(), nullptr))) << text;
    }
}

// Chained scalings may differ from the correctly rounded value, but by no
// more than one unit in the last place.
TEST(LeadingNumberValue, AnyScalingIsWithinOneUlp) {
    std::mt19937_64 random(286);
    for (int i = 0; i < 20000; ++i) {
        // Up to eleven whole digits and up to twenty after the point usually exceed nineteen
        // together, so dropped digits are part of the error allowed here.
        std::string whole = std::to_string(random() % 100000000000u);
        std::string fraction = std::to_string(random());
        std::string text = whole + "." + fraction;
        if (random() % 2) text = "-" + text;
        double expected = std::strtod(text.c_str(), nullptr);
        double got = value_of(text);
        // The unit is the gap to the neighbour nearer zero. At a power of two that is the smaller
        // of the two gaps, so the check is the stricter one.
        ASSERT_LE(std::fabs(got - expected), std::fabs(std::nextafter(expected, 0.0) - expected))
            << text;
    }
}

// The core's table against the one pinned table, which the number fuzzer's
// model reads too: a power one unit off would move few results, if any.
TEST(LeadingNumberValue, StoresThePinnedPowersOfTen) {
    struct Power {
        uint64_t significand;
        int exponent;
    };
    const Power pinned[][2] = {
#include "powers_of_ten.inc"
    };
    ASSERT_EQ(sizeof pinned / sizeof pinned[0], sizeof powers_of_ten / sizeof powers_of_ten[0]);
    for (size_t k = 0; k < sizeof pinned / sizeof pinned[0]; ++k) {
        for (int reciprocal = 0; reciprocal < 2; ++reciprocal) {
            const Extended& stored = powers_of_ten[k][reciprocal];
            uint64_t significand = 0;
            for (int l = extended_limbs - 1; l >= 0; --l) {
                significand = significand << 16 | stored.limb[l];
            }
            EXPECT_EQ(significand, pinned[k][reciprocal].significand) << k << ' ' << reciprocal;
            EXPECT_EQ(stored.exponent, pinned[k][reciprocal].exponent) << k << ' ' << reciprocal;
        }
    }
}

// Expected bits from scaling_cases.inc, which scaling_cases.py makes with an
// exact-arithmetic model of the same rules: the scaling is the documented
// one, not merely close to it.
TEST(LeadingNumberValue, MatchesTheExactModelBitForBit) {
    // clang-format off
    struct Case {
        const char* text;
        uint64_t bits;
    } cases[] = {
#include "scaling_cases.inc"
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(bits(value_of(c.text)), c.bits) << c.text;
}

}  // namespace
