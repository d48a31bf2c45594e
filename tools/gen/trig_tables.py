#!/usr/bin/env python3
"""Computes the engine's geometry tables from their defining formulas.

  trig_tables.py sine -o sine_table.inc
      512 entries, entry i = floor(sin(i * 0.25 degrees) * 2^31)
  trig_tables.py vector-length -o vector_length_table.inc
      66 entries, entry i = round(sqrt(1 + (i / 64)^2) * 2^20) for i = 0..64,
      entry 65 repeating entry 64

The output is the body of a C array initialiser, included by the engine.
With --check the table is recomputed, checked against its known anchors and
against a second computation at a higher precision, and compared with the
file named by -o.
"""

import argparse
import decimal
import math
import sys

from gen_output import check_table, write_or_check

SINE_ENTRIES = 512
VECTOR_ENTRIES = 66


def pi_decimal(digits):
    """pi to the given number of decimal digits (Machin's formula)."""
    ctx = decimal.Context(prec=digits + 10)

    def arctan_inv(x):
        # arctan(1/x) by its series, x an integer > 1
        x = decimal.Decimal(x)
        x2 = x * x
        term = ctx.divide(decimal.Decimal(1), x)
        total = term
        n = 1
        eps = decimal.Decimal(10) ** -(digits + 8)
        while True:
            term = ctx.divide(term, x2)
            n += 2
            part = ctx.divide(term, decimal.Decimal(n))
            if part < eps:
                break
            total = ctx.subtract(total, part) if (n // 2) % 2 else ctx.add(total, part)
        return total

    return ctx.subtract(ctx.multiply(16, arctan_inv(5)), ctx.multiply(4, arctan_inv(239)))


def sin_decimal(x, digits):
    """sin(x) for a Decimal x in [0, 4] by its Taylor series."""
    ctx = decimal.Context(prec=digits + 10)
    term = x
    total = x
    x2 = ctx.multiply(x, x)
    n = 1
    eps = decimal.Decimal(10) ** -(digits + 8)
    while abs(term) > eps:
        term = ctx.divide(ctx.multiply(-term, x2), decimal.Decimal((n + 1) * (n + 2)))
        n += 2
        total = ctx.add(total, term)
    return total


def sine_table(digits):
    """floor(sin(i/4 degrees) * 2^31). The angles whose sine is rational
    (multiples of 30 degrees) are exact; every other sine is irrational, so
    the floor is taken from a value far more precise than the step."""
    pi = pi_decimal(digits)
    ctx = decimal.Context(prec=digits + 10)
    scale = decimal.Decimal(2) ** 31
    exact = {0: 0, 120: 1 << 30, 360: 1 << 31, 600: 1 << 30}
    table = []
    for i in range(SINE_ENTRIES):
        if i in exact:
            table.append(exact[i])
            continue
        x = ctx.divide(ctx.multiply(pi, decimal.Decimal(i)), decimal.Decimal(720))
        v = ctx.multiply(sin_decimal(x, digits), scale)
        table.append(int(v.to_integral_value(rounding=decimal.ROUND_FLOOR)))
    return table


def vector_length_table():
    """round(sqrt(1 + (i/64)^2) * 2^20) = round(sqrt((4096 + i*i) * 2^28)),
    done exactly on integers (a tie cannot occur for an integer square)."""
    table = []
    for i in range(65):
        n = (4096 + i * i) << 28
        s = math.isqrt(n)
        if n - s * s > s:  # sqrt(n) >= s + 1/2
            s += 1
        table.append(s)
    table.append(table[64])
    return table


def check_sine(table):
    problems = []
    if len(table) != SINE_ENTRIES:
        problems.append("sine: %d entries" % len(table))
    if table[0] != 0 or table[120] != 0x40000000 or table[360] != 0x80000000:
        problems.append("sine: anchors 0, 30 and 90 degrees are wrong")
    for i in range(1, 361):
        if table[i] <= table[i - 1]:
            problems.append("sine: not rising at entry %d" % i)
    for i in range(361, SINE_ENTRIES):
        if table[i] >= table[i - 1]:
            problems.append("sine: not falling at entry %d" % i)
    # symmetric about 90 degrees
    for i in range(1, SINE_ENTRIES - 360):
        if table[360 - i] != table[360 + i]:
            problems.append("sine: entries %d and %d differ" % (360 - i, 360 + i))
    # the double-precision sine lies within a few units of every entry
    for i, v in enumerate(table):
        approx = math.sin(math.radians(i / 4.0)) * 2.0 ** 31
        if abs(approx - v) > 2.0:
            problems.append("sine: entry %d far from sin()" % i)
    if sine_table(80) != table:
        problems.append("sine: the table changes at a higher precision")
    return problems


def check_vector_length(table):
    problems = []
    if len(table) != VECTOR_ENTRIES:
        problems.append("vector length: %d entries" % len(table))
    if table[0] != 0x100000 or table[64] != 0x16A09E or table[65] != table[64]:
        problems.append("vector length: anchors 0, 64 and 65 are wrong")
    for i in range(1, 65):
        if table[i] <= table[i - 1]:
            problems.append("vector length: not rising at entry %d" % i)
    for i in range(65):
        exact = math.sqrt(1.0 + (i / 64.0) ** 2) * 2.0 ** 20
        if abs(exact - table[i]) > 0.5 + 1e-6:
            problems.append("vector length: entry %d is not the nearest integer" % i)
    return problems


def render(name, table, comment):
    lines = ["// generated by tools/gen/trig_tables.py (%s), do not edit" % name,
             "// " + comment]
    for start in range(0, len(table), 8):
        row = table[start:start + 8]
        lines.append("    " + " ".join("0x%08x," % v for v in row))
    lines.append("// %d entries" % len(table))
    return "\n".join(lines) + "\n"


def build(name):
    if name == "sine":
        table = sine_table(50)
        text = render(name, table, "entry i = floor(sin(i * 0.25 degrees) * 2^31), i = 0..511")
        return table, text, check_sine
    table = vector_length_table()
    text = render(name, table,
                  "entry i = round(sqrt(1 + (i / 64)^2) * 2^20), i = 0..64; entry 65 = entry 64")
    return table, text, check_vector_length


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table", choices=["sine", "vector-length"])
    parser.add_argument("-o", dest="output", required=True)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    table, text, checker = build(args.table)
    if not args.check:
        write_or_check(text, args.output)
        return 0

    return check_table(checker(table), text, args.output,
                       "%s table: %d entries checked" % (args.table, len(table)))


if __name__ == "__main__":
    sys.exit(main())
