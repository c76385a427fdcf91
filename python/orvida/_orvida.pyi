# The extension module under the package's Python side (orvida/_formula.py), which checks
# what users pass; positions in error tuples are bytes of the UTF-8 text.
from typing import Optional, Sequence

import numpy as np

__version__: str

# (code, message without its line end, position, length, stage)
ErrorTuple = tuple[int, str, int, int, str]

class _Formula:
    def __init__(
        self,
        text: bytes,
        parameters: Sequence[Optional[float]],
        optimise: bool,
        unset_is_zero: bool,
    ) -> None: ...
    @property
    def ok(self) -> bool: ...
    def error(self) -> ErrorTuple: ...
    @property
    def text(self) -> bytes: ...
    @property
    def notation(self) -> str: ...
    @property
    def parameters(self) -> tuple[Optional[float], ...]: ...
    @property
    def optimise(self) -> bool: ...
    @property
    def unset_is_zero(self) -> bool: ...
    def uses(self, k: int) -> bool: ...
    def with_parameters(self, changes: Sequence[tuple[int, float]]) -> _Formula: ...
    def value(self, x: float) -> float: ...
    def eval_into(
        self,
        x: np.ndarray,
        y: np.ndarray,
        domain: Optional[np.ndarray],
        paint: Optional[np.ndarray],
        threads: int,
    ) -> None: ...
    def records(self) -> list[tuple[int, int, int, str, str, int, int, int, float]]: ...
    def plot(
        self,
        x0: float,
        x1: float,
        y0: float,
        y1: float,
        width: int,
        height: int,
        derive: bool,
        ext_paint: bool,
    ) -> tuple[list[np.ndarray], np.ndarray, dict[str, object]]: ...

def stage_names() -> tuple[str, ...]: ...
def translate(text: bytes) -> tuple[Optional[ErrorTuple], list[tuple[str, str]]]: ...
