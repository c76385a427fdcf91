"""The page of ov_plot --serve as a person uses it, in headless Chromium: what it draws is
checked against the formula's own values at the columns the picture shows."""
import math
import re
import urllib.parse
import urllib.request

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from conftest import OUTPUT

WAIT_SECONDS = 60  # only to catch a hang; every wait ends as soon as its condition holds

F_BLUE = "rgb(28, 95, 184)"
DERIVATIVE_ORANGE = "rgb(210, 70, 30)"


# ---- Reading the page ---------------------------------------------------------------

def wait(driver, condition, what):
    return WebDriverWait(driver, WAIT_SECONDS, poll_frequency=0.05).until(
        lambda d: condition(d), message=what)


def idle(driver):
    return driver.find_element(By.ID, "plot").get_attribute("aria-busy") == "false"


def wait_drawn(driver, formula):
    """Until the graph shows formula and no request is out or waiting."""
    wait(driver, lambda d: idle(d) and
         d.find_element(By.ID, "plot").get_attribute("data-formula") == formula,
         f"the graph of {formula!r}")


def wait_idle(driver):
    wait(driver, idle, "the page's requests to end")


def open_page(driver, base, fragment=""):
    # From a blank page, so that a new address is a new load and not a jump within the page.
    driver.get("about:blank")
    driver.get(base + ("#" + fragment if fragment else ""))
    wait_idle(driver)


def type_formula(driver, text):
    field = driver.find_element(By.ID, "formula")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text)


def address(driver):
    """The state the address holds."""
    fragment = urllib.parse.urlsplit(driver.current_url).fragment
    return dict(urllib.parse.parse_qsl(fragment, keep_blank_values=True))


def view(driver):
    a = address(driver)
    return {k: float(a[k]) for k in ("x0", "x1", "y0", "y1")}


def parse_points(text):
    return [tuple(float(c) for c in p.split(",")) for p in text.split()]


def picture(driver):
    """The picture as the page's SVG holds it: its size in device pixels, the transform of
    the graph (none once the server's picture for this window is in), and each graph's runs
    of points and pole lines."""
    data = driver.execute_script("""
        const svg = document.getElementById('plot-svg');
        const graph = document.getElementById('graph');
        const read = (id) => {
            const g = document.getElementById(id);
            return {
                paths: [...g.querySelectorAll('polyline')].map((p) => p.getAttribute('points')),
                poles: [...g.querySelectorAll('line.pole')].map((l) =>
                    ['x1', 'y1', 'x2', 'y2'].map((k) => Number(l.getAttribute(k)))),
            };
        };
        const rect = document.getElementById('plot').getBoundingClientRect();
        return { viewBox: svg.getAttribute('viewBox'), transform: graph.getAttribute('transform'),
                 cssWidth: rect.width, cssHeight: rect.height, dpr: window.devicePixelRatio,
                 f: read('graph-f'), derivative: read('graph-derivative') };
    """)
    _, _, w, h = (float(v) for v in data["viewBox"].split())
    data["w"], data["h"] = w, h
    for g in ("f", "derivative"):
        data[g]["paths"] = [parse_points(p) for p in data[g]["paths"]]
    return data


def check_graph(driver, fn, paths, what):
    """Every point lies within a pixel of fn at the x of its column, the picture's x range
    spread over its width in device pixels; returns the number of points checked."""
    pic = picture(driver)
    v = view(driver)
    assert pic["transform"] is None, "the graph is still that of an earlier window"
    step = (v["x1"] - v["x0"]) / pic["w"]
    scale = pic["h"] / (v["y1"] - v["y0"])
    n = 0
    for path in paths:
        for px, py in path:
            x = v["x0"] + px * step
            expected = (v["y1"] - fn(x)) * scale
            assert abs(py - expected) <= 1.0, f"{what}: point ({px}, {py}) at x = {x}, expected y {expected}"
            n += 1
    return n


def columns(paths):
    return sorted({round(px, 3) for path in paths for px, _ in path})


def labels(driver):
    return [t.text for t in driver.find_elements(By.CSS_SELECTOR, "#labels text")]


def readout(driver):
    return driver.find_element(By.ID, "readout").text


def parameter_letters(driver):
    return [r.get_attribute("data-letter") for r in
            driver.find_elements(By.CSS_SELECTOR, "#parameter-list .parameter")]


