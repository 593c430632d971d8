#!/usr/bin/env python3
"""The panel built in the browser: gauge-bench serve --panel PANEL.cfg --edit opened in headless
Chromium through WebDriver, its gauges moved by the arrow keys, dragged and sized by the mouse,
added and removed, a window's properties set in the form, and the file saved, as a panel builder
does it; then the file on disk is read back byte for byte.

Run by CTest with GAUGE_BENCH (the program), GAUGE_MODULE_DIR, PANEL_DIR (the example panel's
folder, for its background) and SCREENSHOT_DIR (where pictures of the page go) in the
environment."""

import functools
import json
import os
import re
import shutil
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import headless_chromium  # noqa: E402

import browser_support  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

BENCH = os.environ["GAUGE_BENCH"]
# The native twins, as in the live view's other suites: the page and the file it writes are under
# test here, not the running of the PE modules under Wine.
MODULES = os.environ["GAUGE_MODULE_DIR"]
BACKGROUND = os.path.join(os.environ["PANEL_DIR"], "panel_background.bmp")
SCREENSHOT_DIR = os.environ.get("SCREENSHOT_DIR", "")
WAIT = 20.0  # seconds any one expectation may take without a step towards it

# The example panel as a builder keeps it: LF line ends, a comment, the three gauges in a row.
PANEL = (b"// my panel\n[Window Titles]\nWindow00=Main panel\n\n[Window00]\nfile=panel_background.bmp\n"
         b"size_mm=1010,481\nident=MAIN_PANEL\ngauge00=Dravel!SDK.FUEL, 10,10\n"
         b"gauge01=Kestrune!v62_Kestrune, 330,10\ngauge02=Ombrisk!KMV PT67R ITT 1, 745,10\n")
# The same as a Windows editor saves it: a byte-order mark, CRLF, comments of both kinds, a key in
# capitals, odd spacing and a section the bench does not read.
WINDOWS_PANEL = (b"\xef\xbb\xbf; made in Notepad\r\n[Views]\r\nVIEW_FORWARD_WINDOWS=MAIN_PANEL\r\n\r\n"
                 b"[Window00]\r\nFILE=panel_background.bmp   // the wood\r\nsize_mm = 1010 , 481\r\n"
                 b"gauge00=Dravel!SDK.FUEL,10,10 ; left\r\n// the display\r\ngauge01 = Kestrune!v62_Kestrune,  330,  10\r\n")
# A window with nothing on it yet, in the 1998 host's form: positions in the background's pixels.
EMPTY_PANEL = b"[Window Titles]\r\nWindow00=Main panel\r\n\r\n[Window00]\r\nfile=panel_background.bmp\r\nsize_mm=640\r\n"


# Every wait is bounded by WAIT seconds without a step towards it.
wait_for = functools.partial(browser_support.wait_for, limit=WAIT)


