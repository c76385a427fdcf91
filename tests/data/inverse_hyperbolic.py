#!/usr/bin/python3
# Writes the reference table of the inverse hyperbolic functions, the arc cotangent and
# the constants e and pi that tests/unit/math_inverse_hyperbolic_test.cpp holds the code to:
#
#   /usr/bin/python3 tests/data/inverse_hyperbolic.py > tests/data/inverse_hyperbolic.tsv
#
# One row per point: the function, the argument as a C99 hex float (exact) and the value,
# computed by mpmath at 60 digits (agreeing with a second run at 100 to 32 digits) and
# written to 25 significant digits, which strtold reads to 64 bits: the error of a double
# result is then known to well under 0.01 ulp. The points: both signs, magnitudes from
# 1e-300 to 1e300 (denser from 1e-20 to 1e20), subnormals, zeros, the edges of the
# domains, both sides of the thresholds of platform/ov_math.cpp, a few named values and
# seeded random points.
import math
import random
import sys

import mpmath

from hex_float import hex_float

DBL_MAX = sys.float_info.max
DBL_MIN = sys.float_info.min


def arccot(x):
    """The arc cotangent with its values in (0, pi), pi/2 at 0."""
    if x == 0:
        return mpmath.pi / 2
    return mpmath.acot(x) + (mpmath.pi if x < 0 else 0)


TRUE = {"asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh,
        "acoth": mpmath.acoth, "arccot": arccot}
# The constants e (c10) and pi (c11), by their index in the constant table.
CONSTANTS = {10: mpmath.e, 11: mpmath.pi}


def in_domain(fn, x):
    if not math.isfinite(x):
        return False
    if fn == "acosh":
        return x >= 1.0
    if fn == "atanh":
        return abs(x) < 1.0
    if fn == "acoth":
        return abs(x) > 1.0
    return True


def magnitudes():
    """Log-spaced magnitudes: every 4 decades out to 1e+-300, 5 a decade within 1e+-20."""
    out = []
    for k in range(-300, 301, 4):
        out.append(float("1e%d" % k))
    out += [float(mpmath.power(10, mpmath.mpf(k) / 5)) for k in range(-100, 101)]
    out += [DBL_MAX, DBL_MIN]
    return out


def around(v):
    """v and its neighbours: the next doubles and a relative step of 1e-3 either way."""
    return [v, math.nextafter(v, 0.0), math.nextafter(v, math.inf), v * (1 - 1e-3),
            v * (1 + 1e-3)]


SUBNORMALS = [2.0**-1074, 3 * 2.0**-1074, 2.0**-1073, 2.0**-1060, 2.0**-1040,
              2.0**-1023, DBL_MIN - 2.0**-1074]
NAMED = [-1e3, -1e5, -1e7, -4.76e7, -1e8, -1e9, -1e200, -1e300, 1e-10, -1e-10, 1e-17,
         1e9, 1e15, 1e300]
THRESHOLDS = {"asinh": [1.25, 2.0**-28, math.sinh(1.0), math.sqrt(DBL_MAX)],
              "acosh": [1.625, math.cosh(1.0), math.sqrt(DBL_MAX)],
              "atanh": [0.5, 2.0**-28, math.tanh(0.5)],
              "acoth": [2.5, 3.0, 2.0**28],
              "arccot": [1.0, 2.0**1022, DBL_MAX]}


# The plain forms of platform/ov_math.cpp, only to pick points: below its thresholds, where
# the accurate forms take over, the arguments at which the plain form errs the most.
def plain(fn, x):
    if fn == "asinh":
        return math.log(math.pow(x * x + 1.0, 0.5) + x)
    if fn == "acosh":
        return math.log(math.pow(x * x - 1.0, 0.5) + x)
    if fn == "atanh":
        return math.log((1.0 + x) / (1.0 - x)) * 0.5
    if fn == "arccot":
        return math.pi / 2 - math.atan(x)
    return math.log((1.0 + x) / (x - 1.0)) * 0.5


HARD_REGIONS = {"asinh": [(0.5, 1.25)], "acosh": [(1.1, 1.625)],
                "atanh": [(0.25, 0.5), (-0.5, -0.25)], "acoth": [(2.5, 5.0), (-5.0, -2.5)],
                "arccot": [(0.5, 1.0), (1.0, 4.0), (-4.0, -1.0)]}


def plain_ulps(fn, x):
    with mpmath.workdps(30):
        v = TRUE[fn](mpmath.mpf(x))
        return float(abs(mpmath.mpf(plain(fn, x)) - v)) / math.ulp(float(v))


def hard_points(fn, rnd, candidates=3000, keep=6):
    out = []
    for lo, hi in HARD_REGIONS[fn]:
        xs = [rnd.uniform(lo, hi) for _ in range(candidates)]
        out += sorted(xs, key=lambda x: plain_ulps(fn, x), reverse=True)[:keep]
    return out


