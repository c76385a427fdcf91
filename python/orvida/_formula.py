"""Formula, FormulaError and translate: the package's Python side of the C++ front.

Everything a user passes is checked and converted here, so that the extension module gets
only the types it takes; its answers become Python values and exceptions.
"""

from __future__ import annotations

import bisect
import math
import numbers
import operator
from typing import Any, NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _orvida

#: The parameters' letters, in their order (a is parameter 0).
PARAMETERS = "abcdef"

#: The translator's stages, in the order in which they run.
STAGES: tuple[str, ...] = _orvida.stage_names()

# The largest C int, for counts the front caps itself (it uses at most 256 threads).
_INT_MAX = 2**31 - 1

ArrayLike = npt.ArrayLike


# Characters of the typed text that str(FormulaError) shows on either side of the fault.
_WINDOW = 30


class FormulaError(ValueError):
    """A formula that the system refuses.

    Attributes:
        code: the system's error code (2859 is ``0B2Bh``).
        message: the system's message exactly as it prints it, without its line end,
            such as ``'Syntax-Error: 0B2Bh. +- is illegal.'``.
        position: the index in the typed text of the first character at fault, blanks
            and case as typed; -1 where the fault has no place.
        length: how many characters from ``position`` (0 without a place).
        stage: the step that refused it: a translator stage (``'TestSyntax'``), a step
            of the structure (``'StrToStruct'``, ``'OptimizeStruct'``), or ``'Formula'``
            for a parameter without a value.
        text: the formula as typed.
        hint: what to write instead where the text uses a name the system lacks
            (``e^x``: ``"e is the parameter e: Euler's number is c10, or write exp(x)"``);
            ``''`` otherwise and with ``strict=True``.

    ``str()`` of the exception gives the message and, where the fault has a place, the
    text with the place marked below it, and the hint after them.
    """

    def __init__(
        self,
        code: int,
        message: str,
        position: int,
        length: int,
        stage: str,
        text: str = "",
        hint: str = "",
    ) -> None:
        super().__init__(code, message, position, length, stage, text, hint)
        self.code = code
        self.message = message
        self.position = position
        self.length = length
        self.stage = stage
        self.text = text
        self.hint = hint

    def __str__(self) -> str:
        hint = f"\n    hint: {self.hint}" if self.hint else ""
        if self.position < 0 or not self.text:
            return self.message + hint
        # A long text is shown as a window around the place, cut ends marked with an
        # ellipsis, so that a megabyte of formula does not make a megabyte of message.
        span = min(max(self.length, 1), 2 * _WINDOW)
        first = max(self.position - _WINDOW, 0)
        last = min(self.position + span + _WINDOW, len(self.text))
        head = "…" if first > 0 else ""
        tail = "…" if last < len(self.text) else ""
        mark = " " * (len(head) + self.position - first) + "^" * span
        return f"{self.message}\n    {head}{self.text[first:last]}{tail}\n    {mark}{hint}"


class Record(NamedTuple):
    """One record of a formula's structure, as the console's listing shows it.

    ``op`` and ``of`` are the listing's names (``'ADD'``, ``'MUL'``; ``'std'``, ``'sin'``),
    ``xf`` is 1 where the operand is x, ``pf`` the parameter's number (1 for a) or 0,
    ``zf`` 1 for a group (its value is the accumulator of its members). The last record
    is the end marker, number -1.
    """

    number: int
    to: int
    prio: int
    op: str
    of: str
    xf: int
    pf: int
    zf: int
    value: float


class Plot(NamedTuple):
    """What the plotters draw for a formula in a window, in the units of x and y.

    Attributes:
        paths: the curve as runs of joined points, each an array of shape (n, 2) of x
            and y; a lone point is a run of two equal points. Gaps lie between runs.
        poles: the pole lines, an array of shape (m, 3): x, the y where the curve ends
            and the y of the line's far end, which lies far beyond the window.
        report: what was left out: ``range`` (columns beyond the plotters' 16-bit
            plane), ``invalid`` (values that are not numbers), ``jump`` (columns taken
            for a pole), ``math`` (evaluations with a math error), with
            ``math_errors`` (how many errors) and ``first_math_error`` (the first one's
            line, ``''`` without one).
    """

    paths: list[np.ndarray]
    poles: np.ndarray
    report: dict[str, Any]


