"""Formula.eval and f(x) on NumPy arrays: shapes, dtypes, strides, out=, threads, the
GIL."""

import fractions
import math
import threading
import time
import tracemalloc

import numpy as np
import pytest

import orvida

TEXT = "2sin x^2 - |x| + 3,5E-2x + 1/(x-1)"


def reading(x):
    """TEXT as NumPy computes it, NaN at x = 1 where it is undefined."""
    x = np.asarray(x, dtype=np.float64)
    with np.errstate(all="ignore"):
        y = 2 * np.sin(x) ** 2 - abs(x) + 0.035 * x + 1 / (x - 1)
    return np.where(x == 1, math.nan, y)


@pytest.fixture(scope="module")
def f():
    return orvida.Formula(TEXT)


def sample(shape, seed=1):
    x = np.random.default_rng(seed).uniform(-3, 3, shape)
    if x.size:
        x.flat[:: max(x.size // 3, 1)] = 1.0  # the undefined point, here and there
    return x


def check(y, x):
    np.testing.assert_allclose(y, reading(x), rtol=1e-12, atol=1e-13)


@pytest.mark.parametrize("shape", [(), (0,), (7,), (3, 4), (2, 0, 3), (2, 3, 4)])
def test_any_shape_gives_values_of_that_shape(f, shape):
    x = sample(shape)
    y, domain, paint = f.eval(x, flags=True)
    assert y.shape == domain.shape == paint.shape == x.shape
    assert y.dtype == np.float64 and domain.dtype == paint.dtype == bool
    check(y, x)
    np.testing.assert_array_equal(domain, np.isnan(reading(x)))


@pytest.mark.parametrize(
    "x",
    [
        np.array([-2, 0, 1, 3], dtype=np.int8),
        np.array([-2, 0, 1, 3], dtype=np.int64),
        np.array([0, 1, 3], dtype=np.uint16),
        np.array([False, True]),
        np.array([-2.5, 0.5, 1.0], dtype=np.float16),
        np.array([-2.5, 0.1, 1.0], dtype=np.float32),
        np.array([-2.5, 0.1, 1.0], dtype=np.longdouble),
        [-2, 0.5, 1, 3],
        (0.25, 1),
        [[1, 2], [3, 4.5]],
    ],
    ids=lambda x: type(x).__name__ + ("" if not hasattr(x, "dtype") else str(x.dtype)),
)
def test_other_dtypes_are_converted_to_float64(f, x):
    y = f.eval(x)
    assert y.dtype == np.float64 and y.shape == np.shape(x)
    check(y, np.asarray(x, dtype=np.float64))


@pytest.mark.parametrize(
    "view",
    [
        lambda a: a[::2, ::3],
        lambda a: a.T,
        lambda a: a[::-1],
        lambda a: a[:, 5],
        lambda a: np.asfortranarray(a),
    ],
    ids=["steps", "transposed", "reversed", "column", "fortran"],
)
def test_strided_arrays_are_read_as_they_are_seen(f, view):
    x = view(sample((40, 30)))
    y = f.eval(x)
    assert y.shape == x.shape
    check(y, x)


def test_arrays_off_their_alignment(f):
    # As Dask's workers receive blocks: views into a byte buffer, at any byte.
    x = sample(50)
    raw = bytearray(x.nbytes + 1)
    unaligned = np.frombuffer(raw, dtype=np.float64, count=50, offset=1)
    unaligned[:] = x
    assert not unaligned.flags.aligned
    check(f.eval(unaligned), x)
    out = np.frombuffer(bytearray(x.nbytes + 3), dtype=np.float64, count=50, offset=3)
    assert f.eval(x, out=out) is out
    check(out, x)


def test_a_contiguous_float64_array_is_read_in_place(f):
    # Allocations of NumPy's arrays show in tracemalloc: reading x in place costs the
    # result alone, a strided x also the copy.
    x = np.linspace(-3, 3, 1_000_000)
    tracemalloc.start()
    f.eval(x)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.reset_peak()
    f.eval(x[::2])
    _, peak_strided = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert peak < 1.2 * x.nbytes
    assert peak_strided > 1.8 * x[::2].nbytes


def test_out_receives_the_values(f):
    x = sample((5, 6))
    out = np.empty((5, 6))
    assert f.eval(x, out) is out
    check(out, x)
    # Not contiguous: still filled in place.
    wide = np.zeros((5, 12))
    assert f.eval(x, out=wide[:, ::2]).base is wide
    check(wide[:, ::2], x)
    assert not wide[:, 1::2].any()


def test_out_may_be_x_itself_or_overlap_it(f):
    x = sample(1000)
    want = reading(x)
    inplace = x.copy()
    assert f.eval(inplace, out=inplace) is inplace
    np.testing.assert_allclose(inplace, want, rtol=1e-12, atol=1e-13)
    # out one element further on in the same buffer: every x is read before it is written.
    buffer = np.append(x, 0.0)
    f.eval(buffer[:-1], out=buffer[1:])
    np.testing.assert_allclose(buffer[1:], want, rtol=1e-12, atol=1e-13)


@pytest.mark.parametrize(
    "out, error, match",
    [
        (np.empty(4), ValueError, "shape"),
        (np.empty(3, dtype=np.float32), TypeError, "float64"),
        ([0.0, 0.0, 0.0], TypeError, "float64"),
        (np.broadcast_to(np.empty(1), (3,)), ValueError, "read-only"),
    ],
    ids=["shape", "dtype", "list", "read-only"],
)
def test_an_out_that_cannot_take_the_values(f, out, error, match):
    with pytest.raises(error, match=match):
        f.eval(np.zeros(3), out=out)


@pytest.mark.parametrize("threads", [None, 2, 3, 15, 256, 10**9])
def test_every_thread_count_gives_the_same_bits(threads):
    # Undefined points, poles and math errors (sinh beyond the range of doubles) spread
    # over the whole array.
    g = orvida.Formula("1/x + ln(|x|) + sinh(x^3)")
    x = np.linspace(-12, 12, 400_001)
    y1, d1, p1 = g.eval(x, threads=1, flags=True)
    y, d, p = g.eval(x, threads=threads, flags=True)
    assert d1.any() and p1.any() and np.isnan(y1).sum() > 1
    assert y.tobytes() == y1.tobytes()
    np.testing.assert_array_equal(d, d1)
    np.testing.assert_array_equal(p, p1)


def test_a_float_gives_a_float(f):
    for x in (2.0, 2, np.float32(2.0), np.int64(2), fractions.Fraction(2)):
        y = f(x)
        assert type(y) is float
        assert y == pytest.approx(float(reading(2.0)), rel=1e-12)
    assert math.isnan(f(1.0))
    assert f(np.array(2.0)).shape == ()
    np.testing.assert_allclose(f([2.0, 3.0]), reading([2.0, 3.0]), rtol=1e-12)


def test_evaluation_releases_the_gil():
    # While another thread evaluates, this one goes on running Python: with the GIL held,
    # it would stand still for the whole evaluation.
    g = orvida.Formula("sin x^2 + ln(x+2)*arsinh x - arctan(x/3)")
    x = np.linspace(0, 1, 4_000_000)
    span = []

    def evaluate():
        start = time.perf_counter()
        g.eval(x, threads=1)
        span.extend((start, time.perf_counter()))

    worker = threading.Thread(target=evaluate)
    ticks = [time.perf_counter()]
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = span
    inside = [t for t in ticks if start < t < end]
    assert end - start > 0.05, "too short to tell"
    longest = max(np.diff([start] + inside + [end]))
    assert longest < (end - start) / 2


def test_threads_evaluate_while_another_changes_the_parameter():
    # Each evaluation sees one whole formula: the one before the change or the one after.
    g = orvida.Formula("a*x + 1", a=1.0)
    x = np.linspace(0, 1, 20_001)
    wants = (x + 1, 2 * x + 1)
    wrong = []

    def evaluate():
        for _ in range(40):
            y = g.eval(x, threads=2)
            if not any(np.array_equal(y, w) for w in wants):
                wrong.append(y)

    def change():
        for k in range(400):
            g.set_parameters(a=1.0 + k % 2)

    workers = [threading.Thread(target=evaluate) for _ in range(4)]
    workers.append(threading.Thread(target=change))
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert not wrong
