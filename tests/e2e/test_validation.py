"""Validation catches the small faults a driver makes: each one preloaded into the real program
(tests/support/GLFault.c) fails, while the correct driver passes windowed and headless, also with
4-sample multisampling and anisotropic filtering."""

import os
import re
import shutil
import subprocess
import unittest

from harness import BIN, ProgramTest

FAULT_LIBRARY = os.environ.get("QUARN_GL_FAULT_LIBRARY", "")


@unittest.skipUnless(FAULT_LIBRARY, "QUARN_GL_FAULT_LIBRARY names the fault library")
class Validation(ProgramTest):
    def validate(self, *args, fault=None, display=False):
        root = self.install()
        if not os.path.isdir(os.path.join(root, "Validation")):
            shutil.copytree(os.path.join(BIN, "..", "Validation"), os.path.join(root, "Validation"))
        env = self.environment()
        if not display:
            env.pop("DISPLAY", None)
            args = ("--headless",) + args
        if fault:
            env.update(LD_PRELOAD=FAULT_LIBRARY, QUARN_GL_FAULT=fault)
        return subprocess.run([os.path.join(root, "bin", "terrain"), "--validate", *args], env=env,
                              capture_output=True, text=True, timeout=300, cwd=os.path.join(root, "bin"))

    def test_correct_drivers_pass(self):
        for name, args, display in (("headless", (), False), ("windowed", (), True),
                                    ("FSAA 4 and anisotropic", ("--fsaa", "4", "--aniso", "on"), False)):
            with self.subTest(name):
                r = self.validate(*args, display=display)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.stdout.count(", pass\n"), 5, r.stdout)

    def test_small_faults_fail(self):
        # Each fault by the measure it moves: the blocks' means, or the detail of smooth blocks.
        for fault, measure, tolerance, worst_line in (
                ("fog-thicker", "largest block difference", 3.5, "expected"),
                ("fog-exp", "largest block difference", 3.5, "expected"),
                ("light-raised", "largest block difference", 3.5, "expected"),
                ("nearest", "detail", 0.6, "pixels' standard deviation expected")):
            with self.subTest(fault):
                r = self.validate(fault=fault)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                worst = max(float(d) for d in re.findall(measure + r" ([\d.]+) %", r.stdout))
                self.assertGreater(worst, tolerance, r.stdout)
                self.assertIn(", FAIL\n  worst at the block of pixels", r.stdout)
                self.assertIn(worst_line, r.stdout)


if __name__ == "__main__":
    unittest.main()
