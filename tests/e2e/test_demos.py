"""The framework's behaviours on every demo the project ships: what holds for the terrain must
hold for a demo that does things its own way (the framework's font, no views to validate, no
options of the terrain's). A new demo joins with one line in DEMOS."""

import json
import os
import re
import signal
import struct
import subprocess
import unittest

from harness import BIN, PROGRAM, ProgramTest

BUILD = os.path.abspath(os.path.join(BIN, ".."))

# name: (program, whether it has validation views, the options it offers beyond every demo's)
DEMOS = {
    "terrain": (PROGRAM, True, ["--cull", "--build-threads"]),
    "cube": (os.path.join(BUILD, "examples", "cube", "cube"), False, []),
    "postfx": (os.path.join(BUILD, "examples", "postfx", "postfx"), False, []),
    "pool": (os.path.join(BUILD, "tests", "e2e", "pool-demo", "bin", "pool"), True, []),
}
DEMO_OPTIONS = ["--cull", "--build-threads"]
# The console commands a demo adds of its own, which its --help and manual page list.
COMMANDS = {"cube": ["turnrate"], "postfx": ["warmth"], "pool": ["wave"]}
# Of those, one that takes a number from -1 to 1 at least.
NUMBERS = {"cube": "turnrate", "postfx": "warmth", "pool": "wave"}
# The demos that record every frame, as a scene that moves by itself does.
EVERY_FRAME = {"pool"}


