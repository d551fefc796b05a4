#!/usr/bin/env python3
"""Reference model of the eraser's software double arithmetic.

Writes a golden table of add, sub, mul and div results that the C++ tests
compare bit for bit. The model is kept apart from the C++ code: it works on
exact rational values (fractions.Fraction) and states each operation as a
rounding rule on real numbers instead of as mantissa shifts:

- add (equal signs): the smaller magnitude is truncated to a multiple of the
  larger operand's last-bit value, the two are added exactly; a sum that
  needs a 54th bit is rounded half up to 53 bits.
- sub (equal signs): the smaller magnitude is truncated to a multiple of the
  larger's last-bit value / 2^11 (eleven guard bits), subtracted exactly, and
  the difference truncated to 53 significant bits; an exact zero is +0.
- mul: each magnitude rounded half up to 32 significant bits, multiplied
  exactly, rounded half up to 53 significant bits. A rounding that reaches
  the next power of two simply yields that power of two (the carry moves into
  the exponent).
- div: the divisor rounded half up to 32 significant bits; the exact
  quotient truncated to a multiple of 2^(Ea - Eb - 32), which leaves 32 or
  33 significant bits.

Mixed signs turn add into sub and back, as the library does. Operands are
kept normal and far from overflow and underflow, so the special-value rules
are not modelled here (the C++ tests check those directly).

Usage: double_golden.py OUTPUT [COUNT_PER_OP]
Each output line: "<op> <a> <b> <result>" with 16-digit hex bit patterns.
"""
import random
import sys
from fractions import Fraction

BIAS = 1023


def decode(bits):
    """(sign, magnitude as Fraction, biased exponent) of a normal double."""
    sign = bits >> 63
    exp = (bits >> 52) & 0x7FF
    frac = bits & ((1 << 52) - 1)
    assert 0 < exp < 2047
    mag = Fraction((1 << 52) + frac) * Fraction(2) ** (exp - BIAS - 52)
    return sign, mag, exp


def binade(value):
    """e with 2^e <= value < 2^(e + 1), for a positive Fraction."""
    e = value.numerator.bit_length() - value.denominator.bit_length()
    if Fraction(2) ** e > value:
        e -= 1
    elif Fraction(2) ** (e + 1) <= value:
        e += 1
    return e


def encode(sign, value):
    """Bits of an exactly representable value (0 gives +0)."""
    if value == 0:
        return 0
    e = binade(value)
    mant = value / Fraction(2) ** (e - 52)
    assert mant.denominator == 1 and (1 << 52) <= mant < (1 << 53), value
    exp = e + BIAS
    assert 0 < exp < 2047
    return (sign << 63) | (exp << 52) | (int(mant) - (1 << 52))


def floor_to(value, unit):
    return Fraction(value // unit) * unit


def round_half_up_to(value, unit):
    return Fraction((value / unit + Fraction(1, 2)).__floor__()) * unit


def significant_unit(value, bits):
    """Value of the last of `bits` significant bits of value."""
    return Fraction(2) ** (binade(value) - (bits - 1))


def last_bit(exp):
    """Value of the 53rd significant bit of a double with this exponent."""
    return Fraction(2) ** (exp - BIAS - 52)


def model_add(a, b):
    sa, ma, ea = decode(a)
    sb, mb, eb = decode(b)
    if sa != sb:
        return model_sub(a, b ^ (1 << 63))
    if (ea, ma) < (eb, mb):
        ma, mb, ea, eb = mb, ma, eb, ea
    total = ma + floor_to(mb, last_bit(ea))
    if total >= Fraction(2) ** (ea - BIAS + 1):
        total = round_half_up_to(total, last_bit(ea) * 2)
    return encode(sa, total)


def model_sub(a, b):
    sa, ma, ea = decode(a)
    sb, mb, eb = decode(b)
    if sa != sb:
        return model_add(a, b ^ (1 << 63))
    sign = sa
    if ma < mb:
        ma, mb, ea, eb = mb, ma, eb, ea
        sign ^= 1
    guard = last_bit(ea) / 2 ** 11
    diff = ma - floor_to(mb, guard)
    if diff == 0:
        return 0
    diff = floor_to(diff, significant_unit(diff, 53))
    return encode(sign, diff)


def model_mul(a, b):
    sa, ma, ea = decode(a)
    sb, mb, eb = decode(b)
    ra = round_half_up_to(ma, last_bit(ea) * 2 ** 21)
    rb = round_half_up_to(mb, last_bit(eb) * 2 ** 21)
    product = ra * rb
    product = round_half_up_to(product, significant_unit(product, 53))
    return encode(sa ^ sb, product)


def model_div(a, b):
    sa, ma, ea = decode(a)
    sb, mb, eb = decode(b)
    rb = round_half_up_to(mb, last_bit(eb) * 2 ** 21)
    quotient = floor_to(ma / rb, Fraction(2) ** (ea - eb - 32))
    return encode(sa ^ sb, quotient)


MODELS = {"add": model_add, "sub": model_sub, "mul": model_mul, "div": model_div}


def make(sign, exp, frac):
    return (sign << 63) | (exp << 52) | frac


def operand_pairs(rng, count):
    """Operand pairs of several kinds: random, near exponents, near-equal
    magnitudes (cancellation), fractions near all ones (rounding carries),
    far exponents (bits shifted out), and small integers."""
    full = (1 << 52) - 1
    for i in range(count):
        kind = i % 6
        ea = rng.randint(BIAS - 150, BIAS + 150)
        a = make(rng.getrandbits(1), ea, rng.getrandbits(52))
        if kind == 0:
            b = make(rng.getrandbits(1), rng.randint(BIAS - 150, BIAS + 150), rng.getrandbits(52))
        elif kind == 1:
            b = make(rng.getrandbits(1), ea + rng.randint(-3, 3), rng.getrandbits(52))
        elif kind == 2:
            frac_a = a & full
            delta = rng.getrandbits(rng.randint(1, 30))
            frac_b = (frac_a ^ delta) & full
            b = make(rng.getrandbits(1), ea + rng.choice((0, 0, 0, 1, -1)), frac_b)
        elif kind == 3:
            a = make(rng.getrandbits(1), ea, full - rng.getrandbits(rng.randint(1, 24)))
            b = make(rng.getrandbits(1), ea + rng.randint(-2, 2), full - rng.getrandbits(rng.randint(1, 24)))
        elif kind == 4:
            b = make(rng.getrandbits(1), ea - rng.randint(40, 80), rng.getrandbits(52))
            if rng.getrandbits(1):
                a, b = b, a
        else:
            x = rng.randint(-100000, 100000) or 7
            y = rng.randint(-100000, 100000) or -3
            a = encode(1 if x < 0 else 0, Fraction(abs(x)))
            b = encode(1 if y < 0 else 0, Fraction(abs(y)))
        yield a, b


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1500
    rng = random.Random(20240601)
    lines = []
    for name, model in MODELS.items():
        for a, b in operand_pairs(rng, count):
            lines.append("%s %016x %016x %016x" % (name, a, b, model(a, b)))
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
