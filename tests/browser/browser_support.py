"""What the live view's browser suites share: gauge-bench serve started on a free port and
stopped, and the wait for a condition the page or the bench comes to hold."""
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
