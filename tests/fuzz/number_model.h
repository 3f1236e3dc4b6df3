// An exact model of the player-number rule, written from the rule alone and
// sharing no code with the core: the command tail as DOS stores it, the
// allowed characters, sign, digits and one point, at most 19 significant
// digits, the nearest double, the floor, the store as a single, the range.
// Every step is worked in whole numbers of any size, so nothing rounds but
// where the rule says.
#ifndef QUELVAN_TESTS_FUZZ_NUMBER_MODEL_H
#define QUELVAN_TESTS_FUZZ_NUMBER_MODEL_H

#include <cstdint>
#include <string>

namespace model {

struct Outcome {
    enum class Kind { player, range_message, overflow };
    Kind kind;
    int player;  // 0 to 3, for Kind::player only

    bool operator==(const Outcome& other) const {
        return kind == other.kind && (kind != Kind::player || player == other.player);
    }
    std::string describe() const;
};

// A binary number: significand * 2^exponent, negated when `negative`.
struct Binary {
    bool negative;
    uint64_t significand;
    int exponent;
};

// What the rule gives for the bytes that DOS keeps at offset 81h of the
// program segment prefix (anything after a carriage return, a zero byte or
// the 126th byte does not count). `exact` is the outcome of the double
// nearest to the exact value. The rule's scaling keeps 64 bits, not all:
// where the exact value lies so near halfway between two doubles that its
// arithmetic may round to the other one, and that one's outcome differs,
// `edge` is set and `across` is that outcome.
struct Reading {
    Outcome exact;
    bool edge;
    Outcome across;
};
Reading reading(const std::string& stored_tail);

// The steps on their own, for the model's checks.
std::string number_text(const std::string& stored_tail);
// The value read from a number text, as the nearest double: (sign,
// significand of 53 bits or 0, exponent).
Binary value_read(const std::string& number_text);

}  // namespace model

#endif
