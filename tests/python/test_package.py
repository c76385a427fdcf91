"""The package as a user finds it: installed by cmake --install, signatures and help,
the extension module's stubs."""

import ast
import inspect
import os
import pathlib
import pydoc
import re
import subprocess
import sys

import orvida
from orvida import _orvida

from conftest import SOURCE_DIR


def test_cmake_install_puts_a_working_package_under_the_prefix(build_dir, tmp_path):
    subprocess.run(
        [os.environ["OV_CMAKE"], "--install", str(build_dir), "--component", "python",
         "--prefix", str(tmp_path)],
        check=True, capture_output=True,
    )
    found = list(tmp_path.glob("**/orvida/__init__.py"))
    assert len(found) == 1
    site = found[0].parent.parent
    assert re.fullmatch(r"lib/python3\.\d+/(site|dist)-packages", str(site.relative_to(tmp_path)))
    assert {p.name for p in found[0].parent.iterdir()} >= {
        "__init__.py", "_formula.py", "dask.py", "matplotlib.py", "_orvida.pyi", "py.typed",
    }
    env = dict(os.environ, PYTHONPATH=str(site))
    run = subprocess.run(
        [sys.executable, "-c",
         "import orvida; print(orvida.__file__); print(orvida.Formula('2x')(3.0))"],
        check=True, capture_output=True, text=True, env=env, cwd=tmp_path,
    )
    where, value = run.stdout.split()
    assert pathlib.Path(where).is_relative_to(tmp_path) and value == "6.0"


def test_the_version_is_the_projects():
    root = (SOURCE_DIR / "CMakeLists.txt").read_text()
    version = re.search(r"project\(\w+ VERSION ([\d.]+)", root)
    assert orvida.__version__ == version.group(1)


def test_help_shows_the_signatures():
    assert list(inspect.signature(orvida.Formula).parameters) == [
        "text", "a", "b", "c", "d", "e", "f", "optimise", "unset_is_zero", "strict",
        "vector_math",
    ]
    text = pydoc.render_doc(orvida.Formula, renderer=pydoc.plaintext)
    for method in ("eval", "plot", "set_parameters", "records", "uses"):
        assert method + str(inspect.signature(getattr(orvida.Formula, method))) in text
    for name in ("Formula", "FormulaError", "translate", "Plot", "Record"):
        assert getattr(orvida, name).__doc__


def test_the_stubs_name_what_the_extension_has():
    stub = ast.parse((pathlib.Path(orvida.__file__).parent / "_orvida.pyi").read_text())
    functions = {n.name for n in stub.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in stub.body if isinstance(n, ast.ClassDef)}
    public = {n for n in dir(_orvida) if not n.startswith("__")}
    assert functions | set(classes) == public
    members = {n.name for n in classes["_Formula"].body if isinstance(n, ast.FunctionDef)}
    assert members - {"__init__"} == {n for n in dir(_orvida._Formula) if not n.startswith("__")}
