"""orvida.Formula: values against NumPy's reading of the same formula, undefined points,
refusals with their place, parameters, identity, the structure and the translator's
stages."""

import copy
import math
import pickle
import re

import numpy as np
import pytest

import orvida

NAN = math.nan
E = math.e  # c10
PI = math.pi  # c11

# x from -4 to 4 in steps of 1/20: 0 and the whole numbers exactly, where the undefined
# points lie.
X = np.arange(-80, 81) / 20.0


def undefined_where(mask, value):
    return np.where(mask, NAN, value)


# The typed formula and what it means, as NumPy computes it; NaN where the formula is
# undefined by docs/syntax.md (where NumPy also gives inf or NaN, that is the same).
VALUES = [
    ("2sin x^2 - |x| + 3,5E-2x", lambda x: 2 * np.sin(x) ** 2 - abs(x) + 0.035 * x),
    ("x^2^3", lambda x: (x**2) ** 3),
    ("2^x^2", lambda x: (2.0**x) ** 2),
    ("x/2x", lambda x: x / 2 * x),
    ("sin 2x", lambda x: np.sin(2) * x),
    ("sin xx", lambda x: np.sin(x) * x),
    ("-x^2", lambda x: -(x**2)),
    ("x-2^2", lambda x: x - 4),
    ("x*-2^2", lambda x: 4 * x),
    ("x^-2^2", lambda x: (x**-2.0) ** 2),
    ("x/-x-x", lambda x: x / -x - x),
    ("x(x+1)", lambda x: x * (x + 1)),
    ("(x+1)(x-1)", lambda x: (x + 1) * (x - 1)),
    ("2|x-3|", lambda x: 2 * abs(x - 3)),
    ("c10^x", lambda x: E**x),
    ("c11x", lambda x: PI * x),
    ("2*10^3x", lambda x: 2000 * x),
    ("1,5E+2x", lambda x: 150 * x),
    ("1.2.3x", lambda x: 1.2 * x),
    ("x^0,5", lambda x: x**0.5),
    ("(-1)^x", lambda x: np.power(-1.0, x)),
    ("x^x", lambda x: undefined_where(x == 0, np.power(x, x))),
    ("1/x", lambda x: 1 / x),
    ("ln x", np.log),
    ("lg x", np.log10),
    ("log(x+5)", lambda x: np.log10(x + 5)),
    ("sgn x", np.sign),
    ("sin x + cos x - tan x", lambda x: np.sin(x) + np.cos(x) - np.tan(x)),
    ("cot x", lambda x: 1 / np.tan(x)),
    ("arcsin(x/4)", lambda x: np.arcsin(x / 4)),
    ("arccos(x/2)", lambda x: np.arccos(x / 2)),
    ("arctan x", np.arctan),
    ("arccot x", lambda x: PI / 2 - np.arctan(x)),
    ("sinh x + cosh x - tanh x", lambda x: np.sinh(x) + np.cosh(x) - np.tanh(x)),
    ("coth x", lambda x: 1 / np.tanh(x)),
    ("arsinh x", np.arcsinh),
    ("arcosh x", np.arccosh),
    ("artanh(x/2)", lambda x: np.arctanh(x / 2)),
    ("arcoth x", lambda x: 0.5 * np.log((x + 1) / (x - 1))),
]


@pytest.mark.parametrize("optimise", [True, False])
@pytest.mark.parametrize("text, reading", VALUES, ids=[t for t, _ in VALUES])
def test_values_are_those_numpy_reads(text, reading, optimise):
    with np.errstate(all="ignore"):
        want = reading(X)
    want = np.where(np.isfinite(want), want, NAN)
    got = orvida.Formula(text, optimise=optimise).eval(X)
    assert got.dtype == np.float64
    np.testing.assert_array_equal(np.isnan(got), np.isnan(want), err_msg=text)
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-13, err_msg=text)


def test_the_library_pages_example_with_its_parameter():
    # docs/library.md: 0.5*2^2 - 3*2 + 2/2 = -3; undefined at 0; with a = 1.5, 6 - 6 + 1 = 1.
    f = orvida.Formula("a*x^2 - 3x + 2/x", a=0.5)
    np.testing.assert_array_equal(f.eval([2.0, 0.0, -1.0, 1.0, 4.0]), [-3, NAN, 1.5, -0.5, -3.5])
    f.set_parameters(a=1.5)
    assert f(2.0) == 1.0
    assert f.parameters == {"a": 1.5, "b": None, "c": None, "d": None, "e": None, "f": None}