# ---- Cases ------------------------------------------------------------------------------

def test_sine_agrees_with_the_formula_at_its_columns(page, server):
    open_page(page, server, "f=x")
    type_formula(page, "sin(x)")
    wait_drawn(page, "sin(x)")
    pic = picture(page)
    # One plotter column per device pixel of the area.
    assert pic["w"] == round(pic["cssWidth"] * pic["dpr"])
    assert pic["h"] == round(pic["cssHeight"] * pic["dpr"])
    paths = pic["f"]["paths"]
    n = check_graph(page, math.sin, paths, "sin")
    # sin is defined everywhere: the curve runs over the whole width, a point per column.
    cols = columns(paths)
    assert n >= pic["w"] * 0.98 and cols[0] <= 1 and cols[-1] >= pic["w"] - 1
    assert not pic["derivative"]["paths"]
    assert page.execute_script(
        "return getComputedStyle(document.querySelector('#graph-f polyline')).stroke") == F_BLUE

    # The derivative's switch: cos in orange, beside sin.
    page.find_element(By.ID, "derive").click()
    wait(page, lambda d: idle(d) and picture(d)["derivative"]["paths"], "the derivative")
    pic = picture(page)
    # The plotters' derivative of a column is the difference quotient of f half a column to
    # either side; it differs from cos by far less than a pixel.
    step = (view(page)["x1"] - view(page)["x0"]) / pic["w"]
    quotient = lambda x: (math.sin(x + step / 2) - math.sin(x - step / 2)) / step
    n = check_graph(page, quotient, pic["derivative"]["paths"], "the derivative of sin")
    assert n >= pic["w"] * 0.98
    assert page.execute_script(
        "return getComputedStyle(document.querySelector('#graph-derivative polyline')).stroke"
    ) == DERIVATIVE_ORANGE
    assert address(page).get("d") == "1"

    # The readout under the pointer gives x and the formula's value there.
    plot = page.find_element(By.ID, "plot")
    width = plot.rect["width"]
    ActionChains(page).move_to_element_with_offset(plot, int(-width * 0.2), 30).perform()
    wait(page, lambda d: re.search(r"f\(x\) = ", readout(d)), "the readout")
    m = re.fullmatch(r"x = (\S+)\s+f\(x\) = (\S+)", readout(page))
    assert m, readout(page)
    x, y = float(m.group(1)), float(m.group(2))
    v = view(page)
    assert abs(x - (v["x0"] + 0.3 * (v["x1"] - v["x0"]))) <= 2 * (v["x1"] - v["x0"]) / width
    assert abs(y - math.sin(x)) <= 1e-9 * max(1.0, abs(y))


def test_refused_formula_shows_the_systems_message_and_place(page, server):
    open_page(page, server, "f=x")
    type_formula(page, "2+-3")
    message = page.find_element(By.ID, "formula-message")
    wait(page, lambda d: idle(d) and message.text, "the message")
    assert message.text == "Syntax-Error: 0B2Bh. +- is illegal."
    assert page.find_element(By.ID, "formula").get_attribute("aria-invalid") == "true"
    echo = page.find_element(By.ID, "formula-echo")
    assert echo.text == "2+-3"
    assert echo.find_element(By.TAG_NAME, "mark").text == "+-"

    # Put right, the message goes and the constant is drawn: 5 at every column.
    type_formula(page, "2+3")
    wait_drawn(page, "2+3")
    assert message.text == ""
    assert page.find_element(By.ID, "formula").get_attribute("aria-invalid") is None
    assert not echo.is_displayed()
    pic = picture(page)
    assert check_graph(page, lambda x: 5.0, pic["f"]["paths"], "2+3") >= pic["w"] * 0.98


