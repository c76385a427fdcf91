"""docs/python.md: every example on the page runs and prints what the page shows.

As a program it runs the page in docs/ itself, where the picture it draws belongs:

    PYTHONPATH=build/python python3 tests/python/test_docs.py
"""

import doctest
import os
import pathlib
import re
import sys

PAGE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"


def run_page(page: pathlib.Path) -> doctest.TestResults:
    """The page's examples in the working directory. The fences of its code blocks become
    blank lines, which end an example's output as doctest reads it."""
    text = re.sub(r"^```.*$", "", page.read_text(), flags=re.M)
    test = doctest.DocTestParser().get_doctest(text, {}, page.name, str(page), 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    return runner.summarize(verbose=False)


def test_the_python_page_runs_as_written(docs_dir, tmp_path, monkeypatch):
    # The picture is written into the working directory: here, not into docs/.
    monkeypatch.chdir(tmp_path)
    result = run_page(docs_dir / "python.md")
    assert result.attempted > 30
    assert result.failed == 0
    picture = (tmp_path / "python-tan.svg").read_text()
    assert picture.startswith("<?xml") and picture.count("<path") > 10


def test_the_packages_own_examples_run():
    import orvida

    result = doctest.testmod(orvida, optionflags=doctest.ELLIPSIS, verbose=False)
    assert result.attempted >= 2 and result.failed == 0


if __name__ == "__main__":
    os.chdir(PAGE.parent)
    sys.exit(1 if run_page(PAGE).failed else 0)
