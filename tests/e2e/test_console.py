"""The console from the command line: stored variables, demos, the benchmark log, the timed
demo of the shipped flight, and the options."""

import os
import re
import struct
import subprocess
import unittest

from harness import BIN, PROGRAM, ProgramTest


def small_window(test):
    """A 320 x 240 window keeps the software renderer quick."""
    test.write_settings(['"WindowedLeft"=dword:00000000', '"WindowedTop"=dword:00000000',
                         '"WindowedRight"=dword:00000140', '"WindowedBottom"=dword:000000f0'])


class CommandLine(ProgramTest):
    def test_set_and_list_store_the_variables(self):
        code, out, err = self.run_lines("+set", "Foo", "42", "+set", "Bar", "x y", "+list", "+quit")
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[:4], ["> set Foo 42", "Command OK", '> set Bar "x y"', "Command OK"])
        self.assertEqual(lines[4], "> list")
        self.assertIn('Bar "x y"', lines[5:7])
        self.assertIn("Foo 42", lines[5:7])
        self.assertEqual(lines[-2:], ["> quit", "Command OK"])
        text = self.read_settings()
        self.assertIn('"Foo"=dword:0000002a', text)
        self.assertIn('"Bar"="x y"', text)

    def test_a_recorded_flight_holds_the_moves_between_waits(self):
        root = self.install()
        program = os.path.join(root, "bin", "terrain")
        small_window(self)
        code, out, err = self.run_lines("+demorec", "my flight.dem", "+setpos", "1,2,3", "+wait", "2",
                                        "+setangles", "0.5,0.25,0", "+wait", "2", "+demostop", "+quit",
                                        program=program)
        self.assertEqual(code, 0, err)
        self.assertIn('> demorec "my flight.dem"\nDemo recording initialized\n', out)
        self.assertIn("> demostop\nDemo recording stopped\n", out)
        with open(os.path.join(root, "bin", "my flight.dem"), "rb") as f:
            records = [struct.unpack("<5f", f.read(20)) for _ in range(os.path.getsize(f.name) // 20)]
        self.assertEqual(records, [(0.0, 100.0, 0.0, 0.0, 1.0), (1.0, 2.0, 3.0, 0.0, 1.0),
                                   (1.0, 2.0, 3.0, 0.5, 0.25)])

        # Playing it back logs every frame, and each pass starts with its heading.
        code, out, err = self.run_lines("+demoplay", "my flight.dem", "+wait", "6", "+demostop", "+quit",
                                        program=program)
        self.assertEqual(code, 0, err)
        self.assertIn('> demoplay "my flight.dem"\nDemo play initialized\n', out)
        self.assertIn("> demostop\nDemo play stopped\n", out)
        with open(os.path.join(root, "bin", "demo.log"), "rb") as f:
            log = f.read()
        self.assertTrue(log.endswith(b"\r\n"))
        lines = log[:-2].split(b"\r\n")
        self.assertGreaterEqual(len(lines), 8)
        for i, line in enumerate(lines):
            if i % 4 == 0:
                self.assertEqual(line, b"[Beginning of demo]")
            else:
                self.assertRegex(line.decode(), r"^\d+\.\d{6}$")

        # Nothing to play: refused, and the program goes on.
        open(os.path.join(root, "bin", "short.dem"), "wb").write(b"x" * 19)
        code, out, err = self.run_lines("+demoplay", "short.dem", "+demoplay", "missing.dem", "+demorec",
                                        "no/such/folder/x.dem", "+quit", program=program)
        self.assertEqual(code, 1, "a command-line line that failed is the exit status: " + err)
        self.assertEqual(out.count("Error playing demo"), 2)
        self.assertIn("Error recording demo", out)

    def test_timedemo_of_the_shipped_flight(self):
        small_window(self)
        shipped = os.path.join(BIN, "flight.dem")
        records = os.path.getsize(shipped) // 20
        self.assertGreaterEqual(records, 2000)
        code, out, err = self.run_lines("+timedemo", shipped, "+quit", timeout=850)
        self.assertEqual(code, 0, err)
        summary = re.search(r"^timedemo: (\d+) frames in ([\d.]+) s, median ([\d.]+) ms, 95th percentile "
                            r"([\d.]+) ms, slowest ([\d.]+) ms, ([\d.]+) fps, ([\d.]+) Mt/s$", out, re.M)
        self.assertIsNotNone(summary, out)
        frames, total, median, p95, slowest = (float(summary.group(i)) for i in range(1, 6))
        self.assertEqual(frames, records)
        self.assertLessEqual(median, p95)
        self.assertLessEqual(p95, slowest)
        self.assertGreater(float(summary.group(7)), 0)
        self.assertRegex(out, "^> timedemo " + re.escape(shipped) + "\nsetup: [^\n]*\ntimedemo: ")

    def test_a_timed_flight_stopped_from_the_console_lets_the_lines_after_it_run(self):
        small_window(self)
        self.start("+timedemo", os.path.join(BIN, "flight.dem"), "+pos", "+quit")
        window = self.wait_window()
        self.wait_frames(3)
        self.key(window, "Tab")
        self.assertTrue(self.wait_for(lambda: self.frame_state()["console"] == 1, 60), "no console")
        self.wait_frames(2)
        self.xdotool("type", "--delay", "40", "demostop")
        self.key(window, "Return")
        code, out, err = self.finish(timeout=120)
        self.assertEqual(code, 1, err + " (a flight cut short fails its line)")
        self.assertRegex(out, r"timedemo: stopped after \d+ frames\n> pos\n\(.*\)\n> quit\nCommand OK\n$")

    def test_what_a_script_can_rely_on(self):
        # A benchmark that cannot run is the exit status; a quoted argument is passed as it is.
        code, out, err = self.run_lines("+timedemo", "missing.dem", "+quit")
        self.assertEqual(code, 1, out)
        self.assertIn("Error playing demo", out)
        code, out, err = self.run_lines("+set", "S", '"a b"', "+set", "T", "c d", "+list", "+quit")
        self.assertEqual(code, 0, err)
        self.assertIn('> set S "a b"\n', out)
        self.assertRegex(out, r'S +"a b"\n')
        self.assertRegex(out, r'T +"c d"\n')

    def test_options(self):
        result = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0)
        self.assertIn("usage: terrain", result.stdout)
        self.assertIn("setpos a,b,c    - set position to (a,b,c)", result.stdout)
        self.assertIn("timedemo file", result.stdout)
        result = subprocess.run([PROGRAM, "--version"], capture_output=True, text=True, timeout=30)
        self.assertRegex(result.stdout, r"^terrain \d+\.\d+\.\d+\n$")
        result = subprocess.run([PROGRAM, "--fast"], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage:", result.stderr)
        # Output that cannot be written is a failure, said: the build writes the manual pages this way.
        imagetool = os.path.join(BIN, "imagetool")
        for command in ([PROGRAM, "--help"], [PROGRAM, "--version"], [PROGRAM, "--manual-page"],
                        [imagetool, "--help"], [imagetool, "--manual-page"]):
            with self.subTest(command=command[1:]), open("/dev/full", "w") as full:
                result = subprocess.run(command, stdout=full, stderr=subprocess.PIPE, text=True, timeout=30)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("No space left on device", result.stderr)

    def test_hostile_lines_are_answered(self):
        long_line = "x" * 65536
        code, out, err = self.run_lines("+" + long_line, "+set", "\x01\x02", "\x7f\xc3\xa9", "+echo \"unbalanced",
                                        "+,;:", "+set", "name with\nnewline", "\"va\\lue", "+list", "+quit")
        self.assertEqual(code, 1, err + " (an unknown command fails its line)")
        self.assertEqual(out.count("Invalid command"), 3)
        self.assertIn("> quit\nCommand OK", out)


if __name__ == "__main__":
    unittest.main()
