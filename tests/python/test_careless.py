"""Careless and impatient callers: Ctrl-C in the middle of a long evaluation, masked arrays,
numbers held as objects, megabyte formulas in an error's text, pickles that were tampered
with."""

import decimal
import os
import subprocess
import sys

import numpy as np
import pytest

import orvida
from orvida._formula import _rebuild

# A child that evaluates a costly formula over an array large enough to keep it busy for
# seconds (its cost measured first, with the same threads; at most 2e7 x), sends itself
# SIGINT 0.3 s in (or a quarter of the way, where all cores make it shorter), and prints
# how long after the signal KeyboardInterrupt came, and whether the formula evaluates
# afterwards as before.
INTERRUPTED = r"""
import os, signal, sys, threading, time
import numpy as np
import orvida

threads = None if sys.argv[1] == "auto" else int(sys.argv[1])
f = orvida.Formula("sin(cos(sin(cos(sin(cos(sin(cos(x))))))))+ln(sinh(x/9)+3)*tan(x/7)")
probe = np.linspace(1, 2, 1_000_000)
t = time.monotonic()
f.eval(probe, threads=threads)
per_x = (time.monotonic() - t) / probe.size
n = int(min(2e7, 4.0 / max(per_x, 1e-12)))
x = np.linspace(1, 2, n)
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(min(0.3, per_x * n / 4), interrupt).start()
start = time.monotonic()
done = None
try:
    f.eval(x, threads=threads)
    done = time.monotonic()
    time.sleep(2)  # a signal that comes after the end lands here
except KeyboardInterrupt:
    late = time.monotonic() - sent[0]
if done is not None:
    print("finished", done - start)
else:
    same = np.array_equal(f.eval(probe, threads=threads), f.eval(probe, threads=1))
    print("interrupted", late, same)
"""


@pytest.mark.parametrize("threads", ["1", "4", "auto"])
def test_ctrl_c_stops_a_long_evaluation_at_once(threads):
    run = subprocess.run(
        [sys.executable, "-c", INTERRUPTED, threads],
        capture_output=True,
        text=True,
        timeout=60,
        env=os.environ,
    )
    words = run.stdout.split()
    assert run.returncode == 0, run.stderr
    assert words[0] == "interrupted", run.stdout
    assert float(words[1]) < 0.5, "KeyboardInterrupt came later than half a second"
    assert words[2] == "True", "the formula evaluates as before after the interrupt"


def test_a_masked_array_is_refused_not_stripped_of_its_mask():
    f = orvida.Formula("1/x")
    x = np.ma.masked_equal([0.0, 1.0, 2.0], 0.0)
    with pytest.raises(TypeError, match=r"numpy\.ma\.MaskedArray.*x\.filled\(numpy\.nan\)"):
        f.eval(x)
    with pytest.raises(TypeError, match="MaskedArray"):
        f(x)
    # The way out that the message names gives the masked x as undefined.
    y = f.eval(x.filled(np.nan))
    assert np.isnan(y[0]) and y[1:].tolist() == [1.0, 0.5]


@pytest.mark.parametrize(
    "x, named",
    [
        ([decimal.Decimal("1.5"), decimal.Decimal(2)], "the first a decimal.Decimal"),
        (np.array([object()]), "the first a object"),
        ([1.0, None], "the first a float"),
        (np.array([], dtype=object), "not object (numpy"),
    ],
)
def test_numbers_held_as_objects_are_named(x, named):
    with pytest.raises(TypeError, match="must hold real numbers, not object") as caught:
        orvida.Formula("x").eval(x)
    assert named in str(caught.value)
    assert "numpy.asarray(x, dtype=float)" in str(caught.value)


@pytest.mark.parametrize(
    "text",
    [
        "x" * 500_000 + "§" + "x" * 500_000,  # a megabyte, refused for its length
        "§" + "x" * 100,  # the place at the start: nothing cut before it
        "x" * 100 + "+",  # at the end: nothing cut after it
        "2*x + § + " + "x" * 100,
    ],
    ids=["megabyte", "start", "end", "middle"],
)
def test_an_errors_text_shows_a_window_of_a_long_formula(text):
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.Formula(text)
    e = caught.value
    assert e.position >= 0
    message, shown, marks = str(e).split("\n")[:3]
    assert message == e.message
    assert len(str(e)) < 300
    assert e.text == text, "the whole text stays in the attribute"
    cut_before, cut_after = shown.startswith("    …"), shown.endswith("…")
    assert cut_before == (e.position > 30)
    assert cut_after == (len(text) - e.position > 61)
    window = shown[4 + cut_before : len(shown) - cut_after]
    assert window in text
    # The carets stand under the characters at fault.
    column = marks.index("^")
    carets = len(marks) - column
    assert shown[column : column + carets] == text[e.position : e.position + carets][: len(shown)]


def test_a_short_text_is_shown_whole_as_before():
    with pytest.raises(orvida.FormulaError) as caught:
        orvida.Formula("2 + -3")
    assert str(caught.value).split("\n") == [caught.value.message, "    2 + -3", "      ^^^"]


@pytest.mark.parametrize("values", [(), (1.0,) * 5, (1.0,) * 7])
def test_a_pickle_with_the_wrong_count_of_parameters_is_refused(values):
    with pytest.raises(ValueError, match=r"6 parameter values \(a to f\), not %d" % len(values)):
        _rebuild("a*x", values)
    assert _rebuild("a*x", (2.0,) + (None,) * 5)(3.0) == 6.0
