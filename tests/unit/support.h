// Expectations shared by the tests that run the program on the fake.
#ifndef QUELVAN_TESTS_UNIT_SUPPORT_H
#define QUELVAN_TESTS_UNIT_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "facts.h"
#include "fake/fake_dos.h"
#include "report/report.h"
#include "report/start_up.h"

namespace support {

using Row = facts::Row;

inline std::vector<Row> rows() { return {std::begin(facts::rows), std::end(facts::rows)}; }

// The file after the first `count` rows for `player`; a gap past the end reads as zeros.
inline std::vector<uint8_t> patched(std::vector<uint8_t> file, int player, size_t count = facts::row_count) {
    std::vector<Row> table = rows();
    for (size_t i = 0; i < count; ++i) {
        uint32_t at = facts::record_stride * static_cast<uint32_t>(player) + table[i].offset;
        if (file.size() < at + 4) file.resize(at + 4, 0);
        for (int b = 0; b < 4; ++b) file[at + b] = static_cast<uint8_t>(table[i].value >> (8 * b));
    }
    return file;
}

inline std::vector<uint8_t> noise(size_t size, unsigned seed = 1) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Every failure and its text, as the report must show it.
using FailureText = facts::FailureText;
using facts::failure_texts;

// What follows the failure's text, up to the step number.
inline std::string report_middle() {
    char segment[8];
    std::snprintf(segment, sizeof segment, "%04X:", fake::code_segment);
    return std::string(" in module QUELVAN  at address ") + segment;
}

// The report line as the fake's code segment shows it, with its line ends.
inline std::string report(const std::string& text, uint16_t step) {
    char number[8];
    std::snprintf(number, sizeof number, "%04X", step);
    return "\r\n" + text + report_middle() + number + "\r\n";
}

// A version word as service 30h answers it: AL major, AH minor.
constexpr uint16_t version(uint8_t major, uint8_t minor) {
    return static_cast<uint16_t>(major | minor << 8);
}

inline std::vector<fake::Call> kinds(const std::vector<fake::Record>& records) {
    std::vector<fake::Call> found;
    for (const fake::Record& r : records) found.push_back(r.call);
    return found;
}

const std::string prompt = facts::prompt;

// Standard input and output both redirected: no prompt to wade through.
inline fake::Machine& redirected(std::vector<uint8_t> file = std::vector<uint8_t>(facts::save_size, 0)) {
    fake::Machine& m = fake::reset(std::move(file));
    m.stdin_info = dos::disk_file_on_c;
    m.stdout_info = dos::disk_file_on_c;
    return m;
}

}  // namespace support

#endif
