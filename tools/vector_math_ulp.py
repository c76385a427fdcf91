#!/usr/bin/python3
# The accuracy of vector math's functions (calc/vector/): the worst error in ulps of SLEEF's
# scalar forms, which its vector forms follow bit for bit, over the rows of
# tests/data/vector_math.tsv, for both pairings (FMA where the processor has it, and the
# plain one), as a markdown table for docs/library.md:
#
#   /usr/bin/python3 tools/vector_math_ulp.py
#
# SLEEF is called through ctypes on Debian's libsleef.so.3. A power that SLEEF does not
# make normal goes to the C library's pow, as the mode does.
import ctypes
import math
import os
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "tests", "data", "vector_math.tsv")
FUNCTIONS = ("sin", "cos", "tan", "log", "log10", "pow")


def library():
    sleef = ctypes.CDLL("libsleef.so.3")
    for suffix in ("purec", "purecfma"):
        for fn in FUNCTIONS:
            f = getattr(sleef, f"Sleef_{fn}d1_u10{suffix}")
            f.restype = ctypes.c_double
            f.argtypes = [ctypes.c_double] * (2 if fn == "pow" else 1)
    return sleef


def has_fma():
    with open("/proc/cpuinfo") as info:
        return " fma " in info.read().replace("\n", " ")


def ulp_error(y, text):
    """|y - v| in units of the spacing of doubles at v, the 25-digit reference."""
    v = Fraction(text)
    if v == 0:
        return 0.0 if y == 0 else math.inf
    e = math.frexp(abs(float(v)))[1]
    quantum = Fraction(2) ** (max(e - 1, -1022) - 52)
    return float(abs(Fraction(y) - v) / quantum) if math.isfinite(y) else math.inf


def main():
    sleef = library()
    pairings = [("sse2", "purec")] + ([("avx2", "purecfma")] if has_fma() else [])
    rows = []
    with open(TABLE) as table:
        for line in table:
            if line.startswith("#"):
                continue
            fn, x, y, value = line.rstrip("\n").split("\t")
            rows.append((fn, float.fromhex(x), float.fromhex(y), value))
    print("| function | rows | " + " | ".join(f"worst, {isa} (ulp)" for isa, _ in pairings) + " |")
    print("|---|---|" + "---|" * len(pairings))
    for fn in FUNCTIONS:
        mine = [r for r in rows if r[0] == fn]
        worst = []
        for _, suffix in pairings:
            f = getattr(sleef, f"Sleef_{fn}d1_u10{suffix}")
            w = 0.0
            for _, x, y, value in mine:
                got = f(x, y) if fn == "pow" else f(x)
                if fn == "pow" and not (sys.float_info.min <= abs(got) <= sys.float_info.max):
                    got = math.pow(x, y)
                w = max(w, ulp_error(got, value))
            worst.append(f"{w:.3f}")
        name = {"log": "ln (log)", "log10": "log (log10)", "pow": "POW (pow)"}.get(fn, fn)
        print(f"| {name} | {len(mine)} | " + " | ".join(worst) + " |")


if __name__ == "__main__":
    main()
