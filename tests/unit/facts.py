"""Writes facts.h, the save file's and the report's facts for the C++ tests,
from the Python tables that every other test bed reads (tests/scenarios), so
that each fact is written down once for all the tests.

    facts.py OUT    writes the header to OUT
"""
import sys
from pathlib import Path

import scenarios as sc


def c_string(text) -> str:
    """A C string literal of `text`; octal escapes, as a hex one would run on."""
    data = text.encode() if isinstance(text, str) else text
    return '"' + "".join(chr(b) if 32 <= b < 127 and chr(b) not in '"\\?' else f"\\{b:03o}"
                         for b in data) + '"'


def number_outcome(scenario) -> str:
    if scenario.range_message:
        return "number::range"
    if scenario.failure == "Overflow":
        return "number::overflow"
    if scenario.failure or scenario.player is None:
        raise ValueError(f"no number outcome for {scenario.name}")
    return str(scenario.player)


def header() -> str:
    numbers = ",\n".join(f"    {{{c_string(n.tail)}, {number_outcome(n)}}}" for n in sc.PLAYER_NUMBERS)
    rows = ",\n".join(f"    {{{position - 1}, {value}}}" for position, value in sc.PATCH_ROWS)
    texts = ",\n".join(f'    {{report::{name}, "{text}"}}' for name, text in sc.FAILURE_TEXTS.items())
    steps = ", ".join(f"0x{sc.step_row(row):04X}" for row in range(len(sc.PATCH_ROWS)))
    return f"""// Made by facts.py from the tests' scenario tables; edit those, not this.
#ifndef QUELVAN_TESTS_UNIT_FACTS_H
#define QUELVAN_TESTS_UNIT_FACTS_H

#include <cstdint>

#include "report/report.h"

namespace facts {{

constexpr char save_path[] = "C:\\\\{sc.SAVE_DIR}\\\\{sc.SAVE_NAME}";
constexpr uint32_t save_size = {sc.SAVE_SIZE};
constexpr uint32_t record_stride = {sc.RECORD_STRIDE};
constexpr uint32_t record_end = {sc.RECORD_END};
constexpr uint8_t row_count = {len(sc.PATCH_ROWS)};

struct Row {{
    uint32_t offset;  // 0-based, within player 0's record
    uint32_t value;
}};
constexpr Row rows[] = {{
{rows}
}};

constexpr char range_line[] = {c_string(sc.RANGE_OUTPUT)};
constexpr char prompt[] = {c_string(sc.PROMPT_OUTPUT)};

// The player-number table: each command line with the player it patches.
namespace number {{
constexpr int range = -1;     // the range message, nothing touched
constexpr int overflow = -2;  // the overflow report
struct Case {{
    const char* tail;
    int outcome;  // the player patched, or range, or overflow
}};
}}  // namespace number
constexpr number::Case numbers[] = {{
{numbers}
}};

struct FailureText {{
    report::FailureCode code;
    const char* text;
}};
constexpr FailureText failure_texts[] = {{
{texts}
}};

namespace step {{
constexpr uint16_t store_player_number = 0x{sc.STEP_STORE_NUMBER:04X};
constexpr uint16_t probe_save_file = 0x{sc.STEP_PROBE:04X};
constexpr uint16_t open_for_update = 0x{sc.STEP_UPDATE_OPEN:04X};
constexpr uint16_t close_save_file = 0x{sc.STEP_CLOSE:04X};
constexpr uint16_t patch_rows[] = {{{steps}}};
constexpr uint16_t patch_row(uint8_t row) {{ return patch_rows[row]; }}
}}  // namespace step

}}  // namespace facts

#endif
"""


def main() -> None:
    out = Path(sys.argv[1])
    text = header()
    if not out.exists() or out.read_text() != text:
        out.write_text(text)


if __name__ == "__main__":
    main()
