"""Packs the flat image of QUELVAN.COM behind the unpacking stub, as DOS
programs were packed: the stub (src/system/dos/unpack.S) unpacks the image
to 100h and jumps to it. The format is LZ77 for the stub's few bytes of 8086
code:

- a stream of tokens; a bit 0 is a literal byte, a bit 1 a match;
- a match is its length - 1, then the high byte of its offset - 1, plus 1,
  both as interlaced Elias gamma codes (a stop bit, 1, or a 0 and one more
  bit of the value), then the offset's low byte;
- the high part 257 ends the stream;
- the bits come 8 to a byte, most significant first, each byte stored where
  the stub needs it, between the literal and low bytes.

The stub unpacks in place, inside the block DOS gave the program: it moves
the stream up only so far that the unpacked bytes never overtake the ones
still to be read, puts its loop right above it, and refuses a block smaller
than the program needs: its image and .bss (or the unpacking, if that
reaches higher) and the stack. pack.py works out that place and that size,
writes them into the stub, and runs the stub's steps on a model of the
segment to check every packing.

    pack.py --stub UNPACK.BIN --image QUELVAN.BIN --map QUELVAN.map --out QUELVAN.COM
    pack.py --stub UNPACK.BIN --self-test
"""
import argparse
import random
import re
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional, Tuple

MAX_MATCH = 255
END = 257  # the high part that no offset has
CANDIDATES = 400  # earlier places tried for a match, the nearest first

LOAD = 0x100  # where DOS loads a .COM and the stub unpacks to
SEGMENT = 0x10000  # the program, its stack included, stays in one segment
PARAGRAPH = 16
# The stub's last words, counted back from its end: the loop's length (from
# the stub), where the stream ends, its length, the block's paragraphs (from
# here), the stub's own length.
LOOP_LENGTH, STREAM_END, STREAM_LENGTH, PARAGRAPHS, STUB_LENGTH = -10, -8, -6, -4, -2


def gamma_bits(value: int) -> int:
    return 2 * value.bit_length() - 1


class BitWriter:
    """Bits go into a byte reserved at the place the stub reads it next."""

    def __init__(self) -> None:
        self.out = bytearray()
        self.at: Optional[int] = None
        self.mask = 0

    def bit(self, b: int) -> None:
        if not self.mask:
            self.at, self.mask = len(self.out), 0x80
            self.out.append(0)
        if b:
            self.out[self.at] |= self.mask
        self.mask >>= 1

    def gamma(self, value: int) -> None:
        bits = bin(value)[3:]  # below the leading 1
        for b in bits:
            self.bit(0)
            self.bit(int(b))
        self.bit(1)

    def byte(self, b: int) -> None:
        self.out.append(b)


def parse(data: bytes) -> List[Tuple]:
    """The cheapest tokens in bits, by dynamic programming from the end."""
    n = len(data)
    matches: List[List[Tuple[int, int]]] = [[] for _ in range(n)]
    seen = {}
    for i in range(n - 1):
        key = data[i:i + 2]
        earlier = seen.setdefault(key, [])
        for j in reversed(earlier[-CANDIDATES:]):
            length = 0
            while i + length < n and length < MAX_MATCH and data[j + length] == data[i + length]:
                length += 1
            matches[i].append((i - j, length))
            if length == MAX_MATCH:  # none farther can do better
                break
        earlier.append(i)
    cost = [0] * (n + 1)
    choice: List[Tuple] = [()] * n
    for i in range(n - 1, -1, -1):
        cost[i], choice[i] = 9 + cost[i + 1], ("literal",)
        covered = 1  # lengths a nearer, no dearer, offset has tried
        for offset, longest in matches[i]:
            offset_bits = gamma_bits(((offset - 1) >> 8) + 1) + 8
            for length in range(covered + 1, longest + 1):
                c = 1 + gamma_bits(length - 1) + offset_bits + cost[i + length]
                if c < cost[i]:
                    cost[i], choice[i] = c, ("match", offset, length)
            covered = max(covered, longest)
    tokens, i = [], 0
    while i < n:
        tokens.append(choice[i])
        i += 1 if choice[i][0] == "literal" else choice[i][2]
    return tokens


