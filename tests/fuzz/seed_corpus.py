"""Seeds for the number fuzzer, and the outcomes the model is checked against.

--seeds DIR writes one file per tail, as DOS stores it (the blank after the
program's name first): every tail of the scenario table, and the tails just
either side of where a double's rounding moves a player or the Overflow
limit, found with exact fractions. --corpus DIR leaves DIR empty, for the
fuzzer's finds. --expected FILE writes the table's rows that name an
outcome, one a line: the tail in hex, then 0 to 3, range or overflow.
"""
import argparse
import hashlib
import shutil
import sys
from fractions import Fraction
from pathlib import Path
from typing import Iterator, List, Tuple

from scenarios.table import PLAYER_NUMBERS, SCENARIOS, TRICKY_NUMBERS

DIGITS = 19
DOUBLE_BITS = 53
SINGLE_LIMIT = 2 ** 128 - 2 ** 103   # the least whole number a single cannot hold


def table_rows() -> List[Tuple[str, object]]:
    rows = []
    for s in PLAYER_NUMBERS:
        outcome = ("overflow" if s.failure == "Overflow" else
                   "range" if s.range_message else s.player)
        rows.append((s.tail, outcome))
    rows += [(tail, outcome) for tail, outcome in TRICKY_NUMBERS if outcome is not None]
    return rows


def plain(digits: int, exponent: int) -> str:
    """digits * 10^exponent written out, without an exponent."""
    text = str(digits)
    if exponent >= 0:
        return text + "0" * exponent
    text = text.rjust(-exponent + 1, "0")
    return text[:exponent] + "." + text[exponent:]


def spacing_below(value: Fraction) -> Fraction:
    """The spacing of doubles just below `value` (> 0)."""
    exponent = value.numerator.bit_length() - value.denominator.bit_length()
    while Fraction(2) ** exponent >= value:
        exponent -= 1
    while Fraction(2) ** (exponent + 1) < value:
        exponent += 1
    return Fraction(2) ** (exponent - DOUBLE_BITS + 1)


def around(edge: Fraction) -> Iterator[str]:
    """19-digit decimals next to `edge`, two either side, and the same with
    digits beyond the 19th that count as zeros."""
    exponent = 0
    while edge / Fraction(10) ** exponent >= 10 ** DIGITS:
        exponent += 1
    while edge / Fraction(10) ** exponent < 10 ** (DIGITS - 1):
        exponent -= 1
    low = int(edge / Fraction(10) ** exponent)
    for digits in range(low - 1, low + 3):
        text = plain(digits, exponent)
        yield text
        yield text + "999" if "." in text else text + ".999"


def edges() -> Iterator[Fraction]:
    """Halfway between two doubles where the floor or the Overflow changes."""
    for whole in (1, 2, 3, 4):
        yield whole - spacing_below(Fraction(whole)) / 2
    limit = Fraction(SINGLE_LIMIT)
    yield limit - spacing_below(limit) / 2
    yield limit


def tails() -> List[str]:
    found = [s.tail for s in SCENARIOS] + [tail for tail, _ in TRICKY_NUMBERS]
    for edge in edges():
        for text in around(edge):
            found += [text, "-" + text]
    return list(dict.fromkeys(found))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=Path, metavar="DIR")
    parser.add_argument("--corpus", type=Path, metavar="DIR")
    parser.add_argument("--expected", type=Path, metavar="FILE")
    options = parser.parse_args()
    if options.corpus:
        shutil.rmtree(options.corpus, ignore_errors=True)
        options.corpus.mkdir(parents=True)
    if options.seeds:
        shutil.rmtree(options.seeds, ignore_errors=True)
        options.seeds.mkdir(parents=True)
        for tail in tails():
            stored = b" " + tail.encode("latin-1")
            name = "seed-" + hashlib.sha1(stored).hexdigest()[:16]
            (options.seeds / name).write_bytes(stored)
    if options.expected:
        lines = [f"{(' ' + tail).encode('latin-1').hex()} {outcome}\n"
                 for tail, outcome in table_rows()]
        options.expected.write_text("".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
