// Expectations shared by the tests that run the program on the fake.
#ifndef QUELVAN_TESTS_UNIT_SUPPORT_H
#define QUELVAN_TESTS_UNIT_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fake/fake_dos.h"

namespace support {

struct Row {
    uint32_t offset;  // 0-based, for player 0
    uint32_t value;
};

inline std::vector<Row> rows() {
    std::vector<Row> table = {{92, 200}, {96, 200}};
    for (uint32_t i = 0; i < 8; ++i) table.push_back({180 + 4 * i, 1});
    for (uint32_t i = 0; i < 8; ++i) table.push_back({212 + 4 * i, 1000000});
    table.push_back({252, 3});
    return table;
}

// The file after the first `count` rows for `player`; a gap past the end reads as zeros.
inline std::vector<uint8_t> patched(std::vector<uint8_t> file, int player, size_t count = 19) {
    std::vector<Row> table = rows();
    for (size_t i = 0; i < count; ++i) {
        uint32_t at = 286 * static_cast<uint32_t>(player) + table[i].offset;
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

inline uint16_t row_step(int row) { return static_cast<uint16_t>(0x0060 + 8 * row); }

// The report line as the fake's code segment 1234h shows it, with its line ends.
inline std::string report(const std::string& text, uint16_t step) {
    char location[16];
    std::snprintf(location, sizeof location, "1234:%04X", step);
    return "\r\n" + text + " in module QUELVAN  at address " + location + "\r\n";
}

const std::string prompt = "\r\nHit any key to return to system";

// Standard input and output both redirected: no prompt to wade through.
inline fake::Machine& redirected(std::vector<uint8_t> file = std::vector<uint8_t>(1144, 0)) {
    fake::Machine& m = fake::reset(std::move(file));
    m.stdin_info = 0x0002;
    m.stdout_info = 0x0002;
    return m;
}

}  // namespace support

#endif
