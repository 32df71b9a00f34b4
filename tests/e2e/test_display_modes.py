"""Real display-mode switches: Xorg with the dummy video driver offers modes with refresh rates
(Xvfb has one mode only). Full-screen from the settings switches the screen to the wanted mode at
the rate the mode list kept, and the screen is back at its own mode after Esc."""

import os
import shutil
import subprocess
import time
import unittest

from harness import ProgramTest, needs_root, start_server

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

    def test_full_screen_switches_the_mode_and_esc_restores_it(self):
        self.assertEqual(self.current_mode(), ("1280 x 1024", "60.02"))
        self.write_settings(['"FullScreen"=dword:00000001', '"Width"=dword:00000400', '"Height"=dword:00000300'])
        self.start()
        window = self.wait_window()
        self.assertTrue(self.wait_for(lambda: self.current_mode()[0] == "1024 x 768"))
        self.assertEqual(self.current_mode(), ("1024 x 768", "85.00"), "the rate the list kept for 85 Hz")
        self.assertIn("Geometry: 1024x768", self.xdotool("getwindowgeometry", window).stdout)
        self.key(window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(self.current_mode(), ("1280 x 1024", "60.02"), "the screen's own mode again")
        self.assertEqual(self.stored_dwords()["FullScreen"], 1)


if __name__ == "__main__":
    unittest.main()
