"""Fixtures of the browser tests: ov_plot --serve on a loopback port, and one headless
Chromium for the whole run. Each case leaves a screenshot in OV_WEB_OUTPUT."""
import os
import pathlib
import queue
import re
import signal
import subprocess
import tempfile
import threading

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

OUTPUT = pathlib.Path(os.environ.get("OV_WEB_OUTPUT", tempfile.gettempdir()))
START_SECONDS = 60  # only to catch a server that never comes up


@pytest.fixture(scope="session")
def server():
    """ov_plot --serve on a free port that the system picks (port 0), at the URL it prints.
    It must run until the end, and end with status 0 on SIGTERM."""
    binary = os.environ.get("OV_PLOT_BINARY")
    assert binary, "OV_PLOT_BINARY names the ov_plot to test"
    log_path = OUTPUT / "web-server.log"
    with open(log_path, "wb") as log:
        proc = subprocess.Popen([binary, "--serve", "127.0.0.1:0"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=log)
        found = queue.Queue()

        def read_output():
            # Copies the output to the log, and hands on the first URL.
            for line in proc.stdout:
                log.write(line)
                log.flush()
                m = re.search(rb"serving (http://127\.0\.0\.1:\d+/)", line)
                if m:
                    found.put(m.group(1).decode())
            found.put(None)

        reader = threading.Thread(target=read_output, daemon=True)
        reader.start()
        try:
            base = found.get(timeout=START_SECONDS)
        except queue.Empty:
            base = None
        if base is None:
            proc.kill()
            proc.wait()
            pytest.fail("ov_plot --serve gave no address:\n" + log_path.read_text(errors="replace"))
        yield base
        running = proc.poll() is None
        proc.send_signal(signal.SIGTERM)
        try:
            status = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = proc.wait()
        reader.join(timeout=10)
    output = log_path.read_text(errors="replace")
    assert running, "ov_plot --serve ended during the tests:\n" + output
    assert status == 0, f"ov_plot --serve ended with status {status} on SIGTERM:\n" + output


@pytest.fixture(scope="session")
def driver():
    options = Options()
    options.binary_location = os.environ.get("OV_CHROMIUM", "/usr/bin/chromium")
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                "--window-size=1280,860", "--force-device-scale-factor=1",
                "--force-color-profile=srgb", "--hide-scrollbars", "--no-first-run",
                "--disable-extensions", "--lang=en-GB"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(os.environ.get("OV_CHROMEDRIVER", "/usr/bin/chromedriver"),
                      log_path=str(OUTPUT / "web-chromedriver.log"))
    d = webdriver.Chrome(service=service, options=options)
    # The colours the cases check are those of the light scheme.
    d.execute_cdp_cmd("Emulation.setEmulatedMedia",
                      {"features": [{"name": "prefers-color-scheme", "value": "light"}]})
    d.set_page_load_timeout(60)
    d.set_script_timeout(60)
    yield d
    d.quit()


@pytest.fixture
def page(driver, server, request):
    """The driver with the server's address; afterwards a screenshot, and no script error
    in the console (refused requests show there as failed loads, which are expected)."""
    driver.get_log("browser")  # drop what earlier cases left
    yield driver
    name = re.sub(r"[^A-Za-z0-9_.-]", "_", request.node.name)
    driver.save_screenshot(str(OUTPUT / f"web-{name}.png"))
    errors = [e["message"] for e in driver.get_log("browser")
              if e["level"] == "SEVERE" and "Failed to load resource" not in e["message"]]
    assert not errors, "script errors on the page: " + "\n".join(errors)
