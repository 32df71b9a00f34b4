"""Real display-mode switches: Xorg with the dummy video driver offers modes with refresh rates
(Xvfb has one mode only). Full-screen keeps the desktop's mode, however the program ends: the
picture is drawn at the chosen mode's size and scaled to the screen. A real switch is the user's
choice, which Esc undoes."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from harness import ProgramTest, needs_root, start_server
from test_scene import read_tga_rgb, region_mean

CONFIG = """
Section "Monitor"
  Identifier "Monitor0"
  HorizSync 28.0-80.0
  VertRefresh 48.0-100.0
  Modeline "1280x1024_60" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "1024x768_60" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "1024x768_85" 94.50 1024 1072 1168 1376 768 769 772 808 +hsync +vsync
  Modeline "800x600_60" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
  Modeline "640x480_60" 25.18 640 656 752 800 480 490 492 525 -hsync -vsync
EndSection
Section "Device"
  Identifier "Card0"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Screen"
  Identifier "Screen0"
  Device "Card0"
  Monitor "Monitor0"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x1024_60" "1024x768_85" "1024x768_60" "800x600_60" "640x480_60"
    Virtual 1280 1024
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
"""


class DummyXorg:
    def __init__(self, folder):
        config = os.path.join(folder, "xorg.conf")
        with open(config, "w") as f:
            f.write(CONFIG)
        self.process, self.display = start_server(
            ["Xorg", "-config", config, "-configdir", os.path.join(folder, "none"), "-noreset", "-nolisten", "tcp",
             "-logfile", os.path.join(folder, "xorg.log")])

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


@unittest.skipUnless(shutil.which("Xorg") and os.path.exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"),
                     "Xorg with the dummy driver is not installed")
@needs_root
class DisplayModes(ProgramTest):
    def setUp(self):
        super().setUp()
        self.xvfb.stop()  # this test brings a server of its own
        self.xorg = DummyXorg(self.home)
        if not self.xorg.display:
            self.skipTest("Xorg did not start")
        self.xvfb.display = self.xorg.display

    def tearDown(self):
        self.xorg.stop()
        super().tearDown()

    def current_mode(self):
        out = subprocess.run(["xrandr"], env=self.environment(), capture_output=True, text=True, timeout=30).stdout
        size = out.split("current ")[1].split(",")[0]
        rate = [line.split()[1] for line in out.splitlines() if "*" in line][0]
        return size, rate.rstrip("*+")

    def test_full_screen_draws_at_the_chosen_size_scaled_to_the_desktop_mode(self):
        self.assertEqual(self.current_mode(), ("1280 x 1024", "60.02"))
        self.write_settings(['"FullScreen"=dword:00000001', '"Width"=dword:00000400', '"Height"=dword:00000300'])
        self.start("--hide-counter")
        self.focus_window()
        self.assertIn("Geometry: 1280x1024", self.xdotool("getwindowgeometry", self.window).stdout)
        self.assertEqual(self.current_mode(), ("1280 x 1024", "60.02"), "the desktop's mode is kept")
        self.press("F9")
        self.assertTrue(self.wait_for(lambda: os.path.exists(os.path.join(self.desktop, "ScreenShot00.tga"))))
        self.wait_frames(2)
        screen = os.path.join(self.home, "screen.rgb")
        subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:" + screen], env=self.environment(),
                       check=True, timeout=60)
        self.key(self.window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(self.current_mode(), ("1280 x 1024", "60.02"))
        self.assertEqual(self.stored_dwords()["FullScreen"], 1)

        # The scene drew 1024x768; the screen shows that picture as 1280x960, bars above and below.
        width, height, shot = read_tga_rgb(os.path.join(self.desktop, "ScreenShot00.tga"))
        self.assertEqual((width, height), (1024, 768))
        with open(screen, "rb") as f:
            pixels = f.read()
        self.assertEqual(len(pixels), 1280 * 1024 * 3)
        self.assertEqual(region_mean(pixels, 1280, 0, 0, 1280, 32), [0, 0, 0], "the bar above")
        self.assertEqual(region_mean(pixels, 1280, 0, 992, 1280, 1024), [0, 0, 0], "the bar below")
        for x0, y0 in ((0, 0), (512, 0), (0, 384), (512, 384), (256, 192)):  # quarters of the picture and its middle
            mine = region_mean(shot, 1024, x0, y0, x0 + 512, y0 + 384)
            shown = region_mean(pixels, 1280, x0 * 5 // 4, 32 + y0 * 5 // 4, (x0 + 512) * 5 // 4,
                                32 + (y0 + 384) * 5 // 4)
            for a, b in zip(mine, shown):
                self.assertLess(abs(a - b), 6, (x0, y0, mine, shown))

    def test_a_real_mode_switch_is_the_users_choice_and_esc_restores_the_mode(self):
        self.write_settings(['"FullScreen"=dword:00000001', '"Width"=dword:00000400', '"Height"=dword:00000300',
                             '"SwitchDisplayMode"=dword:00000001'])
        self.start()
        window = self.wait_window()
        self.assertTrue(self.wait_for(lambda: self.current_mode()[0] == "1024 x 768"))
        self.assertEqual(self.current_mode(), ("1024 x 768", "85.00"), "the rate the list kept for 85 Hz")
        self.assertIn("Geometry: 1024x768", self.xdotool("getwindowgeometry", window).stdout)
        self.key(window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(self.current_mode(), ("1280 x 1024", "60.02"), "the screen's own mode again")

    def test_no_way_of_ending_in_full_screen_leaves_the_screen_in_the_mode(self):
        for ending in ("SIGKILL", "windowkill"):
            with self.subTest(ending):
                self.write_settings(['"Width"=dword:00000280', '"Height"=dword:000001e0'])
                self.start()
                self.focus_window()
                self.press("alt+Return")
                self.focus_window()
                self.assertTrue(self.wait_for(
                    lambda: "Geometry: 1280x1024" in self.xdotool("getwindowgeometry", self.window).stdout))
                self.wait_frames(3)
                self.assertEqual(self.current_mode(), ("1280 x 1024", "60.02"))
                if ending == "SIGKILL":
                    self.program.send_signal(signal.SIGKILL)
                else:
                    self.xdotool("windowkill", self.window)
                self.program.wait(30)
                self.assertEqual(self.current_mode(), ("1280 x 1024", "60.02"))
                os.remove(self.settings)

if __name__ == "__main__":
    unittest.main()