@pytest.mark.parametrize(
    "text, x",
    [
        ("1/x", 0.0),
        ("ln x", 0.0),
        ("log x", -1.0),
        ("x^0,5", -1.0),
        ("x^x", 0.0),
        ("x^-1", 0.0),
        ("arcsin x", 1.5),
        ("arccos x", -1.5),
        ("arcosh x", 0.5),
        ("artanh x", 1.0),
        ("arcoth x", 0.5),
        ("cot x", 0.0),
        ("coth x", 0.0),
        ("sinh x", 1000.0),  # beyond the range of doubles: the math library's error
        ("2^x", -1030.0),  # too small for a normal double
        ("sin x", 1e9),  # half the digits lost
        # Beyond the doubles, or no number on the way: undefined, not inf or a value.
        ("x*cot x", 5e-324),
        ("coth x", -1e-309),
        ("x^(1/x)", -1e-309),  # a negative base to -inf
        ("(-2)^(x*1E300*1E300)", 1.0),
        ("sgn x", NAN),
        ("sgn(x*1E300*1E300-x*1E300*1E300)", 1.0),
        ("x^0", NAN),
        ("1^x", NAN),
        ("x-x", math.inf),
    ],
)
def test_undefined_points_are_nan_and_flagged(text, x):
    f = orvida.Formula(text)
    assert math.isnan(f(x))
    y, domain, paint = f.eval([x], flags=True)
    assert math.isnan(y[0]) and domain[0]


def test_a_sum_beyond_the_range_of_doubles_is_an_unflagged_infinity():
    y, domain, _ = orvida.Formula("x*1E300*1E300").eval([1.0, -1.0], flags=True)
    assert list(y) == [math.inf, -math.inf] and not domain.any()


def test_poles_the_formula_reports_are_flagged():
    y, domain, paint = orvida.Formula("1/x").eval([-1.0, 0.0, 2.0], flags=True)
    assert list(paint) == [False, True, False]
    assert list(domain) == [False, True, False]
    _, _, paint = orvida.Formula("ln x").eval([0.0, 1.0], flags=True)
    assert list(paint) == [True, False]


# ---- refusals -------------------------------------------------------------------------


def error_blocks(page):
    """The blocks of a page that show a refused formula: the text, the marks under it and
    the message."""
    for block in re.findall(r"```text\n(.*?)```", page, re.S):
        lines = block.rstrip("\n").split("\n")
        if len(lines) == 3 and set(lines[1].strip()) == {"^"}:
            yield lines


def test_refusals_are_those_the_error_page_shows(docs_dir):
    blocks = list(error_blocks((docs_dir / "errors.md").read_text()))
    assert len(blocks) >= 7
    for text, marks, message in blocks:
        with pytest.raises(orvida.FormulaError) as caught:
            orvida.Formula(text, a=1.0)
        e = caught.value
        assert (e.message, e.position, e.length) == (
            message,
            len(marks) - len(marks.lstrip()),
            len(marks.strip()),
        ), text
        assert e.text == text
        # str() shows the same marks under the same text.
        assert str(e).split("\n")[1:] == ["    " + text, "    " + marks.rstrip()]


@pytest.mark.parametrize(
    "text, code, stage, position, length",
    [
        ("2 + -3", 0x0B2B, "TestSyntax", 2, 3),  # docs/library.md's example
        ("x+", 1, "TestSyntax", 1, 1),
        ("(x", 4, "TestSyntax", 0, 1),
        ("c64", 8, "TranslateNumber", 0, 3),
        ("ln 0", 31, "OptimizeStruct", 0, 2),
        ("", 1, "TestStr", -1, 0),
        ("x" * 300, 80, "TranslateStr", 255, 1),
        ("a*x", 88, "Formula", 0, 1),
        ("x + 2e", 88, "Formula", 5, 1),
    ],
)
def test_a_refusal_tells_code_stage_and_place(text, code, stage, position, length):
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.Formula(text)
    e = caught.value
    assert isinstance(e, ValueError)
    assert (e.code, e.stage, e.position, e.length) == (code, stage, position, length)


def test_a_parameter_without_a_value_is_named():
    with pytest.raises(orvida.FormulaError, match=r"^Error: 0058h PARAMETER\. Parameter c has"):
        orvida.Formula("a*x+c", a=1)
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.Formula("1e3", strict=True)
    assert caught.value.message.endswith("for a power of ten write E, as in 1E3.")
    assert orvida.Formula("a*x+c", a=2, unset_is_zero=True)(3.0) == 6.0


