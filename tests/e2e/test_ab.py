"""The benchmark protocol (--ab) and the comparison's refusals, run as a driver's CI runs them:
the real program, a driver made slower by the suite's fault library, JUnit files read by a
schema of the format."""

import json
import os
import shutil
import struct
import subprocess
import unittest

from harness import PROGRAM, ProgramTest

FAULT_LIBRARY = os.environ.get("QUARN_GL_FAULT_LIBRARY", "")
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "junit.xsd")


class Protocol(ProgramTest):
    def run_program(self, *args, timeout=600):
        env = self.environment()
        env.pop("DISPLAY", None)
        return subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True, timeout=timeout)

    def flight(self, name="short.dem", records=24):
        path = os.path.join(self.home, name)
        with open(path, "wb") as f:
            for i in range(records):
                f.write(struct.pack("<5f", i * 30.0, 300.0, 0.0, 0.0, i * 0.05))
        return path

    def assert_junit(self, path, tests, failures, skipped):
        """The file is JUnit XML as the schema of the format has it, with these counts."""
        check = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, path], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        with open(path) as f:
            text = f.read()
        self.assertIn('<testsuite name="', text)
        self.assertIn('tests="%d" failures="%d" errors="0" skipped="%d"' % (tests, failures, skipped), text)
        return text

    @unittest.skipUnless(FAULT_LIBRARY, "QUARN_GL_FAULT_LIBRARY names the fault library")
    @unittest.skipUnless(shutil.which("xmllint"), "xmllint (libxml2-utils) reads the JUnit files")
    def test_the_protocol_finds_a_planted_slowdown_and_not_the_program_against_itself(self):
        flight = self.flight()
        results, junit = os.path.join(self.home, "c.json"), os.path.join(self.home, "c.xml")
        runs = os.path.join(self.home, "runs")
        common = ["--headless", "--defaults", "--size", "160x120"]
        # Every frame made twice as long by the driver on B's side only: eight pairs all show it.
        # (The 5 % a default budget finds is measured in docs/benchmark.md, not here: a test must
        # not rest on this machine's noise.)
        r = self.run_program("--ab", "--pairs", "8", "--ab-runs", runs, "--a-env", "LD_PRELOAD=" + FAULT_LIBRARY,
                             "--b-env", "LD_PRELOAD=" + FAULT_LIBRARY, "--b-env", "QUARN_GL_FAULT=slower",
                             "--b-env", "QUARN_GL_SLOWER_PERCENT=100", "--results", results, "--junit", junit,
                             *common, "+timedemo", flight, "+quit")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("their files in %s\n" % runs, r.stdout)
        self.assertIn("QUARN_GL_FAULT=slower QUARN_GL_SLOWER_PERCENT=100; 8 pairs;", r.stdout)
        self.assertRegex(r.stdout, r"median frame time .* B/A [12]\.\d{3} .*  B slower\n")
        self.assertIn("verdict: B is slower (median frame time, beyond the threshold)", r.stdout)
        self.assertIn("threshold 2 %", r.stdout)  # the protocol's own unless given
        with open(results) as f:
            data = json.load(f)
        self.assertEqual((data["verdict"], data["b_slower"], data["inconclusive"], data["paired"]),
                         ("slower", True, False, True))
        # Every run's file named, alternated A B B A, each run with the same options.
        names = ["%s-%03d.json" % (side, k) for k in range(1, 9) for side in "ab"]
        self.assertEqual(sorted(os.path.basename(f) for f in data["a"]["files"] + data["b"]["files"]), sorted(names))
        for name in names:
            with open(os.path.join(runs, name)) as f:
                run = json.load(f)
            self.assertEqual(run["command_line"][3:], common + ["+timedemo", flight, "+quit"])
            self.assertEqual(run["environment"]["LD_PRELOAD"], FAULT_LIBRARY)
            self.assertTrue(run["commit"] and run["host"])
        with open(os.path.join(runs, "b-002.log")) as f:
            self.assertIn("timedemo: 24 frames", f.read())
        text = self.assert_junit(junit, 4, 1, 0)
        self.assertIn('<testcase name="median frame time" classname="compare"', text)
        # The program against itself, with a threshold no noise of a small flight reaches: no alarm.
        r = self.run_program("--ab", "--pairs", "6", "--threshold", "50", *common, "+timedemo", flight, "+quit")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("threshold 50 %", r.stdout)
        self.assertIn("verdict: B is not significantly slower", r.stdout)
        self.assertNotIn("environment:", r.stdout)
        # Its runs' files where the user started it, in a folder it names.
        folders = [d for d in os.listdir(self.home) if d.startswith("terrain-ab-")]
        self.assertEqual(len(folders), 1)
        self.assertIn("their files in %s\n" % os.path.join(self.home, folders[0]), r.stdout)

    @unittest.skipUnless(shutil.which("xmllint"), "xmllint (libxml2-utils) reads the JUnit files")
    def test_too_few_runs_are_inconclusive_and_no_pass(self):
        flight = self.flight()
        results, junit = os.path.join(self.home, "c.json"), os.path.join(self.home, "c.xml")
        # A budget of a second holds one pair: no test can reach the level.
        # B another program (here a copy of this one), with a variable of its own.
        other = os.path.join(self.home, "other-terrain")
        shutil.copy(PROGRAM, other)
        r = self.run_program("--ab", "--budget", "1", "--b-program", other, "--b-env", "LP_NUM_THREADS=1",
                             "--headless", "--defaults",
                             "--size", "160x120", "--results", results, "--junit", junit, "+timedemo", flight,
                             "+quit")
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn(", B %s with LP_NUM_THREADS=1; budget 1 s;" % other, r.stdout)
        self.assertIn("environment: the sides differ in LP_NUM_THREADS (unset against \"1\")", r.stdout)
        self.assertIn("verdict: inconclusive", r.stdout.splitlines()[-1])
        with open(results) as f:
            data = json.load(f)
        self.assertEqual((data["verdict"], data["inconclusive"], data["b_slower"]), ("inconclusive", True, False))
        self.assert_junit(junit, 4, 0, 4)
        # The flight's first records only, and a long flight cut into a segment a pair.
        long_flight = self.flight("long.dem", 40)
        runs = os.path.join(self.home, "runs")
        r = self.run_program("--ab", "--pairs", "3", "--segment", "10", "--ab-runs", runs, "--headless", "--defaults",
                             "--size", "160x120", "+timedemo", long_flight, "+quit")
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn("the flight's 40 records are flown 10 a pair, its 4 segments in turn", r.stdout)
        for k, first in ((1, 0), (2, 10), (3, 20)):
            for side in "ab":
                with open(os.path.join(runs, "%s-%03d.json" % (side, k))) as f:
                    run = json.load(f)
                self.assertEqual((run["frames"], run["demo_first"], run["demo_records"]), (10, first, 10))

    def test_options_that_mean_nothing_or_would_destroy_an_input_are_refused(self):
        def results(name, **changes):
            runs = [{"median_ms": m, "p95_ms": m * 1.3, "fps": 1000 / m, "mt_per_s": 1} for m in (10, 10.2, 9.9)]
            data = {"schema": 2, "width": 800, "height": 600, "renderer": "llvmpipe", "fsaa": 0, "headless": True,
                    "frame_end": "finish", "cores": 4, "demo_sha256": "ab", "vsync": False, "runs": runs}
            data.update(changes)
            path = os.path.join(self.home, name)
            with open(path, "w") as f:
                json.dump(data, f)
            return path

        a, b = results("a.json"), results("b.json")
        with open(a) as f:
            kept = f.read()
        os.link(a, os.path.join(self.home, "same-as-a.json"))
        flight = self.flight()
        cases = [
            (["--compare", a, b, "--results", a], "--results %s is one of the runs compared" % a),
            (["--compare", a, b, "--results", os.path.join(self.home, "same-as-a.json")], "is one of the runs"),
            (["--compare", a, b, "+timedemo", "flight.dem"], "+timedemo means nothing with --compare"),
            (["--repeat", "5", "--compare", a, b], "--repeat means nothing with --compare"),
            (["--compare", a, b, "--validate"], "--validate means nothing with --compare"),
            (["--size", "800x600", "--compare", a, b], "--size means nothing with --compare"),
            (["--compare", a, results("vsync.json", vsync=True)], "vsync (false against true)"),
            (["--compare", a, b, "--gate", "median,stutter"], "--gate takes rows among"),
            (["--ab", "--headless", "+quit"], "--ab needs a timed demo to run"),
            (["--ab", "--repeat", "3", "+timedemo", flight, "+quit"], "--repeat means nothing with --ab"),
            (["--ab", "--validate", "+timedemo", flight, "+quit"], "--validate means nothing with --ab"),
            (["--ab", "--a-env", "NOEQUALS", "+timedemo", flight, "+quit"], "--a-env takes VAR=VALUE"),
            (["--ab", "--b-program", a, "+timedemo", flight, "+quit"], "is no program that can be run"),
            (["--junit", "j.xml", "+timedemo", flight, "+quit"], "--junit goes with --compare, --ab or --validate"),
        ]
        for args, says in cases:
            with self.subTest(args=args):
                r = self.run_program(*args, timeout=60)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(says, r.stderr)
        with open(a) as f:
            self.assertEqual(f.read(), kept)
        # Waived by name, the field may differ; three runs a side are inconclusive, said so.
        r = self.run_program("--compare", a, results("vsync.json", vsync=True), "--compare-allow", "vsync",
                             timeout=60)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"median frame time .* no verdict: 3 and 3 runs cannot reach the 5 % level")
        self.assertEqual(r.stdout.splitlines()[-1],
                         "verdict: inconclusive: too few runs for the test to reach the level; this is no pass")

    @unittest.skipUnless(shutil.which("xmllint"), "xmllint (libxml2-utils) reads the JUnit files")
    def test_a_validation_reports_a_test_case_a_view(self):
        junit = os.path.join(self.home, "v.xml")
        r = self.run_program("--headless", "--validate", "--junit", junit, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        text = self.assert_junit(junit, 5, 0, 0)
        for view in range(5):
            self.assertIn('<testcase name="view %d" classname="validate"' % view, text)


if __name__ == "__main__":
    unittest.main()
