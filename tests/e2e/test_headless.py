"""Benchmarking as its users do it: headless, with options for one run only, results and chart."""

import json
import random
import statistics
import os
import re
import shutil
import struct
import subprocess
import unittest
import xml.dom.minidom

from harness import BIN, ProgramTest, PROGRAM


class Headless(ProgramTest):
    def headless_env(self):
        env = self.environment()
        env.pop("DISPLAY", None)
        return env

    def run_headless(self, *args, timeout=300, cwd=None, **extra_env):
        env = self.headless_env()
        env.update(extra_env)
        return subprocess.run([self.program_in(cwd), *args], env=env, capture_output=True,
                              text=True, timeout=timeout, cwd=cwd)

    def program_in(self, cwd):
        return os.path.join(cwd, "terrain") if cwd else PROGRAM

    def test_a_timed_flight_without_a_display_says_what_it_measured(self):
        root = self.install()
        bin_dir = os.path.join(root, "bin")
        with open(os.path.join(bin_dir, "short.dem"), "wb") as f:
            for i in range(12):
                f.write(struct.pack("<5f", i * 40.0, 300.0, 0.0, 0.0, i * 0.1))
        results = os.path.join(self.home, "results.json")
        # Variables of Mesa, its drivers, the dispatch and the Vulkan loader that this run does not use.
        driver_variables = {"mesa_glthread": "false", "ZINK_DESCRIPTORS": "auto", "VK_ICD_FILENAMES": "/nowhere.json",
                            "__GLX_VENDOR_LIBRARY_NAME": "mesa", "LP_NATIVE_VECTOR_WIDTH": "256"}
        r = self.run_headless("--headless", "--size", "320x200", "--fsaa", "2", "--vsync", "on", "--results", results,
                              "+timedemo", "short.dem", "+screenshot", "+quit", cwd=bin_dir, UNRELATED_VARIABLE="x",
                              **driver_variables)
        self.assertEqual(r.returncode, 0, r.stderr)
        # What is measured is said before the flight too, and what the driver gave.
        self.assertRegex(r.stdout, r"^> timedemo short.dem\nsetup: 320x200 headless, FSAA \d+, ")
        with open(results) as f:
            data = json.load(f)
        if data["fsaa"] != 2:
            self.assertIn("FSAA 2 was asked for; the driver gave %d samples" % data["fsaa"], r.stderr)
        self.assertEqual((data["fsaa_requested"], data["vsync_requested"], data["vsync"]), (2, True, False))
        self.assertIn("vsync on was asked for; the swap interval that took is 0", r.stderr)
        # Where and how it was run.
        import hashlib
        with open(os.path.join(bin_dir, "short.dem"), "rb") as f:
            flight = f.read()
        self.assertEqual((data["schema"], data["demo_size"], data["demo_sha256"]),
                         (2, len(flight), hashlib.sha256(flight).hexdigest()))
        self.assertEqual(data["demo_file"], os.path.join(bin_dir, "short.dem"))
        self.assertRegex(data["date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
        self.assertEqual(data["command_line"][1:4], ["--headless", "--size", "320x200"])
        self.assertEqual(data["cores"], len(os.sched_getaffinity(0)))
        self.assertEqual(data["environment"].get("LIBGL_ALWAYS_SOFTWARE"), "1")
        for name, value in driver_variables.items():
            self.assertEqual(data["environment"].get(name), value, name)
        self.assertNotIn("UNRELATED_VARIABLE", data["environment"])
        self.assertIn("nearest rank", data["p95_rule"])
        self.assertEqual(data["frame_times_sound"], not data["frame_time_warnings"])
        # Mesa's software renderer has GL_ARB_timer_query: each frame's GPU time beside its own.
        self.assertEqual(len(data["gpu_times_ms"]), data["frames"])
        self.assertGreater(data["gpu_median_ms"], 0)
        r = self.run_headless("--headless", "--size", "320x200", "--results", results, "+timedemo", "short.dem",
                              "+screenshot", "+quit", cwd=bin_dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"timedemo: 12 frames in [\d.]+ s, .* Mt/s\nsetup: 320x200 headless, FSAA 0, "
                                   r"vsync off, anisotropic off, submitted every 20000 indices, nearest patches first, sky last, frame end finish, .+, "
                                   r"OpenGL .+\n")
        with open(results) as f:
            data = json.load(f)
        self.assertEqual((data["frames"], data["width"], data["height"], data["frame_end"]), (12, 320, 200, "finish"))
        self.assertEqual(len(data["frame_times_ms"]), 12)
        self.assertLessEqual(data["median_ms"], data["p95_ms"])
        self.assertLessEqual(data["p95_ms"], data["max_ms"])
        self.assertTrue(data["renderer"])
        chart = xml.dom.minidom.parse(os.path.join(bin_dir, "demo.svg"))
        self.assertEqual(len(chart.getElementsByTagName("polyline")), 2, "the frame times and the GPU times")
        self.assertIn("setup: 320x200 headless", chart.toxml(), "what was measured")
        self.assertIn("median", chart.toxml())
        # The picture is the size asked for, with no menu bar in it.
        from test_scene import read_tga_rgb
        width, height, _ = read_tga_rgb(os.path.join(self.desktop, "ScreenShot00.tga"))
        self.assertEqual((width, height), (320, 200))
        # Nothing of this run's choices is stored.
        self.assertNotIn("WindowedLeft", self.stored_dwords())

    def test_started_in_a_folder_that_is_gone_it_writes_to_the_home_folder_not_its_own(self):
        gone = os.path.join(self.home, "gone")
        os.mkdir(gone)
        before = sorted(os.listdir(os.path.dirname(PROGRAM)))
        env = self.headless_env()
        env.pop("QUARN_SETTINGS")
        r = subprocess.run(["sh", "-c", 'cd "$1" && rmdir "$1" && shift && exec "$@"', "sh", gone, PROGRAM, "--headless",
                            "--size", "160x120", "+timedemo", "flight.dem", "20", "+demorec", "mine.dem", "+wait", "2",
                            "+demostop", "+quit"], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("the folder it was started in cannot be found (No such file or directory): the names you give "
                      "are taken from " + self.home, r.stderr)
        for name in ("mine.dem", "demo.log", "demo.svg"):
            self.assertTrue(os.path.exists(os.path.join(self.home, name)), name)
        self.assertEqual(sorted(os.listdir(os.path.dirname(PROGRAM))), before, "nothing beside the program")

        self.write_settings(['"VSync"=dword:00000000', '"FSAALevel"=dword:00000000', '"LeftKey"=dword:00000041'])
        with open(self.settings, "rb") as f:
            before = f.read()
        r = self.run_headless("--headless", "--defaults", "--fsaa", "2", "--vsync", "on", "--aniso", "on",
                              "+list", "+quit")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), before, "--defaults wrote to the settings file")
        # set typed by the user still writes.
        r = self.run_headless("--headless", "--defaults", "+set", "Mine", "3", "+quit")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.stored_dwords()["Mine"], 3)
        self.assertEqual(self.stored_dwords()["LeftKey"], 65)

    def test_bad_options_are_refused_and_touch_nothing(self):
        self.write_settings(['"LeftKey"=dword:00000041'])
        with open(self.settings, "rb") as f:
            before = f.read()
        for args, message in ((["--size", "0x0"], "--size takes WxH"), (["--fsaa", "x"], "--fsaa takes"),
                              (["--results", "/no/such/folder/r.json"], "--results: no folder /no/such/folder"),
                              (["--frame-end", "later"], "--frame-end takes swap, finish or none"),
                              (["--vsync", "maybe"], "--vsync takes on or off"), (["--fast"], "unknown option --fast")):
            with self.subTest(args):
                r = self.run_headless("--headless", *args, "+quit", timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertIn("usage:", r.stderr)
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_validation_tells_a_right_picture_from_a_wrong_one(self):
        root = self.install()
        shutil.copytree(os.path.join(BIN, "..", "Validation"), os.path.join(root, "Validation"))
        bin_dir = os.path.join(root, "bin")
        results = os.path.join(self.home, "v.json")
        r = self.run_headless("--headless", "--validate", "--results", results, cwd=bin_dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"^> validate 0\nsetup: 800x600 headless, .*, OpenGL .+\nvalidate: view 0")
        with open(results) as f:
            data = json.load(f)
        self.assertEqual((data["passed"], len(data["views"])), (True, 5))
        self.assertTrue(data["renderer"])
        self.assertEqual(data["views"][1]["view"], 1)
        self.assertEqual(len(re.findall(r"^validate: view \d: largest block difference [\d.]+ % \(at most 3\.5 %\), "
                                        r"detail [\d.]+ % \(at most 0\.60 %\) over \d+ % of the picture, pass$", r.stdout, re.M)), 5,
                         r.stdout)
        self.assertTrue(all(0 < v["detail_coverage_percent"] <= 100 for v in data["views"]), data["views"])
        # The references of two views swapped: the pictures no longer match them.
        one, two = (os.path.join(root, "Validation", "view%d.tga" % v) for v in (1, 2))
        os.rename(one, one + ".x")
        os.rename(two, one)
        os.rename(one + ".x", two)
        with open(os.path.join(root, "Validation", "view3.tga"), "r+b") as f:
            f.truncate(1000)
        os.remove(os.path.join(root, "Validation", "view4-detail.tga"))
        r = self.run_headless("--headless", "--validate", cwd=bin_dir)
        self.assertEqual(r.returncode, 1, r.stdout)
        # A failed view says where, what, how to see it again, and leaves its pictures.
        self.assertRegex(r.stdout, r"validate: view 1: .*, FAIL\n  worst at the block of pixels \d+-\d+ across, "
                                   r"\d+-\d+ down: (red|green|blue) expected \d+, obtained \d+\n"
                                   r"  the view: setpos 900,320,-700 then setangles 0.25,2.4,0\n")
        for name in ("validate-view1.tga", "validate-view1-difference.tga"):
            self.assertTrue(os.path.getsize(os.path.join(bin_dir, name)) > 18, name)
        # Elsewhere when asked; and a run in which view 1 passes takes its old pictures away.
        pictures = os.path.join(self.home, "pictures")
        os.makedirs(pictures)
        r = self.run_headless("--headless", "--validate", "--validate-output", pictures, cwd=bin_dir)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertTrue(os.path.exists(os.path.join(pictures, "validate-view2.tga")))
        os.rename(one, one + ".x")
        os.rename(two, one)
        os.rename(one + ".x", two)
        r = self.run_headless("--headless", "--validate", cwd=bin_dir)
        self.assertFalse(os.path.exists(os.path.join(bin_dir, "validate-view1.tga")), "a passing view's old picture")
        os.rename(one, one + ".x")
        os.rename(two, one)
        os.rename(one + ".x", two)
        r = self.run_headless("--headless", "--validate", cwd=bin_dir)
        self.assertRegex(r.stdout, r"validate: view 0: .*, pass\n")
        self.assertIn("validate: view 3: the reference picture %s is damaged (truncated)"
                      % os.path.join(bin_dir, "..", "Validation", "view3.tga"), r.stdout)
        self.assertIn("validate: view 4: no reference picture %s"
                      % os.path.join(bin_dir, "..", "Validation", "view4-detail.tga"), r.stdout)
        # Mistakes of use, not failures of the driver.
        for args in (["--size", "320x240"], ["--make-references", self.home]):
            r = self.run_headless("--headless", "--validate", *args, cwd=bin_dir)
            self.assertEqual(r.returncode, 2, r.stderr)

    def test_repeated_runs_and_warm_up_frames(self):
        flight = os.path.join(self.home, "short.dem")
        with open(flight, "wb") as f:
            for i in range(10):
                f.write(struct.pack("<5f", i * 40.0, 300.0, 0.0, 0.0, i * 0.1))
        results = os.path.join(self.home, "runs.json")
        r = self.run_headless("--headless", "--size", "64x48", "--repeat", "3", "--warmup", "2", "--results", results,
                              "+timedemo", flight, "+quit")
        self.assertEqual(r.returncode, 0, r.stderr)
        for k in (1, 2, 3):
            self.assertIn("run %d: timedemo: 8 frames in " % k, r.stdout)
        self.assertRegex(r.stdout, r"timedemo: 3 runs: median [\d.]+ fps \(95 % CI [\d.]+-[\d.]+\), runs spread "
                                   r"[\d.]+ %\nsetup: ")
        with open(results) as f:
            data = json.load(f)
        self.assertEqual((data["frames"], data["warmup_frames"], len(data["runs"])), (24, 2, 3))
        low, high = data["runs_fps_ci95"]
        self.assertLessEqual(low, data["runs_median_fps"])
        self.assertLessEqual(data["runs_median_fps"], high)
        for args in (["--repeat", "0"], ["--warmup", "-1"]):
            r = self.run_headless("--headless", *args, "+quit", timeout=60)
            self.assertEqual(r.returncode, 2, r.stderr)
        # A warm-up that leaves nothing to measure is refused before the flight, and writes nothing.
        os.remove(results)
        r = self.run_headless("--headless", "--size", "64x48", "--warmup", "10", "--results", results,
                              "+timedemo", flight, "+quit")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("--warmup 10 leaves out every frame of %s, which has 10" % flight, r.stderr)
        self.assertFalse(os.path.exists(results))

    def test_culling_draws_the_same_picture_and_says_so(self):
        from test_scene import read_tga_rgb
        root = self.install()
        bin_dir = os.path.join(root, "bin")
        views = ["+setpos", "900,320,-700", "+setangles", "0.25,2.4,0", "+wait", "3", "+screenshot",
                 "+setpos", "-1600,140,1300", "+setangles", "-0.05,4.1,0", "+wait", "3", "+screenshot"]
        pictures = {}
        for cull in ("off", "on"):
            desktop = os.path.join(self.home, "shots-" + cull)
            os.makedirs(desktop)
            env = self.headless_env()
            env["XDG_DESKTOP_DIR"] = desktop
            r = subprocess.run([os.path.join(bin_dir, "terrain"), "--headless", "--size", "400x300", "--cull", cull,
                                *views, "+quit"], env=env, capture_output=True, text=True, timeout=300, cwd=bin_dir)
            self.assertEqual(r.returncode, 0, r.stderr)
            pictures[cull] = [read_tga_rgb(os.path.join(desktop, "ScreenShot%02d.tga" % n)) for n in (0, 1)]
        for (w, h, off), (_, _, on) in zip(pictures["off"], pictures["on"]):
            # Every pixel the same, but for the frame-rate counter in the top left corner (at either
            # end of the rows, whichever way the reader turns them).
            differ = [i for i in range(0, len(off), 3) if off[i:i + 3] != on[i:i + 3]
                      and not ((i // 3) % w < 80 and ((i // 3) // w < 40 or (i // 3) // w >= h - 40))]
            self.assertEqual(differ, [], "culling changed the picture")
        flight = os.path.join(bin_dir, "short.dem")
        with open(flight, "wb") as f:
            for i in range(8):
                f.write(struct.pack("<5f", i * 40.0, 300.0, 0.0, 0.0, i * 0.3))
        results = os.path.join(self.home, "cull.json")
        r = self.run_headless("--headless", "--size", "160x120", "--cull", "on", "--results", results, "+timedemo",
                              "short.dem", "+quit", cwd=bin_dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(", culling on, submitted every 20000 indices, nearest patches first, sky last, frame end", r.stdout)
        with open(results) as f:
            data = json.load(f)
        self.assertTrue(data["culling"])
        self.assertLess(data["indices_submitted"], data["indices_in_range"])
        self.assertNotIn("FrustumCulling", self.read_settings() if os.path.exists(self.settings) else "")

    def test_runs_are_compared_run_against_run_and_the_status_says_slower(self):
        def results(name, runs, scale=1.0, seed=1, **changes):
            # Each run's frames drift as a real flight's do; runs differ by a little noise.
            rng = random.Random(seed)
            def run():
                level = scale * rng.gauss(1.0, 0.01)
                times = [(10.0 + (i * 7919 % 13) * 0.25) * level for i in range(300)]
                return {"median_ms": statistics.median(times), "p95_ms": sorted(times)[int(0.95 * len(times))],
                        "fps": 1000 * len(times) / sum(times), "mt_per_s": 10.0 / level, "frame_times_ms": times}
            data = {"schema": 2, "width": 800, "height": 600, "renderer": "llvmpipe", "fsaa": 0, "headless": True,
                    "frame_end": "finish", "cores": 4, "submission": "every 16 patches", "demo_sha256": "ab"}
            data.update(run() if runs == 1 else {"runs": [run() for _ in range(runs)]})
            data.update(changes)
            path = os.path.join(self.home, name)
            with open(path, "w") as f:
                json.dump(data, f)
            return path

        # One run a side: a ratio, and no verdict, which is inconclusive and no pass.
        one_a, one_b = results("one-a.json", 1, seed=1), results("one-b.json", 1, scale=1.2, seed=2)
        r = self.run_headless("--compare", one_a, one_b, timeout=60)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(r.stdout.count("no verdict: one run a side: the run-to-run spread is unknown"), 4, r.stdout)
        # Five runs a side of one distribution: no change; ten percent slower: slower, exit status 1.
        a, same = results("a.json", 5, seed=3), results("same.json", 5, seed=4)
        slower = results("slower.json", 5, scale=1.1, seed=5)
        r = self.run_headless("--compare", a, same, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("B slower", r.stdout)
        self.assertNotIn("B faster", r.stdout)
        self.assertIn("verdict: B is not significantly slower", r.stdout)
        comparison = os.path.join(self.home, "c.json")
        r = self.run_headless("--compare", a, slower, "--results", comparison, timeout=60)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"median frame time .* B/A 1\.\d{3} \(95 % CI 1\.\d+-1\.\d+\)  p 0\.008  B slower\n")
        self.assertRegex(r.stdout, r"frame rate .* B/A 0\.9\d\d .*  B slower\n")
        with open(comparison) as f:
            data = json.load(f)
        self.assertEqual((data["a"]["runs"], data["b"]["runs"], data["b_slower"]), (5, 5, True))
        self.assertEqual([s["verdict"] for s in data["statistics"]], ["B slower"] * 4)
        # A threshold above the slowdown lets it pass; options stand anywhere; files may be listed a side.
        r = self.run_headless("--threshold", "20", "--compare", a, slower, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = self.run_headless("--compare", a, same, "--", slower, timeout=60)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("A 10 runs", r.stdout)
        self.assertNotIn("warning", r.stdout)
        # Files of one side that differ among themselves: the machine changed between them, said.
        drifted = results("drifted.json", 5, scale=1.3, seed=9)
        r = self.run_headless("--compare", a, drifted, "--", same, "--results", comparison, timeout=60)
        self.assertIn("warning: A's files differ among themselves: %s's median frame time 1.3" % drifted, r.stdout)
        with open(comparison) as f:
            data = json.load(f)
        self.assertEqual((data["sides_steady"], [d["side"] for d in data["drift"]]), (False, ["A"]))
        # Three runs a side cannot reach the level, and say so.
        three_a, three_b = results("3a.json", 3, seed=6), results("3b.json", 3, scale=1.5, seed=7)
        r = self.run_headless("--compare", three_a, three_b, timeout=60)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("3 and 3 runs cannot reach the 5 % level (p 0.100 at best)", r.stdout)
        # Measured differently: refused with status 2; a driver alone may differ when asked.
        other = results("other.json", 5, width=1024, renderer="radeonsi")
        # Another driver, with the submission that is its own default.
        driver = results("driver.json", 5, seed=8, renderer="zink", submission="once a frame")
        r = self.run_headless("--compare", a, other, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertIn("measured differently: %s: width (800 against 1024), renderer" % other, r.stderr)
        r = self.run_headless("--compare", "--compare-any-setup", a, other, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.run_headless("--compare", a, driver, timeout=60)
        self.assertEqual(r.returncode, 2)
        r = self.run_headless("--compare-drivers", "--compare", a, driver, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.run_headless("--compare-drivers", "--compare", a, other, timeout=60)
        self.assertEqual(r.returncode, 2, "the size must still agree")
        for args in ([a, os.path.join(self.home, "none.json")], [a], [a, same, slower]):
            r = self.run_headless("--compare", *args, timeout=60)
            self.assertEqual(r.returncode, 2, args)

    def test_without_a_display_it_says_that_headless_exists(self):
        r = self.run_headless("+quit", timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn("--headless runs without one", r.stderr)
        self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)


if __name__ == "__main__":
    unittest.main()
