#!/usr/bin/env python3
"""The live view in a real browser: headless Chromium driven through WebDriver opens the page of
gauge-bench serve, moves its controls as a user does, and compares the pictures the page shows
with those gauge-bench render writes for the same values.

Run by CTest with GAUGE_BENCH (the program), GAUGE_MODULE_DIR, TIMELINE (a CSV to play) and
SCREENSHOT (where to save a picture of the page) in the environment."""

import base64
import functools
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import headless_chromium  # noqa: E402

import browser_support  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

BENCH = os.environ["GAUGE_BENCH"]
MODULES = os.environ["GAUGE_MODULE_DIR"]
TIMELINE = os.environ["TIMELINE"]
PANEL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "panel", "panel.cfg")
SCREENSHOT = os.environ.get("SCREENSHOT", "")
# The native twins, as in the live view's C++ suites: the page and its frames are under test here,
# not the running of the PE modules under Wine.
DRAVEL, KESTRUNE, OMBRISK = (os.path.join(MODULES, m + ".so") for m in ("Dravel", "Kestrune", "Ombrisk"))
WAIT = 30.0  # seconds any one expectation may take: a bound, far beyond what a busy machine needs


wait_for = functools.partial(browser_support.wait_for, limit=WAIT)


class ServedPage(unittest.TestCase):
    """gauge-bench serve with SERVE_ARGS, and its page open in Chromium, for the class's tests; or,
    where PANEL_CONFIG is given, serve --panel of that text, written into the scratch folder, with
    the native twins."""
    SERVE_ARGS = []
    PANEL_CONFIG = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="live_view_browser_")
        args = cls.SERVE_ARGS
        if cls.PANEL_CONFIG is not None:
            config = os.path.join(cls.scratch, "panel.cfg")
            with open(config, "w") as f:
                f.write(cls.PANEL_CONFIG)
            args = ["--panel", config, "--gauges", MODULES]
        cls.server, cls.url = browser_support.start_serve(BENCH, args)

        cls.browser = headless_chromium.start(f"{cls.scratch}/profile")
        cls.browser.set_page_load_timeout(30)
        cls.browser.set_script_timeout(30)
        cls.browser.get(cls.url)
        wait_for(lambda: cls.browser.find_element(By.ID, "connection").text == "live", "the page is live")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        browser_support.stop_serve(cls.server)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def element(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def shows(self, gauge, png):
        """Whether the gauge's picture on the page has, pixel for pixel, the pixels of the PNG, both
        decoded by the browser as the page decodes its frames."""
        return self.browser.execute_async_script("""
            const [gauge, base64, done] = arguments;
            const shown = document.getElementById(`frame-${gauge}`);
            const bytes = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
            createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                              {colorSpaceConversion: 'none', premultiplyAlpha: 'premultiply'}).then(bitmap => {
              const canvas = document.createElement('canvas');
              canvas.width = bitmap.width; canvas.height = bitmap.height;
              if (canvas.width !== shown.width || canvas.height !== shown.height) return done(false);
              const context = canvas.getContext('2d');
              context.drawImage(bitmap, 0, 0);
              const want = context.getImageData(0, 0, canvas.width, canvas.height).data;
              const have = shown.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
              done(want.every((v, i) => v === have[i]));
            }, () => done(false));""", gauge, base64.b64encode(png).decode())

    def held(self, gauge):
        """What the bench holds for a gauge: its values by token, its cells and night."""
        with urllib.request.urlopen(self.url + "state.json", timeout=WAIT) as reply:
            return json.load(reply)["gauges"][gauge]

    def as_held(self, gauge, module, **wanted):
        """The picture render draws for the values the bench holds for the gauge, once they include
        the wanted ones (t138=5000 for token 138, itt2_on=1 for a cell, night=True)."""
        def includes_wanted():
            g = self.held(gauge)
            for key, value in wanted.items():
                if key == "night":
                    held = g["night"]
                elif key.startswith("t"):
                    held = g["values"].get(key[1:])
                else:
                    held = g["cells"].get(key)
                if str(held) != str(value):
                    return None
            return g
        g = wait_for(includes_wanted, f"the bench holds {wanted}")
        args = [f"--set={token}={value}" for token, value in g["values"].items()]
        args += [f"--named={name}={value}" for name, value in g["cells"].items()]
        return self.rendered(module, *args, *(["--night"] if g["night"] else []))

    def rendered(self, module, *args):
        out = os.path.join(self.scratch, "expected.png")
        subprocess.run([BENCH, "render", module, *args, "-o", out], check=True, timeout=60)
        with open(out, "rb") as f:
            return f.read()

    def type_into(self, box, text):
        """Types into a number box as a user does: focused first, so that the values the bench
        pushes meanwhile do not replace what is typed, then the whole text replaced."""
        box.click()
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(text, Keys.ENTER)

    def kill_host(self, module):
        """Kills the gauge host of the server's that runs the module (its name, as bytes)."""
        host = None
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read()
            except (OSError, IndexError, ValueError):
                continue
            if parent == self.server.pid and module in command:
                host = int(entry)
        self.assertIsNotNone(host, f"no gauge host of {module} among the server's children")
        os.kill(host, signal.SIGKILL)

    def window_size(self, width, height):
        """Makes the browser's window that size; its inner size, once the page has it."""
        self.browser.set_window_size(width, height)
        return wait_for(lambda: self.browser.execute_script(
            "return window.innerWidth <= arguments[0] ? [window.innerWidth, window.innerHeight] : null;", width),
            f"a {width} px window")

    def brightness(self, gauge):
        """The mean brightness of the gauge's picture as the browser decoded it, 0 to 255."""
        return self.browser.execute_script("""
            const canvas = document.getElementById(arguments[0]);
            const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let sum = 0;
            for (let i = 0; i < pixels.length; i += 4) sum += (pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3;
            return sum / (pixels.length / 4);""", f"frame-{gauge}")


class LiveViewInChromium(ServedPage):
    SERVE_ARGS = ["--timeline", TIMELINE, DRAVEL, KESTRUNE, OMBRISK]

    def test_fuel_flow_slider_at_5000_shows_what_render_draws(self):
        slider = self.element("g0-token-138-slider")
        slider.click()
        # Home, then five steps of a tenth of the 0 to 10,000 range.
        slider.send_keys(Keys.HOME, *[Keys.PAGE_UP] * 5)
        self.assertEqual(slider.get_attribute("value"), "5000")
        expected = self.rendered(DRAVEL, "--set", "138=5000")
        wait_for(lambda: self.shows(0, expected), "the page shows render --set 138=5000")
        self.assertEqual(self.element("g0-token-138-value").get_attribute("value"), "5000")

    def test_number_box_takes_values_beyond_the_slider_and_refuses_text(self):
        box = self.element("g1-token-61-value")
        box.clear()
        box.send_keys("NaN", Keys.ENTER)
        expected = self.as_held(1, KESTRUNE, t61="NaN")
        wait_for(lambda: self.shows(1, expected), "the page shows what render draws with 61 at NaN")
        box.clear()
        box.send_keys("lots", Keys.ENTER)
        wait_for(lambda: "is not a number" in self.element("g1-token-61-error").text, "the reason shown by the box")
        box.clear()
        box.send_keys("0", Keys.ENTER)
        wait_for(lambda: self.element("g1-token-61-error").text == "", "the reason cleared")

    def test_itt2_on_switch_shows_the_lit_variant(self):
        self.element("g2-night").click()
        unlit = self.as_held(2, OMBRISK, night=True)
        wait_for(lambda: self.shows(2, unlit), "the page shows what render draws at night")
        unlit_brightness = self.brightness(2)
        self.element("g2-cell-itt2_on-switch").click()
        lit = self.as_held(2, OMBRISK, itt2_on=1, night=True)
        wait_for(lambda: self.shows(2, lit), "the page shows what render draws with itt2_on=1 at night")
        # The lit variant is not dimmed at night: the picture the browser decoded is brighter.
        self.assertGreater(self.brightness(2), unlit_brightness + 20)
        self.element("g2-cell-itt2_on-switch").click()
        self.element("g2-night").click()
        day = self.as_held(2, OMBRISK, itt2_on=0, night=False)
        wait_for(lambda: self.shows(2, day), "the page shows the gauge unlit by day again")

    def test_timeline_plays_pauses_and_scrubs(self):
        timeline = self.element("timeline")
        self.assertTrue(timeline.is_displayed())
        scrubber = self.element("timeline-scrubber")
        scrubber.click()
        scrubber.send_keys(Keys.HOME, *[Keys.ARROW_RIGHT] * 10)
        # Row 10 of the test timeline: fuel flow 4000.
        expected = self.rendered(DRAVEL, "--set", "138=4000")
        wait_for(lambda: self.shows(0, expected), "the page shows row 10")

        # The page itself notes each frame of the fuel-flow gauge and each row it is told of.
        self.browser.execute_script("""
            window.seen = {frames: [], rows: []};
            const note = (list, value) => { if (list[list.length - 1] !== value) list.push(value); };
            new MutationObserver(() => note(seen.frames, document.getElementById('frame-0').dataset.version))
                .observe(document.getElementById('frame-0'), {attributes: true, attributeFilter: ['data-version']});
            new MutationObserver(() => note(seen.rows, Number(document.getElementById('timeline').dataset.row)))
                .observe(document.getElementById('timeline'), {attributes: true, attributeFilter: ['data-row']});""")
        self.element("timeline-play").click()
        wait_for(lambda: timeline.get_attribute("data-playing") == "true", "playing")
        wait_for(lambda: timeline.get_attribute("data-playing") == "false", "played to the end")
        seen = self.browser.execute_script("return window.seen;")
        rows = seen["rows"]
        self.assertEqual(rows[-1], 30, "playing did not reach the last row")
        self.assertEqual(rows, sorted(rows), "the rows went back while playing")
        # Rows 10 to 30 change the fuel flow every 50 ms; the page shows new frames as they come.
        # How many depends on the machine's speed (a slow one skips rows), so only that they
        # advance is checked here; live-view-perf measures the rate.
        self.assertGreaterEqual(len(seen["frames"]), 2, f"the frames did not advance while playing: {seen}")
        self.assertEqual(seen["frames"], sorted(seen["frames"], key=int), "the frames went back")
        last_row = self.rendered(DRAVEL, "--set", "138=8000")
        wait_for(lambda: self.shows(0, last_row), "the page shows the last row")

        self.element("timeline-play").click()  # from the start again
        wait_for(lambda: timeline.get_attribute("data-playing") == "true", "playing again")
        self.element("timeline-pause").click()
        wait_for(lambda: timeline.get_attribute("data-playing") == "false", "paused")
        paused_at = timeline.get_attribute("data-row")
        time.sleep(0.3)
        self.assertEqual(timeline.get_attribute("data-row"), paused_at, "the rows advanced while paused")
        self.assertLess(int(paused_at), 30)

    def test_every_token_has_a_unit_or_a_reading(self):
        for control in self.browser.find_elements(By.CSS_SELECTOR, ".control"):
            if not control.find_elements(By.CSS_SELECTOR, "input[type=range]"):
                continue
            units = control.find_elements(By.CSS_SELECTOR, ".unit")
            reading = control.find_element(By.CSS_SELECTOR, ".reading").get_attribute("textContent")
            self.assertTrue(units or reading, f"no unit and no reading: {control.text!r}")
        self.assertEqual(self.element("g2-token-144-unit").text, "(host units)")

    def test_readings_follow_the_value(self):
        # 8,000 lies between the marks 6 (4,550) and 7 (8,494) of the turbine-temperature dial.
        for box_id, value, reading_id, expected in (
                ("g2-token-144-value", "8000", "g2-token-144-reading", "on the dial: 6.9"),
                ("g2-token-144-value", "910", "g2-token-144-reading", "on the dial: 2.0"),
                ("g2-token-144-value", "16000", "g2-token-144-reading", "on the dial: past 8"),
                ("g1-token-61-value", "12345", "g1-token-61-reading", 'shows "9999"'),
                ("g1-token-73-value", "-12.7", "g1-token-73-reading", 'shows "  -12"')):
            self.type_into(self.element(box_id), value)
            wait_for(lambda: self.element(reading_id).get_attribute("textContent").startswith(expected),
                     f"{box_id} at {value} ({self.element(box_id).get_attribute('value')!r}, held {self.held(int(box_id[1]))['values']}) reads {expected!r}, not "
                     f"{self.element(reading_id).get_attribute('textContent')!r}")

    def test_cell_switch_is_on_only_at_one(self):
        switch = self.element("g2-cell-itt2_on-switch")
        self.type_into(self.element("g2-cell-itt2_on-value"), "2")
        expected = self.as_held(2, OMBRISK, itt2_on=2)
        wait_for(lambda: self.shows(2, expected), "the page shows what render draws with itt2_on=2")
        self.assertFalse(switch.is_selected(), "the switch shows on for 2, which the gauge does not light on")
        self.assertTrue(switch.get_property("indeterminate"))
        switch.click()
        wait_for(lambda: str(self.held(2)["cells"].get("itt2_on")) == "1", "the switch sets 1")
        switch.click()
        wait_for(lambda: str(self.held(2)["cells"].get("itt2_on")) == "0", "the switch sets 0")
        self.assertFalse(switch.get_property("indeterminate"))

    def test_timeline_steps_speeds_and_notes_a_take_over(self):
        timeline = self.element("timeline")
        scrubber = self.element("timeline-scrubber")
        scrubber.click()
        scrubber.send_keys(Keys.HOME, *[Keys.ARROW_RIGHT] * 3)
        wait_for(lambda: timeline.get_attribute("data-row") == "3", "at row 3")
        self.element("timeline-step").click()
        wait_for(lambda: timeline.get_attribute("data-row") == "4", "a step on")
        self.element("timeline-back").click()
        self.element("timeline-back").click()
        wait_for(lambda: timeline.get_attribute("data-row") == "2", "two steps back")
        self.browser.execute_script(
            "const s = document.getElementById('timeline-speed'); s.value = '4'; s.dispatchEvent(new Event('change'));")
        wait_for(lambda: self.held_timeline()["speed"] == 4, "the speed set to 4")
        self.type_into(self.element("g0-token-138-value"), "4321")
        wait_for(lambda: self.held(0)["values"]["138"] == 4321, "the value set by hand")
        self.element("timeline-step").click()
        wait_for(lambda: "took over 138" in self.element("notice").text, "a notice of the timeline taking over 138")
        self.browser.execute_script(
            "const s = document.getElementById('timeline-speed'); s.value = '1'; s.dispatchEvent(new Event('change'));")

    def held_timeline(self):
        with urllib.request.urlopen(self.url + "state.json", timeout=WAIT) as reply:
            return json.load(reply)["timeline"]

    def test_y_narrow_windows_scroll_only_down(self):
        for width in (400, 360):
            self.browser.set_window_size(width, 900)
            inner = wait_for(lambda: self.browser.execute_script(
                "return window.innerWidth <= arguments[0] ? window.innerWidth : 0;", width), f"a {width} px window")
            layout = self.browser.execute_script("""
                const width = document.documentElement.clientWidth;
                const out = [...document.querySelectorAll('input, button, select')]
                    .filter(e => e.offsetParent !== null)
                    .map(e => [e.id || e.textContent, e.getBoundingClientRect()])
                    .filter(([, r]) => r.left < 0 || r.right > width + 0.5 || r.width === 0)
                    .map(([id, r]) => `${id} at ${r.left}..${r.right}`);
                return {scroll: document.documentElement.scrollWidth, width, out};""")
            self.assertLessEqual(layout["scroll"], layout["width"], f"at {inner} px the page scrolls sideways")
            self.assertEqual(layout["out"], [], f"at {inner} px controls are out of reach")
            if SCREENSHOT and width == 400:
                self.browser.save_screenshot(SCREENSHOT.replace(".png", "-400.png"))
        self.browser.set_window_size(1500, 1000)

    def test_z_screenshot_of_the_page(self):
        if not SCREENSHOT:
            self.skipTest("no SCREENSHOT path given")
        self.browser.execute_script("""
            const set = async (q) => fetch('/set?' + q, {method: 'POST'});
            for (const q of ['gauge=0&token=138&value=4800', 'gauge=1&token=78&value=8', 'gauge=1&token=80&value=-15',
                             'gauge=1&token=83&value=90', 'gauge=1&token=61&value=142', 'gauge=1&token=73&value=3200',
                             'gauge=2&token=144&value=8000']) set(q);""")
        expected = self.rendered(DRAVEL, "--set", "138=4800")
        wait_for(lambda: self.shows(0, expected), "the page shows the screenshot's values")
        time.sleep(0.3)
        self.assertTrue(self.browser.save_screenshot(SCREENSHOT))

    def test_zz_a_gauge_whose_host_died_shows_as_stopped(self):
        self.kill_host(b"Kestrune")
        stopped = self.element("stopped-1")
        wait_for(stopped.is_displayed, "the gauge shown as stopped")
        self.assertTrue(stopped.text.startswith("stopped: "), stopped.text)
        self.assertFalse(self.element("g1-token-83-slider").is_enabled())


class LivePanelInChromium(ServedPage):
    """serve --panel: the example panel's window with its three gauges at their places."""
    SERVE_ARGS = ["--panel", PANEL, "--gauges", MODULES]

    def test_a_click_on_a_gauge_selects_its_controls(self):
        for gauge in (2, 1, 0):
            self.element(f"place-{gauge}").click()
            wait_for(lambda: self.element(f"gauge-{gauge}").is_displayed(), f"gauge {gauge}'s controls shown")
            for other in {0, 1, 2} - {gauge}:
                self.assertFalse(self.element(f"gauge-{other}").is_displayed(), f"gauge {other}'s controls still shown")
        chooser = Select(self.element("gauge-choice"))
        self.assertEqual([o.text for o in chooser.options],
                         ["gauge00 · SDK.FUEL", "gauge01 · v62_Kestrune", "gauge02 · KMV PT67R ITT 1"])
        self.assertEqual(self.browser.execute_script(
            "return [...document.querySelectorAll('#gauge-choice optgroup')].map(g => g.label);"), ["Main panel"])
        chooser.select_by_value("2")
        wait_for(lambda: self.element("gauge-2").is_displayed(), "the chooser selects gauge 2")
        self.assertEqual(self.element("gauge-2-caption").text, "Main panel · gauge02 · KMV PT67R ITT 1")
        self.type_into(self.element("g2-token-144-value"), "8000")
        expected = self.rendered(OMBRISK, "--set", "144=8000", "--ground", "none")
        wait_for(lambda: self.shows(2, expected), "the panel shows what render draws for the turbine temperature")
        # The panel's cell is set once, in the whole panel's group, and the rate readout counts.
        self.element("panel-cell-itt2_on-switch").click()
        lit = self.rendered(OMBRISK, "--set", "144=8000", "--named", "itt2_on=1", "--ground", "none")
        wait_for(lambda: self.shows(2, lit), "the panel's cell lights the turbine temperature")
        wait_for(lambda: re.fullmatch(r"\d+ frames/s · latency \d+ ms", self.element("rate").text),
                 "a frames-a-second and latency readout")

    def test_the_boxes_switch_shows_each_gauges_box_and_line(self):
        labels = lambda: [e.text for e in self.browser.find_elements(By.CSS_SELECTOR, ".box-label") if e.is_displayed()]
        self.assertEqual(labels(), [])
        self.element("panel-boxes").click()
        wait_for(lambda: labels() == ["gauge00", "gauge01", "gauge02"], "every gauge's box labelled")
        self.element("panel-boxes").click()
        wait_for(lambda: labels() == [], "the boxes gone again")

    def test_from_1280_pixels_the_controls_stand_beside_the_windows(self):
        for width, height in ((1920, 1080), (1280, 800)):
            inner = self.window_size(width, height)
            self.element("place-1").click()
            layout = self.browser.execute_script("""
                const box = id => document.getElementById(id).getBoundingClientRect().toJSON();
                return {window: box('window-0'), title: box('window-0-title'), side: box('side'),
                        gauge: box('gauge-1'), panel: box('panel-group'), slider: box('g1-token-83-slider')};""")
            self.assertGreaterEqual(layout["side"]["left"], layout["window"]["right"] - 1, f"at {width} px")
            self.assertLessEqual(layout["title"]["bottom"], layout["window"]["top"] + 0.5, "the title above its window")
            for part in ("window", "title", "slider", "panel"):
                r = layout[part]
                self.assertTrue(r["left"] >= 0 and r["right"] <= inner[0] + 0.5 and r["top"] >= 0 and
                                r["bottom"] <= inner[1] + 0.5, f"at {width} x {height} the {part} is out of view: {r}")
        self.window_size(1500, 1000)

    def test_nothing_is_cut_from_360_to_2560_pixels(self):
        for width in (360, 390, 768, 1024, 1279, 1280, 1920, 2560):
            inner = self.window_size(width, 900)
            self.element("place-0").click()
            layout = self.browser.execute_script("""
                const width = document.documentElement.clientWidth;
                const out = [...document.querySelectorAll('input, button, select, h2, .window, figcaption')]
                    .filter(e => e.offsetParent !== null)
                    .map(e => [e.id || e.textContent, e.getBoundingClientRect()])
                    .filter(([, r]) => r.left < -0.5 || r.right > width + 0.5 || r.width === 0)
                    .map(([id, r]) => `${id} at ${r.left}..${r.right}`);
                return {scroll: document.documentElement.scrollWidth, width, out};""")
            self.assertLessEqual(layout["scroll"], layout["width"], f"at {inner[0]} px the page scrolls sideways")
            self.assertEqual(layout["out"], [], f"at {inner[0]} px parts of the page are cut")
        self.element("place-1").click()
        wait_for(lambda: self.element("g1-token-83-slider").is_displayed(), "gauge 1's controls reachable")
        self.window_size(1500, 1000)

    def test_zz_a_gauge_whose_host_died_shows_as_stopped_over_its_place(self):
        self.kill_host(b"Kestrune")
        stopped = self.element("stopped-1")
        wait_for(stopped.is_displayed, "the gauge shown as stopped")
        self.assertTrue(stopped.text.startswith("stopped: "), stopped.text)
        place = self.element("place-1").rect
        for side, at in stopped.rect.items():
            self.assertAlmostEqual(at, place[side], delta=0.5, msg=f"the reason is not over the gauge's place: {side}")


class LiveTwinsInChromium(ServedPage):
    """serve --panel of two windows and the fuel flow twice: one value of the panel moves both."""

    PANEL_CONFIG = ("[Window Titles]\nWindow00=Engines\nWindow01=Overhead\n"
                    "[Window00]\nsize_mm=640,310\ngauge00=Dravel!SDK.FUEL, 0,0\ngauge01=Dravel!SDK.FUEL, 320,0\n"
                    "[Window01]\nsize_mm=260,260\ngauge00=Ombrisk!KMV PT67R ITT 1, 0,0\n")

    def test_the_twins_share_the_panels_fuel_flow(self):
        titles = [self.element(f"window-{w}-title").text for w in (0, 1)]
        self.assertEqual(titles, ["Engines", "Overhead"])
        self.assertIn("gauge00 SDK.FUEL, gauge01 SDK.FUEL", self.element("panel-token-138-readers").text)
        self.element("place-1").click()
        self.assertTrue(self.element("g1-token-138-shared").is_displayed(), "the twin points to the panel's control")
        self.type_into(self.element("panel-token-138-value"), "6200")
        expected = self.rendered(DRAVEL, "--set", "138=6200", "--ground", "none")
        for gauge in (0, 1):
            wait_for(lambda: self.shows(gauge, expected), f"gauge {gauge} shows the panel's fuel flow")


class LiveWindowsAtOneScale(ServedPage):
    """serve --panel of a wide window and a small one whose gauge lies partly outside it: the
    windows shown at one scale, in proportion, and each gauge's pixels clipped to its window."""

    # The turbine temperature, 255 pixels square at (40, 30) in a window of 170, reaches past the
    # window's right and bottom edges.
    PANEL_CONFIG = ("[Window Titles]\nWindow00=Main panel\nWindow01=Engine\n"
                    "[Window00]\nsize_mm=1200,480\ngauge00=Dravel!SDK.FUEL, 0,0\ngauge01=Kestrune!v62_Kestrune, 400,0\n"
                    "[Window01]\nsize_mm=170,170\ngauge00=Ombrisk!KMV PT67R ITT 1, 40,30\n")

    def tearDown(self):
        self.window_size(1500, 1000)

    def windows(self):
        with urllib.request.urlopen(self.url + "controls.json", timeout=WAIT) as reply:
            return json.load(reply)["windows"]

    def test_every_window_is_shown_at_the_scale_at_which_the_widest_fits(self):
        windows = self.windows()
        widest = max(w["width"] for w in windows)
        self.element("panel-boxes").click()
        try:
            for width, below_one in ((390, True), (1280, True), (1920, False)):
                self.window_size(width, 900)
                shown = self.browser.execute_script("""
                    const box = e => e.getBoundingClientRect().toJSON();
                    const section = document.getElementById('windows'), style = getComputedStyle(section);
                    return {column: section.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
                            windows: [...document.querySelectorAll('.window')].map(box),
                            places: Object.fromEntries([...document.querySelectorAll('.place')].map(
                                p => [p.id, {place: box(p), picture: box(document.getElementById(p.id.replace('place', 'frame'))),
                                             label: box(p.querySelector('.box-label'))}]))};""")
                # The widest window fills the column, or stands at its own size where it fits.
                scale = min(1.0, shown["column"] / widest)
                self.assertEqual(scale < 1, below_one, f"at {width} px the scale is {scale}")
                for w, r in zip(windows, shown["windows"]):
                    at = f"at {width} px, window {w['title']!r} ({w['width']} x {w['height']})"
                    self.assertAlmostEqual(r["width"], w["width"] * scale, delta=0.5, msg=f"{at} is {r['width']} wide")
                    self.assertAlmostEqual(r["height"], w["height"] * scale, delta=0.5, msg=f"{at} is {r['height']} high")
                    for p in w["gauges"]:
                        place = shown["places"][f"place-{p['gauge']}"]
                        for part in ("place", "picture"):
                            b = place[part]
                            self.assertAlmostEqual(b["left"] - r["left"], p["x"] * scale, delta=0.5, msg=f"{at}: {part}")
                            self.assertAlmostEqual(b["top"] - r["top"], p["y"] * scale, delta=0.5, msg=f"{at}: {part}")
                            self.assertAlmostEqual(b["width"], p["width"] * scale, delta=0.5, msg=f"{at}: {part}")
                            self.assertAlmostEqual(b["height"], p["height"] * scale, delta=0.5, msg=f"{at}: {part}")
                        # The boxes switch labels each box at its corner.
                        self.assertAlmostEqual(place["label"]["left"], place["place"]["left"], delta=0.5, msg=at)
                        self.assertAlmostEqual(place["label"]["top"], place["place"]["top"], delta=0.5, msg=at)
                # A click on a gauge at this scale selects its controls.
                for gauge in (2, 0):
                    self.element(f"place-{gauge}").click()
                    wait_for(lambda: self.element(f"gauge-{gauge}").is_displayed(), f"at {width} px gauge {gauge} selected")
                if SCREENSHOT and width == 390:
                    self.browser.save_screenshot(SCREENSHOT.replace(".png", "-panel-390.png"))
        finally:
            self.element("panel-boxes").click()

    def test_a_gauge_partly_outside_its_window_is_clipped_at_the_windows_edge(self):
        self.window_size(1920, 1080)
        self.element("place-0").click()
        wait_for(lambda: self.browser.execute_script(
            "return Number(document.getElementById('frame-2').dataset.version) > 0;"), "the gauge's first frame")
        self.browser.execute_script("document.getElementById('window-1').scrollIntoView({block: 'center'});")
        browser_support.assert_clipped_to_its_window(self.browser, "window-1", 2)


class LiveViewUnderItsPolicy(unittest.TestCase):
    """The page under the policy every answer of the live view carries: it works with no
    violation, runs no script it was not served with, and another site cannot frame it (the
    framing site is localhost on a port of its own, another origin than 127.0.0.1's view)."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="live_view_policy_")
        cls.server, cls.url = browser_support.start_serve(BENCH, [DRAVEL])
        site = os.path.join(cls.scratch, "site")
        os.mkdir(site)
        with open(os.path.join(site, "framing.html"), "w") as f:
            f.write(f'<iframe id="view" src="{cls.url}"></iframe><iframe id="own" src="/own.html"></iframe>')
        with open(os.path.join(site, "own.html"), "w") as f:
            f.write('<p id="mark">the site\'s own page</p>')
        quiet = type("Quiet", (http.server.SimpleHTTPRequestHandler,), {"log_message": lambda *a: None})
        cls.site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(quiet, directory=site))
        threading.Thread(target=cls.site.serve_forever, daemon=True).start()
        cls.browser = headless_chromium.start(f"{cls.scratch}/profile")
        cls.browser.set_page_load_timeout(30)
        # Every page notes what its policy blocks, from its first script on.
        cls.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.violations = [];
            document.addEventListener('securitypolicyviolation',
                                      e => window.violations.push(`${e.violatedDirective} ${e.blockedURI}`));"""})

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.site.shutdown()
        browser_support.stop_serve(cls.server)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_the_page_works_and_runs_only_its_own_scripts(self):
        self.browser.get(self.url)
        wait_for(lambda: self.browser.find_element(By.ID, "connection").text == "live", "the page is live")
        wait_for(lambda: self.browser.find_elements(By.ID, "frame-0"), "the gauge's picture on the page")
        self.assertEqual(self.browser.execute_script("return window.violations;"), [])
        self.browser.execute_script("""
            const script = document.createElement('script');
            script.textContent = 'window.injected = true;';
            document.head.appendChild(script);""")
        wait_for(lambda: self.browser.execute_script("return window.violations.length;"), "the script refused")
        self.assertFalse(self.browser.execute_script("return window.injected === true;"), "an inline script ran")

    def test_the_panel_page_and_its_editing_work_under_it(self):
        # The example panel in a scratch folder of its own: editing writes only on a save, and
        # this test saves nothing, but the file it could write is never the repository's.
        panel_dir = os.path.join(self.scratch, "panel")
        shutil.copytree(os.path.dirname(PANEL), panel_dir)
        server, url = browser_support.start_serve(
            BENCH, ["--panel", os.path.join(panel_dir, "panel.cfg"), "--gauges", MODULES, "--edit"])
        try:
            self.browser.set_window_size(390, 844)
            self.browser.get(url)
            wait_for(lambda: self.browser.find_element(By.ID, "connection").text == "live", "the page is live")
            wait_for(lambda: self.browser.find_elements(By.ID, "place-1"), "the panel's windows built")
            self.assertEqual(self.browser.execute_script("return window.violations;"), [], "as the page is built")
            # The windows scaled, a gauge's box and picture moved by a drag, the boxes shown:
            # every style the page sets goes through its own script, which the policy allows.
            self.browser.execute_script("document.getElementById('place-1').scrollIntoView({block: 'center'});")
            wait_for(lambda: self.browser.find_element(By.ID, "place-1").is_displayed(), "the gauge's box shown")
            ActionChains(self.browser).click_and_hold(self.browser.find_element(By.ID, "place-1")) \
                .move_by_offset(20, 10).release().perform()
            wait_for(lambda: "edited" in self.browser.find_element(By.ID, "edit-status").text, "the drag taken")
            browser_support.click(self.browser, "panel-boxes")
            self.browser.set_window_size(1920, 1080)
            wait_for(lambda: self.browser.execute_script("return innerWidth > 1280;"), "a wide window")
            self.assertEqual(self.browser.execute_script("return window.violations;"), [], "as the page is used")
        finally:
            self.browser.set_window_size(1500, 1000)
            browser_support.stop_serve(server)
            server.stdout.close()
            server.stderr.close()

    def test_another_site_cannot_frame_it(self):
        self.browser.get(f"http://localhost:{self.site.server_address[1]}/framing.html")
        try:
            # The site's own frame loads, so frames load here at all.
            self.browser.switch_to.frame("own")
            wait_for(lambda: self.browser.find_elements(By.ID, "mark"), "the site's own frame")
            self.browser.switch_to.default_content()
            self.browser.switch_to.frame("view")
            wait_for(lambda: self.browser.execute_script("return document.readyState;") == "complete",
                     "the framed view settled")
            self.assertEqual(self.browser.execute_script("return document.getElementById('connection');"), None,
                             "the live view's page loaded inside another site's frame")
            self.assertTrue(self.browser.execute_script("return location.href;").startswith("chrome-error:"),
                            "the frame holds something other than the browser's refusal")
        finally:
            self.browser.switch_to.default_content()


if __name__ == "__main__":
    unittest.main(verbosity=2)
