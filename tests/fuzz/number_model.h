// A model of the player-number reading, written from the rule alone and
// sharing no code with the core: the command tail as DOS stores it, the
// allowed characters, sign, digits and one point, at most 19 significant
// digits, the decimal scaling by the pinned powers of ten with every product
// rounded to 64 bits, the last to a double, the floor, the store as a
// single, the range. Every step is worked in whole numbers of any size, so
// nothing rounds but where the rule says.
//
// Beside it, the same reading with the exact value rounded once to the
// nearest double, for the check of where the scaling departs from it.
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

// Every value the reading goes through, as IEEE bits.
struct Reading {
    uint64_t value;   // the double read
    uint64_t floor;   // the double rounded down
    bool stored;      // false: Overflow
    uint32_t single;  // the player number, when stored
    Outcome outcome;
};

// What DOS keeps at offset 81h of the program segment prefix, up to a
// carriage return, a zero byte or the 126th byte, leading blanks dropped and
// letters upper-cased; and what the filter keeps of it.
std::string command_tail(const std::string& stored_tail);
std::string number_text(const std::string& stored_tail);

// The reading of the bytes DOS stores, by the rule's own scaling.
Reading reading(const std::string& stored_tail);

// The same with the exact value of the number text rounded once to the
// nearest double, ties to even.
Reading nearest_reading(const std::string& stored_tail);

// The double read from a number text, either way.
uint64_t scaled_value(const std::string& number_text);
uint64_t nearest_value(const std::string& number_text);

// A stored power of ten as the pinned table has it: significand * 2^exponent.
struct Power {
    uint64_t significand;
    int exponent;
};
// 10^(2^step), or 10^-(2^step) when `reciprocal`; `step` below power_steps.
constexpr int power_steps = 7;
Power stored_power(int step, bool reciprocal);
// The same power worked out here, exactly and rounded to 64 bits.
Power rounded_power(int step, bool reciprocal);

}  // namespace model

#endif