def test_places_count_characters_not_bytes():
    # A character beyond ASCII is refused as no part of the syntax, at its place.
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.Formula("2x + π", strict=True)
    assert (caught.value.position, caught.value.length) == (5, 1)
    assert caught.value.message.startswith("Test-Error")
    # The limit of 255 is one of bytes (UTF-8): 130 times π is 260 of them, and the 256th
    # byte is the second of the 128th π.
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.Formula("π" * 130)
    assert (caught.value.code, caught.value.position, caught.value.length) == (80, 127, 1)


def test_refusals_pickle_with_their_fields():
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.Formula("x + +2")
    again = pickle.loads(pickle.dumps(caught.value))
    assert (again.code, again.message, again.position, again.length, again.stage, again.text) == (
        0x0A2B,
        "Syntax-Error: 0A2Bh. ++ is illegal.",
        2,
        3,
        "TestSyntax",
        "x + +2",
    )


# ---- parameters ---------------------------------------------------------------------


def test_set_parameters_changes_the_values():
    f = orvida.Formula("a*x + b", a=2, b=1)
    f.set_parameters(b=-3)
    np.testing.assert_array_equal(f.eval(X), 2 * X - 3)
    f.set_parameters(a=0.5, b=0)
    np.testing.assert_array_equal(f.eval(X), 0.5 * X)
    assert f.uses("a") and f.uses("b") and not f.uses("c")


def test_a_value_the_system_refuses_leaves_the_formula_as_it_was():
    f = orvida.Formula("x + ln a", a=E)
    with pytest.raises(orvida.FormulaError) as caught:
        f.set_parameters(a=-1)
    assert (caught.value.code, caught.value.stage) == (31, "OptimizeStruct")
    assert f.parameters["a"] == E
    assert f(1.0) == pytest.approx(2.0, rel=1e-9)
    f.set_parameters(a=1)
    assert f(1.0) == 1.0


def test_a_parameter_that_does_not_exist():
    f = orvida.Formula("a*x", a=1)
    with pytest.raises(ValueError, match="no parameter 'g'"):
        f.set_parameters(g=1)
    with pytest.raises(ValueError, match="no parameter 'x'"):
        f.uses("x")
    with pytest.raises(TypeError):
        orvida.Formula("a*x", g=1)
    with pytest.raises(TypeError, match="parameter a must be a real number"):
        f.set_parameters(a="2")


# ---- identity -----------------------------------------------------------------------


def test_repr_equality_and_pickling():
    f = orvida.Formula("a*x^2 + 3,5", a=0.5, c=2.0, optimise=False)
    assert repr(f) == "orvida.Formula('a*x^2 + 3,5', a=0.5, c=2.0, optimise=False)"
    copies = (pickle.loads(pickle.dumps(f)), copy.deepcopy(f), eval(repr(f), {"orvida": orvida}))
    for again in copies:
        assert again == f and again is not f
        np.testing.assert_array_equal(again.eval(X), 0.5 * X**2 + 3.5)
    assert f != orvida.Formula("a*x^2 + 3,5", a=0.5, c=2.0)
    assert f != orvida.Formula("a*x^2 + 3,5", a=0.6, c=2.0, optimise=False)
    assert f != "a*x^2 + 3,5"
    g = copy.copy(f)
    g.set_parameters(a=1)
    assert g != f and f(2.0) == 5.5
    with pytest.raises(TypeError):
        hash(f)


# ---- structure and stages -----------------------------------------------------------

OPS = {
    "ADD": lambda t, r: t + r,
    "MUL": lambda t, r: t * r,
    "DIV": lambda t, r: t / r,
    "POW": lambda t, r: t**r,
    "EXP": lambda t, r: t**r,
    "EXN": lambda t, r: t**r,
}
FUNCTIONS = {"std": lambda v: v, "sin": math.sin, "cos": math.cos, "ln": math.log, "amount": abs}


def run_records(records, x):
    """The structure evaluated as its records describe it: in their order, each one's
    operand (x, its value, or for a group its members' accumulator) goes through its
    function and combines into its target; the end marker accumulates y."""
    acc = {r.number: 0.0 for r in records}
    for r in records[:-1]:
        operand = acc[r.number] if r.zf else (x if r.xf else r.value)
        target = records[r.to].number
        acc[target] = OPS[r.op](acc[target], FUNCTIONS[r.of](operand))
    return acc[-1]