def _encode(text: object) -> bytes:
    """The typed text as the libraries read it: UTF-8 (any character but ASCII is refused
    by the translator, at its place)."""
    if not isinstance(text, str):
        if isinstance(text, (bytes, bytearray, memoryview)):
            raise TypeError("the formula must be a str, not bytes; decode it first")
        raise TypeError(f"the formula must be a str, not {type(text).__name__}")
    nul = text.find("\0")
    if nul >= 0:
        raise ValueError(f"the formula holds a NUL character at {nul}")
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError as e:
        raise ValueError(f"the formula holds a character that is not text at {e.start}") from None


def _char_span(text: str, encoded: bytes, position: int, length: int) -> tuple[int, int]:
    """A place in the encoded text as characters of the text."""
    if position < 0:
        return -1, 0
    if len(encoded) == len(text):
        return position, length
    if position >= len(encoded):
        return len(text) + position - len(encoded), length
    starts = [i for i, b in enumerate(encoded) if b & 0xC0 != 0x80]
    first = bisect.bisect_right(starts, position) - 1
    end = bisect.bisect_left(starts, position + max(length, 1))
    return first, max(end - first, 1) if length > 0 else 0


def _refusal(error: tuple, text: str, encoded: bytes, hint: str = "") -> FormulaError:
    code, message, position, length, stage = error
    position, length = _char_span(text, encoded, position, length)
    return FormulaError(code, message, position, length, stage, text, hint)


def _letter(letter: object) -> int:
    if not isinstance(letter, str) or len(letter) != 1 or letter not in PARAMETERS:
        raise ValueError(f"no parameter {letter!r}: the parameters are a to f")
    return PARAMETERS.index(letter)


def _real(name: str, value: object) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    return float(value)


def _parameter_value(letter: str, value: object) -> float:
    return _real(f"parameter {letter}", value)


def _switch(name: str, value: object) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return bool(value)


def _thread_count(threads: object) -> int:
    """The front's thread count: 0 for as many as pay for themselves."""
    if threads is None:
        return 0
    if isinstance(threads, (bool, np.bool_)):
        raise TypeError("threads must be a count or None, not a bool")
    try:
        n = operator.index(threads)
    except TypeError:
        raise TypeError(
            f"threads must be a count or None, not {type(threads).__name__}"
        ) from None
    if n < 1:
        raise ValueError(f"threads must be at least 1, or None for as many as pay; got {n}")
    return min(n, _INT_MAX)


def _held(a: np.ndarray) -> str:
    """What an array of objects holds, as its first element's type, and the way out."""
    if a.dtype.kind != "O":
        return ""
    kind = type(a.flat[0]) if a.size else None
    name = "" if kind is None else f"{kind.__module__}.{kind.__qualname__}"
    held = f", the first a {name.removeprefix('builtins.')}" if name else ""
    return f"{held} (numpy.asarray(x, dtype=float) converts numbers held as objects)"


def _as_x(x: object) -> np.ndarray:
    """x as an aligned, C-contiguous float64 array of its own shape; the same array when
    it is one. (Arrays that arrive over a network may lie at any byte in a buffer.)"""
    if x is None:
        raise TypeError("x must be numbers, not None")
    if isinstance(x, (str, bytes, bytearray)):
        raise TypeError(f"x must be numbers, not {type(x).__name__}")
    if isinstance(x, np.ma.MaskedArray):
        # Its mask would be lost without a word: the values under it would be evaluated
        # like all others, and the result has no mask.
        raise TypeError(
            "x is a numpy.ma.MaskedArray, whose mask the evaluation would lose; pass "
            "x.filled(numpy.nan) to have the masked x undefined, or x.data for all of them"
        )
    a = np.asarray(x)
    if a.dtype == np.float64 and a.flags.c_contiguous and a.flags.aligned:
        return a
    if a.dtype.kind not in "biuf":
        raise TypeError(f"x must hold real numbers, not {a.dtype}" + _held(a))
    return np.require(a, dtype=np.float64, requirements=["C", "A"])


