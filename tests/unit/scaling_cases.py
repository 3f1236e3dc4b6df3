"""The expected bits of leading_number_value for tricky texts, computed with
exact rational arithmetic from the same rules: at most 19 significant
digits, products by stored powers of ten rounded to a 64-bit significand,
the last product rounded straight to a double, ties to even.

The rows live in scaling_cases.inc, which player_number_test.cpp includes.
--write FILE makes that file; --check FILE fails unless it holds exactly the
rows the model gives, in order.
"""
import argparse
import random
import struct
import sys
from fractions import Fraction
from pathlib import Path
from typing import Callable, Iterator, List, Tuple

SIGNIFICAND_BITS = 64        # the stored powers and the products
DOUBLE_BITS = 53
SIGNIFICANT_DIGITS = 19
POWER_STEPS = 7              # 10^1, 10^2, 10^4, ... 10^64

# A binary float as (significand, exponent): significand * 2^exponent.
Binary = Tuple[int, int]


def exponent_for(value: Fraction) -> int:
    """The exponent that puts value / 2^exponent in [2^63, 2^64)."""
    exponent = value.numerator.bit_length() - value.denominator.bit_length() - SIGNIFICAND_BITS
    while value / Fraction(2) ** exponent >= 2 ** SIGNIFICAND_BITS:
        exponent += 1
    while value / Fraction(2) ** exponent < 2 ** (SIGNIFICAND_BITS - 1):
        exponent -= 1
    return exponent


def round_to_bits(scaled: Fraction, exponent: int, bits: int) -> Binary:
    """`scaled` in [2^63, 2^64), times 2^exponent, rounded to `bits` bits, ties to even."""
    shifted = scaled / Fraction(2) ** (SIGNIFICAND_BITS - bits)
    significand = shifted.numerator // shifted.denominator
    rest = shifted - significand
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and significand & 1):
        significand += 1
    exponent += SIGNIFICAND_BITS - bits
    if significand == 2 ** bits:
        significand //= 2
        exponent += 1
    return significand, exponent


def extended(value: Fraction) -> Binary:
    """`value` rounded to a 64-bit significand."""
    exponent = exponent_for(value)
    return round_to_bits(value / Fraction(2) ** exponent, exponent, SIGNIFICAND_BITS)


POWERS = [extended(Fraction(10 ** (2 ** step))) for step in range(POWER_STEPS)]
INVERSE_POWERS = [extended(Fraction(1, 10 ** (2 ** step))) for step in range(POWER_STEPS)]


def normalized(significand: int, exponent: int) -> Binary:
    while significand < 2 ** (SIGNIFICAND_BITS - 1):
        significand <<= 1
        exponent -= 1
    return significand, exponent


def digits_and_scale(text: str) -> Tuple[bool, int, int]:
    """(negative, the first 19 significant digits as an integer, the power
    of ten that scales them) of the number at the start of `text`."""
    negative = text[:1] == "-"
    digits = used = scale = 0
    point = False
    for char in text[1 if negative else 0:]:
        if char == ".":
            if point:
                break
            point = True
            continue
        if not char.isdigit():
            break
        if digits == 0 and char == "0":
            if point:
                scale -= 1
            continue
        if used < SIGNIFICANT_DIGITS:
            digits = digits * 10 + int(char)
            used += 1
            if point:
                scale -= 1
        elif not point:
            scale += 1
    return negative, digits, scale


def model(text: str) -> float:
    negative, digits, scale = digits_and_scale(text)
    if digits == 0:
        return 0.0
    value = normalized(digits, 0)
    table = INVERSE_POWERS if scale < 0 else POWERS
    left = abs(scale)
    step = 0
    product = None
    while left:
        if left & 1:
            power = table[step]
            product = Fraction(value[0] * power[0]) * Fraction(2) ** (value[1] + power[1])
            if left > 1:
                value = extended(product)
        left >>= 1
        step += 1
    if product is None:
        product = Fraction(value[0]) * Fraction(2) ** value[1]
    # The last product goes straight to 53 bits.
    exponent = exponent_for(product)
    significand, exponent = round_to_bits(product / Fraction(2) ** exponent, exponent, DOUBLE_BITS)
    result = float(Fraction(significand) * Fraction(2) ** exponent)
    return -result if negative else result


def cases() -> List[str]:
    texts = [
        "3.99999999999999999", "3.9999999999999", "3.9999999999999998", "3.99999999999999978",
        "3.999999999999999778", "0.99999999999999994", "0.999999999999999944",
        "1.00000000000000011", "0.1", "0.3", "123.456", "-7.0000000000000000001", "9" * 39,
        "9" * 126, "." + "0" * 100 + "123456789", "1" + "0" * 60 + ".5", "2.2250738585072014",
        "1.7976931348623157", "0.000000000000000000000000000000000000000000000000001",
        "12345678901234567890123.456", "3.9999999999999997779553950749686919152736663818359375",
        "4.0000000000000004440892098500626", "33333333333333333333.3333", "0.30000000000000004",
        "98765432109876543210987654321",
    ]
    generator = random.Random(5)
    for _ in range(15):
        whole = generator.randrange(10 ** 18)
        fraction = generator.randrange(10 ** 30)
        texts.append(f"{whole}.{fraction:030d}")
    return texts


def rows() -> Iterator[str]:
    for text in cases():
        bits = struct.unpack("<Q", struct.pack("<d", model(text)))[0]
        yield f'{{"{text}", 0x{bits:016X}u}},'


def generated() -> str:
    return ("// Made by scaling_cases.py --write; the test scaling_cases_pinned checks it.\n"
            + "".join(row + "\n" for row in rows()))


def pinned_file_main(description: str, generated: Callable[[], str], what: str, maker: str) -> int:
    """--write FILE makes the pinned file; --check FILE fails unless it holds
    exactly what `generated` makes, saying it is not `what`."""
    parser = argparse.ArgumentParser(description=description)
    action = parser.add_mutually_exclusive_group(required=True)
    action.add_argument("--write", type=Path, metavar="FILE")
    action.add_argument("--check", type=Path, metavar="FILE")
    options = parser.parse_args()
    if options.write:
        options.write.write_text(generated())
        return 0
    if options.check.read_text() == generated():
        return 0
    print(f"{options.check} is not {what}: run {maker} --write on it")
    return 1


def main() -> int:
    return pinned_file_main(__doc__.splitlines()[0], generated, "what the model gives",
                            "scaling_cases.py")


if __name__ == "__main__":
    sys.exit(main())
