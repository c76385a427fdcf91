"""vector_math=True: SLEEF's 1-ulp functions, the same bits for one x and for arrays of
every length and thread count, and a clear refusal in a build without SLEEF."""

import ctypes
import math
import pickle

import numpy as np
import pytest

import orvida

REFUSED = 89  # the code of an option the build lacks (docs/errors.md)


def vector(text, **kw):
    """The formula with vector math, or a skip where the build refuses it (the refusal
    itself is the test below)."""
    try:
        return orvida.Formula(text, vector_math=True, **kw)
    except orvida.FormulaError as e:
        if e.code == REFUSED:
            pytest.skip("no vector math in this build")
        raise


def scalar_sin():
    """SLEEF's scalar sin of the pairing this machine runs: FMA with AVX2, else plain."""
    with open("/proc/cpuinfo") as info:
        flags = set(info.read().split())
    suffix = "purecfma" if {"avx2", "fma"} <= flags else "purec"
    sin = getattr(ctypes.CDLL("libsleef.so.3"), f"Sleef_sind1_u10{suffix}")
    sin.restype = ctypes.c_double
    sin.argtypes = [ctypes.c_double]
    return sin


def test_refused_with_its_code_where_the_build_lacks_sleef():
    try:
        f = orvida.Formula("sin x", vector_math=True)
    except orvida.FormulaError as e:
        assert e.code == REFUSED
        assert str(e).startswith("Error: 0059h OPTION. Not in this build: vector math needs SLEEF.")
        assert isinstance(e, ValueError)
        return
    assert f.vector_math


def test_the_option_is_part_of_the_formula():
    f = vector("sin x + a", a=2.0)
    plain = orvida.Formula("sin x + a", a=2.0)
    assert f.vector_math and not plain.vector_math
    assert repr(f) == "orvida.Formula('sin x + a', a=2.0, vector_math=True)"
    assert f != plain
    g = pickle.loads(pickle.dumps(f))
    assert g == f and g.vector_math
    f.set_parameters(a=3.0)
    assert f.vector_math
    with pytest.raises(TypeError):
        orvida.Formula("x", vector_math=1)


def test_values_are_sleefs_where_the_function_is_quiet():
    f = vector("sin x")
    sin = scalar_sin()
    xs = np.linspace(-40.0, 40.0, 8001)
    got = f.eval(xs)
    assert all(got[k] == sin(x) for k, x in enumerate(xs))
    plain = orvida.Formula("sin x").eval(xs)
    assert (got != plain).any()  # the mode is not the C library
    assert np.abs(got - plain).max() <= 2 * np.spacing(1.0)


@pytest.mark.parametrize("text", ["sin x", "cos x + tan x", "ln x * lg x", "x^2,01", "c10^ln(7*x)"])
def test_arrays_give_the_bits_and_flags_of_one_x(text):
    f = vector(text)
    rng = np.random.default_rng(7)
    x = np.concatenate([rng.uniform(-30, 30, 3000), rng.uniform(-3e8, 3e8, 500),
                        [0.0, -0.0, np.nan, np.inf, 1e300, 15.0, -15.0, math.pi]])
    rng.shuffle(x)
    one = np.array([f(v) for v in x])
    for n in (1, 3, 4, 5, 511, 512, 513, len(x)):
        y, domain, _ = f.eval(x[:n], flags=True)
        defined = ~np.isnan(one[:n])
        assert np.array_equal(y[defined].view(np.uint64), one[:n][defined].view(np.uint64))
        assert np.array_equal(np.isnan(y), ~defined)
        assert np.array_equal(domain, ~defined)
    for threads in (2, 7):
        assert np.array_equal(f.eval(x, threads=threads), one, equal_nan=True)
