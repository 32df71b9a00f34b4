"""The main window driven with real keys: the console, Esc, Alt-Enter, restarts."""

import os
import re
import time
import unittest

from harness import ProgramTest

FAULT_LIBRARY = os.environ.get("QUARN_GL_FAULT_LIBRARY", "")


class MainWindow(ProgramTest):

    def test_console_takes_lines_and_esc_closes_it_first(self):
        self.start(QUARN_TRANSCRIPT=self.transcript_file)
        window = self.wait_window()
        self.key(window, "Tab")
        self.wait_frames(3)
        self.xdotool("type", "--delay", "40", "setpos 7 8 9")
        self.key(window, "Return")
        self.assertTrue(self.wait_for(lambda: "Command OK" in self.transcript()), self.transcript())
        self.wait_frames(3)
        self.xdotool("type", "--delay", "40", "pos")
        self.key(window, "Return")
        self.assertTrue(self.wait_for(lambda: "(7.000000, 8.000000, 9.000000)" in self.transcript()), self.transcript())
        self.assertTrue(self.transcript().startswith("\r\n> setpos 7 8 9\r\nCommand OK\r\n> pos\r\n"))
        self.key(window, "Escape")  # closes the console only
        self.wait_frames(3)
        self.assertEqual(self.frame_state()["console"], 0)
        self.assertIsNone(self.program.poll(), "Esc in the console ended the program")
        self.key(window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)

    def test_a_window_another_program_destroys_ends_the_run_with_a_message(self):
        # Windowed and full screen: the choices of the run are stored and the status is 1, where
        # Xlib's own error handler ended the process at once (or SDL's hung in full screen).
        for args in ((), ("--fullscreen",)):
            with self.subTest(args=args):
                self.start(*args)
                window = self.wait_window()
                self.wait_frames(3)
                self.xdotool("windowclose", window)  # XDestroyWindow, from this other client
                code, _, err = self.finish(60)
                self.assertEqual(code, 1, err)
                self.assertIn("the window was destroyed by another program", err)
                self.assertIn("WindowedLeft", self.stored_dwords())

    def test_alt_enter_switches_to_full_screen_and_back_keeping_the_camera(self):
        self.start("+setpos", "11,22,33", QUARN_TRANSCRIPT=self.transcript_file)
        window = self.wait_window()
        self.key(window, "alt+Return")
        def size_is(w, h):
            found = self.xdotool("search", "--onlyvisible", "--name", "^Render$").stdout.split()
            return found and ("Geometry: %dx%d" % (w, h)) in self.xdotool("getwindowgeometry", found[0]).stdout
        self.assertTrue(self.wait_for(lambda: size_is(1280, 1024), 60), "not full-screen")
        self.wait_frames(3)
        window = self.wait_window()
        self.key(window, "alt+Return")
        self.assertTrue(self.wait_for(lambda: size_is(800, 600), 60), "not windowed again")
        self.wait_frames(3)
        window = self.wait_window()
        self.key(window, "Tab")
        self.assertTrue(self.wait_for(lambda: self.frame_state()["console"] == 1, 60), "no console")
        self.wait_frames(2)
        self.xdotool("type", "--delay", "40", "pos")
        self.key(window, "Return")
        self.assertTrue(self.wait_for(lambda: "(11.000000, 22.000000, 33.000000)" in self.transcript()),
                        self.transcript())
        self.key(window, "Escape")
        self.wait_frames(3)
        self.key(window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(self.stored_dwords()["FullScreen"], 0)

    def test_the_menu_shows_the_debug_text(self):
        from test_scene import read_tga_rgb
        self.start(QUARN_TRANSCRIPT=self.transcript_file)
        window = self.wait_window()
        self.xdotool("windowfocus", "--sync", window)
        geometry = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", window).stdout.split())
        x, y = int(geometry["X"]), int(geometry["Y"])

        def click(dx, dy):
            self.xdotool("mousemove", str(x + dx), str(y + dy))
            self.xdotool("click", "1")
            self.wait_frames(3)

        def shot(number):
            self.xdotool("mousemove", str(x + 400), str(y + 500))
            self.key(window, "F9")
            path = os.path.join(self.desktop, "ScreenShot%02d.tga" % number)
            self.assertTrue(self.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 18, 60))
            self.wait_frames(2)
            return read_tga_rgb(path)

        # "Debug:" at y 0.3, white over the sky: pixels far whiter than without it.
        width, _, before = shot(0)
        click(179, 9)    # "Preferences"
        click(190, 144)  # "Show debug info"
        _, _, after = shot(1)
        whiter = 0
        for row in range(165, 200):
            for col in range(10, 160):
                i = (row * width + col) * 3
                if min(after[i:i + 3]) >= 200 and min(after[i:i + 3]) > min(before[i:i + 3]) + 60:
                    whiter += 1
        self.assertGreater(whiter, 30)
        # The console says which file each press of F9 wrote.
        self.assertTrue(self.wait_for(lambda: "Screenshot written to %s" % os.path.join(self.desktop, "ScreenShot01.tga")
                                      in self.transcript()), self.transcript())
        self.assertIn("Screenshot written to %s\r\n" % os.path.join(self.desktop, "ScreenShot00.tga"),
                      self.transcript())
        self.key(window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(self.stored_dwords()["ShowDebugInfo"], 1)

    def test_restarts_and_preferences_last(self):
        lines = []
        for _ in range(10):
            lines += ["+restart", "+wait", "2"]
        code, out, err = self.run_lines("+setpos", "3,4,5", *lines, "+pos", "+quit", timeout=200)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")
        self.assertIn("> pos\n(3.000000, 4.000000, 5.000000)", out)
        stored = self.stored_dwords()
        for name in ("WindowedLeft", "WindowedRight", "WindowedTop", "WindowedBottom", "FullScreen", "MouseSpeed",
                     "LeftKey", "ConsoleKey"):
            self.assertIn(name, stored)

        # A full-screen start from the settings, with the display's one mode; Esc ends it.
        self.write_settings(['"FullScreen"=dword:00000001', '"MouseSpeed"=dword:00000007'])
        code, _, err = self.run_until_escape()
        self.assertEqual(code, 0, err)
        stored = self.stored_dwords()
        self.assertEqual(stored["FullScreen"], 1)
        self.assertEqual(stored["MouseSpeed"], 7)
        self.assertNotIn("WindowedLeft", stored)


    @unittest.skipUnless(FAULT_LIBRARY, "QUARN_GL_FAULT_LIBRARY names the fault library")
    def test_a_graphics_change_the_frames_cannot_bear_is_undone_and_not_taken_again(self):
        def anisotropic_from_the_menu(frames_after):
            self.focus_window()
            self.click(179, 9)  # Preferences
            self.becomes("menu", 1)
            self.wait_frames(2)
            self.click(160, 89, frames_after)  # Anisotropic

        # A driver that takes seconds a frame with anisotropic filtering: the change is undone.
        self.start(LD_PRELOAD=FAULT_LIBRARY, QUARN_GL_FAULT="slow-anisotropic")
        anisotropic_from_the_menu(3)
        self.assertTrue(self.wait_for(lambda: self.stored_dwords().get("Anisotropic") == 0, 120), self.read_settings())
        self.wait_frames(3)
        self.key(self.window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertIn("after anisotropic filtering changed: the change is undone", err)
        self.assertEqual((self.stored_dwords()["Anisotropic"], self.stored_dwords()["UnconfirmedGraphics"]), (0, 0))

        # Killed while the first frame after the change takes a minute: the next start leaves
        # the change out (its frames would take a minute each) and says how to start afresh.
        self.start(LD_PRELOAD=FAULT_LIBRARY, QUARN_GL_FAULT="slow-anisotropic", QUARN_GL_SLOW_SECONDS="60")
        anisotropic_from_the_menu(0)
        self.assertTrue(self.wait_for(lambda: self.stored_dwords().get("Anisotropic") == 1, 60), self.read_settings())
        self.assertEqual(self.stored_dwords()["UnconfirmedGraphics"], 2, "the change is on trial")
        self.program.kill()
        self.program.wait(30)
        self.start(LD_PRELOAD=FAULT_LIBRARY, QUARN_GL_FAULT="slow-anisotropic", QUARN_GL_SLOW_SECONDS="60")
        self.focus_window()
        self.key(self.window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertIn("anisotropic filtering stays off", err)
        self.assertIn("--defaults", err)
        self.assertEqual((self.stored_dwords()["Anisotropic"], self.stored_dwords()["UnconfirmedGraphics"]), (0, 0))

if __name__ == "__main__":
    unittest.main()


class Focus(ProgramTest):
    """Esc, Tab, Enter and clicks with a menu, a dialog or the console open, as a user does them."""

    def setUp(self):
        super().setUp()
        self.start(QUARN_TRANSCRIPT=self.transcript_file)
        self.focus_window()

    def alive(self):
        return self.program.poll() is None

    def test_esc_closes_what_is_open_before_it_ends_the_program(self):
        def shown(name):
            return self.frame_state()[name] == 1

        self.click(179, 9)  # Preferences: the menu opens
        self.assertTrue(shown("menu"))
        self.press("Escape")
        self.assertFalse(shown("menu"))
        self.assertTrue(self.alive(), "Esc with a menu open ended the program")
        self.click(179, 9)
        self.click(210, 28)  # "Configure controls ..."
        self.assertTrue(shown("controls"))
        self.press("Tab")     # not the console behind the dialog
        self.assertFalse(shown("console"))
        self.press("Escape")  # cancels the dialog
        self.assertFalse(shown("controls"))
        self.assertTrue(self.alive(), "Esc with the Controls dialog open ended the program")
        self.click(235, 9)   # Help
        self.click(250, 28)  # About
        self.assertTrue(shown("about"))
        self.press("Escape")
        self.assertFalse(shown("about"))
        self.assertTrue(self.alive(), "Esc with the About box open ended the program")
        self.press("Tab")  # the console: typing goes there
        self.assertTrue(shown("console"))
        self.xdotool("type", "--delay", "40", "pos")
        self.press("Return")
        self.assertTrue(self.wait_for(lambda: "> pos\r\n(" in self.transcript()), self.transcript())
        self.press("Escape")  # closes the console
        self.assertFalse(shown("console"))
        self.assertTrue(self.alive())
        self.key(self.window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)

    def test_after_mouse_look_the_first_click_opens_the_menu(self):
        self.click(400, 300)  # in the scene: mouse look
        self.xdotool("mousemove_relative", "--", "40", "20")
        self.wait_frames(3)
        self.press("Escape")  # mouse look ends, the program goes on
        self.assertTrue(self.alive())
        self.click(179, 9)  # Preferences
        self.assertEqual(self.frame_state()["menu"], 1, "the click went to the scene, not the menu")
        self.press("Escape")
        self.assertTrue(self.alive())
        self.key(self.window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)

    def test_the_menu_takes_clicks_while_the_console_is_open(self):
        self.press("Tab")
        self.assertEqual(self.frame_state()["console"], 1)
        self.click(30, 9)    # File
        self.click(60, 48)   # "Toggle console"
        self.assertTrue(self.wait_for(lambda: self.frame_state()["console"] == 0, 30), "the menu ignored the click")
        # Shown again, then a menu opened and closed: the console lost the keys, Esc still closes it first.
        self.press("Tab")
        self.click(30, 9)
        self.press("Escape")
        self.press("Escape")
        self.assertEqual(self.frame_state()["console"], 0)
        self.assertTrue(self.alive(), "Esc with the console shown ended the program")
        self.key(self.window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)

