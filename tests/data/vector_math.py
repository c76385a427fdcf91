#!/usr/bin/python3
# Writes the reference table of vector math's functions (calc/vector/) that
# tests/unit/vector_math_test.cpp holds the mode to:
#
#   /usr/bin/python3 tests/data/vector_math.py > tests/data/vector_math.tsv
#
# One row per point of the quiet ranges, where the mode calls SLEEF: sin, cos and tan for
# |x| up to pi * 2^26, ln and log for x > 0 up to the largest double, and pow for a
# positive finite base and finite exponent whose power is normal. Each row: the function,
# x and y (pow's exponent, else 0) as C99 hex floats (exact), and the value computed by
# mpmath at 40 digits (agreeing with a second run at 60 to 32 digits), written to 25
# significant digits, which strtold reads to 64 bits. The points: both signs, magnitudes
# over the whole range, subnormals, both sides of 15 (where SLEEF's vector lanes change
# their reduction), the doubles next to multiples of pi/2, exact cases, and seeded random
# points.
import math
import random
import sys

import mpmath

from hex_float import hex_float

DBL_MAX = sys.float_info.max
DBL_MIN = sys.float_info.min
QUIET_TRIG = math.pi * 2.0**26  # mathlib::kPartialLoss, as the C++ constant rounds it

TRUE = {"sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "log": mpmath.log,
        "log10": mpmath.log10}


def around(v):
    """v and the doubles next to it."""
    return [v, math.nextafter(v, 0.0), math.nextafter(v, math.inf)]


def trig_points(rnd):
    pts = [0.0, -0.0, 2.0**-1074, DBL_MIN, 1e-300, 1e-20, QUIET_TRIG]
    pts += [float("1e%d" % k) for k in range(-300, 9, 6)]
    pts += [float(mpmath.power(10, mpmath.mpf(k) / 4)) for k in range(-40, 34)]
    for t in (15.0, 14.999999999999998, math.pi, math.pi / 2, 7.853981633974483, 1e5, 7.8e5):
        pts += around(t)
    # Next to multiples of pi/2, where the reduction decides every bit.
    for _ in range(60):
        k = math.floor(10 ** rnd.uniform(0, 8))
        pts += around(k * math.pi / 2)
    pts += around(1.0 * math.pi / 2) + around(2 * math.pi / 2) + around(5 * math.pi / 2)
    pts += [rnd.uniform(-20.0, 20.0) for _ in range(80)]
    pts += [2.0 ** rnd.uniform(-60, 27.6) for _ in range(80)]
    pts = [p for p in pts if abs(p) <= QUIET_TRIG]
    return pts + [-p for p in pts]


def log_points(rnd):
    pts = [2.0**-1074, 3 * 2.0**-1074, 2.0**-1060, 2.0**-1023, DBL_MIN, DBL_MAX, 1.0, 10.0,
           1e22, 0.1, 2.0, 0.5]
    pts += [float("1e%d" % k) for k in range(-300, 308, 6)]
    pts += [1.0 + k * 2.0**-52 for k in (1, 2, 3, 7, 100, 10000)]
    pts += [1.0 - k * 2.0**-53 for k in (1, 2, 3, 7, 100, 10000)]
    pts += [1.0 + 2.0 ** rnd.uniform(-52, -1) for _ in range(40)]
    pts += [rnd.uniform(0.5, 2.0) for _ in range(60)]
    pts += [2.0 ** rnd.uniform(-1074, 1024) for _ in range(120)]
    return [p for p in pts if 0.0 < p <= DBL_MAX]


def pow_points(rnd):
    pairs = [(2.0, 0.5), (2.0, 1023.5), (2.0, -1022.0), (0.5, 1022.0), (10.0, 308.0),
             (10.0, -307.0), (1.0 + 2.0**-52, 2.0**52), (1.0 - 2.0**-53, 2.0**60),
             (DBL_MAX, 1.0), (DBL_MIN, 1.0), (DBL_MAX, 0.5), (7.0, 1e-300), (3.0, 2.01)]
    for _ in range(150):
        pairs.append((2.0 ** rnd.uniform(-30, 30), rnd.uniform(-30.0, 30.0)))
    for _ in range(60):
        pairs.append((rnd.uniform(0.999, 1.001), rnd.choice([-1, 1]) * 10 ** rnd.uniform(0, 6)))
    for _ in range(60):
        pairs.append((2.0 ** rnd.uniform(-1074, 1024), rnd.uniform(-1.0, 1.0)))
    for _ in range(30):
        pairs.append((rnd.uniform(0.1, 10.0), float(rnd.randint(-60, 60))))
    return pairs


def exact(fn, x, y):
    with mpmath.workdps(40):
        v = mpmath.power(mpmath.mpf(x), mpmath.mpf(y)) if fn == "pow" else TRUE[fn](mpmath.mpf(x))
    with mpmath.workdps(60):
        w = mpmath.power(mpmath.mpf(x), mpmath.mpf(y)) if fn == "pow" else TRUE[fn](mpmath.mpf(x))
    assert abs(v - w) <= abs(w) * mpmath.mpf(10) ** -32, (fn, x, y)
    return v


def normal(v):
    return DBL_MIN <= abs(v) <= DBL_MAX


def row(fn, x, y, v):
    if v == 0:
        text = "-0" if math.copysign(1.0, x) < 0 else "0"
    else:
        text = mpmath.nstr(v, 25, strip_zeros=False, min_fixed=1, max_fixed=0)
    return f"{fn}\t{hex_float(x)}\t{hex_float(y)}\t{text}"


def main():
    rnd = random.Random(20260126)
    print("# Vector math's functions in their quiet ranges at 25 digits: /usr/bin/python3 "
          "tests/data/vector_math.py > tests/data/vector_math.tsv")
    print("# function\tx\ty (pow's exponent)\tvalue")
    for fn in ("sin", "cos", "tan"):
        seen = set()
        for x in trig_points(rnd):
            key = (x, math.copysign(1.0, x))
            if key not in seen:
                seen.add(key)
                print(row(fn, x, 0.0, exact(fn, x, 0.0)))
    for fn in ("log", "log10"):
        for x in sorted(set(log_points(rnd))):
            print(row(fn, x, 0.0, exact(fn, x, 0.0)))
    for x, y in pow_points(rnd):
        v = exact("pow", x, y)
        if normal(float(v)) and normal(float(v) * (1 - 2.0**-50)):
            print(row("pow", x, y, v))


if __name__ == "__main__":
    main()
