"""Formulas over Dask arrays: ``orvida.dask.eval(f, x)`` evaluates f over every block of x.

Each task carries the formula as it pickles, its text, parameters and options; a worker
process builds it once and keeps it for the next blocks. The same code runs on one
machine (Dask's threads, or a ``distributed.LocalCluster``) and on a cluster, whose
scheduler address is all that changes: ``distributed.Client("tcp://scheduler:8786")``.
"""

from __future__ import annotations

import functools
from typing import Optional

import dask.array as da
import dask.base
import numpy as np

from ._formula import Formula, _rebuild, _thread_count

__all__ = ["eval"]


@functools.lru_cache(maxsize=64)
def _prepared(state: tuple) -> Formula:
    """The formula of a pickled state, built once per process."""
    return _rebuild(*state)


def _block(block: np.ndarray, state: tuple, threads: Optional[int]) -> np.ndarray:
    return _prepared(state).eval(block, threads=threads)


def eval(f: Formula, x: da.Array, threads: Optional[int] = 1) -> da.Array:
    """f at every element of the Dask array x: a float64 Dask array of x's shape and
    chunks, NaN where the formula is undefined (``dask.array.isnan`` of it is the domain
    flag). Nothing is computed until the result is.

    ``threads`` is the count each block is evaluated with, 1 by default: Dask already
    runs blocks side by side, one per worker thread. None lets each block use as many
    threads as pay for themselves, which suits one worker thread per machine.
    """
    if not isinstance(f, Formula):
        raise TypeError(f"f must be an orvida.Formula, not {type(f).__name__}")
    if not isinstance(x, da.Array):
        raise TypeError(f"x must be a dask.array.Array, not {type(x).__name__}")
    if x.dtype.kind not in "biuf":
        raise TypeError(f"x must hold real numbers, not {x.dtype}")
    if threads is not None:
        _thread_count(threads)
    state = f._state()
    return x.map_blocks(
        _block,
        state=state,
        threads=threads,
        name="orvida-eval-" + dask.base.tokenize(x, state, threads),
        dtype=np.float64,
        meta=np.empty((0,) * x.ndim, dtype=np.float64),
    )
