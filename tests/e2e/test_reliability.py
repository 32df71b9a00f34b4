"""What users throw at the program: signals mid-flight, damaged and odd settings files, demo
files of every awkward size, two instances at once, and many restarts in a row."""

import os
import resource
import signal
import stat
import struct
import subprocess
import time
import unittest

from harness import BIN, PROGRAM, ProgramTest


class Reliability(ProgramTest):
    def test_sigterm_during_a_recording_keeps_the_records(self):
        root = self.install()
        demo = os.path.join(root, "bin", "rec.dem")
        self.start_installed(root, "+demorec", "rec.dem", "+setpos", "1,1,1", "+wait", "1", "+setpos", "2,2,2",
                             "+wait", "1", "+setpos", "3,3,3")
        # The records go to a file beside it, which takes its name when the recording ends.
        bin_dir = os.path.join(root, "bin")
        beside = lambda: [n for n in os.listdir(bin_dir) if n.startswith("rec.dem.")]
        self.assertTrue(self.wait_for(lambda: beside() and os.path.getsize(os.path.join(bin_dir, beside()[0])) >= 80))
        self.assertFalse(os.path.exists(demo))
        time.sleep(0.5)
        self.terminate()
        code, out, err = self.finish()
        self.assertEqual(code, 143, err)
        self.assertEqual(beside(), [])
        with open(demo, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 80)
        self.assertEqual(struct.unpack("<5f", data[60:80]), (3.0, 3.0, 3.0, 0.0, 1.0))
        self.assertIn("MouseSpeed", self.stored_dwords(), "the close step ran")

    def test_hangups_closed_outputs_and_repeated_terms_end_as_a_normal_exit(self):
        # A closing terminal (SIGHUP), a reader that has gone (`| head -1`) and a service manager
        # that sends SIGTERM twice: each run keeps its recording and stores its settings.
        root = self.install()
        bin_dir = os.path.join(root, "bin")
        demo = os.path.join(bin_dir, "rec.dem")
        for case, status in (("hangup", 129), ("two terms", 143), ("closed output", 143)):
            with self.subTest(case):
                for leftover in (demo, self.settings):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                self.start_installed(root, "+demorec", "rec.dem", "+setpos", "1,1,1", "+wait", "1",
                                     "+setpos", "2,2,2", "+wait", "1000000")
                part = demo + ".part"
                if case == "closed output":
                    self.program.stdout.close()  # its next line meets a closed pipe
                self.assertTrue(self.wait_for(lambda: os.path.exists(part) and os.path.getsize(part) >= 60))
                if case == "hangup":
                    self.program.send_signal(signal.SIGHUP)
                else:
                    self.program.send_signal(signal.SIGTERM)
                    time.sleep(0.001)
                    self.program.send_signal(signal.SIGTERM)
                code = self.program.wait(60)
                err = self.program.stderr.read()
                if case != "closed output":
                    self.program.stdout.close()
                self.program.stderr.close()
                self.assertEqual(code, status, err)
                with open(demo, "rb") as f:
                    self.assertEqual(len(f.read()), 60, "the start, then 1,1,1 and 2,2,2")
                self.assertFalse(os.path.exists(part))
                self.assertIn("MouseSpeed", self.stored_dwords(), "the close step ran")

    def start_installed(self, root, *args):
        self.program = subprocess.Popen([os.path.join(root, "bin", "terrain"), *args], env=self.environment(),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        cwd=os.path.join(root, "bin"))
        return self.program

    def test_demo_files_of_every_awkward_size(self):
        root = self.install()
        nan = struct.pack("<5f", float("nan"), float("inf"), float("-inf"), float("nan"), float("inf"))
        files = {"zero.dem": b"", "short.dem": b"x" * 19, "one.dem": struct.pack("<5f", 0, 50, 0, 0, 0),
                 "two.dem": struct.pack("<5f", 1e6, 80, -1e6, 0.1, 2) * 2 + b"z", "nan.dem": nan * 3}
        for name, data in files.items():
            with open(os.path.join(root, "bin", name), "wb") as f:
                f.write(data)
        # A FIFO would block the frame loop for good; a file of gigabytes would stall it reading.
        os.mkfifo(os.path.join(root, "bin", "fifo.dem"))
        with open(os.path.join(root, "bin", "huge.dem"), "wb") as f:
            f.truncate(200 << 20)  # sparse
        args = []
        for name in list(files) + ["fifo.dem", "huge.dem"]:
            args += ["+demoplay", name, "+wait", "3", "+demostop"]
        code, out, err = self.run_lines(*args, "+quit", program=os.path.join(root, "bin", "terrain"))
        self.assertEqual(code, 1, "the demos that cannot be played are the exit status: " + err)
        self.assertEqual(out.count("Error playing demo"), 5, out)
        self.assertEqual(out.count("Demo play initialized"), 2, out)
        self.assertIn("fifo.dem: not a regular file", err)
        self.assertIn("huge.dem is too large (209715200 bytes, more than the 100000000", err)
        # A camera at no number is no flight: refused with the record that holds it.
        self.assertIn("nan.dem is damaged: record 1 of 3 holds a NaN", err)

    def test_odd_settings_files_lose_nothing(self):
        os.makedirs(os.path.dirname(self.settings), exist_ok=True)
        big = b"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n" + (b"; padding line of a hand-edited file\n" * 290000)
        for case in ("10 MB", "read-only"):
            with self.subTest(case):
                if os.path.exists(self.settings):
                    os.chmod(self.settings, 0o644)
                with open(self.settings, "wb") as f:
                    f.write(big if case == "10 MB" else b'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n"LeftKey"=dword:00000041\n')
                if case == "read-only":
                    os.chmod(self.settings, 0o444)
                with open(self.settings, "rb") as f:
                    before = f.read()
                code, out, err = self.run_lines("+quit")
                self.assertEqual(code, 0, err)
                with open(self.settings, "rb") as f:
                    after = f.read()
                if case == "read-only":
                    self.assertEqual(after, before, "a read-only file is left alone")
                else:
                    # Every line is still there, in its place; the values the program wrote join them.
                    kept = [line for line in after.split(b"\n") if not line.startswith(b'"')]
                    self.assertEqual(kept, before.split(b"\n"))
                    self.assertIn(b'"MouseSpeed"=dword:00000005', after)

    @unittest.skipIf(os.environ.get("QUARN_SANITIZED"), "a sanitized program cannot map its shadow memory under a memory limit")
    def test_files_too_large_for_their_kind_or_for_memory_are_refused_in_one_line(self):
        # Under a memory limit: a file larger than its kind may be is refused by its size before
        # it is read, and one that fits its kind but not the memory ends the run with one line
        # naming it, never with an abort.
        def limited(limit, *command, **env):
            environment = self.environment(LP_NUM_THREADS="1", **env)
            environment.pop("DISPLAY", None)
            return subprocess.run(command, env=environment, capture_output=True, text=True, timeout=300,
                                  preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))

        def sparse(name, size):
            path = os.path.join(self.home, name)
            with open(path, "wb") as f:
                f.truncate(size)
            return path

        gigabyte = 1 << 30
        imagetool = os.path.join(BIN, "imagetool")
        # The largest picture of each kind: 16384 pixels a side in its most wasteful encoding.
        pixels, tables = 16384 * 16384, 65536
        largest = {".dds": pixels * 16 // 3 + tables, ".tga": pixels * 5 + tables, ".bmp": pixels * 4 + tables,
                   ".pcx": 16385 * 16384 * 6 + tables, ".jpg": pixels * 4 + tables,
                   ".png": pixels * 8 + pixels // 64 + tables}
        for kind, size in largest.items():
            with self.subTest(kind):
                path = sparse("big" + kind, size + 1)
                r = limited(gigabyte, imagetool, "info", path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr, "imagetool: %s: cannot open (%d bytes, more than the %d such a file may "
                                 "have)\n" % (path, size + 1, size))
                os.truncate(path, size)
                r = limited(gigabyte, imagetool, "info", path)
                self.assertEqual((r.returncode, r.stderr), (1, "imagetool: %s: cannot open (Cannot allocate memory)\n"
                                                            % path))
                os.remove(path)
        huge = sparse("huge.reg", 3000000000)
        r = limited(gigabyte, PROGRAM, "--headless", "--size", "64x48", "+quit", QUARN_SETTINGS=huge)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("cannot read the settings file %s (3000000000 bytes, more than the 16777216 such a file may "
                      "have); the defaults are used" % huge, r.stderr)
        results = sparse("huge.json", 3000000000)
        r = limited(gigabyte, PROGRAM, "--compare", results, results)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("cannot read %s: 3000000000 bytes, more than the 268435456 such a file may have" % results,
                      r.stderr)
        # Within their limits, but their values take more memory than there is.
        lines = os.path.join(self.home, "lines.reg")
        with open(lines, "w") as f:
            f.write("\n" * (4 << 20))
        r = limited(gigabyte, PROGRAM, "--headless", "--size", "64x48", "+quit", QUARN_SETTINGS=lines)
        self.assertEqual((r.returncode, r.stderr), (1, "terrain: out of memory while reading the settings file %s\n"
                                                    % lines))
        numbers = os.path.join(self.home, "numbers.json")
        with open(numbers, "w") as f:
            f.write("[" + "0," * (4 << 20) + "0]")
        r = limited(200 << 20, PROGRAM, "--compare", numbers, numbers)
        self.assertEqual((r.returncode, r.stderr), (1, "terrain: out of memory while reading the results file %s\n"
                                                    % numbers))

    def test_settings_that_are_no_file_or_out_of_range(self):
        # A FIFO where the settings file should be: refused at once, left as it is.
        fifo = os.path.join(self.home, "fifo.reg")
        os.mkfifo(fifo)
        code, _, err = self.run_lines("+quit", QUARN_SETTINGS=fifo, timeout=60)
        self.assertEqual(code, 0, err)
        self.assertIn("not a regular file", err)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        # Sides at the ends of the 32-bit range: no overflow (the sanitized build would stop),
        # and the default rectangle instead.
        self.write_settings(['"WindowedLeft"=dword:80000000', '"WindowedRight"=dword:7fffffff',
                             '"WindowedTop"=dword:80000000', '"WindowedBottom"=dword:7fffffff'])
        code, _, err = self.run_lines("+quit")
        self.assertEqual(code, 0, err)
        stored = self.stored_dwords()
        self.assertEqual((stored["WindowedLeft"], stored["WindowedTop"]), (240, 212))

    def test_two_instances_ending_together_keep_both_values(self):
        env = self.environment()
        programs = [subprocess.Popen([self.program_path(), "+set", name, value, "+quit"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    for name, value in (("First", "1"), ("Second", "2"))]
        for p in programs:
            out, err = p.communicate(timeout=60)
            self.assertEqual(p.returncode, 0, err)
        stored = self.stored_dwords()
        self.assertEqual((stored.get("First"), stored.get("Second")), (1, 2))
        self.assertEqual(self.read_settings().count('"LeftKey"'), 1)

    def program_path(self):
        from harness import PROGRAM
        return PROGRAM

    def test_twenty_restarts_leave_nothing_behind(self):
        log = os.path.join(self.home, "resources")
        lines = []
        for _ in range(20):
            lines += ["+restart", "+wait", "2"]
        code, out, err = self.run_lines(*lines, "+quit", QUARN_RESOURCE_LOG=log, timeout=250)
        self.assertEqual(code, 0, err)
        with open(log) as f:
            rounds = [dict(kv.split("=") for kv in line.split()) for line in f]
        self.assertEqual(len(rounds), 21)
        for r in rounds:
            self.assertEqual((r["textures"], r["buffers"]), ("0", "0"), "names left alive: %s" % r)
        # The heap is taken once the context is gone, with the driver's threads and what they
        # held for the frames in flight (which came and went by 12 MB from round to round while
        # the context was alive); the driver's caches are made in the first rounds and grow by
        # about 11 kB a round after. The least of the last five rounds against the least of
        # rounds 5 to 9: a leak of 64 kB a restart gains about 700 kB there.
        heaps = [int(r["heap"]) for r in rounds]
        if heaps[5] > 0:  # the sanitizers' allocator keeps no such figure
            self.assertLess(min(heaps[-5:]) - min(heaps[5:10]), 512 << 10, "the heap grows with every restart: %s" % heaps)


if __name__ == "__main__":
    unittest.main()