class EveryDemo(ProgramTest):
    def each(self, test):
        """Runs test(name, program, views, offers) on every demo, each from a fresh settings file."""
        for name, (program, views, offers) in DEMOS.items():
            with self.subTest(name):
                if os.path.exists(self.settings):
                    os.remove(self.settings)
                test(name, program, views, offers)

    def run_demo(self, program, *args, headless=True, timeout=300, cwd=None, size="160x120"):
        env = self.environment()
        if headless:
            env.pop("DISPLAY", None)
            args = ("--headless",) + (("--size", size) if size else ()) + args
        r = subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=timeout, cwd=cwd)
        return r.returncode, r.stdout, r.stderr

    def flight(self, frames=12):
        path = os.path.join(self.home, "flight.dem")
        with open(path, "wb") as f:
            for i in range(frames):
                f.write(struct.pack("<5f", i * 3.0, 50.0 + i, -i * 2.0, 0.1, i * 0.2))
        return path

    def test_start_quit_console_and_help(self):
        def test(name, program, views, offers):
            for headless in (True, False):
                code, out, err = self.run_demo(program, "+help", "+pos", "+set", "Probe", "7", "+list", "+del",
                                               "Probe", "+quit", headless=headless)
                self.assertEqual(code, 0, err)
                self.assertIn("timedemo file", out)
                self.assertIn("Probe 7", out)
            code, out, _ = self.run_demo(program, "--help", headless=False)
            self.assertEqual(code, 0)
            self.assertTrue(out.startswith("usage: %s " % name), out[:80])
            # Only what applies to this demo: its views, its flight, its own commands.
            for option in ("--validate", "--make-references", "--validate-output"):
                self.assertEqual("  " + option in out, views, option)
            self.assertEqual("validate n " in out, views)
            self.assertEqual("standard flight" in out, name == "terrain")
            self.assertEqual("+timedemo flight.dem" in out, name == "terrain")
            for word in COMMANDS.get(name, []):
                self.assertRegex(out, r"\n%s:\n(.+\n)*%s " % (name, word))
            code, page, _ = self.run_demo(program, "--manual-page", headless=False)
            self.assertEqual(code, 0)
            self.assertEqual("validate n" in page, views)
            for word in COMMANDS.get(name, []):
                self.assertIn("\n%s " % word, page)
            for option in DEMO_OPTIONS:
                self.assertEqual(option in out, option in offers, option)
                code, _, err = self.run_demo(program, option, "on" if option == "--cull" else "1", "+quit")
                self.assertEqual(code, 0 if option in offers else 2, err)
        self.each(test)

    def test_graphics_restarts_twice_headless_and_windowed(self):
        def test(_name, program, _views, _offers):
            for headless in (True, False):
                code, out, err = self.run_demo(program, "+restart", "+wait", "5", "+restart", "+wait", "5",
                                               "+screenshot", "+quit", headless=headless)
                self.assertEqual(code, 0, "%s\n%s" % (out, err))
            shots = [n for n in os.listdir(self.desktop) if n.startswith("ScreenShot")]
            self.assertEqual(len(shots), 2, shots)
            for n in shots:
                os.remove(os.path.join(self.desktop, n))
        self.each(test)

    def test_the_menus_restart_and_alt_enter_twice_each(self):
        def test(name, program, _views, _offers):
            if os.path.exists(self.frames_file):
                os.remove(self.frames_file)
            contexts = os.path.join(self.home, name + "-contexts")  # a line at each context's close

            def closed():
                if not os.path.exists(contexts):
                    return 0
                with open(contexts) as f:
                    return len(f.readlines())

            def restart_from_the_menu():
                self.click(30, 9)  # File
                # A menu's first frame is not drawn, and a click then lands in the scene.
                self.becomes("menu", 1)
                self.wait_frames(2)
                self.click(60, 28, frames=0)  # Restart graphics

            self.program = subprocess.Popen([program, "--defaults"], env=self.environment(QUARN_RESOURCE_LOG=contexts),
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            title = "Render" if name == "terrain" else name
            # Each action closes the context and makes a new window: wait for that, then for frames.
            actions = [restart_from_the_menu] * 2 + [lambda: self.key(self.window, "alt+Return")] * 4
            for done, action in enumerate(actions, 1):
                self.focus_window(name=title)
                action()
                self.assertTrue(self.wait_for(lambda: closed() == done, 60), "action %d: %d closes" % (done, closed()))
            self.focus_window(name=title)
            self.terminate()
            code, _, err = self.finish(60)
            self.assertEqual(code, 143, err)
            self.assertEqual(closed(), 7, "two restarts, four switches and the end")
        self.each(test)

    def test_recording_playback_and_a_timed_demo_with_its_results(self):
        def test(name, program, _views, _offers):
            flight = self.flight()
            recorded = os.path.join(self.home, name + ".dem")
            results = os.path.join(self.home, name + ".json")
            code, out, err = self.run_demo(program, "--results", results, "+demorec", recorded, "+setpos", "1,2,3",
                                           "+wait", "2", "+demostop", "+demoplay", recorded, "+wait", "3",
                                           "+demostop", "+timedemo", flight, "+quit")
            self.assertEqual(code, 0, err)
            self.assertIn("timedemo: 12 frames", out)
            self.assertGreaterEqual(os.path.getsize(recorded), 20)
            with open(results) as f:
                data = json.load(f)
            self.assertIn(name, data["program"].lower())
            self.assertEqual(len(data["frame_times_ms"]), 12)
            self.assertTrue(all(0 <= t < 1000 for t in data["frame_times_ms"]), data["frame_times_ms"])
            if "gpu_times_ms" in data:
                self.assertTrue(all(0 <= t < 1000 for t in data["gpu_times_ms"]), data["gpu_times_ms"])
        self.each(test)

    def test_defaults_validation_missing_files_and_sigterm(self):
        def test(name, program, views, _offers):
            code, _, err = self.run_demo(program, "--defaults", "+quit")
            self.assertEqual(code, 0, err)
            self.assertFalse(os.path.exists(self.settings), "--defaults writes nothing of the program's own")
            code, out, err = self.run_demo(program, "--validate", timeout=600, size=None)
            if views:
                self.assertEqual(code, 0, out + err)
            else:
                self.assertEqual(code, 2, out + err)
                self.assertIn("--validate: the program has no validation views", err)
            missing = os.path.join(self.home, "missing.dem")
            code, out, err = self.run_demo(program, "+demoplay", missing, "+quit")
            self.assertEqual(code, 1)
            self.assertIn("cannot read the demo file %s: No such file or directory" % missing, err)
            # A name of its own is looked for where the user is, then beside the program: both are said.
            code, out, err = self.run_demo(program, "+demoplay", "missing.dem", "+quit", cwd=self.home)
            self.assertEqual(code, 1)
            self.assertIn("cannot read the demo file %s: No such file or directory, nor beside the program as %s"
                          % (missing, os.path.join(os.path.dirname(os.path.realpath(program)), "missing.dem")), err)
            env = self.environment()
            env.pop("DISPLAY", None)
            if os.path.exists(self.frames_file):
                os.remove(self.frames_file)
            self.program = subprocess.Popen([program, "--headless", "--size", "64x48", "+wait", "1000000"], env=env,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.wait_frames(3)
            self.program.send_signal(signal.SIGTERM)
            code, _, err = self.finish(60)
            self.assertEqual(code, 143, err)
            self.assertIn("MouseSpeed", self.stored_dwords(), "the settings stored as at a normal exit")
        self.each(test)

    def test_a_demos_own_command_reads_negative_and_exponent_numbers(self):
        def test(name, program, _views, _offers):
            command = NUMBERS.get(name)
            if command:
                code, out, err = self.run_demo(program, "--defaults", "+%s -0.5" % command, "+" + command,
                                               "+%s 2.5e-1" % command, "+" + command, "+quit")
                self.assertEqual(code, 0, out + err)
                self.assertIn("> %s\n-0.5\n" % command, out)
                self.assertIn("> %s\n0.25\n" % command, out)
                code, out, _ = self.run_demo(program, "--defaults", "+%s 1x" % command, "+quit")
                self.assertEqual(code, 1, out)
                self.assertIn('> %s 1x\n"1x" is not a number\n' % command, out)
            # A preference beyond its range is refused when it is set, not at the next start.
            code, out, _ = self.run_demo(program, "+set MouseSpeed 50", "+quit")
            self.assertEqual(code, 1, out)
            self.assertIn("MouseSpeed takes 1 to 10: not stored", out)
            if os.path.exists(self.settings):
                self.assertNotEqual(self.stored_dwords().get("MouseSpeed"), 50)
        self.each(test)

    def test_validate_n_with_the_counter_on_and_the_detail_coverage(self):
        def test(name, program, views, _offers):
            if not views:
                return
            code, out, err = self.run_demo(program, "+validate 0", "+validate 1", "+quit", size="800x600")
            self.assertEqual(code, 0, out + err)
            self.assertEqual(len(re.findall(r"^validate: view \d: .*over \d+ % of the picture, pass$", out, re.M)), 2,
                             out)
            results = os.path.join(self.home, name + "-validation.json")
            code, out, err = self.run_demo(program, "--validate", "--results", results, size=None)
            self.assertEqual(code, 0, out + err)
            with open(results) as f:
                coverage = [v["detail_coverage_percent"] for v in json.load(f)["views"]]
            self.assertTrue(all(0 <= c <= 100 for c in coverage), coverage)
            # A view where little of the picture is smooth says so.
            self.assertEqual(out.count("warning: the detail was compared over"), sum(1 for c in coverage if c < 20), out)
            if name == "pool":
                self.assertLess(coverage[0], 20, "the tiled floor seen from above")
        self.each(test)

    def test_every_frame_recorded_and_the_short_flight_warning(self):
        def test(name, program, _views, _offers):
            for every in (False, True):
                recorded = os.path.join(self.home, "%s-%d.dem" % (name, every))
                options = ("--record-every-frame",) if every else ()
                code, out, err = self.run_demo(program, "--defaults", *options, "+demorec", recorded, "+wait", "30",
                                               "+demostop", "+timedemo", recorded, "+quit")
                self.assertEqual(code, 0, err)
                records = os.path.getsize(recorded) // 20
                if every or name in EVERY_FRAME:
                    self.assertGreaterEqual(records, 30, "a record for every frame, the camera standing still")
                else:
                    self.assertEqual(records, 1, "the camera stood still")
                    self.assertIn("the flight is one record", err)
                    self.assertIn("--record-every-frame", err)
                self.assertIn("timedemo: %d frames" % records, out)
                self.assertIn("the timed flight is short (%d frames in " % records, err)
        self.each(test)

    def test_a_new_window_during_a_timed_flight_is_named_and_makes_it_unsound(self):
        def test(name, program, _views, _offers):
            # Long enough to be flying when the key comes: a flight over before it is flown again,
            # four times as long, so that no machine is too fast for it.
            frames = 600 if name == "terrain" else 6000
            for _ in range(4):
                flight = self.flight(frames)
                results = os.path.join(self.home, name + ".json")
                self.program = subprocess.Popen([program, "--defaults", "--size", "320x240", "--results", results,
                                                 "+timedemo", flight, "+quit"], env=self.environment(),
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.focus_window(name="Render" if name == "terrain" else name)
                self.key(self.window, "alt+Return")
                code, out, err = self.finish(600)
                self.assertEqual(code, 0, err)
                if "the window changed during the timed flight" in err:
                    break
                frames *= 4
            self.assertIn("timedemo: %d frames" % frames, out)
            self.assertRegex(err, r"the window changed during the timed flight: windowed 320x240 -> full-screen ")
            with open(results) as f:
                data = json.load(f)
            self.assertEqual(len(data["window_changes"]), 1, data["window_changes"])
            self.assertTrue(data["window_changes"][0].startswith("windowed 320x240 -> full-screen "))
            self.assertFalse(data["frame_times_sound"])
        self.each(test)


if __name__ == "__main__":
    unittest.main()
