"""Native Wayland: the program under a Weston the test starts (its X11 back end on the test's X
server, which gives it a keyboard and a mouse), under its kiosk and its desktop shell,
restarted, switched to full screen and back, and ended by its keys; and a compositor without
an input seat, which SDL cannot run on."""

import os
import shutil
import subprocess
import time
import unittest

from harness import PROGRAM, ProgramTest
from test_scene import bright_pixels, read_tga_rgb, region_mean


@unittest.skipUnless(shutil.which("weston"), "Weston is not installed")
class Wayland(ProgramTest):
    def start_weston(self, backend, socket, shell=None, scale=1):
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = self.environment(XDG_RUNTIME_DIR=runtime)
        weston = subprocess.Popen(["weston", "--backend=%s-backend.so" % backend, "--socket=" + socket,
                                   "--width=1024", "--height=768", "--idle-time=0", "--scale=%d" % scale] +
                                  (["--shell=%s-shell.so" % shell] if shell else []), env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (weston.kill(), weston.wait(10)))
        self.weston = weston
        self.assertTrue(self.wait_for(lambda: os.path.exists(os.path.join(runtime, socket)), 30), "no Weston")
        time.sleep(0.5)  # its socket exists before its first output does
        return dict(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=socket, SDL_VIDEODRIVER="wayland")

    def output_regions(self, compositor):
        """The mean colours of Weston's output (1024 x 768): its top 12 rows, and a band at a third
        of its height; and the share of its pixels that are the scene's sky."""
        path = os.path.join(self.home, "output.rgb")
        subprocess.run(["import", "-window", compositor, "-depth", "8", "rgb:" + path], env=self.environment(),
                       check=True, timeout=60)
        with open(path, "rb") as f:
            pixels = f.read()
        sky = sum(1 for r, b in zip(pixels[0::3], pixels[2::3]) if b > r + 40 and b > 120)
        return (region_mean(pixels, 1024, 0, 2, 1024, 14), region_mean(pixels, 1024, 0, 200, 1024, 260),
                sky / (1024 * 768))

    def test_restarts_full_screen_and_keys_under_weston(self):
        # The kiosk shell gives the window the whole output; the desktop shell places it on its
        # desktop under its panel, and keeps a full-screen toplevel's backdrop over everything for
        # as long as that toplevel lives (the screen stayed one colour back from full screen).
        for shell in ("kiosk", "desktop"):
            with self.subTest(shell=shell):
                self.restarts_and_switches_twice(shell)
                self.weston.kill()
                self.weston.wait(10)

    def restarts_and_switches_twice(self, shell):
        wayland = self.start_weston("x11", "wl-" + shell, shell=shell)
        code, out, err = self.run_lines("--defaults", "+wait", "10", "+restart", "+wait", "20", "+restart", "+wait",
                                        "10", "+quit", timeout=200, **wayland)
        self.assertEqual(code, 0, out + err)
        # Alt-Enter twice, there and back: the keys reach it through Weston. Each switch makes a
        # new window, which is waited for before the next key.
        contexts = os.path.join(self.home, "contexts-" + shell)

        def closed():
            if not os.path.exists(contexts):
                return 0
            with open(contexts) as f:
                return len(f.readlines())

        self.program = subprocess.Popen([PROGRAM, "--defaults", "--size", "400x300"],
                                        env=self.environment(QUARN_RESOURCE_LOG=contexts, **wayland),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.home)
        self.wait_frames(5)
        compositor = self.xdotool("search", "--class", "weston").stdout.split()
        self.assertEqual(len(compositor), 1, "Weston's window on the X server")
        geometry = dict(line.split("=") for line in
                        self.xdotool("getwindowgeometry", "--shell", compositor[0]).stdout.split())
        # Out of the way of the desktop shell's window and its panel's launchers.
        self.xdotool("mousemove", str(int(geometry["X"]) + 1000), str(int(geometry["Y"]) + 740))
        for switch in (1, 2):
            # Weston gives a new window the keys when it maps it, which a loaded machine may not
            # have done yet: under the kiosk shell a click in it gives them for sure (and starts
            # mouse look, which Alt-Enter does not mind); the desktop shell's window is where the
            # shell put it. A key that found no window is sent again.
            for _ in range(3):
                self.xdotool("windowfocus", "--sync", compositor[0])
                if shell == "kiosk":
                    self.xdotool("mousemove", str(int(geometry["X"]) + 500), str(int(geometry["Y"]) + 400))
                    self.xdotool("click", "1")
                self.wait_frames(2)
                self.key(compositor[0], "alt+Return")
                if self.wait_for(lambda: closed() == switch, 20):
                    break
            self.assertEqual(closed(), switch, "switch %d" % switch)
            self.wait_frames(5)
            # What Weston shows: full screen, the picture to the top; windowed again, the menu bar
            # (or the desktop's panel) above it. Never the compositor's empty screen, nor a toplevel
            # left over.
            top, below, sky = self.output_regions(compositor[0])
            if switch == 1:
                self.assertGreater(top[2], top[0] + 20, "full screen: the sky to the top: %s" % (top,))
                self.assertGreater(sky, 0.3, "full screen: the picture over the output")
            else:
                self.assertLess(max(top), 80, "windowed: the menu bar or the panel at the top: %s" % (top,))
            if shell == "kiosk":
                self.assertGreater(below[2], below[0] + 20, "the sky below the top, in blue: %s" % (below,))
            elif switch == 2:
                self.assertTrue(0.02 < sky < 0.3, "windowed: the picture in a window on the desktop: %.3f" % sky)
        self.terminate()
        code, _, err = self.finish(60)
        self.assertEqual(code, 143, err)
        self.assertEqual(closed(), 3, "two switches, then the end")

    def test_mouse_look_turns_the_view_and_the_frames_go_on(self):
        # The kiosk shell gives the program the whole output: a click anywhere is in its scene.
        wayland = self.start_weston("x11", "wl-look", shell="kiosk")
        self.program = subprocess.Popen([PROGRAM, "--defaults", "--size", "400x300"],
                                        env=self.environment(**wayland), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, cwd=self.home)
        self.wait_frames(5)
        compositor = self.xdotool("search", "--class", "weston").stdout.split()[0]
        geometry = dict(line.split("=") for line in
                        self.xdotool("getwindowgeometry", "--shell", compositor).stdout.split())
        # The keys go to Weston's window from the start: a focus that came later would end mouse
        # look, as it does when another window takes the keys.
        self.xdotool("windowfocus", "--sync", compositor)
        self.wait_frames(3)
        self.xdotool("mousemove", str(int(geometry["X"]) + 500), str(int(geometry["Y"]) + 400))
        self.xdotool("click", "1")  # mouse look: the pointer is the program's
        self.wait_frames(3)
        for _ in range(5):
            self.xdotool("mousemove_relative", "--", "40", "5")
            self.wait_frames(2)
        self.key(compositor, "Escape")  # gives the pointer back; the program goes on
        self.wait_frames(5)
        self.assertIsNone(self.program.poll(), "the first Esc ended mouse look, not the run")
        self.key(compositor, "Escape")
        code, _, err = self.finish(60)
        self.assertEqual(code, 0, err)
        # The pointer leaves the place where the next test's compositor opens its window.
        self.xdotool("mousemove", "1270", "1010")

    def test_a_scaled_output_gets_a_picture_and_an_interface_at_its_resolution(self):
        # Kiosk: the window fills the output, 1024 x 768 of its units, 19 of them the menu bar's;
        # full screen in the output's own mode, all of them.
        counter = {}
        for scale, fullscreen in ((1, False), (2, False), (2, True)):
            with self.subTest(scale=scale, fullscreen=fullscreen):
                wayland = self.start_weston("x11", "wl-scale%d%s" % (scale, "f" * fullscreen), shell="kiosk",
                                            scale=scale)
                self.program = subprocess.Popen([PROGRAM, "--defaults"] + ["--fullscreen"] * fullscreen +
                                                ["+wait", "10", "+screenshot"], env=self.environment(**wayland),
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                                cwd=self.home)
                path = os.path.join(self.desktop, "ScreenShot00.tga")
                self.assertTrue(self.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 18, 120))
                self.wait_frames(3)
                compositor = self.xdotool("search", "--class", "weston").stdout.split()
                self.assertEqual(len(compositor), 1, "Weston's window on the X server")
                bar = self.menu_bar_letters(compositor[0], scale)
                self.terminate()
                code, _, err = self.finish(60)
                self.assertEqual(code, 143, err)
                self.weston.kill()
                self.weston.wait(10)
                width, height, pixels = read_tga_rgb(path)
                os.remove(path)
                # The picture at the output's pixels (at 2, one of 1024 x 749 was magnified, and
                # full screen one of 1024 x 768).
                self.assertEqual((width, height), (1024 * scale, (768 - (0 if fullscreen else 19)) * scale))
                rows = [y for y in range(100 * scale) if bright_pixels(pixels, width, 0, y, 300 * scale, y + 1)]
                self.assertTrue(rows, "the frame counter at the top left")
                counter[scale, fullscreen] = (rows[-1] - rows[0] + 1) / scale
                if fullscreen:
                    continue
                # The interface's letters drawn from glyphs of the output's pixels: white on the
                # bar's grey with no grey between (letters magnified from 1x had their edges in
                # between, most of their pixels).
                white, between = bar
                self.assertGreater(white, 100 * scale * scale, "the menu's words on the bar")
                self.assertLess(between, white / 10, "sharp letters: %d white, %d in between" % bar)
        # The counter as large in the output's units at 2 as at 1 (it was half as large), in a
        # window and full screen alike (a window of 1024 x 749 and 1024 x 768 draw it alike).
        for row, height in counter.items():
            self.assertAlmostEqual(height / counter[1, False], 1, delta=0.08, msg="counter heights %s" % counter)

    def menu_bar_letters(self, compositor, scale):
        """The menu bar's pixels (the window's top 19 units, its left 400) that are white, and those
        between white and the bar's grey (its lower edge is darker)."""
        path = os.path.join(self.home, "bar.rgb")
        subprocess.run(["import", "-window", compositor, "-crop", "%dx%d+0+0" % (400 * scale, 19 * scale),
                        "-depth", "8", "rgb:" + path], env=self.environment(), check=True, timeout=60)
        with open(path, "rb") as f:
            green = f.read()[1::3]
        return sum(1 for v in green if v > 200), sum(1 for v in green if 80 <= v <= 200)

    def test_a_compositor_without_a_seat_is_refused_with_a_message(self):
        wayland = self.start_weston("headless", "wl-headless")
        code, _, err = self.run_lines("--defaults", "+quit", timeout=60, **wayland)
        self.assertEqual(code, 1, err)
        self.assertIn("the Wayland compositor offers no input seat", err)


if __name__ == "__main__":
    unittest.main()