@pytest.mark.parametrize("optimise", [False, True])
@pytest.mark.parametrize(
    "text, reading",
    [
        ("2x+sin(x)", lambda x: 2 * x + math.sin(x)),
        ("3 - x/(x+1)^2", lambda x: 3 - x / (x + 1) ** 2),
        ("|x-2|*ln(x) + cos x", lambda x: abs(x - 2) * math.log(x) + math.cos(x)),
    ],
)
def test_records_describe_the_formula(text, reading, optimise):
    records = orvida.Formula(text, optimise=optimise).records()
    assert records[-1].number == -1
    assert all(isinstance(r, orvida.Record) for r in records)
    for x in (0.5, 1.25, 3.0):
        assert run_records(records, x) == pytest.approx(reading(x), rel=1e-12)


def test_the_stages_as_the_readme_shows_them():
    stages = orvida.translate("2sin(x)^2 - |x| + 3,5E-2x")
    assert tuple(stages) == orvida.STAGES
    assert stages["TranslateStr"] == "+2sin(x)^2-[x]+3.5E-2x"
    assert stages["TestStr"] == "+(z001*(s10s(x)^z002))+(z000*[x])+(z003*x)"
    assert stages["TestSyntax"] == stages["TranslateStr"]


@pytest.mark.parametrize(
    "text, stage, part",
    [
        ("lg x", "TranslateLog", "log"),
        ("a*x", "TranslateParameter", "p01"),
        ("x-x", "TranslateNegX", "z000*"),
        ("2x", "TranslateAddMul", "*x"),
        ("sin x", "TranslateFunction", "s10"),
    ],
)
def test_each_stage_shows_its_own_step(text, stage, part):
    stages = orvida.translate(text)
    before = list(stages.values())[orvida.STAGES.index(stage) - 1]
    assert part in stages[stage] and part not in before


@pytest.mark.parametrize(
    "text", ["2sin(x)^2 - |x| + 3,5E-2x", "a*x^2 - 3x + 2/x", "x^-2^2", "2*10^3*10^2x"]
)
def test_the_last_stage_is_the_formulas_notation(text):
    assert orvida.translate(text)["TestStr"] == orvida.Formula(text, unset_is_zero=True).notation


def test_a_refused_translation_names_its_stage():
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.translate("a + 2,5x - sinh")
    assert (caught.value.stage, caught.value.position, caught.value.length) == (
        "TranslateFunction",
        11,
        4,
    )


# ---- common names -------------------------------------------------------------------


@pytest.mark.parametrize(
    "text, x, expected",
    [
        ("sqrt(x)", 2.0, math.sqrt(2.0)),
        ("exp(x) + abs(x)", -0.5, math.exp(-0.5) + 0.5),
        ("2pi·x", 0.25, math.pi / 2),
        ("π x²", 2.0, 4 * math.pi),
        ("asin x + acosh(x+2)", 0.5, math.asin(0.5) + math.acosh(2.5)),
        ("pow(x, 2) − log10(x)", 10.0, 99.0),
        ("x**3 * 1e-3", 10.0, 1.0),
    ],
)
def test_common_names_are_read(text, x, expected):
    assert orvida.Formula(text)(x) == pytest.approx(expected, rel=1e-13)


@pytest.mark.parametrize(
    "text, position, length, hint",
    [
        ("π·sqrt(x+)", 8, 2, ""),  # characters of the typed text, not bytes
        ("e^x", 0, 1, "e is the parameter e: Euler's number is c10, or write exp(x)"),
        ("2 + max(x, 1)", 4, 1, "the system has no function max"),
    ],
)
def test_refusals_of_read_names_point_at_the_typed_text(text, position, length, hint):
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.Formula(text)
    e = caught.value
    assert (e.position, e.length, e.hint) == (position, length, hint)
    assert str(e).endswith(f"\n    hint: {hint}" if hint else "^" * length)


def test_strict_reads_the_systems_syntax_alone():
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.Formula("sqrt(x)", strict=True)
    e = caught.value
    assert (e.code, e.message, e.position, e.stage, e.hint) == (
        0x0171, "Test-Error: 0171h. 'q' caused an error.", 1, "TestSyntax", "")
    f = orvida.Formula("sqrt(x)")
    assert (f.read, f.strict, f.notation) == (
        "((x)^0,5)", False, orvida.Formula("((x)^0,5)", strict=True).notation)
    assert orvida.Formula("1e3", e=2.0, strict=True)(0.0) == 6.0
    again = pickle.loads(pickle.dumps(orvida.Formula("x^2", strict=True)))
    assert again.strict and again == orvida.Formula("x^2", strict=True)
    assert orvida.Formula("log x").note == (
        "log is the decimal logarithm (base 10); the natural logarithm is ln")