def test_common_names_are_read_and_refusals_point_at_the_typed_text(page, server):
    open_page(page, server, "f=x")
    type_formula(page, "sqrt(x)")
    wait_drawn(page, "sqrt(x)")
    pic = picture(page)
    # sqrt is undefined left of 0: a curve only where x >= 0, on the square root.
    n = check_graph(page, lambda x: math.sqrt(max(x, 0.0)), pic["f"]["paths"], "sqrt")
    assert n >= pic["w"] * 0.45
    notation = page.find_element(By.ID, "notation").text
    assert notation.startswith("Read as ((x)^0,5)") and "Kora/1: " in notation, notation

    # A refusal inside the call is marked where it was typed.
    type_formula(page, "sqrt(x+)+1")
    message = page.find_element(By.ID, "formula-message")
    wait(page, lambda d: idle(d) and "illegal" in message.text, "the message")
    assert message.text == "Syntax-Error: 0F2Bh. +) is illegal."
    echo = page.find_element(By.ID, "formula-echo")
    assert echo.find_element(By.TAG_NAME, "mark").text == "+)"

    # A function the system lacks: the system's message and a hint beside it.
    type_formula(page, "π·max(x,1)")
    wait(page, lambda d: idle(d) and "'m'" in message.text, "the message")
    assert message.text == ("Test-Error: 016Dh. 'm' caused an error. "
                            "Hint: the system has no function max.")
    assert echo.find_element(By.TAG_NAME, "mark").text == "m"


def test_parameter_slider_redraws_the_graph(page, server):
    open_page(page, server, "f=x")
    assert parameter_letters(page) == []
    type_formula(page, "a*x^2")
    wait_drawn(page, "a*x^2")
    assert parameter_letters(page) == ["a"]
    number = page.find_element(By.ID, "param-a")
    slider = page.find_element(By.ID, "param-a-range")
    assert float(number.get_attribute("value")) == 1.0
    before = picture(page)["f"]["paths"]
    assert check_graph(page, lambda x: x * x, before, "x^2") > 100

    # Dragging the slider to the right makes a larger.
    ActionChains(page).click_and_hold(slider).move_by_offset(int(slider.rect["width"] * 0.3), 0) \
        .release().perform()
    wait_idle(page)
    a = float(number.get_attribute("value"))
    assert a > 1.5
    assert float(address(page)["pa"]) == a
    after = picture(page)["f"]["paths"]
    assert after != before
    assert check_graph(page, lambda x: a * x * x, after, f"{a}*x^2") > 100

    # Any value in the number field, with a decimal comma as in the formulas.
    number.send_keys(Keys.CONTROL, "a")
    number.send_keys("-0,5")
    wait(page, lambda d: idle(d) and address(d).get("pa") == "-0.5", "a = -0.5")
    assert float(slider.get_attribute("value")) == -0.5
    check_graph(page, lambda x: -0.5 * x * x, picture(page)["f"]["paths"], "-0.5*x^2")

    # Sliders come and go with the letters the formula uses; a value stays with its letter.
    type_formula(page, "x^2")
    wait_drawn(page, "x^2")
    assert parameter_letters(page) == []
    assert not page.find_element(By.ID, "parameters").is_displayed()
    type_formula(page, "b*x+a")
    wait_drawn(page, "b*x+a")
    assert parameter_letters(page) == ["a", "b"]
    assert float(page.find_element(By.ID, "param-a").get_attribute("value")) == -0.5
    check_graph(page, lambda x: x - 0.5, picture(page)["f"]["paths"], "1*x-0.5")


