"""Shared fixtures of the package's tests: the project's tree and the build's."""

import os
import pathlib

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("OV_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


@pytest.fixture(scope="session")
def docs_dir() -> pathlib.Path:
    return SOURCE_DIR / "docs"


@pytest.fixture(scope="session")
def build_dir() -> pathlib.Path:
    if "OV_BUILD_DIR" not in os.environ:
        pytest.skip("needs the build tree (run through ctest)")
    return pathlib.Path(os.environ["OV_BUILD_DIR"])