class EditedPanel(unittest.TestCase):
    """One browser for the class; for each test a scratch folder with the panel's file and its
    background, and gauge-bench serve --edit on it."""

    @classmethod
    def setUpClass(cls):
        cls.profile = tempfile.mkdtemp(prefix="panel_editing_browser_")
        cls.browser = headless_chromium.start(f"{cls.profile}/profile", window=(1500, 1100))
        cls.browser.set_page_load_timeout(30)
        cls.browser.set_script_timeout(30)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="panel_editing_")
        self.folder = os.path.join(self.scratch, "panel")  # the panel's own, which the tests list
        os.mkdir(self.folder)
        self.server = None

    def tearDown(self):
        if self.server:
            browser_support.stop_serve(self.server)
            self.server.stdout.close()
            self.errors.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def open(self, text):
        """Writes the panel file and its background, serves it for editing and opens the page."""
        self.path = os.path.join(self.folder, "PANEL.cfg")
        with open(self.path, "wb") as f:
            f.write(text)
        shutil.copy(BACKGROUND, self.folder)
        self.errors = open(os.path.join(self.scratch, "serve.err"), "w+")
        try:
            self.server, self.url = browser_support.start_serve(
                BENCH, ["--panel", self.path, "--gauges", MODULES, "--edit"], stderr=self.errors)
        except RuntimeError as e:
            self.errors.seek(0)
            raise RuntimeError(f"{e}{self.errors.read()}") from None
        self.browser.get(self.url)
        wait_for(lambda: self.element("connection").text == "live", "the page is live")
        wait_for(lambda: self.element("edit-status").text.endswith("PANEL.cfg"), "the editing bar shows the file")

    def element(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def click(self, element_id):
        browser_support.click(self.browser, element_id)

    def state(self):
        with urllib.request.urlopen(self.url + "edit/state.json", timeout=WAIT) as reply:
            return json.load(reply)

    def line(self, gauge, window=0, state=None):
        """A gauge line as the bench holds it: its place and size in units, and its view number."""
        state = state or self.state()
        w = next(w for w in state["windows"] if w["number"] == window)
        return next((g for g in w["gauges"] if g["number"] == gauge), None)

    def settled(self, revision):
        """Waits until the bench has taken `revision` edits and the page is built for its view."""
        def where():
            s = self.state()
            return s, self.browser.execute_script("return window.liveView && document.body.dataset.generation")

        def done():
            s, page = where()
            return s if s["revision"] >= revision and str(s["generation"]) == str(page) else None

        def progress():
            s, page = where()
            return s["revision"], page
        return wait_for(done, f"the bench at revision {revision}, the page built for it", progress)

    def on_disk(self, name="PANEL.cfg"):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def keys(self, *keys, modifiers=()):
        chain = ActionChains(self.browser)
        for m in modifiers:
            chain.key_down(m)
        chain.send_keys(*keys)
        for m in reversed(modifiers):
            chain.key_up(m)
        chain.perform()

    def save(self):
        self.keys("s", modifiers=(Keys.CONTROL,))
        return wait_for(lambda: self.element("save-message").text, "Save says what it did")

    def screenshot(self, name):
        if SCREENSHOT_DIR:
            self.browser.save_screenshot(os.path.join(SCREENSHOT_DIR, name))

    def test_keys_a_drag_and_a_corner_change_those_lines_alone_and_the_bak_is_the_original(self):
        self.open(PANEL)
        # The fuel flow set before the gauges move is still what its gauge shows after: the
        # gauges run on while they move.
        self.click("place-0")
        slider = self.element("g0-token-138-slider")
        slider.click()
        slider.send_keys(Keys.HOME, *[Keys.PAGE_UP] * 5)
        wait_for(lambda: self.browser.execute_script(
            "return fetch('/state.json').then(r => r.json())")["gauges"][0]["values"]["138"] == 5000,
            "fuel flow at 5000")

        self.click("place-0")
        self.keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        self.keys(Keys.ARROW_DOWN, modifiers=(Keys.SHIFT,))
        s = self.settled(4)
        self.assertEqual((self.line(0, state=s)["x"], self.line(0, state=s)["y"]), (13, 20))

        # A drag by the mouse, its place shown in units while it moves.
        place = self.element("place-1")
        ActionChains(self.browser).click_and_hold(place).move_by_offset(30, 21).perform()
        shown = wait_for(lambda: re.search(r"gauge01 · (-?\d+), (-?\d+) · (\d+) × (\d+)",
                                           self.element("place-readout").text), "the place shown while dragging")
        dragged_to = (int(shown.group(1)), int(shown.group(2)))
        ActionChains(self.browser).release().perform()
        self.assertNotEqual(dragged_to, (330, 10))
        s = self.settled(5)
        self.assertEqual((self.line(1, state=s)["x"], self.line(1, state=s)["y"]), dragged_to)

        # The corner handle: the aspect kept, so W alone is written.
        self.click("place-2")
        handle = wait_for(lambda: self.browser.find_elements(By.ID, "resize-handle"), "the corner handle")[0]
        ActionChains(self.browser).click_and_hold(handle).move_by_offset(-40, 3).perform()
        shown = wait_for(lambda: re.search(r"gauge02 · 745, 10 · (\d+) × (\d+)", self.element("place-readout").text),
                         "the size shown while sizing")
        width, height = int(shown.group(1)), int(shown.group(2))
        ActionChains(self.browser).release().perform()
        self.assertLess(width, 255)
        self.assertEqual(width, height, "a square gauge stays square")
        s = self.settled(6)
        self.assertEqual((self.line(2, state=s)["width"], self.line(2, state=s)["height"]), (width, height))

        self.assertIn("saved", self.save())
        expected = PANEL.replace(b"gauge00=Dravel!SDK.FUEL, 10,10", b"gauge00=Dravel!SDK.FUEL, 13,20")
        expected = expected.replace(b"gauge01=Kestrune!v62_Kestrune, 330,10",
                                    b"gauge01=Kestrune!v62_Kestrune, %d,%d" % dragged_to)
        expected = expected.replace(b"KMV PT67R ITT 1, 745,10", b"KMV PT67R ITT 1, 745,10,%d" % width)
        self.assertEqual(self.on_disk(), expected)
        self.assertEqual(self.on_disk("PANEL.cfg.bak"), PANEL)
        self.assertEqual(sorted(os.listdir(self.folder)), ["PANEL.cfg", "PANEL.cfg.bak", "panel_background.bmp"])
        held = self.browser.execute_script("return fetch('/state.json').then(r => r.json())")
        self.assertEqual(held["gauges"][0]["values"]["138"], 5000)
        self.screenshot("panel-editing-saved.png")

    def window_size(self, width, height):
        """Makes the browser's window that size, once the page has it."""
        self.browser.set_window_size(width, height)
        wait_for(lambda: self.browser.execute_script("return window.innerWidth <= arguments[0];", width),
                 f"a {width} px window")

    def follow_the_pointer(self):
        """From now on the page notes where a press of the pointer started and where it last moved
        (window.pointer), as the page's own handlers see them."""
        self.browser.execute_script("""
            window.pointer = {};
            const note = name => e => { window.pointer[name] = {x: e.clientX, y: e.clientY}; };
            document.addEventListener('pointerdown', note('down'), true);
            document.addEventListener('pointermove', note('moved'), true);""")

    def pointer_moved(self):
        """How far the pointer moved, in page pixels, from its press to its last move."""
        p = self.browser.execute_script("return window.pointer;")
        return p["moved"]["x"] - p["down"]["x"], p["moved"]["y"] - p["down"]["y"]

    def window_box(self, index=0):
        return self.browser.execute_script(
            "return document.getElementById(`window-${arguments[0]}`).getBoundingClientRect().toJSON();", index)

    def in_window(self, element_id, index=0):
        """Where an element stands on the page from its window's top-left corner, in page pixels."""
        return self.browser.execute_script("""
            const frame = document.getElementById(`window-${arguments[1]}`).getBoundingClientRect();
            const box = document.getElementById(arguments[0]).getBoundingClientRect();
            return {x: box.left - frame.left, y: box.top - frame.top};""", element_id, index)

    def test_at_a_narrow_width_a_drag_a_corner_and_the_keys_move_by_whole_units_of_the_window(self):
        self.window_size(390, 844)
        try:
            self.open(PANEL)
            state = self.state()
            # Page pixels per unit of the window, as the page shows it: well below 1 at this width.
            per_unit = self.window_box()["width"] / state["windows"][0]["units_width"]
            self.assertLess(per_unit, 0.5)
            self.follow_the_pointer()

            # A drag: the gauge moves by the pointer's way in units, rounded to whole ones.
            self.browser.execute_script("document.getElementById('place-1').scrollIntoView({block: 'center'});")
            before = self.in_window("place-1")
            ActionChains(self.browser).click_and_hold(self.element("place-1")).move_by_offset(30, 21).perform()
            wait_for(lambda: "gauge01 ·" in self.element("place-readout").text, "the place shown while dragging")
            ActionChains(self.browser).release().perform()
            dx, dy = self.pointer_moved()
            s = self.settled(1)
            moved = (self.line(1, state=s)["x"], self.line(1, state=s)["y"])
            self.assertEqual(moved, (330 + round(dx / per_unit), 10 + round(dy / per_unit)),
                             f"the pointer moved {dx}, {dy} page pixels at {per_unit} a unit")
            # And the box on the page follows the pointer, to within half a unit.
            after = wait_for(lambda: (r := self.in_window("place-1")) != before and r, "the box moved")
            self.assertAlmostEqual(after["x"] - before["x"], dx, delta=per_unit / 2 + 0.5)
            self.assertAlmostEqual(after["y"] - before["y"], dy, delta=per_unit / 2 + 0.5)

            # The corner: the size changes by the pointer's way in units, the aspect kept.
            self.click("place-2")
            handle = wait_for(lambda: self.browser.find_elements(By.ID, "resize-handle"), "the corner handle")[0]
            ActionChains(self.browser).click_and_hold(handle).move_by_offset(-40, 3).perform()
            wait_for(lambda: "gauge02 · 745, 10 ·" in self.element("place-readout").text, "the size shown while sizing")
            ActionChains(self.browser).release().perform()
            dx, _ = self.pointer_moved()
            s = self.settled(2)
            width = round(255 + dx / per_unit)
            self.assertEqual((self.line(2, state=s)["width"], self.line(2, state=s)["height"]), (width, width))

            # The keys: one unit, and ten with Shift, whatever the scale.
            self.keys(Keys.ARROW_RIGHT)
            self.keys(Keys.ARROW_DOWN, modifiers=(Keys.SHIFT,))
            s = self.settled(4)
            self.assertEqual((self.line(2, state=s)["x"], self.line(2, state=s)["y"]), (746, 20))
        finally:
            self.window_size(1500, 1100)

    def test_a_gauge_partly_outside_its_window_is_clipped_and_its_box_dragged_back(self):
        # The turbine temperature, 255 units wide at x = 900, reaches 145 units past the window.
        self.open(PANEL.replace(b"KMV PT67R ITT 1, 745,10", b"KMV PT67R ITT 1, 900,10"))
        wait_for(lambda: "gauge02" in self.element("layout-warnings").text and
                 "partly outside" in self.element("layout-warnings").text, "the layout warning")
        view = self.line(2)["view"]
        self.click(f"place-{view}")
        wait_for(lambda: self.browser.execute_script(
            f"return Number(document.getElementById('frame-{view}').dataset.version) > 0;"), "the gauge's first frame")
        # Its pixels stop at the window's edge; its box, handle and readout do not, and can be
        # taken hold of past the edge.
        browser_support.assert_clipped_to_its_window(self.browser, "window-0", view)
        reach = self.browser.execute_script("""
            const frame = document.getElementById('window-0').getBoundingClientRect();
            const place = document.getElementById(`place-${arguments[0]}`), box = place.getBoundingClientRect();
            const at = (e, x, y) => document.elementFromPoint(x, y) === e;
            const handle = document.getElementById('resize-handle').getBoundingClientRect();
            return {box: at(place, frame.right + 20, box.top + box.height / 2),
                    handle: handle.left > frame.right &&
                            at(document.getElementById('resize-handle'), handle.left + 7, handle.top + 7),
                    x: frame.right + 20 - (box.left + box.width / 2), y: 0};""", view)
        self.assertTrue(reach["box"], "the box cannot be taken hold of past the window's edge")
        self.assertTrue(reach["handle"], "the corner handle past the window's edge cannot be reached")
        self.follow_the_pointer()
        place = self.element(f"place-{view}")
        ActionChains(self.browser).move_to_element_with_offset(place, int(reach["x"]), 0).click_and_hold() \
            .move_by_offset(-200, 0).perform()
        wait_for(lambda: "gauge02 ·" in self.element("place-readout").text, "the place shown while dragging")
        ActionChains(self.browser).release().perform()
        per_unit = self.window_box()["width"] / self.state()["windows"][0]["units_width"]
        dx, dy = self.pointer_moved()
        s = self.settled(1)
        self.assertEqual((self.line(2, state=s)["x"], self.line(2, state=s)["y"]),
                         (900 + round(dx / per_unit), 10 + round(dy / per_unit)))
        self.assertLess(self.line(2, state=s)["x"] + 255, 1010, "dragged back inside")
        wait_for(lambda: "partly outside" not in self.element("layout-warnings").text, "the warning gone")
        self.screenshot("panel-editing-dragged-back.png")

    def test_undo_and_redo_walk_the_edits_by_keyboard(self):
        self.open(PANEL)
        self.click("place-1")
        self.keys(Keys.ARROW_LEFT, modifiers=(Keys.SHIFT,))
        self.settled(1)
        self.keys(Keys.ARROW_UP)
        self.settled(2)
        self.assertEqual((self.line(1)["x"], self.line(1)["y"]), (320, 9))
        self.keys("z", modifiers=(Keys.CONTROL,))
        self.settled(3)
        self.keys("z", modifiers=(Keys.CONTROL,))
        s = self.settled(4)
        self.assertEqual((self.line(1, state=s)["x"], self.line(1, state=s)["y"]), (330, 10))
        self.assertFalse(s["modified"])
        self.assertTrue(self.element("undo").get_attribute("disabled"))
        self.keys("z", modifiers=(Keys.CONTROL, Keys.SHIFT))
        s = self.settled(5)
        self.assertEqual((self.line(1, state=s)["x"], self.line(1, state=s)["y"]), (320, 10))
        self.assertTrue(s["can_redo"])

    def test_an_edit_made_elsewhere_reaches_the_page(self):
        self.open(PANEL)
        origin = self.url.rstrip("/")
        request = urllib.request.Request(self.url + "edit/place?window=0&gauge=2&x=700&y=40", data=b"",
                                         headers={"Origin": origin, "Sec-Fetch-Site": "same-origin"})
        with urllib.request.urlopen(request, timeout=WAIT) as reply:
            self.assertEqual(reply.status, 200)
        # The page builds the new view, and its editing bar takes the edit in: undo offered, the
        # gauge where the other page put it.
        wait_for(lambda: not self.element("undo").get_attribute("disabled"), "undo offered on this page")
        view = self.line(2)["view"]
        left = self.browser.execute_script(f"return document.getElementById('place-{view}').style.left")
        self.assertAlmostEqual(float(left.rstrip("%")), 100 * 700 / 1010, places=2)

    def test_a_gauge_added_from_the_gauges_folder_and_one_removed(self):
        self.open(PANEL)
        self.click("add-gauge")
        # Each module of the folder with a small picture of its gauge.
        pictures = self.browser.find_elements(By.CSS_SELECTOR, "#palette .module img")
        self.assertEqual(len(pictures), 3)
        def drawn():
            return sum(bool(self.browser.execute_script("return arguments[0].complete && arguments[0].naturalWidth", p))
                       for p in pictures)
        wait_for(lambda: drawn() == len(pictures), "every module's picture drawn", drawn)
        self.click("add-module-2")
        s = self.settled(1)
        added = self.line(3, state=s)
        self.assertIsNotNone(added, "gauge03 added")
        self.assertEqual(added["name"], "Ombrisk!KMV PT67R ITT 1")
        wait_for(lambda: self.browser.find_elements(By.ID, f"place-{added['view']}"), "the new gauge on the page")
        # The new gauge runs: its picture comes to the page.
        wait_for(lambda: self.browser.execute_script(
            f"return Number(document.getElementById('frame-{added['view']}').dataset.version) > 0"), "its first frame")
        # A gauge removed by the Delete key.
        self.click("place-0")
        self.keys(Keys.DELETE)
        s = self.settled(2)
        self.assertIsNone(self.line(0, state=s))
        self.assertIn("saved", self.save())
        self.assertEqual(self.on_disk(), PANEL.replace(b"gauge00=Dravel!SDK.FUEL, 10,10\n", b"") +
                         b"gauge03=Ombrisk!KMV PT67R ITT 1, %d,%d\n" % (added["x"], added["y"]))

    def test_a_panel_built_from_an_empty_window_in_the_1998_form(self):
        self.open(EMPTY_PANEL)
        self.click("add-gauge")
        self.click("add-module-0")
        s = self.settled(1)
        view = self.line(0, state=s)["view"]
        self.click(f"place-{view}")
        self.keys(Keys.ARROW_LEFT, modifiers=(Keys.SHIFT,))
        s = self.settled(2)
        self.click("add-module-1")
        s = self.settled(3)
        self.assertIn("saved", self.save())
        first, second = self.line(0, state=s), self.line(1, state=s)
        # The gauges named alone, as the 1998 host's lines name them, CRLF as the file has it.
        self.assertEqual(self.on_disk(), EMPTY_PANEL + b"gauge00=SDK.FUEL, %d, %d\r\ngauge01=v62_Kestrune, %d, %d\r\n" % (
            first["x"], first["y"], second["x"], second["y"]))

    def test_a_round_trip_without_edits_and_an_edit_of_a_windows_file_keep_every_other_byte(self):
        self.open(WINDOWS_PANEL)
        self.assertIn("saved", self.save())
        self.assertEqual(self.on_disk(), WINDOWS_PANEL)
        self.assertEqual(self.on_disk("PANEL.cfg.bak"), WINDOWS_PANEL)
        self.click("place-1")
        self.keys(Keys.ARROW_RIGHT)
        self.settled(1)
        self.assertIn("saved", self.save())
        self.assertEqual(self.on_disk(), WINDOWS_PANEL.replace(b"Kestrune!v62_Kestrune,  330,  10",
                                                               b"Kestrune!v62_Kestrune,  331,  10"))

    def test_a_save_refused_after_the_file_changed_on_disk_offers_a_reload(self):
        self.open(PANEL)
        self.click("place-0")
        self.keys(Keys.ARROW_DOWN)
        self.settled(1)
        theirs = PANEL + b"gauge03=Dravel!SDK.FUEL, 700,300\n"
        with open(self.path, "wb") as f:
            f.write(theirs)
        self.save()
        wait_for(lambda: self.element("save-refused").is_displayed(), "the refusal shown")
        self.assertIn("has changed on disk", self.element("save-refused-text").text)
        self.screenshot("panel-editing-save-refused.png")
        self.assertEqual(self.on_disk(), theirs)
        self.assertFalse(os.path.exists(self.path + ".bak"))
        # Reloaded, the page shows the file as it now is; undo brings the edit back over it.
        self.click("reload")
        s = self.settled(2)
        self.assertIsNotNone(self.line(3, state=s))
        self.assertEqual(self.line(0, state=s)["y"], 10)
        self.assertFalse(self.element("save-refused").is_displayed())
        self.keys("z", modifiers=(Keys.CONTROL,))
        self.settled(3)
        self.assertIn("saved", self.save())
        self.assertEqual(self.on_disk(), PANEL.replace(b"SDK.FUEL, 10,10", b"SDK.FUEL, 10,11"))
        self.assertEqual(self.on_disk("PANEL.cfg.bak"), theirs)

    def type_into(self, box, text, end=Keys.ENTER):
        """Types into a box as a user does: its whole text replaced, then Enter or Tab."""
        box.click()
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(text, end)

    def test_a_window_property_set_in_the_form_and_a_bad_one_refused_with_its_message(self):
        self.open(PANEL)
        self.type_into(self.element("property-title"), "Left seat")
        self.settled(1)
        self.type_into(self.element("property-ident"), "0", Keys.TAB)
        self.settled(2)
        self.type_into(self.element("property-size_mm"), "wide", Keys.TAB)
        wait_for(lambda: "size_mm" in self.element("edit-error").text, "the reader's message on the page")
        self.assertEqual(self.state()["revision"], 2)
        self.assertIn("saved", self.save())
        self.assertEqual(self.on_disk(), PANEL.replace(b"Window00=Main panel", b"Window00=Left seat")
                         .replace(b"ident=MAIN_PANEL", b"ident=0"))

    def test_layout_warnings_show_as_they_arise_and_a_read_only_file_is_a_message(self):
        self.open(PANEL)
        self.assertFalse(self.element("layout-warnings").is_displayed())
        self.click("place-0")
        for _ in range(3):
            self.keys(Keys.ARROW_RIGHT, modifiers=(Keys.SHIFT,))
        self.settled(3)
        wait_for(lambda: "overlaps" in self.element("layout-warnings").text, "the overlap warned of")
        self.assertIn("gauge00", self.element("layout-warnings").text)
        os.chmod(self.path, 0o444)
        self.assertIn("is read-only", self.save())
        self.assertEqual(self.on_disk(), PANEL)
        self.assertFalse(os.path.exists(self.path + ".bak"))
        self.assertIsNone(self.server.poll(), "the server runs on")


if __name__ == "__main__":
    unittest.main(verbosity=2)
