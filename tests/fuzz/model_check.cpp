// The model held to the scenario table's rows with an outcome, and to the
// steps that the rule spells out: if the model strays from the rule, the
// fuzzer's verdicts mean nothing. Reads the rows that seed_corpus.py
// --expected writes; any row that fails is named, and the status is 1.
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/number_model.h"

namespace {

using model::Outcome;

int failures;

void check(bool holds, const std::string& what) {
    if (holds) return;
    ++failures;
    std::fprintf(stderr, "FAIL %s\n", what.c_str());
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

Outcome parse_outcome(const std::string& word) {
    if (word == "range") return {Outcome::Kind::range_message, 0};
    if (word == "overflow") return {Outcome::Kind::overflow, 0};
    return {Outcome::Kind::player, std::stoi(word)};
}

void table_rows(const char* path) {
    std::ifstream rows(path);
    check(rows.good(), std::string("the rows in ") + path);
    std::string hex, word;
    int count = 0;
    while (rows >> hex >> word) {
        const std::string tail = from_hex(hex);
        const Outcome expected = parse_outcome(word), given = model::reading(tail).exact;
        check(given == expected, "the tail \"" + tail + "\": the model gives " + given.describe() +
                                     ", the table " + expected.describe());
        ++count;
    }
    check(count > 0, "no rows read");
}

// The stored tail's own rules, which the table's typed tails never reach.
void stored_tails() {
    struct Case {
        std::string tail, number_text;
    };
    const std::string zero_byte = std::string(" 2") + '\0' + "3";
    // clang-format off
    const Case cases[] = {
        {std::string(" 2\r3", 4),           "2"},                    // a carriage return ends it
        {zero_byte,                          "2"},                    // so does a zero byte
        {" " + std::string(125, '0') + "3",  std::string(125, '0')},  // 126 bytes at most
        {" \t-1",                            "-1"},                   // a tab is no blank
        {" a.b-c",                           ".-"},
    };
    // clang-format on
    for (const Case& c : cases) {
        check(model::number_text(c.tail) == c.number_text, "number text of \"" + c.tail + "\"");
    }
}

// The nearest double, ties to even: one half-step of the last place either way.
void nearest_double() {
    struct Case {
        const char* text;
        bool negative;
        uint64_t significand;
        int exponent;
    };
    constexpr uint64_t one = uint64_t{1} << 52;  // the significand of a power of two
    // clang-format off
    const Case cases[] = {
        {"1",                     false, one,         -52},
        {"-0.5",                  true,  one,         -53},
        {"9007199254740993",      false, one,         1},    // 2^53 + 1: a tie, to even
        {"9007199254740995",      false, one + 2,     1},    // 2^53 + 3: a tie, to even
        {"9007199254740993.0001", false, one,         1},    // the 20th digit dropped: a tie
        {"3.99999999999999999",   false, one,         -50},  // 4, from the table
        {"3.999999999999999777",  false, 2 * one - 1, -51},  // just below 4 - 2^-52
        {"3.999999999999999778",  false, one,         -50},  // just above it
        {"-0.000",                false, 0,           0},    // zeros only: +0
    };
    // clang-format on
    for (const Case& c : cases) {
        model::Binary value = model::value_read(c.text);
        check(value.negative == c.negative && value.significand == c.significand &&
                  value.exponent == c.exponent,
              std::string("the double read from ") + c.text + ": " + (value.negative ? "-" : "") +
                  std::to_string(value.significand) + " * 2^" + std::to_string(value.exponent));
    }
}

// Where the rule's 64-bit scaling may take the other double, and where not.
void edges() {
    struct Case {
        const char* tail;
        bool edge;
        Outcome exact, across;
    };
    const Outcome range = {Outcome::Kind::range_message, 0};
    const Outcome player_3 = {Outcome::Kind::player, 3}, player_2 = {Outcome::Kind::player, 2};
    // clang-format off
    const Case cases[] = {
        {" 3.999999999999999778", true,  range,    player_3},  // 4.5e-20 above 4 - 2^-52
        {" 3.999999999999999777", true,  player_3, range},     // 9.6e-19 below it
        {" 3.99999999999999999",  false, range,    {}},        // 2.2e-16 above it
        {" 2.999999999999999777", true,  player_2, player_3},
        {" 3.9",                  false, player_3, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const model::Reading r = model::reading(c.tail);
        check(r.exact == c.exact && r.edge == c.edge && (!c.edge || r.across == c.across),
              std::string("the edge at \"") + c.tail + "\": " + r.exact.describe() +
                  (r.edge ? ", or " + r.across.describe() : ", no edge"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROWS\n", argv[0]);
        return 2;
    }
    table_rows(argv[1]);
    stored_tails();
    nearest_double();
    edges();
    return failures == 0 ? 0 : 1;
}
