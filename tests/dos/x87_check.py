"""Checks the machine code of QUELVAN.COM, in the image that its 8086 stub
unpacks at start (QUELVAN.BIN): it fails on any x87 instruction and
reports, as figures, the instructions an 8086 lacks. Only the code range
that the link map gives is decoded; the tables and texts after it would
decode into false hits.
"""
import argparse
import re
import subprocess
import sys
import tempfile
from collections import Counter
from pathlib import Path
from typing import Dict, List, Tuple

LOAD_ADDRESS = 0x100
PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}
X87 = "x87 instruction (escape D8h-DFh, with or without fwait before it)"

# Opcodes (after the prefixes) that an 8086 does not know.
NOT_8086 = {
    **{op: "0Fh opcode (286 and later)" for op in (0x0F,)},
    0x68: "push of an immediate", 0x6A: "push of an immediate",
    0xC0: "shift or rotate by an immediate count", 0xC1: "shift or rotate by an immediate count",
    0x60: "pusha/popa", 0x61: "pusha/popa",
    0xC8: "enter/leave", 0xC9: "enter/leave",
    0x69: "imul with an immediate", 0x6B: "imul with an immediate",
    0x62: "bound", 0x6C: "ins/outs", 0x6D: "ins/outs", 0x6E: "ins/outs", 0x6F: "ins/outs",
}


def classify(code: bytes) -> List[str]:
    """What an 8086 without an 8087 lacks in one instruction's bytes."""
    found = []
    i = 0
    while i < len(code) and code[i] in PREFIXES:
        prefix = code[i]
        if prefix == 0x66:
            found.append("operand-size prefix 66h (386)")
        elif prefix == 0x67:
            found.append("address-size prefix 67h (386)")
        elif prefix in (0x64, 0x65):
            found.append("FS or GS override (386)")
        i += 1
    if i >= len(code):
        return found
    opcode = code[i]
    if opcode == 0x9B and i + 1 < len(code) and 0xD8 <= code[i + 1] <= 0xDF:
        found.append(X87)
    elif 0xD8 <= opcode <= 0xDF:
        found.append(X87)
    elif opcode in NOT_8086:
        found.append(NOT_8086[opcode])
    return found


def code_range(map_text: str) -> Tuple[int, int]:
    """Start and size of the .text output section in the link map."""
    match = re.search(r"^\.text\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", map_text, re.MULTILINE)
    if not match:
        raise ValueError("no .text output section in the link map")
    return int(match.group(1), 16), int(match.group(2), 16)


def decode(code: bytes) -> List[Tuple[int, bytes, str]]:
    """(address, bytes, text) of each instruction, as objdump decodes them."""
    with tempfile.NamedTemporaryFile(suffix=".bin") as blob:
        blob.write(code)
        blob.flush()
        listing = subprocess.run(
            ["objdump", "-D", "-b", "binary", "-m", "i8086", "--insn-width=16",
             f"--adjust-vma={LOAD_ADDRESS:#x}", blob.name],
            check=True, capture_output=True, text=True).stdout
    instructions = []
    for line in listing.splitlines():
        match = re.match(r"\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)", line)
        if match:
            instructions.append((int(match.group(1), 16), bytes.fromhex(match.group(2)),
                                 match.group(3).strip()))
    return instructions


def check(image_file: Path, map_file: Path) -> int:
    start, size = code_range(map_file.read_text())
    image = image_file.read_bytes()
    code = image[start - LOAD_ADDRESS:start - LOAD_ADDRESS + size]
    if start != LOAD_ADDRESS or len(code) != size:
        print(f"the code range {start:#x}+{size:#x} does not lie in the image")
        return 1
    instructions = decode(code)
    if sum(len(raw) for _, raw, _ in instructions) != size:
        print("objdump did not decode the code range whole")
        return 1
    lacking: Counter = Counter()
    x87: List[str] = []
    not_8086 = 0
    for address, raw, text in instructions:
        kinds = classify(raw)
        if kinds:
            not_8086 += 1
        lacking.update(set(kinds))
        if X87 in kinds:
            x87.append(f"  {address:04X}: {raw.hex(' ')}  {text}")
    print(f"QUELVAN.COM code: {size} bytes, {len(instructions)} instructions, "
          f"{not_8086} of them unknown to an 8086")
    for kind, count in sorted(lacking.items(), key=lambda item: -item[1]):
        print(f"  {count:5d}  {kind}")
    if x87:
        print(f"FAIL: {len(x87)} x87 instructions; a 386SX or 486SX has no math coprocessor:")
        print("\n".join(x87))
        return 1
    print("ok   no x87 instruction")
    return 0


# Known bytes and what the classifier must say of them: the check's own test.
SELF_TEST: Dict[str, List[str]] = {
    "9b db e3": [X87],                       # finit: fwait before the escape
    "db e3": [X87],                          # fninit
    "d9 c0": [X87],                          # fld st(0)
    "66 d9 05 00 00": ["operand-size prefix 66h (386)", X87],
    "9b": [],                                # wait alone is an 8086 instruction
    "66 89 c0": ["operand-size prefix 66h (386)"],
    "67 8b 00": ["address-size prefix 67h (386)"],
    "0f b7 c0": ["0Fh opcode (286 and later)"],
    "6a 01": ["push of an immediate"],
    "c1 e0 04": ["shift or rotate by an immediate count"],
    "64 8b 00": ["FS or GS override (386)"],
    "26 8b 07": [],                          # ES override: 8086
    "f3 aa": [],                             # rep stosb
    "cd 21": [],
}


def self_test() -> int:
    failures = 0
    for text, want in SELF_TEST.items():
        have = classify(bytes.fromhex(text))
        if have != want:
            failures += 1
            print(f"FAIL {text}: {have}, expected {want}")
    map_text = ".text           0x0000000000000100     0x1a5b\n *(.text.start)\n"
    if code_range(map_text) != (0x100, 0x1A5B):
        failures += 1
        print("FAIL the .text line of a link map is not read")
    print(f"{len(SELF_TEST) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", type=Path, help="the unpacked image, as loaded at 100h")
    parser.add_argument("--map", type=Path)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.image or not args.map:
        parser.error("--image and --map are needed")
    return check(args.image, args.map)


if __name__ == "__main__":
    sys.exit(main())
