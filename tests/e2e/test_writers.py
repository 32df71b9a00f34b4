"""Every file the program writes keeps the old one until the new one is whole, and every failure
is in the exit status: full devices, FIFOs and paths that are no files, signals and lines that
fail."""

import json
import os
import signal
import struct
import subprocess
import unittest

from harness import BIN, PROGRAM, ProgramTest, needs_root


def flight(path, frames):
    with open(path, "wb") as f:
        for i in range(frames):
            f.write(struct.pack("<5f", i * 10.0, 300.0, 0.0, 0.0, i * 0.01))


class Writers(ProgramTest):
    def headless(self, *args, timeout=300, cwd=None):
        env = self.environment()
        env.pop("DISPLAY", None)
        return subprocess.run([PROGRAM, "--headless", "--size", "64x48", *args], env=env, capture_output=True,
                              text=True, timeout=timeout, cwd=cwd)

    def test_failed_lines_are_the_exit_status(self):
        demo = os.path.join(self.home, "short.dem")
        flight(demo, 5)
        cases = [
            (["+timedemo", "+quit"], 1, "No filename specified"),
            (["+demorec", "+quit"], 1, "No filename specified"),
            (["+demoplay", "+quit"], 1, "No filename specified"),
            (["+frobnicate", "+quit"], 1, "Invalid command"),
            (["+demorec", "/dev/full", "+quit"], 1, "Error recording demo"),
            (["+timedemo", demo, "+quit"], 0, "timedemo: 5 frames"),
        ]
        for args, status, answer in cases:
            with self.subTest(args):
                r = self.headless(*args)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertIn(answer, r.stdout)

    def test_a_screenshot_that_cannot_be_taken_says_why_and_fails_its_line(self):
        for n in range(100):
            open(os.path.join(self.desktop, "ScreenShot%02d.tga" % n), "w").close()
        r = self.headless("+screenshot", "+quit")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("> screenshot\nError taking screenshot\n", r.stdout)
        self.assertIn("ScreenShot00.tga to ScreenShot99.tga are all taken in %s" % self.desktop, r.stderr)

    def test_signals_end_the_run_as_a_normal_exit_with_the_shells_status(self):
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(sig):
                if os.path.exists(self.settings):
                    os.remove(self.settings)
                results = os.path.join(self.home, "r.json")
                env = self.environment()
                env.pop("DISPLAY", None)
                self.program = subprocess.Popen([PROGRAM, "--headless", "--size", "64x48", "--results", results,
                                                 "+timedemo", os.path.join(BIN, "flight.dem"), "+quit"], env=env,
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.wait_frames(5)
                self.program.send_signal(sig)
                code, out, err = self.finish(120)
                self.assertEqual(code, status, err)
                self.assertRegex(out, r"timedemo: stopped after \d+ frames\n")
                self.assertFalse(os.path.exists(results), "a flight cut short writes no results")
                self.assertIn("MouseSpeed", self.stored_dwords(), "settings stored as at a normal exit")

    def test_results_that_cannot_be_written_are_refused_before_the_flight(self):
        fifo = os.path.join(self.home, "fifo.json")
        os.mkfifo(fifo)
        read_only = os.path.join(self.home, "old.json")
        with open(read_only, "w") as f:
            f.write("{}")
        os.chmod(read_only, 0o444)
        folder = os.path.join(self.home, "folder.json")
        os.mkdir(folder)
        self.write_settings(['"A"=dword:00000001'])
        for path, reason in ((fifo, "not a regular file"), (folder, "Is a directory"), (read_only, "Permission denied"),
                             ("/proc/results.json", ""), (self.settings, "is the settings file")):
            with self.subTest(path):
                r = self.headless("--results", path, "+timedemo", os.path.join(BIN, "flight.dem"), "+quit", timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertNotIn("timedemo", r.stdout, "refused before the flight")
        with open(read_only) as f:
            self.assertEqual(f.read(), "{}")
        # The demo being played is never overwritten by its own results.
        demo = os.path.join(self.home, "short.dem")
        flight(demo, 5)
        r = self.headless("--results", demo, "+timedemo", demo, "+quit")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("is the demo being played", r.stderr)
        self.assertEqual(os.path.getsize(demo), 100)

    @needs_root
    def test_a_full_device_keeps_the_old_results_and_the_old_flight(self):
        folder = self.small_device()
        results = os.path.join(folder, "r.json")
        recording = os.path.join(folder, "rec.dem")
        demo = os.path.join(self.home, "short.dem")
        flight(demo, 400)
        r = self.headless("--results", results, "+timedemo", demo, "+quit")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(results, "rb") as f:
            old_results = f.read()
        flight(recording, 3)
        self.fill(folder)
        r = self.headless("--results", results, "+timedemo", demo, "+quit")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("No space left on device", r.stderr)
        with open(results, "rb") as f:
            self.assertEqual(f.read(), old_results)
        json.loads(old_results)
        # A recording that cannot be kept says so, fails, and leaves the older flight of its name.
        lines = ["+demorec", recording]
        for i in range(300):
            lines += ["+setpos", "%d,%d,0" % (i, i)]
        r = self.headless(*lines, "+demostop", "+quit")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("> demostop\nError recording demo", r.stdout)
        self.assertIn("No space left on device", r.stderr)
        self.assertEqual(os.path.getsize(recording), 60)
        self.assertEqual(sorted(os.listdir(folder)), ["filler", "r.json", "rec.dem"], "nothing partial left")


if __name__ == "__main__":
    unittest.main()
