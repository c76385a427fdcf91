"""Formula.plot, the library's plotters in x and y units, and orvida.matplotlib.draw."""

import math

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import orvida  # noqa: E402
import orvida.matplotlib  # noqa: E402


def points(picture):
    return np.concatenate(picture.paths) if picture.paths else np.empty((0, 2))


def test_a_line_is_one_run_of_its_own_values():
    # 16 columns over -2..2 are a quarter each, 16 pixels over -2..2 four to a unit: each
    # column's value falls on a pixel. The columns run on to the picture's height.
    picture = orvida.Formula("x").plot(-2, 2, -2, 2, 16, 16)
    assert len(picture.paths) == 1 and len(picture.poles) == 0
    run = picture.paths[0]
    np.testing.assert_array_equal(run[:, 0], np.arange(-8, 15) / 4)
    np.testing.assert_array_equal(run[:, 1], run[:, 0])


@pytest.mark.parametrize(
    "text, derive, reading",
    [("sin x", False, np.sin), ("sin x", True, np.cos), ("x^2/4 - 1", True, lambda x: x / 2)],
)
def test_each_point_lies_within_a_pixel_of_the_curve(text, derive, reading):
    window = (-6.3, 6.3, -1.5, 1.5, 640, 400)
    pixel = (window[3] - window[2]) / window[5]
    xy = points(orvida.Formula(text).plot(*window, derive=derive))
    assert len(xy) > 600
    # The plotters cut a value to its pixel.
    assert np.all(abs(xy[:, 1] - reading(xy[:, 0])) <= pixel * (1 + 1e-9))


def test_poles_of_the_formula_stand_apart_with_ext_paint():
    window = (-2, 2, -8, 8, 16, 64)  # a quarter of a unit a column
    f = orvida.Formula("1/x")
    plain = f.plot(*window)
    assert len(plain.paths) == 2 and len(plain.poles) == 0
    ext = f.plot(*window, ext_paint=True)
    np.testing.assert_array_equal(ext.poles[:, 0], [-0.25, 0.25])
    # From where the curve ends beside the gap (-2 at x = -0.5 on the left, 4 at 0.25 on
    # the right) on far beyond the window, the way the curve runs.
    np.testing.assert_array_equal(ext.poles[:, 1], [-2, 4])
    assert ext.poles[0, 2] < -8 * 100 and ext.poles[1, 2] > 8 * 100
    for picture in (plain, ext):
        assert 0.0 not in points(picture)[:, 0]


def test_the_curve_breaks_at_the_poles_of_tan():
    # The README's picture: the four columns at the poles lie beyond the 16-bit plane.
    picture = orvida.Formula("tan x").plot(-6.2832, 6.2832, -4, 4, 640, 400)
    assert picture.report["range"] == 4
    assert len(picture.paths) == 5
    for run in picture.paths:
        poles = (np.arange(-3, 3) + 0.5) * math.pi
        assert not np.any((run[0, 0] < poles) & (poles < run[-1, 0]))


def test_math_errors_are_counted_not_printed(capfd):
    picture = orvida.Formula("sinh(1000x)").plot(-10, 10, -5, 5, 640, 400)
    assert picture.report["math"] > 0
    assert picture.report["math_errors"] >= picture.report["math"]
    assert picture.report["first_math_error"].startswith("OVERFLOW:sinh")
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize(
    "window, match",
    [
        ((1, 1, -1, 1, 100, 100), "the x range must be two finite numbers"),
        ((-1, 1, math.nan, 1, 100, 100), "the y range must be two finite numbers"),
        ((-1, 1, -1, 1, 15, 100), "width and height must lie from 16 to 8000"),
        ((-1, 1, -1, 1, 100, 10**20), "width and height must lie from 16 to 8000"),
        ((1000, 1001, -1, 1, 800, 500), "the x range lies too far from 0"),
        ((-1, 1, 100, 101, 100, 500), "the y range lies too far from 0"),
    ],
)
def test_windows_the_plotters_cannot_hold(window, match):
    with pytest.raises(ValueError, match=match):
        orvida.Formula("x").plot(*window)


def test_draw_puts_the_plotters_picture_into_the_axes():
    fig, ax = plt.subplots(figsize=(3.2, 2.4), dpi=100)
    try:
        f = orvida.Formula("1/x")
        curve, poles = orvida.matplotlib.draw(ax, f, -2, 2, -8, 8, ext_paint=True, label="1/x")
        box = ax.get_window_extent()
        picture = f.plot(-2, 2, -8, 8, round(box.width), round(box.height), ext_paint=True)
        assert len(curve.get_segments()) == len(picture.paths) == 2
        for drawn, run in zip(curve.get_segments(), picture.paths):
            np.testing.assert_array_equal(drawn, run)
        assert len(poles.get_segments()) == 2
        assert poles.get_linestyle()[0][1] is not None  # dashed
        np.testing.assert_array_equal(poles.get_colors(), curve.get_colors())
        assert ax.get_xlim() == (-2, 2) and ax.get_ylim() == (-8, 8)
        assert ax.get_legend_handles_labels()[1] == ["1/x"]
    finally:
        plt.close(fig)
