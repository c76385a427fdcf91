#!/usr/bin/python3
# Measures the error in ulps of ov_math's inverse hyperbolic functions, branch by branch,
# against mpmath at 50 digits. Each branch is replayed here with the same libm calls as
# platform/ov_math.cpp (Python's float arithmetic, math.pow, math.log, math.log1p and
# math.sqrt are the C library's), so the figures are those of the C++ code.
#
#   /usr/bin/python3 tools/inverse_hyperbolic_ulp.py            # the branch table
#   /usr/bin/python3 tools/inverse_hyperbolic_ulp.py --profile  # the plain forms by bins
#
# The sampling is seeded: the same command prints the same figures. --points N sets the
# points per branch (default 400000).
import argparse
import math
import random
import sys
from multiprocessing import Pool

import mpmath

mpmath.mp.dps = 50
DBL_MAX = sys.float_info.max


# The prescribed order of operations; None where log reports an error.
def plain_asinh(x):
    t = x * x
    if math.isinf(t) and math.isfinite(x):
        return math.log(x) + math.log(2.0) if x > 0 else None
    t = t + 1.0
    r = math.pow(t, 0.5)
    r = r + x
    return math.log(r) if r > 0 else None


def plain_acosh(x):
    t = x * x
    if math.isinf(t) and math.isfinite(x):
        return math.log(x) + math.log(2.0)
    t = t - 1.0
    r = math.pow(t, 0.5)
    r = r + x
    return math.log(r)


def plain_atanh(x):
    n = 1.0 + x
    d = 1.0 - x
    q = n / d
    return math.log(q) * 0.5 if q > 0 else None


def plain_acoth(x):
    n = 1.0 + x
    d = x - 1.0
    q = n / d
    return math.log(q) * 0.5 if q > 0 else None


# The accurate branches, for a positive argument. A sum y + e with e below y's last
# place goes into log1p as log1p(y) + e / (1 + y).
def asinh_log1p(a):
    t = a * a
    c = t / (1.0 + math.sqrt(1.0 + t))
    y = a + c
    return math.log1p(y) + ((a - y) + c) / (1.0 + y)


SPLIT = 134217729.0  # 2^27 + 1


def two_product(a, b):
    """a * b as an unevaluated sum p + e, exact (Dekker)."""
    p = a * b
    c = SPLIT * a
    ah = c - (c - a)
    al = a - ah
    c = SPLIT * b
    bh = c - (c - b)
    bl = b - bh
    return p, ((ah * bh - p) + ah * bl + al * bh) + al * bl


def acosh_log1p(x):
    t = x - 1.0
    if t == 0.0:
        return 0.0
    p, pe = two_product(t, t)
    u = (t + t) + p
    ue = (((t + t) - u) + p) + pe
    s = math.sqrt(u)
    q, qe = two_product(s, s)
    se = (((u - q) - qe) + ue) / (s + s)
    y = s + t
    ye = ((s - y) + t) + se
    return math.log1p(y) + ye / (1.0 + y)


def atanh_log1p(a):
    t = a + a
    c = t * a / (1.0 - a)
    y = t + c
    return 0.5 * (math.log1p(y) + ((t - y) + c) / (1.0 + y))


def acoth_log1p(a):
    return 0.5 * math.log1p(2.0 / (a - 1.0))


def acoth_reciprocal(a):
    return 1.0 / a


def identity(a):
    return a


FORMS = {
    "plain": {"asinh": plain_asinh, "acosh": plain_acosh, "atanh": plain_atanh,
              "acoth": plain_acoth},
    "log1p": {"asinh": asinh_log1p, "acosh": acosh_log1p, "atanh": atanh_log1p,
              "acoth": acoth_log1p},
    "1/x": {"acoth": acoth_reciprocal},
    "x": {"asinh": identity, "atanh": identity},
}
TRUE = {"asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh,
        "acoth": mpmath.acoth}


def ulps(fn, y, x):
    """Error of y in units of the last place of the true value (subnormal spacing below
    the normal range); infinite where the form reported an error."""
    if y is None:
        return math.inf
    true = TRUE[fn](mpmath.mpf(x))
    _, e = mpmath.frexp(true)  # true = m * 2^e, 0.5 <= |m| < 1
    return float(abs(mpmath.mpf(y) - true) / mpmath.ldexp(1, max(e - 1, -1022) - 52))


# A branch's points: x = origin + side * u for u in [lo, hi].
def argument(origin, side, u):
    return origin + side * u


def exp2(v):
    return DBL_MAX if v >= 1024.0 else 2.0**v


