"""Matplotlib pictures of formulas, drawn from what the library's plotters draw:

    fig, ax = matplotlib.pyplot.subplots()
    orvida.matplotlib.draw(ax, orvida.Formula("tan x"), -6.3, 6.3, -4, 4)
"""

from __future__ import annotations

from typing import Any, Optional

from matplotlib.axes import Axes
from matplotlib.collections import LineCollection

from ._formula import Formula

__all__ = ["draw"]


def _pixels(size: Optional[int], extent: float) -> int:
    if size is not None:
        return size
    return max(16, min(8000, round(extent)))


def draw(
    ax: Axes,
    f: Formula,
    x0: float,
    x1: float,
    y0: float,
    y1: float,
    *,
    width: Optional[int] = None,
    height: Optional[int] = None,
    derive: bool = False,
    ext_paint: bool = False,
    color: Any = None,
    **line: Any,
) -> tuple[LineCollection, LineCollection]:
    """Draws f over x0..x1 into the Axes ax, whose limits become the window y0..y1.

    The library's plotter works at one value per pixel column: ``width`` and ``height``
    are the picture's pixels, by default the Axes' own at the figure's dpi. The curve is
    drawn as the plotter's runs of points, with gaps where f is undefined; pole lines are
    dashed in the curve's colour. ``derive`` and ``ext_paint`` are those of
    :meth:`orvida.Formula.plot`. ``color`` defaults to the Axes' next colour; other
    keywords (``label``, ``linewidth``, ...) go to the curve's LineCollection.

    Returns the curve's and the pole lines' LineCollection.
    """
    box = ax.get_window_extent()
    picture = f.plot(
        x0,
        x1,
        y0,
        y1,
        _pixels(width, box.width),
        _pixels(height, box.height),
        derive=derive,
        ext_paint=ext_paint,
    )
    if color is None:
        color = ax._get_lines.get_next_color()
    curve = LineCollection(picture.paths, colors=color, **line)
    ax.add_collection(curve)
    poles = LineCollection(
        [[(x, ya), (x, yb)] for x, ya, yb in picture.poles],
        colors=color,
        linestyles="dashed",
        linewidths=curve.get_linewidths(),
    )
    ax.add_collection(poles)
    ax.set_xlim(x0, x1)
    ax.set_ylim(y0, y1)
    return curve, poles
