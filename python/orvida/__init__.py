"""orvida: formulas typed as people write them, evaluated over NumPy arrays.

    >>> import orvida
    >>> f = orvida.Formula("2sin x^2 - |x| + 3,5E-2x")
    >>> round(f(1.0), 6)
    0.451147

The formula language is that of the libraries' console (docs/syntax.md): comma decimals,
implicit products, functions of one item, undefined points flagged instead of computed
(NaN here). ``Formula.eval`` takes arrays of any shape and uses all cores for large ones;
``orvida.dask.eval`` maps a formula over the blocks of a Dask array, on a cluster as well;
``orvida.matplotlib.draw`` draws what the library's plotters draw. See docs/python.md.
"""

from ._formula import PARAMETERS, STAGES, Formula, FormulaError, Plot, Record, translate
from ._orvida import __version__

# Tracebacks, reprs and pickles name the classes where users find them.
for _public in (Formula, FormulaError, Plot, Record, translate):
    _public.__module__ = __name__
del _public

__all__ = [
    "Formula",
    "FormulaError",
    "PARAMETERS",
    "Plot",
    "Record",
    "STAGES",
    "translate",
    "__version__",
]