def _same_buffer(a: np.ndarray, b: np.ndarray) -> bool:
    return (
        a.__array_interface__["data"][0] == b.__array_interface__["data"][0]
        and a.nbytes == b.nbytes
    )


def _same_value(u: Optional[float], v: Optional[float]) -> bool:
    if u is None or v is None:
        return u is v
    return u == v or (math.isnan(u) and math.isnan(v))


class Formula:
    """A formula in x, typed as people write it, ready to be evaluated.

    ``Formula(text, a=None, b=None, c=None, d=None, e=None, f=None, optimise=True,
    unset_is_zero=False, strict=False, vector_math=False)`` translates the text, builds its structure, gives
    the parameters a to f their values, sorts it and (unless ``optimise=False``)
    optimises it. A text the system refuses raises :class:`FormulaError`; so does a
    formula that uses a parameter without a value, unless ``unset_is_zero=True`` makes
    such a parameter 0. The syntax is that of docs/syntax.md: ``2sin x^2 - |x| + 3,5E-2x``,
    and the common names are read as well (``sqrt(x)``, ``exp(x)``, ``pi``, ``1e3``; see
    its section on them) unless ``strict=True``. ``vector_math=True`` takes SLEEF's
    1-ulp functions for sin, cos, tan, ln, log and powers, over vector lanes for arrays
    (docs/python.md); a build without SLEEF refuses it with :class:`FormulaError`.

    ``f(x)`` gives the value at one x, a float, NaN where the formula is undefined;
    ``f.eval(xs)`` evaluates an array of any shape, over several threads for large ones.
    Evaluations release the GIL and may run on any number of threads at once.

    A formula compares equal to another with the same text, parameters and options,
    pickles as these (so that it travels to worker processes) and is not hashable, as its
    parameters can change (:meth:`set_parameters`).
    """

    __slots__ = ("_impl", "_text", "__weakref__")
    __hash__ = None  # type: ignore[assignment]

    def __init__(
        self,
        text: str,
        *,
        a: Optional[float] = None,
        b: Optional[float] = None,
        c: Optional[float] = None,
        d: Optional[float] = None,
        e: Optional[float] = None,
        f: Optional[float] = None,
        optimise: bool = True,
        unset_is_zero: bool = False,
        strict: bool = False,
        vector_math: bool = False,
    ) -> None:
        encoded = _encode(text)
        values = [
            None if v is None else _parameter_value(letter, v)
            for letter, v in zip(PARAMETERS, (a, b, c, d, e, f))
        ]
        impl = _orvida._Formula(
            encoded,
            values,
            _switch("optimise", optimise),
            _switch("unset_is_zero", unset_is_zero),
            _switch("strict", strict),
            _switch("vector_math", vector_math),
        )
        if not impl.ok:
            raise _refusal(impl.error(), text, encoded, impl.hint())
        self._impl = impl
        self._text = text

    # -- what the formula is ---------------------------------------------------------

    @property
    def text(self) -> str:
        """The formula as typed."""
        return self._text

    @property
    def notation(self) -> str:
        """The canonical notation the translator made of it, such as
        ``'+(z001*x)+s10s(x)'``."""
        return self._impl.notation

    @property
    def parameters(self) -> dict[str, Optional[float]]:
        """The values of a to f as given (None: not given), a new dict each time; change
        them with :meth:`set_parameters`."""
        return dict(zip(PARAMETERS, self._impl.parameters))

    @property
    def optimise(self) -> bool:
        """Whether the structure was optimised."""
        return self._impl.optimise

    @property
    def unset_is_zero(self) -> bool:
        """Whether a parameter without a value counts as 0."""
        return self._impl.unset_is_zero

    @property
    def vector_math(self) -> bool:
        """Whether sin, cos, tan, ln, log and powers take SLEEF's 1-ulp functions
        (docs/python.md)."""
        return self._impl.vector_math

    @property
    def strict(self) -> bool:
        """Whether the text was read in the system's syntax alone, without the common
        names (``sqrt(x)``, ``pi``, ``1e3``; docs/syntax.md)."""
        return self._impl.strict

    @property
    def read(self) -> str:
        """The text the translator read: the common names in the system's syntax
        (``'sqrt(x)'`` reads as ``'((x)^0,5)'``); the text itself with ``strict=True``."""
        return self._impl.read.decode("utf-8", "backslashreplace")

    @property
    def note(self) -> str:
        """Where the formula may not mean what was meant: ``'log is the decimal logarithm
        (base 10); the natural logarithm is ln'`` for ``log x``, and the same kind of note
        for the parameter e; ``''`` otherwise and with ``strict=True``."""
        return self._impl.note

    def uses(self, letter: str) -> bool:
        """Whether the formula uses the parameter ``letter`` (``'a'`` to ``'f'``)."""
        return self._impl.uses(_letter(letter))

    def set_parameters(self, **values: float) -> None:
        """Gives parameters new values: ``f.set_parameters(a=1.5)``.

        The formula is built again from its notation, without translating it (a few
        microseconds). Where a value makes the system refuse the formula (``ln a`` with
        a = -1 leaves the optimiser an undefined constant), FormulaError is raised and
        the formula stays as it was.
        """
        changes = []
        for letter, value in values.items():
            changes.append((_letter(letter), _parameter_value(letter, value)))
        impl = self._impl.with_parameters(changes)
        if not impl.ok:
            raise _refusal(impl.error(), self._text, _encode(self._text), impl.hint())
        self._impl = impl

    def records(self) -> list[Record]:
        """The records of the sorted (and optimised) structure with the end marker, as the
        console's listing shows them."""
        return [Record(*r) for r in self._impl.records()]

    # -- values ----------------------------------------------------------------------

    def __call__(self, x: Union[float, ArrayLike]) -> Any:
        """The value at x, a float, NaN where the formula is undefined; for an array-like
        x the same as :meth:`eval`."""
        if isinstance(x, float):
            return self._impl.value(x)
        if isinstance(x, numbers.Real):
            return self._impl.value(float(x))
        return self.eval(x)

    def eval(
        self,
        x: ArrayLike,
        out: Optional[np.ndarray] = None,
        threads: Optional[int] = None,
        *,
        flags: bool = False,
    ) -> Any:
        """The values at every x of an array-like of any shape.

        Returns a float64 array of x's shape, NaN where the formula is undefined (a sum
        or product beyond the range of doubles is +-inf, a value). A C-contiguous, aligned
        float64 array (as NumPy makes them) is read in place; other dtypes (bool,
        integers, other floats), strides and alignments are converted first. ``out``, a
        writeable float64 array of x's shape, receives the values instead and is
        returned; it may be x itself.

        ``threads``: None uses as many threads as pay for themselves, as the C++ front
        counts them (one for small arrays, all cores for large ones; docs/python.md); a
        count uses up to that many (at most 256, with at least 256 x each). Values and
        flags are the same, bit for bit, for every thread count.

        ``flags=True`` returns ``(y, domain, paint)``: besides y two bool arrays,
        ``domain`` True where the formula is undefined (exactly where y is NaN) and
        ``paint`` True at a pole the formula reports (1/x at 0).
        """
        impl = self._impl
        xs = _as_x(x)
        count = _thread_count(threads)
        if out is None:
            y = np.empty(xs.shape)
        else:
            if not isinstance(out, np.ndarray) or out.dtype != np.float64:
                raise TypeError("out must be a numpy.ndarray of float64")
            if out.shape != xs.shape:
                raise ValueError(f"out has the shape {out.shape}, x {xs.shape}")
            if not out.flags.writeable:
                raise ValueError("out is read-only")
            y = out if out.flags.c_contiguous and out.flags.aligned else np.empty(xs.shape)
            # y may be x itself, but not a part of x elsewhere: the threads would read
            # values that others have already written.
            if np.may_share_memory(xs, y) and not _same_buffer(xs, y):
                xs = xs.copy()
        domain = np.empty(xs.shape, dtype=bool) if _switch("flags", flags) else None
        paint = np.empty(xs.shape, dtype=bool) if flags else None
        impl.eval_into(xs, y, domain, paint, count)
        if out is not None and y is not out:
            out[...] = y
            y = out
        return (y, domain, paint) if flags else y

    # -- pictures --------------------------------------------------------------------

    def plot(
        self,
        x0: float,
        x1: float,
        y0: float,
        y1: float,
        width: int,
        height: int,
        derive: bool = False,
        ext_paint: bool = False,
    ) -> Plot:
        """What the library's plotters draw for the window x0..x1, y0..y1 on width x
        height pixels, in x and y units (see :class:`Plot`).

        One value per pixel column; gaps where the formula is undefined; a jump across
        the axis larger than the picture counts as a pole. ``derive`` plots the
        derivative (the difference of two values half a column to either side), and
        ``ext_paint`` adds pole lines where the formula itself reports a pole (1/x at 0).
        A window the plotters' 16-bit plane cannot hold raises ValueError.
        """
        bounds = [_real(name, v) for name, v in zip(("x0", "x1", "y0", "y1"), (x0, x1, y0, y1))]
        size = [max(min(operator.index(v), _INT_MAX), -_INT_MAX) for v in (width, height)]
        paths, poles, report = self._impl.plot(
            *bounds, *size, _switch("derive", derive), _switch("ext_paint", ext_paint)
        )
        return Plot(paths, poles, report)

    # -- identity ----------------------------------------------------------------------

    def _state(self) -> tuple:
        return (
            self._text,
            self._impl.parameters,
            self.optimise,
            self.unset_is_zero,
            self.strict,
            self.vector_math,
        )

    def __reduce__(self) -> tuple:
        return (_rebuild, self._state())

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Formula):
            return NotImplemented
        mine, theirs = self._state(), other._state()
        return (
            mine[0] == theirs[0]
            and all(_same_value(u, v) for u, v in zip(mine[1], theirs[1]))
            and mine[2:] == theirs[2:]
        )

    def __repr__(self) -> str:
        parts = [repr(self._text)]
        parts += [f"{k}={v!r}" for k, v in self.parameters.items() if v is not None]
        if not self.optimise:
            parts.append("optimise=False")
        if self.unset_is_zero:
            parts.append("unset_is_zero=True")
        if self.strict:
            parts.append("strict=True")
        if self.vector_math:
            parts.append("vector_math=True")
        return f"orvida.Formula({', '.join(parts)})"