def pieces(lo, hi, n):
    """[lo, hi] as (a, b, kind, count): log-uniform pieces over the whole range and, at
    either end below DBL_MAX (the thresholds and domain edges), a binade of uniform ones."""
    ends = [(lo, min(hi, 2 * lo))] + ([(max(lo, hi / 2), hi)] if hi < DBL_MAX else [])
    out = []
    for a, b in ends:
        out += [(a + (b - a) * i / 10, a + (b - a) * (i + 1) / 10, "uniform", n // 40)
                for i in range(10)]
    llo, lhi = math.log2(lo), math.log2(hi)
    for c in range(40):
        a = lo if c == 0 else exp2(llo + (lhi - llo) * c / 40)
        b = hi if c == 39 else exp2(llo + (lhi - llo) * (c + 1) / 40)
        out.append((a, b, "log", (n - n // 4 * len(ends)) // 40))
    return out


def worst(task):
    """Largest error of one form over one piece: a log-spaced grid and seeded random points
    for a log piece, seeded uniform points for a uniform one."""
    fn, form, origin, side, (lo, hi, kind, n), seed = task
    f = FORMS[form][fn]
    rnd = random.Random(seed)
    if kind == "log":
        llo, lhi = math.log2(lo), math.log2(hi)
        us = [exp2(llo + (lhi - llo) * i / (n // 2)) for i in range(n // 2 + 1)]
        us += [exp2(rnd.uniform(llo, lhi)) for _ in range(n - n // 2)]
    else:
        us = [rnd.uniform(lo, hi) for _ in range(n)]
    best = (0.0, None)
    for u in us:
        x = argument(origin, side, min(max(u, lo), hi))
        e = ulps(fn, f(x), x)
        if e > best[0]:
            best = (e, x)
    return best


def run(tasks):
    """Max error over each task's pieces, on every processor."""
    jobs = [(k, (fn, form, origin, side, piece, 1000 * k + i))
            for k, (fn, form, origin, side, piece_list) in enumerate(tasks)
            for i, piece in enumerate(piece_list)]
    out = [(0.0, None)] * len(tasks)
    with Pool() as pool:
        for (k, _), r in zip(jobs, pool.imap(worst, [j for _, j in jobs], chunksize=2)):
            if r[0] > out[k][0]:
                out[k] = r
    return out


# The branches of platform/ov_math.cpp: (function, form, what, origin, side, lo, hi).
BRANCHES = [
    ("asinh", "plain", "x >= 1.25", 0.0, 1, 1.25, DBL_MAX),
    ("asinh", "log1p", "2^-28 <= |x| < 1.25", 0.0, 1, 2.0**-28, 1.25),
    ("asinh", "x", "|x| < 2^-28", 0.0, 1, 2.0**-1074, 2.0**-28),
    ("acosh", "plain", "x >= 1.625", 0.0, 1, 1.625, DBL_MAX),
    ("acosh", "log1p", "1 < x < 1.625", 1.0, 1, 2.0**-52, 0.625),
    ("atanh", "plain", "0.5 <= x < 1", 1.0, -1, 2.0**-53, 0.5),
    ("atanh", "plain", "-1 < x <= -0.5", -1.0, 1, 2.0**-53, 0.5),
    ("atanh", "log1p", "2^-28 <= |x| < 0.5", 0.0, 1, 2.0**-28, 0.5),
    ("atanh", "x", "|x| < 2^-28", 0.0, 1, 2.0**-1074, 2.0**-28),
    ("acoth", "plain", "1 < x <= 2.5", 1.0, 1, 2.0**-52, 1.5),
    ("acoth", "plain", "-2.5 <= x < -1", -1.0, -1, 2.0**-52, 1.5),
    ("acoth", "log1p", "2.5 < |x| <= 2^28", 0.0, 1, 2.5, 2.0**28),
    ("acoth", "1/x", "|x| > 2^28", 0.0, 1, 2.0**28, DBL_MAX),
]

# The plain forms around the thresholds, in bins of a sixteenth of a binade (of x, or of
# the distance to the edge): where they pass 2 ulp.
PROFILES = [
    ("asinh", "x > 0", 0.0, 1, 0.5, 2.0),
    ("asinh", "x < 0", 0.0, -1, 2.0**-30, 2.0**30),
    ("acosh", "x - 1", 1.0, 1, 2.0**-4, 2.0),
    ("atanh", "x > 0", 0.0, 1, 0.25, 1.0 - 2.0**-53),
    ("atanh", "x < 0", 0.0, -1, 0.25, 1.0 - 2.0**-53),
    ("acoth", "x - 1", 1.0, 1, 0.5, 4.0),
    ("acoth", "-1 - x", -1.0, -1, 0.5, 4.0),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--points", type=int, default=400000)
    ap.add_argument("--profile", action="store_true")
    args = ap.parse_args()
    if args.profile:
        for fn, what, origin, side, lo, hi in PROFILES:
            nbins = round(16 * math.log2(hi / lo))
            edges = [lo * (hi / lo) ** (i / nbins) for i in range(nbins + 1)]
            tasks = [(fn, "plain", origin, side, [(edges[i], edges[i + 1], "log", args.points // 50)])
                     for i in range(nbins)]
            print(f"{fn} plain, in sixteenths of a binade of {what}:")
            results = run(tasks)
            for (a, b), (e, x) in zip(zip(edges, edges[1:]), results):
                print(f"  [{argument(origin, side, a):.6g}, {argument(origin, side, b):.6g})"
                      f"  max {e:7.3f} ulp  at {x!r}")
            print(f"  smallest bin max {min(e for e, _ in results):.3f} ulp")
        return
    tasks = [(fn, form, origin, side, pieces(lo, hi, args.points))
             for fn, form, _, origin, side, lo, hi in BRANCHES]
    print(f"{'function':8} {'form':6} {'range':22} {'max ulp':>8}  worst x")
    for (fn, form, what, *_), (e, x) in zip(BRANCHES, run(tasks)):
        print(f"{fn:8} {form:6} {what:22} {e:8.3f}  {x!r}")


if __name__ == "__main__":
    main()
