"""Seeds for the number fuzzer, and the outcomes the model is checked against.

--seeds DIR writes one file per tail, as DOS stores it (the blank after the
program's name first): every tail of the scenario table, the tails just
either side of where a double's rounding moves a player or the Overflow
limit, found with exact fractions, and for each stored power of ten two
tails whose double changes if that power is one unit off, up or down. --corpus DIR leaves DIR empty, for the
fuzzer's finds. --expected FILE writes the table's rows that name an
outcome, one a line: the tail in hex, then 0 to 3, range or overflow.
"""
import argparse
import hashlib
import random
import re
import shutil
import sys
from fractions import Fraction
from pathlib import Path
from typing import Iterator, List, Tuple

from scenarios.table import PLAYER_NUMBERS, SCENARIOS, TRICKY_NUMBERS

DIGITS = 19
DOUBLE_BITS = 53
SINGLE_LIMIT = 2 ** 128 - 2 ** 103   # the least whole number a single cannot hold
POWERS_FILE = Path(__file__).resolve().parent.parent / "unit" / "powers_of_ten.inc"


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


def stored_powers() -> List[Tuple[int, int]]:
    """The pinned significands of 10^1, 10^-1, 10^2, 10^-2 ... 10^-64, in order."""
    rows = re.findall(r"0x([0-9A-F]+)u, (-?\d+)", POWERS_FILE.read_text())
    return [(int(significand, 16), int(exponent)) for significand, exponent in rows]


def rounded(value: int, bits: int) -> Tuple[int, int]:
    """A positive whole number to `bits` significant bits, to nearest, ties
    to even, as (significand, shift)."""
    shift = max(value.bit_length() - bits, 0)
    kept, rest = value >> shift, value & ((1 << shift) - 1)
    half = 1 << shift >> 1
    if rest > half or (rest == half and shift and kept & 1):
        kept += 1
    if kept >> bits:
        kept, shift = kept >> 1, shift + 1
    return kept, shift


def scaled(digits: int, steps: List[int], powers: List[int]) -> Tuple[int, int]:
    """The digits times the powers of `steps` in turn, each product but the
    last kept to 64 bits, the last to a double: the double's significand and
    its shift, all but the powers' own exponents."""
    x, shift = digits << (64 - digits.bit_length()), 0
    for i, step in enumerate(steps):
        x, more = rounded(x * powers[step], 64 if i + 1 < len(steps) else DOUBLE_BITS)
        shift += more
    return x, shift


def power_probes() -> Iterator[str]:
    """For each stored power, 19 digits scaled by it, alone or followed by
    the next one: one tail whose double moves if the power is one unit
    larger, one if it is one smaller."""
    generator = random.Random(64)
    pinned = stored_powers()
    for row in range(len(pinned)):
        reciprocal, step = row % 2, row // 2
        powers = [significand for significand, _ in pinned[reciprocal::2]]
        for unit in (1, -1):
            faulty = list(powers)
            faulty[step] += unit
            for steps in ([step], [step, step + 1]):
                found = None
                for _ in range(40000):
                    digits = generator.randrange(10 ** (DIGITS - 1), 10 ** DIGITS)
                    if scaled(digits, steps, powers) != scaled(digits, steps, faulty):
                        found = digits
                        break
                if found is not None:
                    break
            if found is None:
                raise SystemExit(f"no tail found for the stored power in row {row + 1}")
            scale = sum(2 ** s for s in steps)
            yield plain(found, -scale if reciprocal else scale)


def tails() -> List[str]:
    found = [s.tail for s in SCENARIOS] + [tail for tail, _ in TRICKY_NUMBERS]
    for edge in edges():
        for text in around(edge):
            found += [text, "-" + text]
    found += power_probes()
    found += ["9007199254740993", "9007199254740995"]  # 2^53 + 1 and + 3: ties, to even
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