def compress(data: bytes) -> bytes:
    w = BitWriter()
    i = 0
    for token in parse(data):
        if token[0] == "literal":
            w.bit(0)
            w.byte(data[i])
            i += 1
        else:
            _, offset, length = token
            w.bit(1)
            w.gamma(length - 1)
            w.gamma(((offset - 1) >> 8) + 1)
            w.byte((offset - 1) & 0xFF)
            i += length
    w.bit(1)
    w.gamma(1)
    w.gamma(END)
    return bytes(w.out)


def decode(memory: bytearray, source: int, target: int) -> Tuple[int, int]:
    """What the stub's loop does: unpacks the stream at `source` to `target`
    in the same memory, byte by byte in the stub's order. Returns the end of
    the output and its lead: by how much, at most, the output ran past the
    stream bytes read so far. A write onto a byte not yet read is refused."""
    pos, buffer, mask = source, 0, 0
    at, lead = target, -SEGMENT

    def bit() -> int:
        nonlocal pos, buffer, mask
        if not mask:
            buffer, mask, pos = memory[pos], 0x80, pos + 1
        b = 1 if buffer & mask else 0
        mask >>= 1
        return b

    def gamma() -> int:
        value = 1
        while not bit():
            value = value * 2 + bit()
        return value

    def write(b: int) -> None:
        nonlocal at, lead
        lead = max(lead, at + 1 - target - (pos - source))
        if at >= pos:
            raise ValueError(f"the output at {at:04X}h overtakes the stream")
        memory[at] = b
        at += 1

    while True:
        if not bit():
            pos += 1
            write(memory[pos - 1])
            continue
        length = gamma() + 1
        high = gamma()
        if high == END:
            return at, lead
        offset = ((high - 1) << 8 | memory[pos]) + 1
        pos += 1
        for _ in range(length):
            write(memory[at - offset])


@dataclass
class Layout:
    stream_start: int
    stream_end: int
    paragraphs: int  # the block the program needs, from its prefix on


def word(data: bytes, at: int) -> int:
    return int.from_bytes(data[at:at + 2], "little")


