"""The stored powers of ten of the decimal scaling, 10^(2^k) and 10^-(2^k)
for k = 0..6, each rounded to a 64-bit significand, to nearest, as the rows
of powers_of_ten.inc: the core's table and the number fuzzer's model are
both held to that file.

--write FILE makes it; --check FILE fails unless it holds exactly these rows.
"""
import sys

from scaling_cases import INVERSE_POWERS, POWERS, pinned_file_main


def generated() -> str:
    lines = ["// Made by powers_of_ten.py --write; the test powers_of_ten_pinned checks it.\n",
             "// {significand, exponent}: the power is significand * 2^exponent.\n"]
    for step, (power, inverse) in enumerate(zip(POWERS, INVERSE_POWERS)):
        lines.append(f"{{{{0x{power[0]:016X}u, {power[1]}}}, {{0x{inverse[0]:016X}u, {inverse[1]}}}}},"
                     f"  // 1e{2 ** step}, 1e-{2 ** step}\n")
    return "".join(lines)


def main() -> int:
    return pinned_file_main(__doc__.splitlines()[0], generated, "the rounded powers",
                            "powers_of_ten.py")


if __name__ == "__main__":
    sys.exit(main())
