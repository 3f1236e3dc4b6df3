// Counted texts of 8-bit characters, with no terminator and no heap: a text
// lives in a fixed buffer as long as the longest command tail DOS can store.
#ifndef QUELVAN_TEXT_TEXT_H
#define QUELVAN_TEXT_TEXT_H

#include <stdint.h>

#include "system/dos_services.h"

constexpr uint16_t text_capacity = dos::command_tail_capacity;

struct TextView {
    const char* chars;
    uint16_t length;
};

struct Text {
    uint16_t length = 0;
    char chars[text_capacity];

    operator TextView() const { return {chars, length}; }
};

template <uint16_t N>
constexpr TextView literal(const char (&s)[N]) {
    return {s, N - 1};
}

#endif
