"""The real program under Xvfb: start-up, Esc, the close box, signals, stored settings, and no
display at all."""

import os
import subprocess
import unittest

from harness import PROGRAM, ProgramTest

BINDINGS = {"LeftKey": 37, "RightKey": 39, "UpKey": 17, "DownKey": 16, "ForwardsKey": 38,
            "BackwardsKey": 40, "ResetKey": 13, "ScreenshotKey": 120, "ShowFpsKey": 32, "ConsoleKey": 9}


class StartAndEnd(ProgramTest):
    def test_esc_ends_the_program_and_stores_the_defaults(self):
        code, _, err = self.run_until_escape()
        self.assertEqual(code, 0, err)
        stored = self.stored_dwords()
        for name, value in BINDINGS.items():
            self.assertEqual(stored[name], value, name)
        self.assertEqual(stored["FullScreen"], 0)
        self.assertEqual(stored["MouseSpeed"], 5)
        # 800 x 600, centred on the 1280 x 1024 screen
        self.assertEqual((stored["WindowedLeft"], stored["WindowedTop"]), (240, 212))
        self.assertEqual(stored["WindowedRight"] - stored["WindowedLeft"], 800)
        self.assertEqual(stored["WindowedBottom"] - stored["WindowedTop"], 600)

    def test_stored_values_are_used_and_other_values_survive(self):
        kept = ['"Greeting"="hello \\"world\\""', '"Blob"=hex:01,02,03', '; not a value']
        self.write_settings(['"LeftKey"=dword:00000041', '"MouseSpeed"=dword:00000009',
                             '"WindowedLeft"=dword:00000010', '"WindowedTop"=dword:00000020',
                             '"WindowedRight"=dword:00000290', '"WindowedBottom"=dword:00000200'] + kept)
        self.start()
        window = self.wait_window()
        geometry = self.xdotool("getwindowgeometry", window).stdout
        self.assertIn("Geometry: 640x480", geometry)
        self.key(window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)
        stored = self.stored_dwords()
        self.assertEqual(stored["LeftKey"], 65)
        self.assertEqual(stored["MouseSpeed"], 9)
        text = self.read_settings()
        for line in kept:
            self.assertIn(line + "\n", text)

    def test_values_set_with_the_console_are_kept_at_window_close_and_shut_down(self):
        # The close of the first window and the shut-down write only what the Controls dialog
        # changed: the values set meanwhile are the user's, used from the next start.
        code, _, err = self.run_lines("+set", "LeftKey", "65", "+set", "MouseSpeed", "9", "+restart", "+wait", "2",
                                      "+set", "RightKey", "66", "+quit")
        self.assertEqual(code, 0, err)
        stored = self.stored_dwords()
        self.assertEqual((stored["LeftKey"], stored["RightKey"], stored["MouseSpeed"]), (65, 66, 9))
        code, out, err = self.run_lines("+list", "+quit")
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r"LeftKey +65\b")

    def test_close_box_and_termination_signal_end_through_the_close_step(self):
        for end in ("close box", "SIGTERM"):
            with self.subTest(end):
                if os.path.exists(self.settings):
                    os.remove(self.settings)
                self.start()
                window = self.wait_window()
                if end == "close box":
                    self.close_box(window)
                else:
                    self.terminate()
                code, _, err = self.finish()
                self.assertEqual(code, 0 if end == "close box" else 143, err)
                self.assertEqual(self.stored_dwords()["MouseSpeed"], 5)

    def test_damaged_settings_start_with_defaults(self):
        os.makedirs(os.path.dirname(self.settings), exist_ok=True)
        for bytes_ in (b"", b"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"LeftKey\"=dwo",
                       bytes(range(256)) * 40, b"\"LeftKey\"=\"sixty\"\n"):
            with self.subTest(bytes_[:20]):
                with open(self.settings, "wb") as f:
                    f.write(bytes_)
                code, _, err = self.run_until_escape()
                self.assertEqual(code, 0, err)
                self.assertEqual(err, "")
                self.assertEqual(self.stored_dwords()["LeftKey"], 37)
                with open(self.settings, "rb") as f:
                    after = f.read()
                for line in bytes_.split(b"\n"):
                    self.assertIn(line, after)


class NoDisplay(unittest.TestCase):
    def test_says_so_in_one_line_and_fails(self):
        for display in (None, ":987"):
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            if display:
                env["DISPLAY"] = display
            result = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=30)
            self.assertNotEqual(result.returncode, 0)
            self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
            self.assertIn("display", result.stderr)


if __name__ == "__main__":
    unittest.main()
