"""What a run stores: only what its user chose in it. Runs with options for one run leave a
settings file that holds every value byte for byte; a console line that cannot be stored says
why and fails."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import BIN, PROGRAM, ProgramTest, also_as_root

# Every value the program reads, each away from its default.
EVERY_VALUE = ['"LeftKey"=dword:00000041', '"RightKey"=dword:00000044', '"UpKey"=dword:00000057',
               '"DownKey"=dword:00000053', '"ForwardsKey"=dword:00000049', '"BackwardsKey"=dword:0000004b',
               '"ResetKey"=dword:00000052', '"ScreenshotKey"=dword:00000071', '"ShowFpsKey"=dword:00000046',
               '"ConsoleKey"=dword:000000c0', '"VSync"=dword:00000001', '"Anisotropic"=dword:00000001',
               '"FSAALevel"=dword:00000004', '"InvertMouse"=dword:00000001', '"ColorMipMaps"=dword:00000000',
               '"ShowDebugInfo"=dword:00000000', '"Width"=dword:00000320', '"Height"=dword:00000258',
               '"RefreshRate"=dword:0000003c', '"WindowedLeft"=dword:0000000a', '"WindowedRight"=dword:0000029a',
               '"WindowedTop"=dword:00000014', '"WindowedBottom"=dword:00000208', '"MouseSpeed"=dword:00000007',
               '"Name"="some text"']


class RunOnly(ProgramTest):
    def headless(self, *args, cwd=None, program=PROGRAM):
        env = self.environment()
        env.pop("DISPLAY", None)
        return subprocess.run([program, "--headless", *args], env=env, capture_output=True, text=True, timeout=300,
                              cwd=cwd)

    def test_runs_with_options_for_one_run_leave_the_file_byte_for_byte(self):
        root = self.install()
        shutil.copytree(os.path.join(BIN, "..", "Validation"), os.path.join(root, "Validation"))
        program = os.path.join(root, "bin", "terrain")
        cases = [
            ("headless, full-screen stored", True, ["+quit"], '"FullScreen"=dword:00000001'),
            ("headless validation", True, ["--validate"], '"FullScreen"=dword:00000001'),
            ("windowed at a size", False, ["--size", "640x360", "+quit"], '"FullScreen"=dword:00000000'),
            ("full-screen asked for", False, ["--fullscreen=1024x768", "+quit"], '"FullScreen"=dword:00000000'),
            ("multisampling, sync, filtering", False, ["--fsaa", "2", "--vsync", "off", "--aniso", "off", "+quit"],
             '"FullScreen"=dword:00000000'),
            ("defaults", False, ["--defaults", "+quit"], '"FullScreen"=dword:00000000'),
        ]
        for name, headless, args, fullscreen in cases:
            with self.subTest(name):
                self.write_settings(EVERY_VALUE + [fullscreen])
                with open(self.settings, "rb") as f:
                    before = f.read()
                if headless:
                    r = self.headless(*args, program=program, cwd=os.path.join(root, "bin"))
                    code, err = r.returncode, r.stderr
                else:
                    code, _, err = self.run_lines(*args, program=program)
                self.assertEqual(code, 0, err)
                self.assertNotIn("Could not set display mode", err)
                with open(self.settings, "rb") as f:
                    self.assertEqual(f.read().decode("latin-1"), before.decode("latin-1"))

    def test_a_normal_run_stores_the_window_as_it_was(self):
        # No option: the window's rectangle and full-screen state are the user's, as before.
        self.write_settings(EVERY_VALUE + ['"FullScreen"=dword:00000000'])
        code, _, err = self.run_lines("+quit")
        self.assertEqual(code, 0, err)
        stored = self.stored_dwords()
        self.assertEqual((stored["WindowedLeft"], stored["WindowedTop"]), (10, 20))
        self.assertEqual((stored["VSync"], stored["FSAALevel"], stored["MouseSpeed"]), (1, 4, 7))

    @also_as_root
    def test_a_value_that_cannot_be_stored_says_why_and_fails(self):
        folder = tempfile.mkdtemp(prefix="quarn-store-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        path = os.path.join(folder, "settings.reg")
        original = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"A\"=dword:00000001\n"

        def plain():
            with open(path, "w") as f:
                f.write(original)

        def read_only():
            plain()
            os.chmod(path, 0o444)

        def a_folder():
            os.mkdir(path)

        def a_fifo():
            os.mkfifo(path)

        def a_loop():
            os.symlink(path + ".b", path)
            os.symlink(path, path + ".b")

        def full_device():
            self.small_device("64k", folder)
            plain()
            self.fill(folder)

        cases = [
            ("read-only file", read_only, "is read-only", True),
            ("a folder", a_folder, "is a folder", False),
            ("a FIFO", a_fifo, "is not a regular file", False),
            ("a link loop", a_loop, "Too many levels of symbolic links", False),
            ("a full device", full_device, "No space left on device", True),
        ]
        for name, make, reason, keeps in cases:
            with self.subTest(name):
                for entry in os.listdir(folder):
                    full = os.path.join(folder, entry)
                    if os.path.isdir(full) and not os.path.islink(full):
                        os.rmdir(full)
                    else:
                        os.chmod(full, 0o644) if not os.path.islink(full) and os.path.isfile(full) else None
                        os.unlink(full)
                make()
                env = self.environment(QUARN_SETTINGS=path)
                env.pop("DISPLAY", None)
                r = subprocess.run([PROGRAM, "--headless", "+set", "A", "2", "+del", "A", "+list", "+quit"],
                                   env=env, capture_output=True, text=True, timeout=120)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn("> set A 2\nCould not store A: ", r.stdout)
                self.assertIn(reason, r.stdout.split("> set A 2\n")[1].splitlines()[0])
                self.assertNotIn("Command OK", r.stdout.split("> del A")[0])
                if keeps:
                    with open(path) as f:
                        self.assertEqual(f.read(), original)
                    self.assertRegex(r.stdout, r"> list\nA +1\n")

    def test_a_read_only_folder_keeps_the_file(self):
        folder = tempfile.mkdtemp(prefix="quarn-store-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "settings.reg")
        with open(path, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"A\"=dword:00000001\n")
        os.chmod(path, 0o666)
        os.chmod(folder, 0o555)
        self.addCleanup(os.chmod, folder, 0o755)  # first: only root removes what a 0555 folder holds
        command = [PROGRAM, "--headless", "+set", "A", "2", "+quit"]
        if os.geteuid() == 0:
            # root writes into any folder: the case is run as nobody.
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
        env = self.environment(QUARN_SETTINGS=path, HOME=folder)
        env.pop("DISPLAY", None)
        r = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
        if "Permission denied" in r.stderr and "exec" in r.stderr:
            self.skipTest("the program cannot be run as nobody here")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"Could not store A: cannot write .*: Permission denied")


if __name__ == "__main__":
    unittest.main()