def _rebuild(
    text: str,
    parameters: tuple,
    optimise: bool = True,
    unset_is_zero: bool = False,
    strict: bool = False,
    vector_math: bool = False,
) -> Formula:
    # zip would drop values beyond f, or leave the last letters unset, without a word.
    if len(parameters) != len(PARAMETERS):
        raise ValueError(
            f"a pickled Formula holds {len(PARAMETERS)} parameter values (a to f), "
            f"not {len(parameters)}"
        )
    return Formula(
        text,
        **dict(zip(PARAMETERS, parameters)),
        optimise=optimise,
        unset_is_zero=unset_is_zero,
        strict=strict,
        vector_math=vector_math,
    )


def translate(text: str) -> dict[str, str]:
    """The forms of the text after each of the translator's twelve stages, in their order
    (:data:`STAGES`), as the console's notation test shows them: from ``'TranslateStr'``
    (the normal form: leading sign, no blanks, lower case but E, bars as ``[ ]``) to
    ``'TestStr'`` (the final notation, as :attr:`Formula.notation` has it). The two
    stages that only test show the form they passed. A refused text raises
    :class:`FormulaError` with the failing stage.
    """
    encoded = _encode(text)
    error, stages = _orvida.translate(encoded)
    if error is not None:
        raise _refusal(error, text, encoded)
    return dict(stages)
