"""Prints the expected bits of leading_number_value for tricky texts, computed
with exact rational arithmetic from the same rules: at most 19 significant
digits, products by stored powers of ten rounded to a 64-bit significand,
the last product rounded straight to a double, ties to even.

With --check FILE it prints nothing and fails unless the table pinned in
FILE's MatchesTheExactModelBitForBit holds exactly these rows, in this order."""
from fractions import Fraction as F
import random
import struct
import sys
def ext(x):
    e = x.numerator.bit_length() - x.denominator.bit_length() - 64
    while x / F(2)**e >= 2**64: e += 1
    while x / F(2)**e < 2**63: e -= 1
    return rnd(x / F(2)**e, e, 64)
def rnd(q, e, bits):
    # q in [2^63, 2^64) scaled value; round to `bits` bits
    scale = F(2)**(64-bits)
    q2 = q / scale
    n = q2.numerator // q2.denominator
    r = q2 - n
    if r > F(1,2) or (r == F(1,2) and n & 1): n += 1
    e2 = e + 64 - bits
    if n == 2**bits: n //= 2; e2 += 1
    return n, e2   # value = n * 2^e2
P = [ext(F(10**(2**k))) for k in range(7)]
N = [ext(F(1, 10**(2**k))) for k in range(7)]
def norm(n, e):
    while n < 2**63: n <<= 1; e -= 1
    return n, e
def model(text):
    i = 0; neg = text[:1] == '-'
    if neg: i = 1
    digits = 0; used = 0; e10 = 0; point = False
    while i < len(text):
        c = text[i]; i += 1
        if c == '.':
            if point: break
            point = True; continue
        if not c.isdigit(): break
        if digits == 0 and c == '0':
            if point: e10 -= 1
            continue
        if used < 19:
            digits = digits*10 + int(c); used += 1
            if point: e10 -= 1
        elif not point: e10 += 1
    if digits == 0: return 0.0
    x = norm(digits, 0)
    rem = abs(e10); table = N if e10 < 0 else P
    k = 0
    prod = None
    while rem:
        if rem & 1:
            p = table[k]
            exact = F(x[0]*p[0]) * F(2)**(x[1]+p[1])
            prod = exact
            if rem > 1:
                x = ext(exact)
        rem >>= 1; k += 1
    val = prod if prod is not None else F(x[0]) * F(2)**x[1]
    # direct rounding to 53 bits
    ee = val.numerator.bit_length() - val.denominator.bit_length() - 64
    while val / F(2)**ee >= 2**64: ee += 1
    while val / F(2)**ee < 2**63: ee -= 1
    n, e = rnd(val / F(2)**ee, ee, 53)
    d = float(F(n) * F(2)**e)
    return -d if neg else d
cases = ["3.99999999999999999", "3.9999999999999", "3.9999999999999998", "3.99999999999999978", "3.999999999999999778",
 "0.99999999999999994", "0.999999999999999944", "1.00000000000000011", "0.1", "0.3", "123.456", "-7.0000000000000000001",
 "9"*39, "9"*126, "." + "0"*100 + "123456789", "1" + "0"*60 + ".5", "2.2250738585072014", "1.7976931348623157",
 "0.000000000000000000000000000000000000000000000000001", "12345678901234567890123.456",
 "3.9999999999999997779553950749686919152736663818359375", "4.0000000000000004440892098500626",
 "33333333333333333333.3333", "0.30000000000000004", "98765432109876543210987654321"]
rng = random.Random(5)
for _ in range(15):
    cases.append(str(rng.randrange(10**18)) + "." + str(rng.randrange(10**30)).zfill(30))
def rows():
    for c in cases:
        b = struct.unpack('<Q', struct.pack('<d', model(c)))[0]
        yield f'        {{"{c}", 0x{b:016X}u}},'

def pinned(path):
    lines = open(path, encoding='utf-8').read().split('\n')
    start = next(i for i, line in enumerate(lines) if 'MatchesTheExactModelBitForBit' in line)
    end = next(i for i in range(start, len(lines)) if lines[i] == '    };')
    return [line for line in lines[start:end] if line.startswith('        {"')]

if len(sys.argv) == 3 and sys.argv[1] == '--check':
    expected, found = list(rows()), pinned(sys.argv[2])
    for row in expected:
        if row not in found: print('missing or different:', row.strip())
    for row in found:
        if row not in expected: print('not from the model:', row.strip())
    if expected != found and sorted(expected) == sorted(found): print('rows out of order')
    sys.exit(0 if expected == found else 1)
for row in rows():
    print(row)
