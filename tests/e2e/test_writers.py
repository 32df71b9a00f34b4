"""Every file the program writes keeps the old one until the new one is whole, and every failure
is in the exit status: full devices, FIFOs and paths that are no files, signals and lines that
fail."""

import grp
import json
import os
import pwd
import re
import signal
import struct
import subprocess
import unittest

from harness import BIN, PROGRAM, ProgramTest, also_as_root, needs_root


AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def flight(path, frames):
    with open(path, "wb") as f:
        for i in range(frames):
            f.write(struct.pack("<5f", i * 10.0, 300.0, 0.0, 0.0, i * 0.01))


class Writers(ProgramTest):
    def headless(self, *args, timeout=300, cwd=None, **extra_env):
        env = self.environment(**extra_env)
        env.pop("DISPLAY", None)
        return subprocess.run([PROGRAM, "--headless", "--size", "64x48", *args], env=env, capture_output=True,
                              text=True, timeout=timeout, cwd=cwd)

    def start_headless(self, *args, **extra_env):
        """Starts a headless run whose stderr goes to a file (self.errors()) while it runs."""
        env = self.environment(**extra_env)
        env.pop("DISPLAY", None)
        self.error_file = os.path.join(self.home, "stderr")
        with open(self.error_file, "w") as err:
            self.program = subprocess.Popen([PROGRAM, "--headless", "--size", "64x48", *args], env=env,
                                            stdout=subprocess.PIPE, stderr=err, text=True)

    def errors(self):
        with open(self.error_file) as f:
            return f.read()

    def test_failed_lines_are_the_exit_status(self):
        demo = os.path.join(self.home, "short.dem")
        flight(demo, 5)
        cases = [
            (["+timedemo", "+quit"], 1, "No filename specified"),
            (["+demorec", "+quit"], 1, "No filename specified"),
            (["+demoplay", "+quit"], 1, "No filename specified"),
            (["+frobnicate", "+quit"], 1, "Invalid command"),
            (["+demorec", "/dev/full", "+quit"], 1, "Error recording demo"),
            (["+timedemo", demo, "+quit"], 0, "timedemo: 5 frames"),
        ]
        for args, status, answer in cases:
            with self.subTest(args):
                r = self.headless(*args)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertIn(answer, r.stdout)

    @also_as_root
    def test_a_screenshot_answers_with_its_file_or_why_none_was_written(self):
        r = self.headless("+screenshot", "+quit")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("> screenshot\nScreenshot written to %s/ScreenShot00.tga\n" % self.desktop, r.stdout)
        for n in range(100):
            open(os.path.join(self.desktop, "ScreenShot%02d.tga" % n), "w").close()
        full = self.small_device()
        self.fill(full)
        cases = ((self.desktop, "ScreenShot00.tga to ScreenShot99.tga are all taken in %s" % self.desktop),
                 (full, "cannot write %s/ScreenShot00.tga: No space left on device" % full))
        for desktop, why in cases:
            with self.subTest(desktop):
                r = self.headless("+screenshot", "+quit", XDG_DESKTOP_DIR=desktop)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn("> screenshot\nError taking screenshot: %s\n" % why, r.stdout)
                self.assertIn("cannot take a screenshot: " + why, r.stderr)
        self.assertEqual(os.listdir(full), ["filler"], "no damaged picture left")

    @needs_root
    def test_the_screenshot_key_says_in_the_console_why_no_picture_was_written(self):
        full = self.small_device()
        self.fill(full)
        self.start(QUARN_TRANSCRIPT=self.transcript_file, XDG_DESKTOP_DIR=full)
        window = self.wait_window()
        self.wait_frames(3)
        self.key(window, "F9")
        why = "cannot write %s/ScreenShot00.tga: No space left on device" % full
        self.assertTrue(self.wait_for(lambda: "Error taking screenshot: " + why in self.transcript()), self.transcript())
        self.key(window, "Escape")
        code, _, err = self.finish()
        self.assertEqual(code, 0, err)  # a key, not a line: nothing failed that the run was asked for
        self.assertIn("cannot take a screenshot: " + why, err)

    @needs_root
    def test_a_recording_that_fills_the_disk_keeps_its_whole_records(self):
        # The disk fills part-way: the records so far stay in the .part file, whole, the older
        # flight of the name stays, and the run fails, whether demostop or a signal ends it.
        folder = self.small_device("64k")
        recording = os.path.join(folder, "rec.dem")
        flight(recording, 3)
        lines = ["+demorec", recording]
        for i in range(1, 1000):
            lines += ["+setpos", "%d,%d,0" % (i, i)]
        for ending in ("demostop", "SIGTERM"):
            with self.subTest(ending):
                for name in os.listdir(folder):
                    if name != "rec.dem":
                        os.remove(os.path.join(folder, name))
                self.fill(folder)
                filler = os.path.join(folder, "filler")
                os.truncate(filler, os.path.getsize(filler) - 8192)  # room for some hundred records
                if ending == "demostop":
                    self.start_headless(*lines, "+demostop", "+quit")
                else:
                    self.start_headless(*lines, "+wait", "1000000")
                    self.assertTrue(self.wait_for(lambda: "cannot record" in self.errors(), 120), self.errors())
                    self.terminate()
                code, out, _ = self.finish(300)
                err = self.errors()
                self.assertEqual(code, 1, err)
                match = re.search(r"cannot record to %s: No space left on device; the (\d+) records made so far "
                                  r"are kept in %s\.part\n" % (re.escape(recording), re.escape(recording)), err)
                self.assertTrue(match, err)
                with open(recording + ".part", "rb") as f:
                    kept = f.read()
                records = int(match.group(1))
                self.assertGreater(records, 100)
                self.assertEqual(len(kept), records * 20, "whole records only")
                # The camera's first place, then each place it was set to, in order.
                xs = [struct.unpack_from("<5f", kept, at)[0] for at in range(20, len(kept), 20)]
                self.assertEqual(xs, [float(i) for i in range(1, records)])
                self.assertEqual(os.path.getsize(recording), 60, "the older flight stays")
                if ending == "demostop":
                    self.assertIn("> demostop\nError recording demo\n", out)
                else:
                    self.assertIn("SIGTERM ended a run that had failed (said above): exit status 1", err)

    def test_a_wait_for_another_programs_settings_lock_ends_with_a_signal(self):
        folder = os.path.dirname(self.settings)
        os.makedirs(folder)
        # flock runs its command in a child of its own: the whole group goes at the end, else the sleep
        # keeps the lock and the output of whoever ran the suite for ten minutes.
        holder = subprocess.Popen(["flock", folder, "-c", "echo held; exec sleep 600"], stdout=subprocess.PIPE,
                                  text=True, start_new_session=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(os.killpg, holder.pid, signal.SIGKILL)
        self.assertEqual(holder.stdout.readline(), "held\n")
        self.start_headless("+quit")  # which stores the settings
        self.assertTrue(self.wait_for(lambda: "waiting for another program's lock on the settings folder %s\n" % folder
                                      in self.errors(), 120), self.errors())
        self.terminate()
        code, _, _ = self.finish(120)
        err = self.errors()
        self.assertEqual(code, 143, err)
        self.assertIn("the settings were not stored: SIGTERM ended the wait for another program's lock on the "
                      "folder %s\n" % folder, err)
        self.assertFalse(os.path.exists(self.settings))

    @needs_root
    def test_settings_that_cannot_be_stored_at_exit_fail_the_run(self):
        folder = self.small_device()
        settings = os.path.join(folder, "settings.reg")
        self.fill(folder)
        r = self.headless("+quit", QUARN_SETTINGS=settings)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("the settings were not stored: cannot write %s: No space left on device" % settings, r.stderr)
        self.assertEqual(os.listdir(folder), ["filler"])

    def test_a_demo_of_values_that_are_no_numbers_is_no_flight(self):
        results = os.path.join(self.home, "r.json")
        for value, said in ((float("nan"), "a NaN"), (float("inf"), "an infinity"), (float("-inf"), "an infinity")):
            with self.subTest(value):
                demo = os.path.join(self.home, "bad.dem")
                flight(demo, 5)
                with open(demo, "r+b") as f:
                    f.seek(3 * 20 + 8)  # the fourth record's z
                    f.write(struct.pack("<f", value))
                r = self.headless("--results", results, "+timedemo", demo, "+quit")
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn("> timedemo %s\nError playing demo\n" % demo, r.stdout)
                self.assertIn("the demo file %s is damaged: record 4 of 5 holds %s" % (demo, said), r.stderr)
                self.assertFalse(os.path.exists(results), "nothing for --compare to take as a run")

    def test_signals_end_the_run_as_a_normal_exit_with_the_shells_status(self):
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(sig):
                if os.path.exists(self.settings):
                    os.remove(self.settings)
                results = os.path.join(self.home, "r.json")
                env = self.environment()
                env.pop("DISPLAY", None)
                self.program = subprocess.Popen([PROGRAM, "--headless", "--size", "64x48", "--results", results,
                                                 "+timedemo", os.path.join(BIN, "flight.dem"), "+quit"], env=env,
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.wait_frames(5)
                self.program.send_signal(sig)
                code, out, err = self.finish(120)
                self.assertEqual(code, status, err)
                self.assertRegex(out, r"timedemo: stopped after \d+ frames\n")
                self.assertFalse(os.path.exists(results), "a flight cut short writes no results")
                self.assertIn("MouseSpeed", self.stored_dwords(), "settings stored as at a normal exit")

    def test_results_that_cannot_be_written_are_refused_before_the_flight(self):
        fifo = os.path.join(self.home, "fifo.json")
        os.mkfifo(fifo)
        read_only = os.path.join(self.home, "old.json")
        with open(read_only, "w") as f:
            f.write("{}")
        os.chmod(read_only, 0o444)
        folder = os.path.join(self.home, "folder.json")
        os.mkdir(folder)
        self.write_settings(['"A"=dword:00000001'])
        for path, reason in ((fifo, "not a regular file"), (folder, "Is a directory"), (read_only, "Permission denied"),
                             ("/proc/results.json", ""), (self.settings, "is the settings file")):
            with self.subTest(path):
                r = self.headless("--results", path, "+timedemo", os.path.join(BIN, "flight.dem"), "+quit", timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertNotIn("timedemo", r.stdout, "refused before the flight")
        with open(read_only) as f:
            self.assertEqual(f.read(), "{}")
        # The demo being played is never overwritten by its own results.
        demo = os.path.join(self.home, "short.dem")
        flight(demo, 5)
        r = self.headless("--results", demo, "+timedemo", demo, "+quit")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("is the demo being played", r.stderr)
        self.assertEqual(os.path.getsize(demo), 100)

    @needs_root
    def test_a_full_device_keeps_the_old_results_and_the_old_flight(self):
        folder = self.small_device()
        results = os.path.join(folder, "r.json")
        recording = os.path.join(folder, "rec.dem")
        demo = os.path.join(self.home, "short.dem")
        flight(demo, 400)
        r = self.headless("--results", results, "+timedemo", demo, "+quit")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(results, "rb") as f:
            old_results = f.read()
        flight(recording, 3)
        self.fill(folder)
        r = self.headless("--results", results, "+timedemo", demo, "+quit")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("No space left on device", r.stderr)
        with open(results, "rb") as f:
            self.assertEqual(f.read(), old_results)
        json.loads(old_results)
        # A recording that cannot be kept says so, fails, and leaves the older flight of its name.
        lines = ["+demorec", recording]
        for i in range(300):
            lines += ["+setpos", "%d,%d,0" % (i, i)]
        r = self.headless(*lines, "+demostop", "+quit")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("> demostop\nError recording demo", r.stdout)
        self.assertIn("No space left on device", r.stderr)
        self.assertEqual(os.path.getsize(recording), 60)
        self.assertEqual(sorted(os.listdir(folder)), ["filler", "r.json", "rec.dem"], "nothing partial left")


class SharedPlaces(ProgramTest):
    """Where the program runs in a place that is not its user's alone: a sticky folder others
    write, another user's file or folder, no home."""

    def setUp(self):
        super().setUp()
        # Others (nobody) may come into the test's home, to plant what another user would.
        os.chmod(self.home, 0o755)
        self.nobody = pwd.getpwnam("nobody")

    def root_only(self):
        if os.geteuid() != 0:
            self.skipTest("planting files as another user needs root")

    def nobody_runs(self, r):
        if "Permission denied" in r.stderr and "exec" in r.stderr:
            self.skipTest("the program cannot be run as nobody here")

    def folder(self, name, mode, owner=None):
        path = os.path.join(self.home, name)
        os.makedirs(path)
        if owner:
            os.chown(path, owner.pw_uid, owner.pw_gid)
        os.chmod(path, mode)
        return path

    @needs_root
    def test_links_and_leftovers_another_user_planted_are_never_written_through(self):
        self.root_only()
        shared = self.folder("shared", 0o1777)
        refs = self.folder("shared/refs", 0o1777)
        victim = os.path.join(self.folder("victim", 0o755), "notes.txt")
        demo = os.path.join(self.home, "short.dem")
        flight(demo, 5)
        link = "it is a link of nobody's in a folder others can write"
        cases = [
            (["demo.log", "demo.svg"], [], ["+timedemo", demo, "+quit"], 1,
             ["cannot write %s/demo.log: %s" % (shared, link), "cannot write %s/demo.svg: %s" % (shared, link)]),
            (["r.json"], [], ["--results", "r.json", "+timedemo", demo, "+quit"], 2,
             ["--results: cannot write r.json: " + link]),
            # Nor read: said once, though the settings are read at the start and by every command.
            (["s.reg"], [], ["+list", "+set", "A", "2", "+list", "+quit"], 1,
             ["Could not store A: cannot write %s/s.reg: %s" % (shared, link),
              "cannot read the settings file %s/s.reg (%s (%s), which is not followed); the defaults are used"
              % (shared, link, shared)]),
            (["refs/view0.tga"], [], ["--make-references", refs], 1, ["%s/view0.tga: %s" % (refs, link)]),
            ([], ["rec.dem.part"], ["+demorec", "rec.dem", "+setpos", "1,2,3", "+demostop", "+quit"], 1,
             ["cannot record to %s/rec.dem: %s/rec.dem.part is a file of nobody's, which is neither written into "
              "nor taken over" % (shared, shared)]),
        ]
        for links, parts, args, status, messages in cases:
            with self.subTest(args):
                with open(victim, "w") as f:
                    f.write("keep")
                for name in links:
                    subprocess.run(AS_NOBODY + ["ln", "-s", victim, os.path.join(shared, name)], check=True)
                for name in parts:
                    subprocess.run(AS_NOBODY + ["sh", "-c", "umask 0; echo theirs > " + os.path.join(shared, name)],
                                   check=True)
                settings = os.path.join(shared, "s.reg") if "s.reg" in links else self.settings
                r = self.headless(*args, cwd=shared, timeout=120, env=self.environment(QUARN_SETTINGS=settings))
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                for message in messages:
                    self.assertIn(message, r.stderr + r.stdout)
                self.assertLessEqual(r.stderr.count("cannot read the settings file"), 1, r.stderr)
                with open(victim) as f:
                    self.assertEqual(f.read(), "keep")
                for name in links:
                    self.assertEqual(os.readlink(os.path.join(shared, name)), victim)
                for name in parts:
                    part = os.path.join(shared, name)
                    self.assertEqual(os.stat(part).st_uid, self.nobody.pw_uid)
                    with open(part) as f:
                        self.assertEqual(f.read(), "theirs\n")
                self.assertFalse(os.path.exists(os.path.join(shared, "rec.dem")))
                for name in links + parts:
                    os.unlink(os.path.join(shared, name))

    def headless(self, *args, timeout=300, cwd=None, env=None, user=None, umask=None):
        env = env or self.environment()
        env.pop("DISPLAY", None)
        size = [] if "--make-references" in args else ["--size", "64x48"]  # references have their own
        return subprocess.run((user or []) + [PROGRAM, "--headless", *size, *args], env=env,
                              capture_output=True, text=True, timeout=timeout, cwd=cwd,
                              preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)

    @needs_root
    def test_new_files_take_the_umask_and_a_replaced_one_keeps_its_mode_and_owner(self):
        self.root_only()
        work = self.folder("work", 0o755)
        demo = os.path.join(self.home, "short.dem")
        flight(demo, 5)
        settings = os.path.join(self.folder("config", 0o755), "s.reg")
        env = self.environment(QUARN_SETTINGS=settings)
        r = self.headless("--results", "r.json", "+timedemo", demo, "+demorec", "rec.dem", "+setpos", "1,2,3",
                          "+demostop", "+screenshot", "+set", "A", "2", "+quit", cwd=work, env=env, umask=0o077)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        made = [os.path.join(work, name) for name in ("demo.log", "demo.svg", "r.json", "rec.dem")]
        made += [settings] + [os.path.join(self.desktop, name) for name in os.listdir(self.desktop)]
        self.assertEqual(len(made), 6)
        for path in made:
            self.assertEqual(oct(os.stat(path).st_mode & 0o7777), "0o600", path)
        # Root writing a user's settings file (sudo -E) leaves it theirs, as it was.
        os.chown(settings, self.nobody.pw_uid, self.nobody.pw_gid)
        os.chmod(settings, 0o640)
        r = self.headless("+set", "A", "3", "+quit", cwd=work, env=env, umask=0o022)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        st = os.stat(settings)
        self.assertEqual((st.st_uid, st.st_gid, oct(st.st_mode & 0o7777)),
                         (self.nobody.pw_uid, self.nobody.pw_gid, "0o640"))
        with open(settings) as f:
            self.assertIn('"A"=dword:00000003', f.read())

    @needs_root
    def test_root_with_a_users_home_leaves_what_it_makes_there_theirs(self):
        self.root_only()
        home = self.folder("nobodys-home", 0o700, self.nobody)
        env = self.environment(HOME=home)
        env.pop("QUARN_SETTINGS")
        env.pop("XDG_CONFIG_HOME", None)
        r = self.headless("+set", "A", "2", "+quit", cwd=home, env=env)  # sudo -E: root, their HOME
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        settings = os.path.join(home, ".config", "quarn", "settings.reg")
        for path in (os.path.dirname(os.path.dirname(settings)), os.path.dirname(settings), settings):
            self.assertEqual(os.stat(path).st_uid, self.nobody.pw_uid, path)
        r = self.headless("+set", "A", "3", "+quit", cwd=home, env=env, user=AS_NOBODY)
        self.nobody_runs(r)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(settings) as f:
            self.assertIn('"A"=dword:00000003', f.read())
        # Their link to a file of root's is not written through for them.
        victim = os.path.join(self.home, "roots.txt")
        with open(victim, "w") as f:
            f.write("keep")
        os.unlink(settings)
        subprocess.run(AS_NOBODY + ["ln", "-s", victim, settings], check=True)
        r = self.headless("+set", "A", "4", "+quit", cwd=home, env=env)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("Could not store A: cannot write %s: %s leads through a link of nobody's to %s, which is root's"
                      % (settings, settings, victim), r.stdout)
        with open(victim) as f:
            self.assertEqual(f.read(), "keep")

    @needs_root
    def test_a_file_of_another_users_is_refused_for_what_it_is(self):
        self.root_only()
        folder = self.folder("nobodys", 0o755, self.nobody)
        settings = os.path.join(folder, "s.reg")
        with open(settings, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"A\"=dword:00000001\n")
        os.chmod(settings, 0o644)
        r = self.headless("+set", "A", "2", "+quit", cwd=folder, user=AS_NOBODY,
                          env=self.environment(QUARN_SETTINGS=settings, HOME=folder))
        self.nobody_runs(r)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("Could not store A: cannot write %s: it belongs to root:%s (mode 0644), and the user nobody may "
                      "not write it" % (settings, grp.getgrgid(0).gr_name), r.stdout)
        self.assertNotIn("read-only", r.stdout)

    @needs_root
    def test_without_a_home_nothing_is_stored_and_no_home_is_made(self):
        gone = os.path.join(self.home, "gone")
        nobodys = self.folder("nobodys", 0o755, self.nobody)
        cases = [("the home folder %s does not exist" % gone, gone, None)]
        if os.geteuid() == 0:
            # Without HOME the program once made /.config: tried as a user who cannot.
            cases.append(("HOME is not set", None, AS_NOBODY))
        for why, home, user in cases:
            with self.subTest(why):
                env = self.environment()
                for name in ("QUARN_SETTINGS", "HOME"):
                    env.pop(name)
                if home:
                    env["HOME"] = home
                r = self.headless("+set", "A", "2", "+list", "+quit", cwd=nobodys, env=env, user=user)
                self.nobody_runs(r)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.stderr.count("settings are not stored"), 1, r.stderr)
                self.assertIn(why + ": settings are not stored this run", r.stderr)
                self.assertRegex(r.stdout, r"> list\n(.*\n)*A +2\n", "kept for the run")
                self.assertFalse(os.path.exists(gone))
                self.assertEqual(os.listdir(nobodys), [])

    @needs_root
    def test_root_in_a_folder_of_another_users_writes_to_the_state_folder(self):
        self.root_only()
        theirs = self.folder("theirs", 0o555, self.nobody)
        demo = os.path.join(self.home, "short.dem")
        flight(demo, 5)
        # Nor does a folder of root's own that it made read-only: its owner, were it not root, could not write it.
        for folder in (theirs, self.folder("roots", 0o555)):
            with self.subTest(folder):
                state = os.path.join(self.home, "state-" + os.path.basename(folder))
                r = self.headless("+timedemo", demo, "+quit", cwd=folder, env=self.environment(XDG_STATE_HOME=state))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(os.listdir(folder), [])
                self.assertEqual(sorted(os.listdir(os.path.join(state, "quarn"))), ["demo.log", "demo.svg"])
        # With no home either, there is nowhere: said, and nothing written.
        env = self.environment()
        env.pop("HOME")
        r = self.headless("+timedemo", demo, "+quit", cwd=theirs, env=env)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("cannot write demo.log: there is no folder for it (HOME is not set, and the start folder %s "
                      "takes no files of the user's)" % theirs, r.stderr)
        self.assertEqual(os.listdir(theirs), [])
        # A home on a read-only file system: the state folder cannot be made, and that is what is said.
        home = self.small_device(folder=self.folder("read-only-home", 0o755))
        subprocess.run(["mount", "-o", "remount,ro", home], check=True)
        r = self.headless("+timedemo", demo, "+quit", cwd=theirs, env=self.environment(HOME=home))
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("cannot write %s/.local/state/quarn/demo.log: cannot make the folder %s/.local: "
                      "Read-only file system" % (home, home), r.stderr)
        self.assertNotIn("No such file or directory", r.stderr)

    def test_a_relative_references_folder_is_the_starting_folders(self):
        os.mkdir(os.path.join(self.home, "refs"))
        before = sorted(os.listdir(BIN))
        r = self.headless("--make-references", "refs", cwd=self.home)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("validate: view 0: written to %s/refs/view0.tga" % self.home, r.stdout)
        self.assertIn("view0-detail.tga", os.listdir(os.path.join(self.home, "refs")))
        self.assertEqual(sorted(os.listdir(BIN)), before)

    def test_a_flight_cut_short_leaves_the_last_log_and_chart(self):
        for name in ("demo.log", "demo.svg"):
            with open(os.path.join(self.home, name), "w") as f:
                f.write("the last whole flight's " + name)
        env = self.environment()
        env.pop("DISPLAY", None)
        self.program = subprocess.Popen([PROGRAM, "--headless", "--size", "64x48", "+timedemo",
                                         os.path.join(BIN, "flight.dem"), "+quit"], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.wait_frames(5)
        self.program.send_signal(signal.SIGTERM)
        code, out, err = self.finish(120)
        self.assertRegex(out, r"timedemo: stopped after \d+ frames\n")
        for name in ("demo.log", "demo.svg"):
            with open(os.path.join(self.home, name)) as f:
                self.assertEqual(f.read(), "the last whole flight's " + name)
        self.assertEqual(sorted(n for n in os.listdir(self.home) if n.startswith((".demo", "demo"))),
                         ["demo.log", "demo.svg"], "nothing partial left")


if __name__ == "__main__":
    unittest.main()
