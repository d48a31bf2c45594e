#!/usr/bin/env python3
"""A second, independent account of the Math functions of the script number,
step by step on Python integers, for the C++ test to compare with bit for bit.

Reads lines "function x [y]" (patterns as 0x and 24 hex digits) on standard
input and prints one line per input: the result's pattern, "nan", or "-" where
the engine deliberately takes another route (small logarithms, inverses of
small powers, exponents past the sequential bound, large negative angles).

Values are the signed 96-bit patterns as integers: units of 2^-48.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "gen"))
from number_constants import constants  # noqa: E402

ONE = 1 << 48
INF = (1 << 95) - 2
NINF = -(1 << 95)
FRACTION = ONE - 1


class NaNValue(Exception):
    """Raised by any step that makes NaN; every function's result is then NaN."""


class Skip(Exception):
    """The input lies where the engine takes a sounder route than these steps."""


def infinite(v):
    return v in (INF, NINF)


def saturate(v):
    return INF if v > INF else NINF if v < NINF else v


def add(a, b):
    if b == 0 or infinite(a):
        return a
    if infinite(b):
        return b
    return saturate(a + b)


def sub(a, b):
    if b == 0 or infinite(a):
        return a
    if infinite(b):
        return NINF if b == INF else INF
    return saturate(a - b)


def mul(a, b):
    if (a == 0 and infinite(b)) or (b == 0 and infinite(a)):
        raise NaNValue()
    if a == 0 or b == 0:
        return 0
    negative = (a < 0) != (b < 0)
    if infinite(a) or infinite(b):
        return NINF if negative else INF
    m = ((abs(a) * abs(b) + (1 << 47)) >> 48) & ~1
    if m >= 1 << 95:
        return NINF if negative else INF
    return -m if negative else m


def div(a, b):
    if a == 0:
        if b == 0:
            raise NaNValue()
        return 0
    if infinite(a) and infinite(b):
        raise NaNValue()
    negative = (a < 0) != (b < 0)
    if infinite(a):
        return NINF if negative else INF
    if infinite(b):
        return 0
    if b == 0:
        return NINF if a < 0 else INF
    if abs(a) // abs(b) >= 1 << 47:
        return NINF if negative else INF
    m = abs(a) * ONE // abs(b)
    if m & 1:
        m += 1
    if m >= 1 << 95:
        return NINF if negative else INF
    return -m if negative else m


def neg(a):
    return NINF if a == INF else INF if a == NINF else -a


def floor(a):
    return a if infinite(a) else a & ~FRACTION


def shift_right(a, n):
    pattern = a & ((1 << 96) - 1)
    return to_signed((pattern >> n) & ~1)


def shift_left(a, n):
    return to_signed((a << n) & ((1 << 96) - 1))


def to_signed(pattern):
    return pattern - (1 << 96) if pattern >> 95 else pattern


def equals(a, b):
    return (a & ~31) == (b & ~31)


def load_constants():
    rows, table = constants(50)
    named = {name: pattern for name, pattern, _ in rows}
    return named, dict(table)


C, LN2 = load_constants()
PI, HALF_PI = C["kPi"], C["kHalfPi"]


def sqrt(x):
    if x < 0:
        raise NaNValue()
    if x == INF:
        return INF
    if equals(x, 0):
        return 0
    g = x
    for _ in range(200):
        nxt = shift_right(add(div(x, g), g), 1)
        done = equals(nxt, g)
        g = nxt
        if done:
            break
    return g


def exp_series(a, terms):
    total, term = 0, ONE
    for n in range(1, terms + 1):
        total = add(total, term)
        if total == INF:
            break
        term = mul(term, div(a, n * ONE))
        if term == 0:
            break
    return total


def exp(x):
    a = abs(x) if x != NINF else INF
    if a > C["kExpLimit"]:
        return 0 if x < 0 else INF
    total = exp_series(a, 48 if a < C["kHalf"] else 128)
    return div(ONE, total) if x < 0 else total


def log_series(m):
    t = div(m - ONE, m + ONE)
    t2 = mul(t, t)
    total, power = 0, t
    for i in range(1, 256, 2):
        total = add(total, div(power, i * ONE))
        power = mul(power, t2)
    return total


def log(x):
    if x < 0:
        raise NaNValue()
    if x == 0:
        return NINF
    if x == INF:
        return INF
    if equals(x, ONE):
        return 0
    offset = 0
    if x > ONE:
        if x > (1 << 45) * ONE:
            m, offset = shift_right(x, 46), C["kLn2Times46"]
        else:
            k = max(k for k in range(0, 45, 4) if (1 << k) * ONE <= x)
            offset = LN2[k]
            if equals(x, (1 << k) * ONE):
                return offset
            m = shift_right(x, k)
    else:
        if x < ONE // 2:
            raise Skip()
        m = x
    return add(shift_left(log_series(m), 1), offset)


def pow_(x, y):
    if infinite(y):
        raise Skip()
    fractional = y & FRACTION != 0
    if x < 0 and fractional:
        raise NaNValue()
    if y == 0:
        return ONE
    if x == 0:
        return INF if y < 0 else 0
    invert = y < 0
    y = abs(y)
    if y == ONE:
        result = x
    elif not fractional:
        n = y >> 48
        if n > 1024:
            raise Skip()
        result = x
        for _ in range(n - 1):
            result = mul(result, x)
            if infinite(result):
                if invert:
                    return 0
                return NINF if x < 0 and n % 2 else INF
        if invert and abs(result) < ONE >> 4:
            raise Skip()
    else:
        if not ONE // 2 <= x < 8 * ONE:
            raise Skip()
        t = div(x - ONE, x + ONE)
        t2 = mul(t, t)
        total, power = 0, t
        for i in range(1, 256, 2):
            total = add(total, div(power, i * ONE))
            power = mul(power, t2)
            if power == 0:
                break
        p = shift_left(mul(total, y), 1)
        if p < -ONE:
            raise Skip()
        result, term = 0, ONE
        for n in range(1, 129):
            result = add(result, term)
            if result == INF:
                break
            term = mul(term, div(p, n * ONE))
            if term == 0:
                break
    return div(ONE, result) if invert else result