def points(fn, rnd):
    pts = []
    signed = magnitudes() + SUBNORMALS
    if fn == "asinh":
        pts += signed + [-m for m in signed] + [0.0, -0.0]
        pts += [2.0**-28 * 0.75, 0.1, 0.5, 1.0, 1.1]
        pts += [rnd.choice([-1, 1]) * 2.0 ** rnd.uniform(-40, 40) for _ in range(60)]
        pts += [rnd.uniform(-3.0, 3.0) for _ in range(60)]
    elif fn == "acosh":
        pts += [m for m in magnitudes() if m >= 1.0]
        pts += [1.0 + k * 2.0**-52 for k in (0, 1, 2, 3, 4, 5, 7, 8, 16, 100, 1000)]
        pts += [1.0 + 2.0**-j for j in range(1, 52, 3)]
        pts += [1.0 + d for d in (1e-15, 1e-12, 1e-8, 1e-6, 1e-4, 0.01, 0.1)]
        pts += [1.0 + 2.0 ** rnd.uniform(-52, 0) for _ in range(60)]
        pts += [rnd.uniform(1.0, 4.0) for _ in range(40)]
        pts += [2.0 ** rnd.uniform(0, 1000) for _ in range(20)]
    elif fn == "atanh":
        small = [m for m in magnitudes() + SUBNORMALS if m < 1.0]
        pts += small + [-m for m in small] + [0.0, -0.0]
        edge = [1.0 - k * 2.0**-53 for k in (1, 2, 3, 4, 5, 7, 8, 16, 100, 1000)]
        edge += [1.0 - 2.0**-j for j in range(1, 53, 3)]
        edge += [1.0 - d for d in (1e-15, 1e-12, 1e-8, 1e-4, 0.01, 0.1)]
        edge += [1.0 - 2.0 ** rnd.uniform(-53, -1) for _ in range(30)]
        pts += edge + [-e for e in edge]
        pts += [rnd.uniform(-1.0, 1.0) for _ in range(60)]
        pts += [rnd.choice([-1, 1]) * 2.0 ** rnd.uniform(-40, -1) for _ in range(40)]
    elif fn == "arccot":
        signed = magnitudes() + SUBNORMALS
        pts += signed + [-m for m in signed] + [0.0, -0.0]
        pts += [rnd.choice([-1, 1]) * 2.0 ** rnd.uniform(-60, 60) for _ in range(60)]
        pts += [rnd.uniform(-4.0, 4.0) for _ in range(60)]
    else:
        pts += [m for m in magnitudes() if m > 1.0]
        pts += [-m for m in magnitudes() if m > 1.0]
        edge = [1.0 + k * 2.0**-52 for k in (1, 2, 3, 4, 5, 7, 8, 16, 100, 1000)]
        edge += [1.0 + 2.0**-j for j in range(1, 52, 3)]
        edge += [1.0 + d for d in (1e-15, 1e-12, 1e-8, 1e-4, 0.01, 0.1)]
        edge += [1.0 + 2.0 ** rnd.uniform(-52, 1) for _ in range(30)]
        pts += edge + [-e for e in edge]
        pts += [rnd.choice([-1, 1]) * rnd.uniform(1.0, 6.0) for _ in range(50)]
        pts += [rnd.choice([-1, 1]) * 2.0 ** rnd.uniform(0, 1000) for _ in range(50)]
    pts += hard_points(fn, rnd)
    for t in THRESHOLDS[fn]:
        for v in around(t):
            pts += [v, -v] if fn != "acosh" else [v]
    pts += NAMED + [-v for v in NAMED]
    return pts


def true_value(fn, x):
    """The value to 25 significant digits; a zero argument keeps its sign."""
    if x == 0.0 and fn != "arccot":
        return "-0" if math.copysign(1.0, x) < 0 else "0"
    with mpmath.workdps(60):
        v = TRUE[fn](mpmath.mpf(x))
    with mpmath.workdps(100):
        w = TRUE[fn](mpmath.mpf(x))
    assert abs(v - w) <= abs(w) * mpmath.mpf(10) ** -32, (fn, x)
    return mpmath.nstr(v, 25, strip_zeros=False, min_fixed=1, max_fixed=0)


def main():
    rnd = random.Random(20261222)
    print("# Inverse hyperbolic functions, the arc cotangent and the constants e and pi at 25 "
          "digits: /usr/bin/python3 tests/data/inverse_hyperbolic.py > "
          "tests/data/inverse_hyperbolic.tsv")
    print("# function\tx\tvalue (for const: the constant's index)")
    for k, v in CONSTANTS.items():
        with mpmath.workdps(60):
            print(f"const\t{k}\t{mpmath.nstr(+v, 25, strip_zeros=False)}")
    for fn in ("asinh", "acosh", "atanh", "acoth", "arccot"):
        seen = set()
        for x in points(fn, rnd):
            key = (x, math.copysign(1.0, x))
            if not in_domain(fn, x) or key in seen:
                continue
            seen.add(key)
            print(f"{fn}\t{hex_float(x)}\t{true_value(fn, x)}")


if __name__ == "__main__":
    main()
