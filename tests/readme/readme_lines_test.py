#!/usr/bin/env python3
"""Every line of the README's bench section, run as a user pastes it from the project's root: in a
scratch folder that holds links to the project's build/ and examples/, so the lines find what
they name and their outputs land in the scratch folder. Each line must succeed and write the
files it names; the serve line must serve its page (on a free port instead of the default one, so
that it runs beside other checkouts' tests) and stop on Ctrl-C. The panel line's picture must be
docs/panel.png, pixel for pixel, so the README's picture is what its line draws. The bench runs
the shipped modules in its own default Wine prefix ($WINEPREFIX unset) and, with HOME in the
scratch folder, makes nothing in the user's home such as ~/.wine.

Run by CTest with GAUGE_SOURCE_DIR in the environment; prints each line and what it did."""

import json
import os
import re
import selectors
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import zlib

ROOT = os.environ.get("GAUGE_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import readme_bench_lines as readme  # noqa: E402


def png_pixels(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGB or RGBA PNG without interlacing."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, f"{path}: a PNG form this test does not read"
    channels = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line) if channels == 4 else bytes(b for px in zip(*[iter(line)] * 3) for b in (*px, 255)))
        previous = line
    return width, height, rows


class ReadmeBenchLines(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="readme_lines_")
        self.home = os.path.join(self.scratch, "home")
        os.mkdir(self.home)
        for name in ("build", "examples"):
            os.symlink(os.path.join(ROOT, name), os.path.join(self.scratch, name))
        self.env = {k: v for k, v in os.environ.items() if k not in ("WINEPREFIX", "GAUGE_HOST_EXE", "GAUGE_HOST")}
        self.env["HOME"] = self.home

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def run_line(self, assignments, line):
        start = time.monotonic()
        result = subprocess.run(["bash", "-o", "pipefail", "-c", "\n".join(assignments + [line])], cwd=self.scratch,
                                env=self.env, capture_output=True, text=True, timeout=600)
        seconds = time.monotonic() - start
        self.assertEqual(result.returncode, 0, f"{line}\nexit {result.returncode}\nstderr: {result.stderr}")
        for output in readme.outputs(line):
            target = os.path.join(self.scratch, output)
            self.assertTrue(os.path.exists(target), f"{line}: wrote no {output}")
            if os.path.isdir(target):
                self.assertTrue(os.listdir(target), f"{line}: {output} is empty")
        first = (result.stdout.strip().splitlines() or [""])[0]
        print(f"  exit 0 in {seconds:.1f} s; {len(result.stdout.splitlines())} lines out"
              + (f" ({first[:70]}...)" if first else "") + (f"; stderr: {result.stderr.strip()}" if result.stderr else ""))

    def serve_line(self, assignments, line):
        server = subprocess.Popen(["bash", "-c", "\n".join(assignments + ["exec " + readme.with_free_port(line)])],
                                  cwd=self.scratch, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, start_new_session=True)
        try:
            with selectors.DefaultSelector() as sel:
                sel.register(server.stdout, selectors.EVENT_READ)
                self.assertTrue(sel.select(timeout=300), f"{line}: printed no address")
            address = re.search(r"http://127\.0\.0\.1:\d+/", server.stdout.readline())
            self.assertTrue(address, f"{line}: printed no address")
            with urllib.request.urlopen(address.group(0), timeout=30) as page:
                self.assertEqual(page.status, 200)
            with urllib.request.urlopen(address.group(0) + "controls.json", timeout=30) as controls:
                gauges = [g["name"] for g in json.load(controls)["gauges"]]
            self.assertEqual(len(gauges), 3, f"{line}: the page shows {gauges}")
        finally:
            os.killpg(server.pid, signal.SIGINT)
            out, err = server.communicate(timeout=60)
        # Ended by SIGINT: 128 + 2, as every command ends on it.
        self.assertEqual(server.returncode, 130, f"{line}: ended with {server.returncode} on Ctrl-C: {err}")
        print(f"  served {', '.join(gauges)} at {address.group(0)}; stopped on Ctrl-C with exit 130")

    def test_every_line_runs_as_pasted(self):
        lines = readme.bench_lines(os.path.join(ROOT, "README.md"))
        self.assertTrue(any(readme.command_of(l) == "serve" for l in lines), "the README's bench section has no serve line")
        assignments = []
        for line in lines:
            print(f"$ {line}")
            if readme.command_of(line) is None:
                assignments.append(line)
            elif readme.command_of(line) == "serve":
                self.serve_line(assignments, line)
            else:
                self.run_line(assignments, line)
        panel = next(l for l in lines if readme.command_of(l) == "panel")
        drawn = png_pixels(os.path.join(self.scratch, readme.outputs(panel)[0]))
        shown = png_pixels(os.path.join(ROOT, "docs", "panel.png"))
        self.assertTrue(drawn == shown, "docs/panel.png is not what the README's panel line draws: make docs draws it again")
        print("docs/panel.png is the panel line's picture, pixel for pixel")
        self.assertFalse(os.path.exists(os.path.join(self.home, ".wine")), "a line made ~/.wine")


if __name__ == "__main__":
    unittest.main(verbosity=2)
