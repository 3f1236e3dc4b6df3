// The player-number reading in whole numbers of any size. The number text
// gives N * 10^k (N the first 19 significant digits, the rest counted as
// zeros). The rule's scaling multiplies N by the stored powers 10^(±2^j)
// that make up k, lowest first, rounding each product but the last to 64
// bits and the last to a double, to nearest, ties to even; the floor and the
// single are then taken on that double exactly.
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

    bool bit(unsigned position) const {
        size_t limb = position / 32;
        return limb < limbs_.size() && (limbs_[limb] >> (position % 32) & 1);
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

// A positive binary number: significand * 2^exponent.
struct Binary {
    uint64_t significand;
    int exponent;
};

[[noreturn]] void beyond_the_model(const char* what) {
    std::fprintf(stderr, "number model: %s\n", what);
    std::abort();
}

// `kept` * 2^`exponent`, the top `bits` bits of a number, rounded up by one
// unit when `up`; a carry out of the top makes it the next power of two.
Binary rounded(uint64_t kept, int exponent, unsigned bits, bool up) {
    const uint64_t top = uint64_t{1} << (bits - 1);
    if (up && ++kept == (bits < 64 ? top << 1 : 0)) {
        kept = top;
        ++exponent;
    }
    return {kept, exponent};
}

// value * 2^exponent to `bits` significant bits, to nearest, ties to even.
Binary round_bits(const Natural& value, int exponent, unsigned bits) {
    const unsigned length = value.bit_length();
    if (length <= bits) return {value.low_bits() << (bits - length), exponent - int(bits - length)};
    const unsigned dropped = length - bits;
    const uint64_t kept = value.shifted_right(dropped).low_bits();
    const bool half = value.bit(dropped - 1), sticky = value.any_below(dropped - 1);
    return rounded(kept, exponent + static_cast<int>(dropped), bits,
                   half && (sticky || (kept & 1)));
}

// The quotient of two positive numbers to `bits` significant bits, to
// nearest, ties to even.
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
        const int half = rest.shifted_left(1).compare(unit);
        return rounded(significand, exponent, bits, half > 0 || (half == 0 && (significand & 1)));
    }
}

constexpr size_t tail_capacity = 126;  // bytes DOS keeps before the closing carriage return
constexpr char allowed[] = "0123456789.-";
constexpr unsigned significant_digits = 19;
constexpr unsigned extended_bits = 64, double_bits = 53, single_bits = 24;
constexpr int single_limit_bits = 128;  // a single holds magnitudes below 2^128

const Power pinned_powers[][2] = {
#include "unit/powers_of_ten.inc"
};
static_assert(sizeof pinned_powers / sizeof pinned_powers[0] == power_steps,
              "a pinned row for every step");

// The number text as N * 10^scale, N = 0 when no nonzero digit is read.
struct Decimal {
    bool negative;
    uint64_t digits;  // at most 19 of them: below 2^64
    int scale;
};

Decimal decimal_of(const std::string& text) {
    Decimal d = {!text.empty() && text[0] == '-', 0, 0};
    unsigned used = 0;
    bool point = false;
    for (size_t i = d.negative ? 1 : 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (point) break;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        const bool significant = used > 0 || c != '0';
        if (significant && used < significant_digits) {
            d.digits = d.digits * 10 + static_cast<unsigned>(c - '0');
            ++used;
            if (point) --d.scale;
        } else if (significant) {
            if (!point) ++d.scale;  // counted as zero, but the magnitude stays
        } else if (point) {
            --d.scale;  // a leading zero after the point
        }
    }
    if (d.digits == 0) d = {false, 0, 0};  // zeros only: +0
    return d;
}

// A double's bits from its sign and a 53-bit significand (0 for zero).
uint64_t double_bits_of(bool negative, Binary b) {
    if (b.significand == 0) return 0;
    const int biased = b.exponent + static_cast<int>(double_bits) - 1 + 1023;
    if (biased < 1 || biased > 2046) beyond_the_model("a value outside the normal doubles");
    return uint64_t{negative} << 63 | uint64_t(biased) << 52 |
           (b.significand & ((uint64_t{1} << 52) - 1));
}

