// The player-number rule in whole numbers of any size. The value read is the
// rational number N * 10^k that the digits give (N the first 19 significant
// digits, the rest counted as zeros); it is rounded once, to the nearest
// double, ties to even, and the floor and the single are taken on that
// double exactly.
#include "number_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace model {
namespace {

// A natural number in 32-bit limbs, least significant first, no zero limb on top.
class Natural {
public:
    explicit Natural(uint64_t value = 0) {
        for (; value != 0; value >>= 32) limbs_.push_back(static_cast<uint32_t>(value));
    }

    static Natural power_of_ten(unsigned exponent) {
        Natural power(1);
        while (exponent-- > 0) power.multiply(10);
        return power;
    }

    void multiply(uint32_t factor) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs_) {
            carry += uint64_t{limb} * factor;
            limb = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
        trim();
    }

    void add(uint32_t addend) {
        uint64_t carry = addend;
        for (size_t i = 0; carry != 0; ++i) {
            if (i == limbs_.size()) limbs_.push_back(0);
            carry += limbs_[i];
            limbs_[i] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
    }

    void add(const Natural& other) {
        uint64_t carry = 0;
        for (size_t i = 0; i < other.limbs_.size() || carry != 0; ++i) {
            if (i == limbs_.size()) limbs_.push_back(0);
            carry += uint64_t{limbs_[i]} + (i < other.limbs_.size() ? other.limbs_[i] : 0);
            limbs_[i] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
    }

    Natural times(uint64_t factor) const {
        Natural high = *this, low = *this;
        high.multiply(static_cast<uint32_t>(factor >> 32));
        low.multiply(static_cast<uint32_t>(factor));
        Natural product = high.shifted_left(32);
        product.add(low);
        return product;
    }

    // *this - other, for other <= *this.
    void subtract(const Natural& other) {
        int64_t borrow = 0;
        for (size_t i = 0; i < limbs_.size(); ++i) {
            int64_t difference = int64_t{limbs_[i]} - borrow -
                                 (i < other.limbs_.size() ? int64_t{other.limbs_[i]} : 0);
            borrow = difference < 0;
            limbs_[i] = static_cast<uint32_t>(difference + (borrow << 32));
        }
        trim();
    }

    Natural shifted_left(unsigned count) const {
        Natural result;
        if (is_zero()) return result;
        result.limbs_.assign(count / 32, 0);
        unsigned bits = count % 32;
        uint32_t carry = 0;
        for (uint32_t limb : limbs_) {
            result.limbs_.push_back(bits ? limb << bits | carry : limb);
            carry = bits ? limb >> (32 - bits) : 0;
        }
        if (carry != 0) result.limbs_.push_back(carry);
        return result;
    }

    Natural shifted_right(unsigned count) const {
        Natural result;
        size_t skip = count / 32;
        unsigned bits = count % 32;
        for (size_t i = skip; i < limbs_.size(); ++i) {
            uint32_t above = i + 1 < limbs_.size() ? limbs_[i + 1] : 0;
            result.limbs_.push_back(bits ? limbs_[i] >> bits | above << (32 - bits) : limbs_[i]);
        }
        result.trim();
        return result;
    }

    int compare(const Natural& other) const {
        if (limbs_.size() != other.limbs_.size())
            return limbs_.size() < other.limbs_.size() ? -1 : 1;
        for (size_t i = limbs_.size(); i-- > 0;) {
            if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

    unsigned bit_length() const {
        if (is_zero()) return 0;
        unsigned bits = 32 * static_cast<unsigned>(limbs_.size() - 1);
        for (uint32_t top = limbs_.back(); top != 0; top >>= 1) ++bits;
        return bits;
    }

    // Whether any bit below position `count` is set.
    bool any_below(unsigned count) const {
        for (size_t i = 0; i < limbs_.size() && 32 * i < count; ++i) {
            unsigned bits = count - 32 * static_cast<unsigned>(i);
            uint32_t mask = bits >= 32 ? ~uint32_t{0} : (uint32_t{1} << bits) - 1;
            if (limbs_[i] & mask) return true;
        }
        return false;
    }

    bool is_zero() const { return limbs_.empty(); }

    uint64_t low_bits() const {  // the value when it has at most 64 bits
        uint64_t value = 0;
        for (size_t i = std::min<size_t>(limbs_.size(), 2); i-- > 0;)
            value = value << 32 | limbs_[i];
        return value;
    }

private:
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }

    std::vector<uint32_t> limbs_;
};

// The quotient of two positive numbers rounded to `bits` significant bits,
// to nearest, ties to even: significand in [2^(bits-1), 2^bits).
Binary round_quotient(const Natural& dividend, const Natural& divisor, unsigned bits) {
    int exponent = static_cast<int>(dividend.bit_length()) -
                   static_cast<int>(divisor.bit_length()) - static_cast<int>(bits);
    for (;;) {
        Natural rest =
            exponent < 0 ? dividend.shifted_left(static_cast<unsigned>(-exponent)) : dividend;
        Natural unit =
            exponent > 0 ? divisor.shifted_left(static_cast<unsigned>(exponent)) : divisor;
        if (rest.compare(unit.shifted_left(bits)) >= 0) {
            ++exponent;
            continue;
        }
        if (rest.compare(unit.shifted_left(bits - 1)) < 0) {
            --exponent;
            continue;
        }
        uint64_t significand = 0;
        for (unsigned bit = bits; bit-- > 0;) {
            Natural part = unit.shifted_left(bit);
            if (rest.compare(part) >= 0) {
                rest.subtract(part);
                significand |= uint64_t{1} << bit;
            }
        }
        int half = rest.shifted_left(1).compare(unit);
        if (half > 0 || (half == 0 && (significand & 1))) ++significand;
        if (significand == uint64_t{1} << bits) {
            significand >>= 1;
            ++exponent;
        }
        return {false, significand, exponent};
    }
}

constexpr size_t tail_capacity = 126;  // bytes DOS keeps before the closing carriage return
constexpr char allowed[] = "0123456789.-";
constexpr unsigned significant_digits = 19;
constexpr unsigned double_bits = 53, single_bits = 24;
constexpr unsigned single_limit_bits = 128;  // a single holds magnitudes below 2^128
// The rule scales with 64-bit products of stored powers, which it leaves
// open: with 10^(2^k) or their inverses, each rounded to 64 bits, at most
// seven products (the decimal exponent stays below 128) keep the value
// within 2^-60 of the exact one, relatively. That near halfway between two
// doubles, the rule's arithmetic may give either.
constexpr unsigned edge_bits = 60;

[[noreturn]] void beyond_the_model(const char* what) {
    std::fprintf(stderr, "number model: %s\n", what);
    std::abort();
}

}  // namespace

std::string Outcome::describe() const {
    switch (kind) {
    case Kind::player: return "player " + std::to_string(player);
    case Kind::range_message: return "the range message";
    case Kind::overflow: return "Overflow";
    }
    return "?";
}

std::string number_text(const std::string& stored_tail) {
    size_t end = std::min(
        {stored_tail.find_first_of(std::string("\r\0", 2)), stored_tail.size(), tail_capacity});
    size_t start = 0;
    while (start < end && stored_tail[start] == ' ') ++start;
    std::string kept;
    for (size_t i = start; i < end; ++i) {
        char c = stored_tail[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        for (const char* a = allowed; *a; ++a) {
            if (*a == c) {
                kept += c;
                break;
            }
        }
    }
    return kept;
}

namespace {

// The exact value of a number text, as its sign and dividend / divisor;
// false for a zero, positive whatever the sign.
bool exact_value(const std::string& text, bool* negative, Natural* dividend, Natural* divisor) {
    size_t i = 0;
    *negative = !text.empty() && text[0] == '-';
    if (*negative) ++i;
    std::string digits;  // every digit read, before and after the point
    int after_point = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '.') {
            if (point) break;
            point = true;
        } else if (text[i] >= '0' && text[i] <= '9') {
            digits += text[i];
            if (point) ++after_point;
        } else {
            break;
        }
    }
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return false;  // no digit, or zeros only

    // value = significant * 10^(dropped - after_point)
    std::string significant = digits.substr(first);
    int dropped = 0;
    if (significant.size() > significant_digits) {
        dropped = static_cast<int>(significant.size() - significant_digits);
        significant.resize(significant_digits);
    }
    *dividend = Natural();
    for (char d : significant) {
        dividend->multiply(10);
        dividend->add(static_cast<uint32_t>(d - '0'));
    }
    int scale = dropped - after_point;
    for (int k = 0; k < scale; ++k) dividend->multiply(10);
    *divisor = Natural::power_of_ten(static_cast<unsigned>(scale < 0 ? -scale : 0));
    return true;
}

// The floor of a double, stored as a single, put to the range test.
Outcome outcome_of(const Binary& value) {
    if (value.significand == 0) return {Outcome::Kind::player, 0};

    // The floor, exact: the greatest whole number not above the value.
    Natural significand(value.significand), whole;
    if (value.exponent >= 0) {
        whole = significand.shifted_left(static_cast<unsigned>(value.exponent));
    } else {
        unsigned fraction_bits = static_cast<unsigned>(-value.exponent);
        whole = significand.shifted_right(fraction_bits);
        if (value.negative && significand.any_below(fraction_bits)) whole.add(1);
    }

    // The store as a single: to nearest, ties to even; 2^128 or more does not fit.
    Natural stored = whole;
    if (whole.bit_length() > single_bits) {
        Binary single = round_quotient(whole, Natural(1), single_bits);
        stored = Natural(single.significand).shifted_left(static_cast<unsigned>(single.exponent));
    }
    if (stored.compare(Natural(1).shifted_left(single_limit_bits)) >= 0) {
        return {Outcome::Kind::overflow, 0};
    }

    // The range test: at least 0, at most 3.
    if (value.negative || stored.compare(Natural(3)) > 0) return {Outcome::Kind::range_message, 0};
    return {Outcome::Kind::player, static_cast<int>(stored.low_bits())};
}

// Whether dividend / divisor * (1 + sign * 2^-edge_bits) lies beyond
// halfway * 2^exponent: above it for sign 1, below it for sign -1.
bool beyond(const Natural& dividend, const Natural& divisor, int sign, uint64_t halfway,
            int exponent) {
    Natural left = dividend.shifted_left(edge_bits), right = divisor.times(halfway);
    if (sign > 0) {
        left.add(dividend);
    } else {
        left.subtract(dividend);
    }
    int shift = exponent + static_cast<int>(edge_bits);
    if (shift >= 0) {
        right = right.shifted_left(static_cast<unsigned>(shift));
    } else {
        left = left.shifted_left(static_cast<unsigned>(-shift));
    }
    return sign > 0 ? left.compare(right) >= 0 : left.compare(right) <= 0;
}

}  // namespace

Binary value_read(const std::string& text) {
    bool negative;
    Natural dividend, divisor;
    if (!exact_value(text, &negative, &dividend, &divisor)) return {false, 0, 0};
    Binary value = round_quotient(dividend, divisor, double_bits);
    const int top = value.exponent + static_cast<int>(double_bits) - 1;
    if (top > 1023 || top < -1022) beyond_the_model("a value outside the normal doubles");
    value.negative = negative;
    return value;
}

Reading reading(const std::string& stored_tail) {
    const std::string text = number_text(stored_tail);
    const Binary nearest = value_read(text);
    Reading result = {outcome_of(nearest), false, {}};
    bool negative;
    Natural dividend, divisor;
    if (!exact_value(text, &negative, &dividend, &divisor)) return result;

    // The doubles either side of the nearest, and the halfway points to them.
    const uint64_t m = nearest.significand, top = uint64_t{1} << double_bits;
    const int e = nearest.exponent;
    Binary above = {negative, m + 1, e}, below = {negative, m - 1, e};
    if (above.significand == top) above = {negative, top / 2, e + 1};
    uint64_t halfway_above = 2 * m + 1, halfway_below = 2 * m - 1;
    int halfway_exponent = e - 1, below_halfway_exponent = e - 1;
    if (m == top / 2) {  // a power of two: the doubles below it lie twice as close
        below = {negative, top - 1, e - 1};
        halfway_below = 2 * top - 1;
        below_halfway_exponent = e - 2;
    }
    if (beyond(dividend, divisor, 1, halfway_above, halfway_exponent)) {
        result.across = outcome_of(above);
    } else if (beyond(dividend, divisor, -1, halfway_below, below_halfway_exponent)) {
        result.across = outcome_of(below);
    } else {
        return result;
    }
    result.edge = !(result.across == result.exact);
    return result;
}

}  // namespace model
