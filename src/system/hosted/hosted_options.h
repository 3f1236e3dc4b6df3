// The two options of the Linux and Windows programs, which a user of those
// systems tries first: a command line of exactly one argument, `--help`,
// `-h` or `/?`, or `--version`. Every other command line is a command tail,
// read as DOS reads it. The test is made before anything else and asks the
// host nothing, so the patch path pays no system call for it.
#ifndef QUELVAN_SYSTEM_HOSTED_HOSTED_OPTIONS_H
#define QUELVAN_SYSTEM_HOSTED_HOSTED_OPTIONS_H

#include <stdint.h>

namespace hosted {

enum class Option : uint8_t { none, help, version };

struct Spelling {
    const char* text;
    Option option;
};

// Exactly these bytes, in this letter case.
// clang-format off
constexpr Spelling option_spellings[] = {
    {"--help",    Option::help},
    {"-h",        Option::help},
    {"/?",        Option::help},
    {"--version", Option::version},
};
// clang-format on

// An ASCII spelling matches a narrow or a wide argument alike.
template <typename Char>
bool spells(const Char* argument, const char* text) {
    while (*text && *argument == static_cast<Char>(*text)) ++argument, ++text;
    return *text == 0 && *argument == 0;
}

template <typename Char>
Option option_of(int argc, const Char* const* argv) {
    if (argc != 2) return Option::none;
    for (const Spelling& spelling : option_spellings) {
        if (spells(argv[1], spelling.text)) return spelling.option;
    }
    return Option::none;
}

// What the usage says that differs by host.
struct HostFacts {
    const char* drive_default;  // drive C's folder when QUELVAN_DRIVE_C is unset or empty
    const char* more;           // where to read more
};

// The usage's 24 lines of 79 columns with their CR LF, and room to spare.
constexpr uint16_t option_text_capacity = 2048;

// The text that `option` prints, each line ended by CR LF as every line the
// program writes, into `out` (option_text_capacity bytes); its length.
uint16_t option_text(Option option, const HostFacts& facts, char* out);

}  // namespace hosted

#endif
