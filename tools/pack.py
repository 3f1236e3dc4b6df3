"""Packs the flat image of QUELVAN.COM behind the unpacking stub, as DOS
programs were packed: the stub (unpack.S) unpacks the image to 100h and
jumps to it. The format is LZ77 for the stub's few bytes of 8086 code:

- a stream of tokens; a bit 0 is a literal byte, a bit 1 a match;
- a match is its length - 1, then the high byte of its offset - 1, plus 1,
  both as interlaced Elias gamma codes (a stop bit, 1, or a 0 and one more
  bit of the value), then the offset's low byte;
- the high part 257 ends the stream;
- the bits come 8 to a byte, most significant first, each byte stored where
  the stub needs it, between the literal and low bytes.

    pack.py --stub UNPACK.BIN --image QUELVAN.BIN --out QUELVAN.COM
    pack.py --self-test
"""
import argparse
import random
import sys
from typing import List, Optional, Tuple

MAX_MATCH = 255
END = 257  # the high part that no offset has
CANDIDATES = 400  # earlier places tried for a match, the nearest first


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


def decompress(packed: bytes) -> bytes:
    """What the stub does, for the check of every packing."""
    out = bytearray()
    pos, buffer, mask = 0, 0, 0

    def bit() -> int:
        nonlocal pos, buffer, mask
        if not mask:
            buffer, mask, pos = packed[pos], 0x80, pos + 1
        b = 1 if buffer & mask else 0
        mask >>= 1
        return b

    def gamma() -> int:
        value = 1
        while not bit():
            value = value * 2 + bit()
        return value

    while True:
        if not bit():
            out.append(packed[pos])
            pos += 1
            continue
        length = gamma() + 1
        high = gamma()
        if high == END:
            return bytes(out)
        offset = ((high - 1) << 8 | packed[pos]) + 1
        pos += 1
        for _ in range(length):
            out.append(out[-offset])


def checked(data: bytes) -> bytes:
    packed = compress(data)
    if decompress(packed) != data:
        sys.exit("pack.py: the packed image does not unpack to the image")
    return packed


def self_test() -> int:
    rng = random.Random(1144)
    samples = [b"", b"a", b"ab" * 300, bytes(5000), rng.randbytes(3000),
               bytes(rng.choice(b"ABC") for _ in range(4000))]
    for sample in samples:
        if decompress(compress(sample)) != sample:
            print(f"FAIL a sample of {len(sample)} bytes")
            return 1
    print(f"{len(samples)} samples unpack to themselves")
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stub")
    parser.add_argument("--image")
    parser.add_argument("--out")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    with open(args.stub, "rb") as f:
        stub = f.read()
    with open(args.image, "rb") as f:
        image = f.read()
    if int.from_bytes(stub[-2:], "little") != len(stub):
        sys.exit("pack.py: the stub does not end where its packed stream starts")
    with open(args.out, "wb") as f:
        f.write(stub + checked(image))
    return 0


if __name__ == "__main__":
    sys.exit(main())
