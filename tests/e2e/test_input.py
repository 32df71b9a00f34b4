"""Keys and clicks go to the one place the user is looking, at any frame rate: the real window
driven with xdotool, at a few frames a second, on a bare X server and under a window manager."""

import os
import subprocess
import time
import unittest

from harness import PROGRAM, ProgramTest

FAULT_LIBRARY = os.environ.get("QUARN_GL_FAULT_LIBRARY", "")


class Input(ProgramTest):
    def open_window(self, *args, slow=False):
        # Slow: the software renderer on one core with 4-sample multisampling, a few frames a second.
        command = (["taskset", "-c", "0", PROGRAM, "--fsaa", "4"] if slow else [PROGRAM]) + list(args)
        self.program = subprocess.Popen(command, env=self.environment(QUARN_TRANSCRIPT=self.transcript_file),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.focus_window()

    def state(self, name):
        return self.frame_state()[name]

    def end(self):
        for _ in range(4):
            if self.program.poll() is not None:
                break
            self.key(self.window, "Escape")
            self.wait_for(lambda: self.program.poll() is not None, 5)
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)

    def test_lines_typed_back_to_back_arrive_whole_at_a_few_frames_a_second(self):
        self.open_window(slow=True)
        self.key(self.window, "Tab")
        lines = ["set T%d %d" % (n, n) for n in range(1, 7)] + ["setpos 1,2,3", "pos"]
        self.xdotool("type", "--delay", "15", "".join(line + "\r" for line in lines))
        self.assertTrue(self.wait_for(lambda: "(1.000000, 2.000000, 3.000000)" in self.transcript(), 120),
                        self.transcript())
        expected = "".join("\r\n> %s\r\nCommand OK" % line for line in lines[:-1]) + "\r\n> pos\r\n"
        self.assertTrue(self.transcript().startswith(expected), self.transcript())
        self.end()
        stored = self.stored_dwords()
        self.assertEqual([stored.get("T%d" % n) for n in range(1, 7)], list(range(1, 7)))

    def test_the_menu_bar_stays_alive_with_the_console_open(self):
        self.open_window(slow=True)
        self.press("Tab")
        self.click(179, 9)              # Preferences
        self.becomes("menu", 1)
        # A menu opened in one frame is drawn in the next, and only then can it be pointed at: the
        # user sees it before clicking its item.
        self.wait_frames(2)
        self.click(160, 70)             # VSync
        self.becomes("menu", 0)
        self.click(179, 9)              # Preferences again
        self.becomes("menu", 1, "the menu bar went dead")
        self.press("Escape")
        self.press("Escape")            # the console closes
        self.becomes("console", 0)
        self.click(179, 9)              # Preferences, then Configure controls once it shows
        self.becomes("menu", 1)
        self.wait_frames(2)
        self.click(210, 28)
        self.becomes("controls", 1)
        self.end()
        self.assertEqual(self.stored_dwords()["VSync"], 1)

    @unittest.skipUnless(FAULT_LIBRARY, "QUARN_GL_FAULT_LIBRARY names the fault library")
    def test_presses_within_one_frame_each_count_in_order(self):
        # Frames of a third of a second or more: keys 5 ms apart arrive within one frame.
        self.program = subprocess.Popen([PROGRAM], env=self.environment(
            LD_PRELOAD=FAULT_LIBRARY, QUARN_GL_FAULT="slow-frames", QUARN_GL_SLOW_SECONDS="0.3"),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.focus_window()
        self.click(179, 9)              # Preferences, then Configure controls
        self.becomes("menu", 1)
        self.wait_frames(2)
        self.click(210, 28)
        self.becomes("controls", 1)
        self.wait_frames(2)
        stops = [self.state("focus")]
        for _ in range(6):
            self.press("Tab")           # one at a time, a few frames each
            stops.append(self.state("focus"))
        self.assertEqual(len(set(stops[1:4])), 3, "each Tab a stop of its own: %s" % stops)
        back = []
        for _ in range(3):
            self.press("shift+Tab")
            back.append(self.state("focus"))
        self.assertEqual(back, [stops[5], stops[4], stops[3]], stops)
        self.xdotool("key", "--delay", "5", "Tab", "Tab", "Tab")
        self.wait_frames(10)
        self.assertEqual(self.state("focus"), stops[6], "three presses in one frame reach the third stop on")
        self.xdotool("key", "--delay", "5", "shift+Tab", "shift+Tab")
        self.wait_frames(10)
        self.assertEqual(self.state("focus"), stops[4], "and Shift is held with each")
        self.end()

    def test_the_controls_dialog_works_from_the_keyboard(self):
        self.open_window()
        self.click(179, 9)              # Preferences, then Configure controls
        self.becomes("menu", 1)
        self.wait_frames(2)
        self.click(210, 28)
        self.becomes("controls", 1)
        for keys in ("Tab", "Tab", "Tab"):  # OK, Cancel, then the list of Left
            self.press(keys)
        self.press("space")             # opens the list, highlighted at Left
        self.becomes("menu", 1)
        self.press("r")                 # the highlight to the next key starting with R: Right
        self.press("Return")            # picks it
        self.becomes("menu", 0)
        for keys in ("shift+Tab", "shift+Tab", "shift+Tab"):  # Cancel, OK, round to the slider
            self.press(keys)
        self.press("Right")
        self.press("Right")             # mouse speed 5 to 7
        self.press("Tab")               # round to OK
        self.press("space")
        self.becomes("controls", 0)
        self.end()
        stored = self.stored_dwords()
        self.assertEqual((stored.get("LeftKey"), stored.get("MouseSpeed")), (39, 7))

    def test_the_menus_open_from_the_keyboard(self):
        self.open_window()
        for opening in ("F10", "alt"):  # the first menu; the same key again closes it
            self.press(opening)
            self.becomes("menu", 1, opening)
            self.press(opening)
            self.becomes("menu", 0, opening)
        # Right in an open menu opens the next one, as on a desktop; Esc then closes it and the
        # program goes on (it found nothing open and ended).
        self.press("F10")
        self.becomes("menu", 1)
        self.press("Right")
        self.press("Escape")
        self.becomes("menu", 0)
        self.assertIsNone(self.program.poll(), "Esc after Right in a menu ended the program")
        self.press("alt+p")             # Preferences, at its first item: Configure controls
        self.becomes("menu", 1)
        self.press("Down")              # Invert mouse
        self.press("Return")
        self.becomes("menu", 0)
        self.press("alt+h")             # Help: About
        self.becomes("menu", 1)
        self.press("space")
        self.becomes("about", 1)
        self.end()
        self.assertEqual(self.stored_dwords().get("InvertMouse"), 1)

    def test_keys_belong_to_what_was_last_clicked(self):
        self.open_window()
        self.press("Tab")               # the console: typing goes there
        self.click(179, 9)
        self.click(210, 28)             # the Controls dialog has the keys now
        self.assertEqual((self.state("controls"), self.state("keys")), (1, "dialog"))
        self.click(400, 585)            # the console's input line takes them back
        self.assertEqual(self.state("keys"), "console")
        self.xdotool("type", "--delay", "20", "pos")
        self.press("Return")
        self.assertTrue(self.wait_for(lambda: "> pos\r\n(" in self.transcript()), self.transcript())
        self.assertEqual(self.state("controls"), 1, "Return in the console acted on the dialog")
        self.press("Escape")            # closes the console, not the dialog
        self.assertEqual((self.state("console"), self.state("controls")), (0, 1))
        self.press("Escape")            # now the dialog
        self.assertEqual(self.state("controls"), 0)
        # A click in the scene gives it the keys while the console stays shown.
        self.press("Tab")
        self.click(600, 150)
        self.assertEqual((self.state("keys"), self.state("console")), ("scene", 1))
        self.xdotool("type", "--delay", "20", "xyz")
        self.wait_frames(3)
        self.click(600, 150)            # mouse look is on: the click stays the scene's
        self.click(30, 9)               # File, under the hidden cursor: no menu opens
        self.assertEqual(self.state("menu"), 0, "the menu took a click during mouse look")
        self.press("Escape")            # the console closes first
        self.press("Escape")            # then mouse look ends
        self.press("Tab")
        self.press("Return")
        self.assertNotIn("xyz", self.transcript(), "keys typed into the scene reached the console")
        self.end()

    def test_tab_goes_round_the_controls_dialog(self):
        self.open_window()
        for tabs, name in ((1, "OK"), (2, "Cancel"), (3, "the first list")):
            self.click(179, 9)
            self.click(210, 28)
            self.becomes("controls", 1)
            self.click(100, 66)         # its title bar: the dialog has ImGui's focus, whatever the frame rate
            for _ in range(tabs):
                self.press("Tab")
            self.press("space")         # works the control Tab stopped at
            if name == "the first list":
                self.becomes("controls", 1, "Space on a list closed the dialog")
                self.press("Escape")    # the list
                self.press("Escape")    # the dialog
            self.becomes("controls", 0, "Tab %d times was not %s" % (tabs, name))
        self.end()

    def test_the_window_stays_put_under_a_window_manager(self):
        manager = subprocess.Popen(["openbox"], env=self.environment(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(manager.wait)
        self.addCleanup(manager.kill)
        self.assertTrue(self.wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in subprocess.run(
            ["xprop", "-root"], env=self.environment(), capture_output=True, text=True).stdout, 30))
        places = []
        for _ in range(3):
            code, _, err = self.run_lines("+wait", "3", "+restart", "+wait", "3", "+quit")
            self.assertEqual(code, 0, err)
            stored = self.stored_dwords()
            places.append(tuple(stored[n] for n in ("WindowedLeft", "WindowedTop", "WindowedRight", "WindowedBottom")))
        self.assertEqual(places, [places[0]] * 3, "the window crept")


if __name__ == "__main__":
    unittest.main()
