"""Whatever a user passes gives a clear exception or the documented value: never a crash,
and, over many rounds, no growth of the process's memory."""

import gc
import math
import os
import resource

import numpy as np
import pytest

import orvida

F = orvida.Formula("a*ln x + 1/x", a=2.0)


def refusal(code):
    def check(e):
        return isinstance(e, orvida.FormulaError) and e.code == code

    return check


def character_refusal(e):
    """A Test-Error: a character that is no part of the syntax (class 01h)."""
    return isinstance(e, orvida.FormulaError) and e.code >> 8 == 1 and e.stage == "TestSyntax"


def syntax_refusal(e):
    return isinstance(e, orvida.FormulaError) and e.stage == "TestSyntax"


# (what is called, the exception it raises)
RAISING = {
    "formula None": (lambda: orvida.Formula(None), TypeError),
    "formula bytes": (lambda: orvida.Formula(b"x+1"), TypeError),
    "formula bytes not text": (lambda: orvida.Formula(b"\xff\xfe\x00"), TypeError),
    "formula number": (lambda: orvida.Formula(42), TypeError),
    "formula NUL": (lambda: orvida.Formula("x\0+1"), ValueError),
    "formula surrogate": (lambda: orvida.Formula("x+\udcff"), ValueError),
    "formula 300 characters": (lambda: orvida.Formula("x+" * 150), refusal(80)),
    "formula of symbols": (lambda: orvida.Formula("§$%&{}~#'\"\\€"), character_refusal),
    "formula control characters": (lambda: orvida.Formula("x\x1b[2J\n"), syntax_refusal),
    "parameter str": (lambda: orvida.Formula("a*x", a="1"), TypeError),
    "parameter None set": (lambda: F.set_parameters(a=None), TypeError),
    "parameter huge int": (lambda: orvida.Formula("a*x", a=10**400), OverflowError),
    "parameter g": (lambda: orvida.Formula("x", g=1), TypeError),
    "parameter g set": (lambda: F.set_parameters(g=1), ValueError),
    "parameter uses 7": (lambda: F.uses(7), ValueError),
    "option str": (lambda: orvida.Formula("x", optimise="no"), TypeError),
    "x None": (lambda: F.eval(None), TypeError),
    "x huge int": (lambda: F(10**400), OverflowError),
    "call None": (lambda: F(None), TypeError),
    "x str": (lambda: F("2"), TypeError),
    "x bytes": (lambda: F.eval(b"\x00\x01"), TypeError),
    "x strings": (lambda: F.eval(["1", "2"]), TypeError),
    "x objects": (lambda: F.eval([object(), object()]), TypeError),
    "x with None": (lambda: F.eval([1.0, None]), TypeError),
    "x complex": (lambda: F.eval(np.array([1 + 2j])), TypeError),
    "x datetimes": (lambda: F.eval(np.array(["2026-12-24"], dtype="datetime64[D]")), TypeError),
    "x ragged": (lambda: F.eval([[1.0, 2.0], [3.0]]), ValueError),
    "x dict": (lambda: F.eval({"x": 1}), TypeError),
    "threads 0": (lambda: F.eval([1.0], threads=0), ValueError),
    "threads -1": (lambda: F.eval([1.0], threads=-1), ValueError),
    "threads float": (lambda: F.eval([1.0], threads=2.5), TypeError),
    "threads str": (lambda: F.eval([1.0], threads="4"), TypeError),
    "threads bool": (lambda: F.eval([1.0], threads=True), TypeError),
    "out of another size": (lambda: F.eval(np.zeros(3), out=np.zeros(2)), ValueError),
    "plot str": (lambda: F.plot("0", 1, -1, 1, 100, 100), TypeError),
    "plot float size": (lambda: F.plot(0, 1, -1, 1, 100.5, 100), TypeError),
    "plot inf": (lambda: F.plot(0, math.inf, -1, 1, 100, 100), ValueError),
    "translate bytes": (lambda: orvida.translate(b"x"), TypeError),
    "translate 300": (lambda: orvida.translate("x" * 300), refusal(80)),
}

# (what is called, the value the documentation promises)
GIVING = {
    "empty list": (lambda: F.eval([]), lambda y: y.shape == (0,) and y.dtype == np.float64),
    "empty 2-d": (lambda: F.eval(np.empty((0, 3), dtype=np.int32)), lambda y: y.shape == (0, 3)),
    "empty with flags": (
        lambda: F.eval([], flags=True),
        lambda r: all(a.shape == (0,) for a in r),
    ),
    "NaN x": (lambda: F(math.nan), math.isnan),
    "NaN in an array": (
        lambda: F.eval([math.nan, 1.0], flags=True),
        lambda r: math.isnan(r[0][0]) and r[1][0] and r[0][1] == 1.0,
    ),
    "inf x": (lambda: orvida.Formula("x+1")(math.inf), lambda y: y == math.inf),
    "-inf where undefined": (lambda: F(-math.inf), math.isnan),
    "sin of inf": (lambda: orvida.Formula("sin x")(math.inf), math.isnan),
    "NaN parameter": (lambda: orvida.Formula("a*x", a=math.nan)(1.0), math.isnan),
    "huge thread count": (
        lambda: F.eval(np.linspace(1, 2, 1000), threads=10**100),
        lambda y: np.allclose(y, 2 * np.log(np.linspace(1, 2, 1000)) + 1 / np.linspace(1, 2, 1000)),
    ),
}


def raises(call, expected):
    try:
        call()
    except Exception as e:  # noqa: BLE001 - the kind is what is checked
        return expected(e) if not isinstance(expected, type) else isinstance(e, expected)
    return False


@pytest.mark.parametrize("name", sorted(RAISING))
def test_raises_a_clear_exception(name):
    call, expected = RAISING[name]
    with pytest.raises(Exception) as caught:
        call()
    e = caught.value
    if isinstance(expected, type):
        assert isinstance(e, expected), f"{type(e).__name__}: {e}"
    else:
        assert expected(e), f"{type(e).__name__}: {e}"
    assert str(e), "the message says what is wrong"


@pytest.mark.parametrize("name", sorted(GIVING))
def test_gives_the_documented_value(name):
    call, check = GIVING[name]
    assert check(call())


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


def one_round():
    for call, expected in RAISING.values():
        assert raises(call, expected)
    for call, check in GIVING.values():
        assert check(call())
    # The paths that succeed, through each part of the module.
    g = orvida.Formula("2sin x^2 - |x| + b/(x-1)", b=1.5)
    g.eval(np.linspace(-5, 5, 5000), threads=3, flags=True)
    g.set_parameters(b=2.5)
    g.records()
    g.plot(-5, 5, -5, 5, 200, 100, derive=True, ext_paint=True)
    orvida.translate(g.text)
    assert raises(lambda: orvida.Formula("ln a", a=1.0).set_parameters(a=-1.0), refusal(31))


@pytest.mark.skipif(
    os.environ.get("OV_SANITIZED") == "1",
    reason="AddressSanitizer keeps freed memory in quarantine; it checks for leaks itself",
)
def test_no_memory_grows_over_many_rounds():
    for _ in range(30):
        one_round()
    gc.collect()
    before = resident_bytes()
    for _ in range(300):
        one_round()
    gc.collect()
    grown = resident_bytes() - before
    # A leaked formula (its tables and code, some 10 kB) per call would grow by tens of
    # megabytes; the allocators settle within a few pages.
    assert grown < 1024 * 1024, f"grew by {grown} bytes"
