// The model held to the scenario table's rows with an outcome, to the steps
// that the rule spells out, to the pinned powers and to the other model of
// the scaling; and the list of where the scaling departs from the nearest
// double. If the model strays from the rule, the fuzzer's verdicts mean
// nothing. Reads the rows that seed_corpus.py --expected writes; any check
// that fails is named, and the status is 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
        const Outcome expected = parse_outcome(word), given = model::reading(tail).outcome;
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

uint64_t host_bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double host_double(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

std::string hex(uint64_t bits, int digits = 16) {
    char text[20];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(bits));
    return text;
}

// The stored powers the model reads from the pinned table are the powers of
// ten rounded to 64 bits, worked out here in whole numbers.
void stored_powers() {
    for (int step = 0; step < model::power_steps; ++step) {
        for (bool reciprocal : {false, true}) {
            const model::Power stored = model::stored_power(step, reciprocal),
                               exact = model::rounded_power(step, reciprocal);
            check(stored.significand == exact.significand && stored.exponent == exact.exponent,
                  "the pinned 1e" + std::string(reciprocal ? "-" : "") + std::to_string(1 << step) +
                      ": " + hex(stored.significand) + " * 2^" + std::to_string(stored.exponent) +
                      ", rounded " + hex(exact.significand) + " * 2^" +
                      std::to_string(exact.exponent));
        }
    }
}

// The model's scaling against the pinned rows of the other model of the same
// scheme, written apart in Python with exact fractions.
void scaled_values() {
    struct Case {
        const char* text;
        uint64_t bits;
    };
    const Case cases[] = {
#include "unit/scaling_cases.inc"
    };
    for (const Case& c : cases) {
        const uint64_t bits = model::scaled_value(c.text);
        check(bits == c.bits, std::string("the scaled value of ") + c.text + ": " + hex(bits) +
                                  ", the pinned row " + hex(c.bits));
    }
}

// The nearest double, ties to even, against the host's strtod, which rounds
// correctly: one half-step of the last place either way, and random texts.
void nearest_values() {
    // clang-format off
    std::vector<std::string> texts = {
        "1", "-0.5", "9007199254740993", "9007199254740995", "3.99999999999999999",
        "3.999999999999999777", "3.999999999999999778", "0.1", "-12.25", ".5"};
    // clang-format on
    std::mt19937_64 random(35);
    for (int i = 0; i < 20000; ++i) {
        std::string digits = std::to_string(random() % 10000000000000000000u);
        const size_t point = random() % (digits.size() + 1);
        std::string text = digits.substr(0, point) + "." + digits.substr(point);
        text = std::string(random() % 30, '0') + text;
        if (random() % 3 == 0) text = text + std::string(random() % 60, '0');
        if (random() % 2) text = "-" + text;
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        // The model keeps 19 significant digits, strtod all; these have no more.
        const uint64_t bits = model::nearest_value(text),
                       host = host_bits(std::strtod(text.c_str(), nullptr));
        check(bits == host || (host_double(host) == 0 && bits == 0),
              "the nearest double to " + text + ": " + hex(bits) + ", strtod " + hex(host));
    }
    check(model::nearest_value("9007199254740993.0001") == host_bits(9007199254740992.0),
          "the 20th digit dropped, not rounded");
    check(model::nearest_value("-0.000") == 0, "zeros only read as +0");
}

// The floor and the single taken on the double read, against the host's.
void floor_and_single() {
    const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    std::vector<std::string> tails = {" 2.7",
                                      " -0.5",
                                      " -2",
                                      " 0",
                                      " 16777217",
                                      " 16777219",
                                      " -4503599627370495.5",
                                      " .0000001",
                                      " -.0000001",
                                      " 340282356779733661637539395458142568447",
                                      " 340282346638528859811704183484516925440"};
    std::mt19937_64 random(38);
    for (int i = 0; i < 20000; ++i) {
        std::string digits = std::to_string(random());
        const size_t point = random() % (digits.size() + 1);
        std::string tail = " " + std::string(random() % 2 ? "-" : "") + digits.substr(0, point) +
                           "." + digits.substr(point) + std::string(random() % 24, '0');
        tails.push_back(random() % 4 ? tail : " " + digits + std::string(random() % 40, '0'));
    }
    for (const std::string& tail : tails) {
        const model::Reading r = model::reading(tail);
        const double whole = std::floor(host_double(r.value));
        const bool fits = std::fabs(whole) < limit;
        float single = fits ? static_cast<float>(whole) : 0.0f;
        uint32_t single_bits;
        std::memcpy(&single_bits, &single, sizeof single_bits);
        check(r.floor == host_bits(whole == 0 ? 0.0 : whole) && r.stored == fits &&
                  (!fits || r.single == single_bits),
              "the floor and single of \"" + tail + "\": " + hex(r.floor) + ", " +
                  (r.stored ? hex(r.single, 8) : "none"));
    }
}