def reduce_angle(x, m):
    def reduce(v, c):
        q = floor(div(v, c))
        return sub(v, mul(q, c))

    if x < -C["kPiTimes2To10"]:
        raise Skip()
    if x > C["kPiTimes2To10"]:
        big = mul(C["kPiTimes2To40"], m * ONE)
        if x > big:
            x = reduce(x, big)
        middle = mul(C["kPiTimes2To20"], m * ONE)
        if x > middle:
            x = reduce(x, middle)
        x = reduce(x, mul(C["kPiTimes2To5"], m * ONE))
    return reduce(x, mul(PI, m * ONE))


def sin(x):
    if infinite(x):
        raise NaNValue()
    if x == 0:
        return 0
    p = reduce_angle(x, 2)
    negate = False
    if p > PI:
        p, negate = sub(p, PI), True
    if equals(p, HALF_PI):
        return -ONE if negate else ONE
    if p > HALF_PI:
        p = sub(PI, p)
    if p < C["kSineLimit"]:
        return neg(p) if negate else p
    triple = p > C["kSixthPi"]
    if triple:
        p = mul(p, C["kOneThird"])
    r, s = mul(p, p), 0
    for n in (15, 13, 11, 9, 7, 5, 3):
        s = mul(r, sub(C["kInverseFactorial%d" % n], s))
    result = mul(p, sub(s, ONE)) if negate else mul(p, sub(ONE, s))
    if triple:
        result = mul(result, sub(3 * ONE, mul(mul(4 * ONE, result), result)))
    return result


def cos(x):
    return sin(add(x, HALF_PI))


def tan(x):
    if x == 0:
        return 0
    p = reduce_angle(x, 1)
    negate = False
    if p > HALF_PI:
        p, negate = sub(PI, p), True
    if equals(p, HALF_PI):
        return NINF if negate else INF
    if negate:
        p = neg(p)
    return div(sin(p), sin(add(p, HALF_PI)))


def atan(x):
    if equals(x, -ONE):
        return -C["kQuarterPi"]
    if equals(x, ONE):
        return C["kQuarterPi"]
    if equals(x, 0):
        return 0
    r = INF if x == NINF else abs(x)
    complement = r > ONE
    if complement:
        r = div(ONE, r)
    if r > C["kHalf"]:
        r2 = mul(r, r)
        a, b, s, cc, d, f = r2, ONE, ONE, ONE, 0, ONE
        for _ in range(100):
            b = add(b, 2 * ONE)
            d = div(ONE, add(mul(d, a), b))
            cc = add(b, div(a, cc))
            g = mul(cc, d)
            f = mul(f, g)
            s = add(s, b)
            a = mul(r2, s)
            if equals(sub(g, ONE) if g > ONE else sub(ONE, g), 0):
                break
        value = div(r, f)
    else:
        r2 = mul(r, r)
        value, power = 0, r
        for j in range(12 if r < C["kQuarter"] else 23):
            term = div(power, (2 * j + 1) * ONE)
            value = add(value, term) if j % 2 == 0 else sub(value, term)
            power = mul(power, r2)
    if complement:
        value = sub(HALF_PI, value)
    return neg(value) if x < 0 else value


def atan2(y, x):
    q = div(y, x)
    if q == INF:
        return -HALF_PI if x < 0 else HALF_PI
    if q == NINF:
        return -HALF_PI if y < 0 else HALF_PI
    a = atan(q)
    if x < 0:
        return sub(a, PI) if y < 0 else add(a, PI)
    return a


def asin(x):
    if x < -ONE or x > ONE:
        raise NaNValue()
    if equals(x, -ONE):
        return -HALF_PI
    if equals(x, ONE):
        return HALF_PI
    four_fifths = C["kFourFifths"]
    complement = 1 if x > four_fifths else -1 if x < -four_fifths else 0
    t = sqrt(sub(ONE, mul(x, x))) if complement else x
    t2 = mul(t, t)
    value, c, w = t, ONE, t
    for i in range(1, 128, 2):
        c = div(mul(c, i * ONE), (i + 1) * ONE)
        w = mul(w, t2)
        value = add(value, div(mul(w, c), (i + 2) * ONE))
    if complement > 0:
        return sub(HALF_PI, value)
    if complement < 0:
        return sub(value, HALF_PI)
    return value


def acos(x):
    return sub(HALF_PI, asin(x))


FUNCTIONS = {
    "sqrt": sqrt, "exp": exp, "log": log, "pow": pow_, "sin": sin, "cos": cos, "tan": tan,
    "asin": asin, "acos": acos, "atan": atan, "atan2": atan2,
}


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        args = [to_signed(int(w, 16)) for w in words[1:]]
        try:
            if any(a & 1 for a in args):
                raise NaNValue()
            result = FUNCTIONS[words[0]](*args)
            print("0x%024x" % (result & ((1 << 96) - 1)))
        except NaNValue:
            print("nan")
        except Skip:
            print("-")
    return 0


if __name__ == "__main__":
    sys.exit(main())
