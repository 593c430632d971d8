#!/usr/bin/env python3
"""tools/demo as `make demo` runs it, into a scratch folder from the shipped modules under Wine: it
succeeds, says nothing on standard error, and names in its output every picture and folder it
writes, so that a user finds each of them from what the demo printed.

Run by CTest with GAUGE_SOURCE_DIR and GAUGE_NATIVE_BUILD_DIR in the environment."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.environ.get("GAUGE_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NATIVE_BUILD = os.environ.get("GAUGE_NATIVE_BUILD_DIR") or os.path.join(ROOT, "build", "native")


class DemoFiles(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="demo_files_")
        self.out = os.path.join(self.scratch, "out")

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_every_file_it_writes_is_named_in_its_output(self):
        modules = os.path.join(ROOT, "build", "win32", "modules")
        run = subprocess.run([os.path.join(ROOT, "tools", "demo"), NATIVE_BUILD, self.out, modules],
                             capture_output=True, text=True, timeout=600,
                             env=dict(os.environ, HOME=self.scratch))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        written = sorted(os.listdir(self.out))
        self.assertGreater(len(written), 0, "the demo wrote nothing")
        named = [name for name in written
                 if os.path.join(self.out, name) + ("/" if os.path.isdir(os.path.join(self.out, name)) else "")
                 in run.stdout.replace(" and ", "\n").split()]
        self.assertEqual(written, named, "written but not named in the demo's output: " +
                         ", ".join(sorted(set(written) - set(named))))


if __name__ == "__main__":
    unittest.main(verbosity=2)
