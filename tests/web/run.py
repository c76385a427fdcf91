#!/usr/bin/python3
"""Runs the browser tests of the page with pytest. Exits with 77, which CTest counts as
skipped, when pytest, Selenium, Chromium or its driver is missing, or ov_plot cannot
serve."""
import importlib.util
import os
import sys

missing = [m for m in ("pytest", "selenium") if importlib.util.find_spec(m) is None]
for variable, default in (("OV_CHROMIUM", "/usr/bin/chromium"),
                          ("OV_CHROMEDRIVER", "/usr/bin/chromedriver")):
    path = os.environ.get(variable, default)
    if not os.access(path, os.X_OK):
        missing.append(path)
if missing:
    print("skipped, missing: " + ", ".join(missing) + " (tools/deps.sh installs them)")
    sys.exit(77)
if os.environ.get("OV_PLOT_SERVES") == "0":
    print("skipped: ov_plot was built without cpp-httplib and has no --serve")
    sys.exit(77)

sys.dont_write_bytecode = True  # no caches in the source tree
import pytest  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", "--rootdir", here, here] + sys.argv[1:]))