Binary scaled(const Decimal& d) {
    if (d.scale == 0) return round_bits(Natural(d.digits), 0, double_bits);
    unsigned left = static_cast<unsigned>(d.scale < 0 ? -d.scale : d.scale);
    if (left >= 1u << power_steps) beyond_the_model("a decimal exponent beyond the table");
    Binary x = {d.digits, 0};
    Natural product;
    int exponent = 0;
    for (int step = 0; left != 0; ++step, left >>= 1) {
        if (!(left & 1)) continue;
        const Power power = stored_power(step, d.scale < 0);
        product = Natural(x.significand).times(power.significand);
        exponent = x.exponent + power.exponent;
        if (left > 1) x = round_bits(product, exponent, extended_bits);
    }
    return round_bits(product, exponent, double_bits);
}

Binary nearest(const Decimal& d) {
    Natural dividend(d.digits), divisor(1);
    for (int k = 0; k < d.scale; ++k) dividend.multiply(10);
    for (int k = 0; k > d.scale; --k) divisor.multiply(10);
    return round_quotient(dividend, divisor, double_bits);
}

// The floor of a double, stored as a single, put to the range test.
Reading reading_of(bool negative, Binary value) {
    Reading r = {double_bits_of(negative, value), 0, true, 0, {Outcome::Kind::player, 0}};
    if (value.significand == 0) return r;

    // The floor, exact: the greatest whole number not above the value.
    Natural significand(value.significand), whole;
    if (value.exponent >= 0) {
        whole = significand.shifted_left(static_cast<unsigned>(value.exponent));
        r.floor = r.value;
    } else {
        const unsigned fraction_bits = static_cast<unsigned>(-value.exponent);
        whole = significand.shifted_right(fraction_bits);
        if (negative && significand.any_below(fraction_bits)) whole.add(1);
        r.floor = whole.is_zero() ? 0 : double_bits_of(negative, round_bits(whole, 0, double_bits));
    }
    if (whole.is_zero()) return r;  // +0: player 0

    // The store as a single: to nearest, ties to even; 2^128 or more does not fit.
    const Binary single = round_bits(whole, 0, single_bits);
    const int top = single.exponent + static_cast<int>(single_bits) - 1;
    if (top >= single_limit_bits) {
        r.stored = false;
        r.outcome = {Outcome::Kind::overflow, 0};
        return r;
    }
    r.single = uint32_t{negative} << 31 | uint32_t(top + 127) << 23 |
               static_cast<uint32_t>(single.significand & ((1u << 23) - 1));

    // The range test: at least 0, at most 3. Whole numbers this small are stored exactly.
    if (negative || whole.compare(Natural(3)) > 0) {
        r.outcome = {Outcome::Kind::range_message, 0};
    } else {
        r.outcome = {Outcome::Kind::player, static_cast<int>(whole.low_bits())};
    }
    return r;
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

std::string command_tail(const std::string& stored_tail) {
    const size_t end = std::min(
        {stored_tail.find_first_of(std::string("\r\0", 2)), stored_tail.size(), tail_capacity});
    size_t start = 0;
    while (start < end && stored_tail[start] == ' ') ++start;
    std::string tail = stored_tail.substr(start, end - start);
    for (char& c : tail) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return tail;
}

std::string number_text(const std::string& stored_tail) {
    std::string kept;
    for (char c : command_tail(stored_tail)) {
        if (std::find(allowed, allowed + sizeof allowed - 1, c) != allowed + sizeof allowed - 1) {
            kept += c;
        }
    }
    return kept;
}

uint64_t scaled_value(const std::string& text) {
    const Decimal d = decimal_of(text);
    return double_bits_of(d.negative, scaled(d));
}

uint64_t nearest_value(const std::string& text) {
    const Decimal d = decimal_of(text);
    return d.digits == 0 ? 0 : double_bits_of(d.negative, nearest(d));
}

Reading reading(const std::string& stored_tail) {
    const Decimal d = decimal_of(number_text(stored_tail));
    return reading_of(d.negative, d.digits == 0 ? Binary{0, 0} : scaled(d));
}

Reading nearest_reading(const std::string& stored_tail) {
    const Decimal d = decimal_of(number_text(stored_tail));
    return reading_of(d.negative, d.digits == 0 ? Binary{0, 0} : nearest(d));
}

Power stored_power(int step, bool reciprocal) { return pinned_powers[step][reciprocal]; }

Power rounded_power(int step, bool reciprocal) {
    const Natural power = Natural::power_of_ten(1u << step);
    const Binary b = reciprocal ? round_quotient(Natural(1), power, extended_bits)
                                : round_bits(power, 0, extended_bits);
    return {b.significand, b.exponent};
}

}  // namespace model