// digits * 10^-after_point, written out.
std::string plain(uint64_t digits, int after_point) {
    std::string text = std::to_string(digits);
    if (after_point <= 0) return text + std::string(static_cast<size_t>(-after_point), '0');
    if (text.size() <= static_cast<size_t>(after_point)) {
        text.insert(0, static_cast<size_t>(after_point) + 1 - text.size(), '0');
    }
    text.insert(text.size() - static_cast<size_t>(after_point), ".");
    return text;
}

// Where the rule's scaling and the nearest double give another outcome. Only
// near halfway between two doubles with different outcomes can they: below
// 1, 2, 3 and 4, and below the least whole number too large for a single.
// At most seven products and seven stored powers, each within 2^-64, keep
// the scaling within 2^-60 of the exact value, so a window of 2^-58 around
// each such point holds every case; all decimals of up to 19 significant
// digits in it are read, both signs. The list must be exactly the known one.
void departures() {
    struct Point {
        unsigned __int128 whole;  // the point is whole - 2^-below_bits
        int below_bits;
        int first_digits;  // the least number of digits that reaches the window
        int after_point;   // of a decimal with 19 significant digits
    };
    const unsigned __int128 limit =
        ~static_cast<unsigned __int128>(0) - (static_cast<unsigned __int128>(1) << 103) + 1;
    // clang-format off
    const Point points[] = {
        {1, 54, 1, 19}, {2, 53, 1, 18}, {3, 52, 1, 18}, {4, 52, 1, 18},
        {limit, -74, 19, -20},  // 2^128 - 2^103 - 2^74: 19 digits and dropped ones only
    };
    // clang-format on
    std::map<std::string, std::pair<Outcome, Outcome>> found;  // scaled, nearest
    int read = 0;
    for (const Point& p : points) {
        for (int digits = p.first_digits; digits <= 19; ++digits) {
            const int after_point = p.after_point - (19 - digits);
            // The point and the window's half-width in units of the last digit.
            long double unit = std::pow(10.0L, -after_point);
            long double point = static_cast<long double>(p.whole) - std::ldexp(1.0L, -p.below_bits);
            long double centre = point / unit, half_width = std::ldexp(centre, -58) + 1;
            // long double's 64 bits place the centre within a few units at 19 digits.
            const long double least = std::pow(10.0L, digits - 1);
            const uint64_t low = static_cast<uint64_t>(std::max(least, centre - half_width - 4)),
                           high = static_cast<uint64_t>(centre + half_width + 4);
            for (uint64_t n = low; n <= high; ++n) {
                if (std::to_string(n).size() != static_cast<size_t>(digits)) continue;
                for (const char* sign : {"", "-"}) {
                    const std::string tail = std::string(" ") + sign + plain(n, after_point);
                    ++read;
                    const Outcome scaled = model::reading(tail).outcome,
                                  nearest = model::nearest_reading(tail).outcome;
                    if (scaled == nearest) continue;
                    uint64_t reduced = n;
                    int reduced_after = after_point;
                    while (reduced % 10 == 0) {
                        reduced /= 10;
                        --reduced_after;
                    }
                    found[std::string(sign) + plain(reduced, reduced_after)] = {scaled, nearest};
                }
            }
        }
    }
    auto player = [](int p) { return Outcome{Outcome::Kind::player, p}; };
    const Outcome range = {Outcome::Kind::range_message, 0};
    const std::map<std::string, std::pair<Outcome, Outcome>> known = {
        {"0.9999999999999999445", {player(0), player(1)}},
        {"1.999999999999999889", {player(1), player(2)}},
        {"2.999999999999999778", {player(2), player(3)}},
        {"3.999999999999999778", {player(3), range}},
    };
    std::string list;
    for (const auto& value : found) {
        list += " " + value.first + " (" + value.second.first.describe() + ", exactly " +
                value.second.second.describe() + ")";
    }
    check(read > 0 && found == known, "the scaling departs from the nearest double at:" + list);
    std::fprintf(stderr, "%d decimals read near the points; the scaling departs at:%s\n", read,
                 list.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROWS\n", argv[0]);
        return 2;
    }
    table_rows(argv[1]);
    stored_tails();
    stored_powers();
    scaled_values();
    nearest_values();
    floor_and_single();
    departures();
    return failures == 0 ? 0 : 1;
}