def test_wheel_zooms_around_the_pointer_and_keys_pan(page, server):
    open_page(page, server, "f=sin(x)")
    wait_drawn(page, "sin(x)")
    plot = page.find_element(By.ID, "plot")
    before, v0 = labels(page), view(page)
    assert before

    # Zoom in with the wheel at a point right of the middle: that x stays under the pointer.
    offset = int(plot.rect["width"] * 0.25)
    ActionChains(page).scroll_from_origin(ScrollOrigin.from_element(plot, offset, 0), 0, -400) \
        .perform()
    wait(page, lambda d: idle(d) and view(d) != v0, "the zoomed view")
    v1 = view(page)
    w0, w1 = v0["x1"] - v0["x0"], v1["x1"] - v1["x0"]
    assert w1 < 0.8 * w0
    at = lambda v: v["x0"] + 0.75 * (v["x1"] - v["x0"])
    assert abs(at(v1) - at(v0)) <= 2 * w0 / plot.rect["width"]
    assert labels(page) != before
    check_graph(page, math.sin, picture(page)["f"]["paths"], "sin, zoomed")

    # A drag moves the view with the pointer: 120 pixels left and 60 down.
    ActionChains(page).drag_and_drop_by_offset(plot, -120, 60).perform()
    wait(page, lambda d: idle(d) and view(d)["x0"] != v1["x0"], "the dragged view")
    v1d = view(page)
    h1 = v1["y1"] - v1["y0"]
    assert v1d["x0"] == pytest.approx(v1["x0"] + 120 / plot.rect["width"] * w1, abs=1e-6 * w1)
    assert v1d["y0"] == pytest.approx(v1["y0"] + 60 / plot.rect["height"] * h1, abs=1e-6 * h1)
    check_graph(page, math.sin, picture(page)["f"]["paths"], "sin, dragged")
    v1 = v1d

    # Keys on the focused graph: an arrow pans by a tenth, minus zooms out, 0 resets.
    plot.send_keys(Keys.ARROW_RIGHT)
    wait(page, lambda d: idle(d) and view(d) != v1, "the panned view")
    v2 = view(page)
    assert v2["x0"] == pytest.approx(v1["x0"] + 0.1 * w1, rel=1e-6, abs=1e-6 * w1)
    assert v2["y0"] == pytest.approx(v1["y0"], abs=1e-6 * w1)
    plot.send_keys("-")
    wait(page, lambda d: idle(d) and view(d) != v2, "the view zoomed out")
    assert view(page)["x1"] - view(page)["x0"] == pytest.approx(1.25 * w1, rel=1e-6)
    check_graph(page, math.sin, picture(page)["f"]["paths"], "sin, panned")

    # A double-click resets the view to x from -10 to 10.
    ActionChains(page).double_click(plot).perform()
    wait(page, lambda d: idle(d) and view(d)["x0"] == -10, "the view reset")
    assert view(page)["x1"] == 10
    assert labels(page) == before

    # Tab goes from the formula to the graph, then through the settings; each has a name.
    page.find_element(By.ID, "formula").click()
    order = []
    for _ in range(12):
        active = page.switch_to.active_element
        order.append(active.get_attribute("id") or active.tag_name)
        if order[-1] == "reset":
            break
        active.send_keys(Keys.TAB)
    assert order == ["formula", "plot", "derive", "ext", "download", "reset"], order
    for id_ in ("formula", "derive", "ext"):
        assert page.find_element(By.CSS_SELECTOR, f"label[for='{id_}'], label:has(#{id_})")


def test_address_gives_back_the_same_plot(page, server):
    open_page(page, server, "f=x")
    type_formula(page, "a*sin(x)+b/x")
    wait_drawn(page, "a*sin(x)+b/x")
    for letter, value in (("a", "2"), ("b", "0,5")):
        field = page.find_element(By.ID, "param-" + letter)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(value)
    page.find_element(By.ID, "derive").click()
    page.find_element(By.ID, "ext").click()
    plot = page.find_element(By.ID, "plot")
    plot.send_keys("+", Keys.ARROW_UP)
    wait(page, lambda d: idle(d) and address(d).get("pb") == "0.5" and address(d).get("ext") == "1"
         and float(address(d)["y1"]) > 0 and view(d)["x1"] < 10, "the state in the address")

    def state(d):
        pic = picture(d)
        return {
            "formula": d.find_element(By.ID, "formula").get_attribute("value"),
            "derive": d.find_element(By.ID, "derive").is_selected(),
            "ext": d.find_element(By.ID, "ext").is_selected(),
            "a": float(d.find_element(By.ID, "param-a").get_attribute("value").replace(",", ".")),
            "b": float(d.find_element(By.ID, "param-b").get_attribute("value").replace(",", ".")),
            "view": view(d), "viewBox": pic["viewBox"], "f": pic["f"], "derivative": pic["derivative"],
            "labels": labels(d),
        }

    first = state(page)
    url = page.current_url
    assert first["derive"] and first["ext"] and first["a"] == 2 and first["b"] == 0.5
    assert first["f"]["paths"] and first["derivative"]["paths"]
    check_graph(page, lambda x: 2 * math.sin(x) + 0.5 / x, first["f"]["paths"], "2sin(x)+0.5/x")

    # A reload, and the address opened afresh as a link.
    page.refresh()
    wait_drawn(page, "a*sin(x)+b/x")
    assert state(page) == first
    page.get("about:blank")
    page.get(url)
    wait_drawn(page, "a*sin(x)+b/x")
    assert state(page) == first

    # The readout at the pointer, with the parameters' values.
    plot = page.find_element(By.ID, "plot")
    ActionChains(page).move_to_element_with_offset(plot, int(plot.rect["width"] * 0.2), -20).perform()
    wait(page, lambda d: re.search(r"f\(x\) = ", readout(d)), "the readout")
    m = re.fullmatch(r"x = (\S+)\s+f\(x\) = (\S+)", readout(page))
    assert m, readout(page)
    x, y = float(m.group(1)), float(m.group(2))
    assert abs(y - (2 * math.sin(x) + 0.5 / x)) <= 1e-9 * max(1.0, abs(y))

    # "Download SVG" asks for the same plot as ov_plot's picture.
    href = page.find_element(By.ID, "download").get_attribute("href")
    q = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(href).query))
    assert q["f"] == "a*sin(x)+b/x" and q["pa"] == "2" and q["pb"] == "0.5" and q["derive"] == "1"
    with urllib.request.urlopen(href, timeout=30) as r:
        body = r.read().decode()
    assert r.status == 200 and "<svg" in body and 'class="f"' in body and 'class="derivative"' in body


