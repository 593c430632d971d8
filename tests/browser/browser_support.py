"""What the live view's browser suites share: gauge-bench serve started on a free port and
stopped, the wait for a condition the page or the bench comes to hold, and what the page shows
of a gauge at its window's edge."""
import re
import selectors
import signal
import subprocess
import time

from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException


def wait_for(condition, what, progress=None, limit=30.0):
    """Polls until the condition holds; fails the test naming `what` once `limit` seconds pass
    without it, or, with `progress` (a function giving how far things stand), without a change of
    what it gives: a run of edits is waited for edit by edit, however slow the machine. An element
    the page has not made yet, or has just made again, is a condition not yet held: on a busy
    machine the page's script may run after the first look."""
    deadline = time.monotonic() + limit
    seen = progress() if progress else None
    while time.monotonic() < deadline:
        try:
            value = condition()
        except (NoSuchElementException, StaleElementReferenceException):
            value = None
        if value:
            return value
        if progress and (now := progress()) != seen:
            seen = now
            deadline = time.monotonic() + limit
        time.sleep(0.02)
    raise AssertionError(f"after {limit} s{' without a change' if progress else ''}: {what}")


def click(browser, element_id):
    """Clicks the element of that id, looked for again should the page have made it anew between
    the look and the click (it does as a view is built again after an edit)."""

    def clicked():
        browser.find_element("id", element_id).click()
        return True

    wait_for(clicked, f"{element_id} can be clicked")


def start_serve(bench, args, stderr=subprocess.PIPE):
    """gauge-bench serve --port 0 ARGS, and the page's address from the first line it prints
    (within 30 s); the server is ended and the reason raised when it prints none."""
    server = subprocess.Popen([bench, "serve", "--port", "0", *args], stdout=subprocess.PIPE, stderr=stderr,
                              text=True)
    with selectors.DefaultSelector() as sel:
        sel.register(server.stdout, selectors.EVENT_READ)
        line = server.stdout.readline() if sel.select(timeout=30) else ""
    match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not match:
        server.kill()
        said = server.stderr.read() if server.stderr else ""
        raise RuntimeError(f"gauge-bench serve printed no address ({line!r}): {said}")
    return server, f"http://127.0.0.1:{match.group(1)}/"


def stop_serve(server):
    """Ends the server as Ctrl-C does, or kills it after 10 s."""
    server.send_signal(signal.SIGINT)
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()



def screenshot_pixels_script():
    """A page script's function `screenPixels(base64)`: a screenshot decoded by the browser, as a
    function of a page point giving the screen's pixel there, [r, g, b, a]."""
    return """
        const screenPixels = shot => {
          const bytes = Uint8Array.from(atob(shot), c => c.charCodeAt(0));
          return createImageBitmap(new Blob([bytes], {type: 'image/png'}), {colorSpaceConversion: 'none'})
              .then(bitmap => {
                const screen = document.createElement('canvas');
                screen.width = bitmap.width; screen.height = bitmap.height;
                const context = screen.getContext('2d');
                context.drawImage(bitmap, 0, 0);
                const ratio = window.devicePixelRatio;
                return (x, y) => [...context.getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data];
              });
        };"""