def plan(stub: bytes, image: bytes, packed: bytes, memory_end: int, stack: int) -> Layout:
    """Where the stream goes and how large a block the program needs. The
    stream never moves down (the stub copies it from the top), and the
    stub's loop and the program's stack come on top of the highest end."""
    scratch = bytearray(LOAD + len(image)) + packed  # the stream well out of the way
    end, lead = decode(scratch, LOAD + len(image), LOAD)
    if scratch[LOAD:end] != image:
        raise ValueError("the packed image does not unpack to the image")
    start = max(LOAD + lead, LOAD + len(stub))
    top = max(memory_end, start + len(packed) + word(stub, len(stub) + LOOP_LENGTH)) + stack
    if top > SEGMENT:
        raise ValueError(f"the program needs {top:X}h bytes with its stack: more than a segment")
    return Layout(start, start + len(packed), -(-top // PARAGRAPH))


def emulate(com: bytes, stub_length: int, image: bytes, memory_end: int, stack: int) -> None:
    """The stub's steps on a model of the segment, with the values it reads
    from itself: the stream copied up from its end, then unpacked in place.
    The image must come out, and the loop and the stack must fit in the
    block that the stub asks for."""
    loop_length, stream_end, stream_length, paragraphs = (
        word(com, stub_length + at) for at in (LOOP_LENGTH, STREAM_END, STREAM_LENGTH, PARAGRAPHS))
    if stream_length != len(com) - stub_length:
        raise ValueError("the stub names another stream length than the stream's")
    stream_start = stream_end - stream_length
    if stream_start < LOAD + stub_length:
        raise ValueError("the stream would move down over the stub")
    block = min(paragraphs * PARAGRAPH, SEGMENT)
    if max(memory_end, stream_end + loop_length) + stack > block:
        raise ValueError(f"a block of {paragraphs:X}h paragraphs leaves the stack no room")
    memory = bytearray(stream_end)  # the loop lies above: the stream ends the model
    memory[LOAD:LOAD + len(com)] = com
    memory[stream_start:stream_end] = memory[LOAD + stub_length:LOAD + len(com)]
    end, _ = decode(memory, stream_start, LOAD)
    if memory[LOAD:end] != image:
        raise ValueError("the stub would not unpack the image")


def pack(stub: bytes, image: bytes, memory_end: int, stack: int) -> Tuple[bytes, Layout]:
    if len(stub) < -LOOP_LENGTH or word(stub, len(stub) + STUB_LENGTH) != len(stub):
        raise ValueError("the stub does not end where its packed stream starts")
    if memory_end < LOAD + len(image):
        raise ValueError("the program's memory ends before its image")
    packed = compress(image)
    layout = plan(stub, image, packed, memory_end, stack)
    head = bytearray(stub)
    for at, value in ((STREAM_END, layout.stream_end), (STREAM_LENGTH, len(packed)),
                      (PARAGRAPHS, layout.paragraphs)):
        head[len(stub) + at:len(stub) + at + 2] = value.to_bytes(2, "little")
    com = bytes(head) + packed
    emulate(com, len(stub), image, memory_end, stack)
    return com, layout


def map_symbol(map_text: str, name: str) -> int:
    """A symbol that the linker script sets, from the link map."""
    found = re.search(rf"^\s+0x([0-9a-f]+)\s+{re.escape(name)} = ", map_text, re.MULTILINE)
    if not found:
        raise ValueError(f"no {name} in the link map")
    return int(found.group(1), 16)


def self_test(stub: bytes) -> int:
    """Samples packed with the real stub, and the stub's limits: an image
    whose memory and stack just fill the segment packs, one paragraph more
    is refused, and a stream placed one byte lower than planned is caught."""
    rng = random.Random(1144)
    stack = 0x400
    samples = [b"", b"a", b"ab" * 300, bytes(5000), rng.randbytes(3000),
               bytes(rng.choice(b"ABC") for _ in range(4000)), rng.randbytes(40000)]
    failures = []
    for sample in samples:
        try:
            pack(stub, sample, LOAD + len(sample), stack)
        except ValueError as error:
            failures.append(f"a sample of {len(sample)} bytes: {error}")
    image = bytes(range(256)) * 8
    try:
        pack(stub, image, SEGMENT - stack, stack)
    except ValueError as error:
        failures.append(f"memory up to the segment's end with the stack refused: {error}")
    try:
        pack(stub, image, SEGMENT - stack + PARAGRAPH, stack)
        failures.append("memory and stack a paragraph beyond the segment accepted")
    except ValueError:
        pass
    # Long matches run ahead of the stream: one byte lower, it is overtaken.
    image = rng.randbytes(200) + bytes(3000) + rng.randbytes(2000)
    try:
        com, layout = pack(stub, image, LOAD + len(image), stack)
    except ValueError as error:
        failures.append(f"a sample with long matches: {error}")
    else:
        low = bytearray(com)
        at = len(stub) + STREAM_END
        low[at:at + 2] = (layout.stream_end - 1).to_bytes(2, "little")
        try:
            emulate(bytes(low), len(stub), image, LOAD + len(image), stack)
            failures.append("a stream one byte below its planned place was not caught")
        except ValueError as error:
            if "overtakes" not in str(error):
                failures.append(f"a stream one byte too low, refused for another reason: {error}")
    bad = bytearray(stub)
    bad[-1] ^= 1
    try:
        pack(bytes(bad), image, LOAD + len(image), stack)
        failures.append("a stub without its length at the end was accepted")
    except ValueError:
        pass
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print(f"{len(samples)} samples unpack in place; the segment's limit and a stream "
              "placed too low are caught")
    return 1 if failures else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stub", type=Path, required=True)
    parser.add_argument("--image", type=Path)
    parser.add_argument("--map", type=Path, help="the image's link map: its .bss end, its stack")
    parser.add_argument("--out", type=Path)
    parser.add_argument("--block-out", type=Path,
                        help="a file for the smallest block the program runs in, in bytes")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    stub = args.stub.read_bytes()
    if args.self_test:
        return self_test(stub)
    map_text = args.map.read_text()
    try:
        com, layout = pack(stub, args.image.read_bytes(), map_symbol(map_text, "__bss_end"),
                           map_symbol(map_text, "__stack_size"))
    except ValueError as error:
        sys.exit(f"pack.py: {error}")
    args.out.write_bytes(com)
    block = layout.paragraphs * PARAGRAPH
    if args.block_out:
        args.block_out.write_text(f"{block}\n")
    print(f"{args.out.name}: {len(com)} bytes; it runs in a block of {block} bytes or more")
    return 0


if __name__ == "__main__":
    sys.exit(main())
