"""The scene as a user sees it: screenshots from the real program, missing and damaged textures."""

import os
import shutil
import subprocess
import time
import unittest

from harness import BIN, PROGRAM, ProgramTest


def read_tga_rgb(path):
    """Top row first, red first, through ImageMagick (which honours the file's row order)."""
    out = subprocess.run(["convert", path, "-auto-orient", "-depth", "8", "rgb:-"], capture_output=True, timeout=30)
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, timeout=30)
    width, height = map(int, size.stdout.split())
    return width, height, out.stdout


def region_mean(pixels, width, x0, y0, x1, y1):
    total = [0, 0, 0]
    count = 0
    for y in range(y0, y1):
        row = pixels[(y * width + x0) * 3:(y * width + x1) * 3]
        for i in range(0, len(row), 3):
            for c in range(3):
                total[c] += row[i + c]
            count += 1
    return [t / count for t in total]


def bright_pixels(pixels, width, x0, y0, x1, y1):
    n = 0
    for y in range(y0, y1):
        row = pixels[(y * width + x0) * 3:(y * width + x1) * 3]
        n += sum(1 for i in range(0, len(row), 3) if min(row[i:i + 3]) >= 235)
    return n


class Screenshots(ProgramTest):
    def shoot(self, window, number):
        self.key(window, "F9")
        path = os.path.join(self.desktop, "ScreenShot%02d.tga" % number)
        self.assertTrue(self.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 18, 60), "no screenshot")
        self.wait_frames(2)  # the file is written whole within the frame that takes it
        return read_tga_rgb(path)

    def test_f9_writes_the_view_with_sky_terrain_and_frame_rate(self):
        self.start()
        window = self.wait_window()
        self.wait_frames(20)  # let the counter fill its fifteen samples
        width, height, pixels = self.shoot(window, 0)
        # The client area: the 800 x 600 window below its 19-pixel menu bar.
        self.assertEqual((width, height), (800, 581))
        top = region_mean(pixels, width, 0, 60, width, 120)
        bottom = region_mean(pixels, width, 0, height - 40, width, height)
        self.assertGreater(top[2], 150, "sky at the top: %s" % top)
        self.assertGreater(top[2], top[0] + 50)
        self.assertLess(bottom[2], 120, "terrain at the bottom: %s" % bottom)
        # The frame-rate digits, white, in the top-left corner only (clouds are never that white).
        self.assertGreater(bright_pixels(pixels, width, 10, 8, 120, 45), 20)
        self.assertEqual(bright_pixels(pixels, width, 300, 100, 500, 200), 0)

        # Fly forwards for a while: a different landscape.
        self.xdotool("keydown", "Up")
        time.sleep(6)  # movement goes by time, not frames: six seconds at any frame rate
        self.wait_frames(2)
        self.xdotool("keyup", "Up")
        self.wait_frames(2)
        _, _, moved = self.shoot(window, 1)
        lower = slice(width * 3 * 300, width * 3 * 600)
        differing = sum(1 for a, b in zip(pixels[lower], moved[lower]) if abs(a - b) > 24)
        self.assertGreater(differing, len(pixels[lower]) // 10)
        self.key(window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")

    def test_f9_without_a_usable_desktop_goes_on(self):
        # Root writes into read-only folders, so that case means something only for other users.
        cases = ("missing",) if os.geteuid() == 0 else ("missing", "readonly")
        for desktop in cases:
            with self.subTest(desktop):
                folder = os.path.join(self.home, desktop)
                if desktop == "readonly":
                    os.makedirs(folder, exist_ok=True)
                    os.chmod(folder, 0o555)
                self.start(XDG_DESKTOP_DIR=folder, HOME=folder)
                window = self.wait_window()
                self.key(window, "F9")
                self.wait_frames(3)
                self.assertIsNone(self.program.poll(), "the program ended")
                self.key(window, "Escape")
                code, _, err = self.finish()
                self.assertEqual(code, 0, err)
                if os.path.isdir(folder):
                    self.assertEqual([f for f in os.listdir(folder) if f.startswith("ScreenShot")], [])


class Textures(ProgramTest):
    """The program in a folder of its own, beside a Textures folder the test makes."""

    def test_missing_and_damaged_textures_leave_the_scene_running(self):
        root = self.install()
        names = ["Grass2.jpg", "CubeMaps/FogSky/negx.jpg", "CubeMaps/FogSky/posx.jpg", "CubeMaps/FogSky/posy.jpg",
                 "CubeMaps/FogSky/negz.jpg", "CubeMaps/FogSky/posz.jpg", "font2.dds"]
        good = {n: open(os.path.join(root, "Textures", n), "rb").read() for n in names}
        other = good["font2.dds"]  # a picture of another format under each name
        damages = {
            "missing": None,
            "truncated": lambda b: b[:len(b) // 3],
            "random": lambda b: os.urandom(len(b)),
            "other format": lambda b: other if b is not other else good["Grass2.jpg"],
        }
        for damage, change in damages.items():
            with self.subTest(damage):
                for n in names:
                    path = os.path.join(root, "Textures", n)
                    if change is None:
                        if os.path.exists(path):
                            os.remove(path)
                    else:
                        with open(path, "wb") as f:
                            f.write(change(good[n]))
                code, _, err = self.run_until_escape(program=os.path.join(root, "bin", "terrain"), settle=3)
                self.assertEqual(code, 0, err)
                reported = [l for l in err.splitlines() if "cannot load the texture" in l]
                for line in reported:
                    self.assertTrue(any(n in line for n in names), line)
                self.assertEqual(len(reported), len(set(reported)), "each file once")
                if damage == "missing":
                    self.assertEqual(len(reported), 7)


class FarFlight(ProgramTest):
    """The landscape is endless: flown far out on either side of both axes, the picture is one of
    hills under the sky, as near the start, not black spires or ground torn by float's spacing."""

    def shot(self, position):
        for name in os.listdir(self.desktop):
            os.remove(os.path.join(self.desktop, name))
        code, _, err = self.run_lines("--headless", "--defaults", "--hide-counter", "+setpos", position,
                                      "+setangles", "0.4,1,0", "+screenshot", "+quit")
        self.assertEqual(code, 0, err)
        width, height, pixels = read_tga_rgb(os.path.join(self.desktop, "ScreenShot00.tga"))
        # The mean of each sixth of the picture from the top, and the share of near-black pixels.
        bands = []
        for b in range(6):
            rows = pixels[(b * height // 6) * width * 3:((b + 1) * height // 6) * width * 3]
            bands.append(sum(rows) / len(rows))
        dark = sum(1 for i in range(0, len(pixels), 3) if pixels[i] + pixels[i + 1] + pixels[i + 2] < 30)
        return bands, dark / (width * height)

    def test_pictures_far_out_look_like_those_near_the_start(self):
        near, near_dark = self.shot("0,300,0")
        # The earlier landscape at -516,000: spires darkened 25 % of the picture and its top band
        # fell from 125 to 92; at -10,000,000 on both axes 83 % was black.
        for position in ("-516000,300,331000", "10000000,300,10000000", "-10000000,300,-10000000",
                         "10000000,300,-10000000", "-10000000,300,10000000"):
            with self.subTest(position):
                bands, dark = self.shot(position)
                self.assertLess(dark, 0.05, bands)
                for b in range(3):  # sky and far hills, which any landscape of these hills shows alike
                    self.assertAlmostEqual(bands[b], near[b], delta=8, msg="%s against %s" % (bands, near))


if __name__ == "__main__":
    unittest.main()