def assert_clipped_to_its_window(browser, window_id, gauge):
    """Fails unless the page shows a panel gauge that lies partly outside its window as the host
    does: its pixels inside the window, none past the window's edge. Two screenshots are
    compared, the page as it is and with the gauge's picture hidden: past the edge they must be
    the same, while the gauge's canvas has pixels of its own there that would show; near the edge
    inside, the screen shows the canvas's pixels (between those on either side of each point, as
    the drawing blends them). Points are 4 page pixels apart and 2 or more from the edge."""
    shot = browser.get_screenshot_as_base64()
    browser.execute_script("document.getElementById(`picture-at-${arguments[0]}`).style.visibility = 'hidden';", gauge)
    try:
        without = browser.get_screenshot_as_base64()
    finally:
        browser.execute_script("document.getElementById(`picture-at-${arguments[0]}`).style.visibility = '';", gauge)
    seen = browser.execute_async_script(screenshot_pixels_script() + """
        const [windowId, gauge, shot, without, done] = arguments;
        const frame = document.getElementById(windowId).getBoundingClientRect();
        const place = document.getElementById(`place-${gauge}`).getBoundingClientRect();
        const canvas = document.getElementById(`frame-${gauge}`);
        const own = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const ownAt = (x, y) => [...own.slice(4 * (y * canvas.width + x), 4 * (y * canvas.width + x) + 4)];
        // The canvas's pixels on either side of a page point's centre, on each axis.
        const around = (x, y) => {
          const cx = (x + 0.5 - place.left) * canvas.width / place.width - 0.5;
          const cy = (y + 0.5 - place.top) * canvas.height / place.height - 0.5;
          const clamp = (v, n) => Math.min(n - 1, Math.max(0, v));
          const xs = [Math.floor(cx), Math.ceil(cx)].map(v => clamp(v, canvas.width));
          const ys = [Math.floor(cy), Math.ceil(cy)].map(v => clamp(v, canvas.height));
          return xs.flatMap(px => ys.map(py => ownAt(px, py)));
        };
        Promise.all([screenPixels(shot), screenPixels(without)]).then(([shown, hidden]) => {
          const inside = [], outside = [];
          for (let y = Math.ceil(place.top) + 2; y < Math.min(place.bottom, innerHeight) - 2; y += 4) {
            for (let x = Math.ceil(place.left) + 2; x < Math.min(place.right, innerWidth) - 2; x += 4) {
              const within = x > frame.left + 2 && x < frame.right - 3 && y > frame.top + 2 && y < frame.bottom - 3;
              const beyond = x < frame.left - 3 || x > frame.right + 2 || y < frame.top - 3 || y > frame.bottom + 2;
              const near = x > frame.right - 14 || y > frame.bottom - 14 || x < frame.left + 14 || y < frame.top + 14;
              const point = {x, y, shown: shown(x, y), hidden: hidden(x, y), canvas: around(x, y)};
              if (within && near) inside.push(point);
              if (beyond) outside.push(point);
            }
          }
          done({inside, outside});
        }, e => done({error: String(e)}));""", window_id, gauge, shot, without)
    if "error" in seen:
        raise AssertionError(f"the screenshots could not be read: {seen['error']}")
    differs = lambda a, b: max(abs(x - y) for x, y in zip(a[:3], b[:3])) > 24
    would_show = [p for p in seen["outside"] if any(c[3] == 255 and differs(c, p["hidden"]) for c in p["canvas"])]
    if not would_show:
        raise AssertionError(f"gauge {gauge}'s canvas has no pixels of its own past the edge of {window_id}: "
                             "the test shows nothing")
    drawn = [p for p in seen["outside"] if p["shown"] != p["hidden"]]
    if drawn:
        raise AssertionError(f"gauge {gauge} is drawn past the edge of {window_id} at {len(drawn)} of "
                             f"{len(seen['outside'])} points, e.g. {drawn[:3]}")
    opaque = [p for p in seen["inside"] if all(c[3] == 255 for c in p["canvas"]) and
              any(differs(c, p["hidden"]) for c in p["canvas"])]
    if not opaque:
        raise AssertionError(f"gauge {gauge}'s canvas has no pixels of its own inside the edge of {window_id}")
    wrong = [p for p in opaque
             if any(not min(c[i] for c in p["canvas"]) - 2 <= p["shown"][i] <= max(c[i] for c in p["canvas"]) + 2
                    for i in range(3))]
    if wrong:
        raise AssertionError(f"inside the edge of {window_id} the page does not show gauge {gauge}'s pixels at "
                             f"{len(wrong)} of {len(opaque)} points, e.g. {wrong[:3]}")