def test_pole_lines_of_the_reciprocal_with_ext(page, server):
    open_page(page, server, "f=1/x&x0=-8&x1=8&y0=-5&y1=5")
    wait_drawn(page, "1/x")
    # Next to 0 the curve lies at 1/step; a y range twice that keeps its ends on the picture.
    w = picture(page)["w"]
    edge = 2 * w / 16
    open_page(page, server, f"f=1/x&x0=-8&x1=8&y0={-edge}&y1={edge}")
    wait_drawn(page, "1/x")
    pic = picture(page)
    assert not page.find_element(By.ID, "ext").is_selected()
    assert pic["f"]["poles"] == []
    check_graph(page, lambda x: 1 / x, pic["f"]["paths"], "1/x")
    # Column 0 is x = 0, where 1/x is undefined: a gap between the two branches.
    v = view(page)
    zero = -v["x0"] / (v["x1"] - v["x0"]) * pic["w"]
    assert all(abs(px - zero) > 0.5 for path in pic["f"]["paths"] for px, _ in path)

    page.find_element(By.ID, "ext").click()
    wait(page, lambda d: idle(d) and picture(d)["f"]["poles"], "the pole lines")
    pic = picture(page)
    h, poles, paths = pic["h"], pic["f"]["poles"], pic["f"]["paths"]
    ends = [p for path in paths for p in (path[0], path[-1])]
    for x1, y1, x2, y2 in poles:
        assert x1 == x2 and abs(x1 - zero) <= 1.0, poles
        # From an end of the curve on the picture, cut at the edge it runs off.
        assert 0 <= y1 <= h and any(abs(ex - x1) <= 1 and ey == y1 for ex, ey in ends), (poles, ends)
        assert y2 < 0 or y2 > h, poles
    # 1/x falls to -inf left of 0 (down the picture) and rises to +inf right of it.
    left = [p for p in poles if p[0] < zero]
    right = [p for p in poles if p[0] > zero]
    assert left and all(p[3] > h for p in left), poles
    assert right and all(p[3] < 0 for p in right), poles
    style = page.execute_script("""
        const s = getComputedStyle(document.querySelector('#graph-f line.pole'));
        return [s.stroke, s.strokeDasharray];""")
    assert style[0] == F_BLUE and style[1] not in ("none", ""), style


def test_narrow_screen_at_two_device_pixels(page, server):
    page.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                         {"width": 320, "height": 640, "deviceScaleFactor": 2, "mobile": True})
    try:
        open_page(page, server, "f=sin(x)")
        wait_drawn(page, "sin(x)")
        assert page.execute_script("return document.documentElement.scrollWidth") <= 320
        pic = picture(page)
        assert pic["dpr"] == 2 and pic["w"] == round(pic["cssWidth"] * 2)
        assert pic["cssWidth"] >= 280
        n = check_graph(page, math.sin, pic["f"]["paths"], "sin at 2 device pixels")
        assert n >= pic["w"] * 0.98
        field = page.find_element(By.ID, "formula")
        assert field.rect["width"] >= 150
        # The graph right under the formula, within the first screen.
        plot = page.find_element(By.ID, "plot").rect
        assert plot["y"] > field.rect["y"] and plot["y"] + plot["height"] <= 640
        assert not page.find_element(By.ID, "parameters").is_displayed()
        page.save_screenshot(str(OUTPUT / "web-narrow.png"))
    finally:
        page.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
