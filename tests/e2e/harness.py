"""Drives the real program from outside: a private Xvfb per test, real key events through the
X test extension (xdotool), close requests as a window manager sends them, and a temporary
home with its own settings file and desktop folder."""

import atexit
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

# Mesa keeps compiled shaders in the user's cache folder, which it finds through the password
# file whatever HOME says: run by hand (scripts/test.sh gives one), the programs under test keep
# theirs in a folder of this run's, removed at its end.
if not os.environ.get("MESA_SHADER_CACHE_DIR"):
    os.environ["MESA_SHADER_CACHE_DIR"] = tempfile.mkdtemp(prefix="quarn-e2e-shaders-")
    atexit.register(shutil.rmtree, os.environ["MESA_SHADER_CACHE_DIR"], True)

BIN = os.path.abspath(os.environ.get("QUARN_BIN", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                 "../../build/bin")))
PROGRAM = os.path.abspath(os.path.join(BIN, "terrain"))


def needs_root(test):
    """Marks a test, or a class of them, that must run as root: it mounts a file system, starts
    Xorg, or plants files as another user. scripts/test.sh runs the end-to-end tests as an
    unprivileged user and then, as root, only the marked ones (run_suite.py); run by anyone
    else, a marked test is skipped."""
    test.needs_root = True
    return unittest.skipUnless(os.geteuid() == 0, "needs root")(test)


def also_as_root(test):
    """Marks a test that runs in both of those tiers: a table whose rows that need root skip
    themselves without it, while the others are stronger run by an unprivileged user."""
    test.also_as_root = True
    return test


def start_server(command):
    """Starts an X server that picks a free display and tells it through -displayfd; returns the
    process and the display name (None when the server did not start)."""
    read, write = os.pipe()
    process = subprocess.Popen(command + ["-displayfd", str(write)], pass_fds=[write],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.time() + 20
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    return process, (":" + number.decode().strip() if number.strip() else None)


class Xvfb:
    def __init__(self, size="1280x1024x24"):
        # -noreset: a server resets when its last client leaves, and a program that starts during
        # the reset finds no display; tests that start the program several times would hit it.
        self.process, self.display = start_server(["Xvfb", "-screen", "0", size, "-nolisten", "tcp", "-noreset"])
        if not self.display:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class ProgramTest(unittest.TestCase):
    """Each test gets a display, a home folder and a settings path of its own, and runs in that
    folder, so that whatever a program it starts writes by a relative name stays there."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quarn-e2e-")
        # Removed last of all, after what the test mounted in it is unmounted by its clean-ups.
        self.addCleanup(shutil.rmtree, self.home, True)
        self.started_in = os.getcwd()
        os.chdir(self.home)
        self.settings = os.path.join(self.home, "config", "settings.reg")
        self.desktop = os.path.join(self.home, "Desktop")
        self.frames_file = os.path.join(self.home, "frames")
        self.transcript_file = os.path.join(self.home, "transcript")
        os.makedirs(self.desktop)
        self.xvfb = Xvfb()
        self.program = None

    def tearDown(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        self.xvfb.stop()
        os.chdir(self.started_in)

    def environment(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QUARN_", "SDL_"))}
        env.update(DISPLAY=self.xvfb.display, HOME=self.home, QUARN_SETTINGS=self.settings,
                   XDG_DESKTOP_DIR=self.desktop, LIBGL_ALWAYS_SOFTWARE="1", QUARN_NO_DIALOGS="1",
                   QUARN_FRAMES=self.frames_file)
        env.update(extra)
        return env

    def start(self, *args, **extra_env):
        self.program = subprocess.Popen([PROGRAM, *args], env=self.environment(**extra_env),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return self.program

    def finish(self, timeout=30):
        out, err = self.program.communicate(timeout=timeout)
        return self.program.returncode, out, err

    def wait_for(self, predicate, timeout=30, step=0.2):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return True
            time.sleep(step)
        return False

    def frame_state(self):
        """What the program said after its last frame: {"frames": n, 0 or 1 for each of
        "console", "controls", "about", "menu", and "keys": "scene", "console" or "dialog"}."""
        state = {"frames": 0, "console": 0, "controls": 0, "about": 0, "menu": 0, "keys": "scene", "focus": 0}
        try:
            with open(self.frames_file) as f:
                for line in f:
                    if line.strip():
                        name, value = line.split()
                        state[name] = int(value) if value.isdigit() else value
        except (FileNotFoundError, ValueError):
            pass
        return state

    def wait_frames(self, count=3, timeout=60):
        """Waits until the program has drawn `count` more frames: whatever input was sent before
        has been seen, however slowly frames come."""
        target = self.frame_state()["frames"] + count
        self.assertTrue(self.wait_for(lambda: self.frame_state()["frames"] >= target, timeout, 0.05),
                        "no frames drawn")

    def run_until_escape(self, *args, program=None, settle=1, **env):
        """Starts the program, waits for its window, presses Esc and returns (code, out, err)."""
        self.program = subprocess.Popen([program or PROGRAM, *args], env=self.environment(**env),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        cwd=self.started_from(program))
        window = self.wait_window()
        self.wait_frames(settle)
        self.key(window, "Escape")
        return self.finish()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.environment(), capture_output=True,
                              text=True, timeout=30)

    def wait_window(self, name="Render", timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.program.poll() is not None:
                self.fail("the program ended early: %s" % self.program.stderr.read())
            found = self.visible_windows(name)
            if found:
                return found[0]
            time.sleep(0.2)
        self.fail("no window named %s" % name)

    def focus_window(self, name="Render", timeout=120):
        """Waits for the window, gives it the focus and keeps it in self.window with its place in
        self.x, self.y, for clicks relative to it.

        A window found may be on its way out: the one a restart or a display switch replaces is
        still there when its context has closed, and a multisampled start makes its window twice.
        So the window taken is one still there after frames drawn since it was found; those
        frames are the new context's, by which time the old window has gone."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            window = self.wait_window(name)
            self.wait_frames(3)
            if window not in self.visible_windows(name):
                continue
            self.xdotool("windowfocus", "--sync", window)
            geometry = dict(line.split("=", 1) for line in
                            self.xdotool("getwindowgeometry", "--shell", window).stdout.split())
            if "X" not in geometry:
                continue
            self.window, self.x, self.y = window, int(geometry["X"]), int(geometry["Y"])
            self.wait_frames(1)
            return
        self.fail("no window named %s stayed" % name)

    def visible_windows(self, name):
        return self.xdotool("search", "--onlyvisible", "--name", "^%s$" % name).stdout.split()

    def key(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--delay", "50", *keys)

    def click(self, dx, dy, frames=3):
        """A click at (dx, dy) in the window found last, and the frames that see it."""
        self.xdotool("mousemove", str(self.x + dx), str(self.y + dy))
        self.xdotool("click", "1")
        self.wait_frames(frames)

    def press(self, *keys):
        self.key(self.window, *keys)
        self.wait_frames(3)

    def becomes(self, name, value, why=""):
        """What the program shows comes to be `value`: a click takes the interface a few frames at
        any frame rate (the press in one, the release in the next), however they fall."""
        self.assertTrue(self.wait_for(lambda: self.frame_state()[name] == value, 120, 0.05),
                        "%s stays %s%s (%s)" % (name, self.frame_state()[name], ": " + why if why else "",
                                                self.frame_state()))

    def close_box(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager does when the close box is clicked."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.xvfb.display.encode())

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5)]

        class XEvent(ctypes.Union):
            _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = int(window)
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XEvent)]
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        x11.XCloseDisplay(display)

    def transcript(self):
        """The console's transcript, where QUARN_TRANSCRIPT=self.transcript_file had it written."""
        try:
            with open(self.transcript_file, "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def small_device(self, size="256k", folder=None):
        """A folder on a small tmpfs of its own (the given one, or a new one), or the test is
        skipped where none can be mounted."""
        if folder is None:
            folder = tempfile.mkdtemp(prefix="quarn-full-")
            self.addCleanup(shutil.rmtree, folder, True)
        if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder],
                                               capture_output=True).returncode != 0:
            self.skipTest("no small tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", folder])
        return folder

    @staticmethod
    def fill(folder):
        """Fills the device of `folder` to the last byte."""
        fd = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)

    def write_settings(self, lines):
        os.makedirs(os.path.dirname(self.settings), exist_ok=True)
        with open(self.settings, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n" + "".join(l + "\n" for l in lines))

    def read_settings(self):
        with open(self.settings, encoding="latin-1") as f:
            return f.read()

    def stored_dwords(self):
        values = {}
        for line in self.read_settings().splitlines():
            if line.startswith('"') and '"=dword:' in line:
                name, value = line[1:].split('"=dword:')
                values[name] = int(value, 16)
        return values

    def install(self):
        """A copy of the program in a folder of its own, beside a copy of its textures, so that
        what it writes into its folder (demo files, demo.log) stays in the test's home."""
        root = os.path.join(self.home, "install")
        if not os.path.isdir(root):
            os.makedirs(os.path.join(root, "bin"))
            shutil.copy(PROGRAM, os.path.join(root, "bin", "terrain"))
            shutil.copytree(os.path.join(BIN, "..", "Textures"), os.path.join(root, "Textures"))
        return root

    def run_lines(self, *args, program=None, timeout=120, **env):
        """Runs the program with console lines from the command line, to its end."""
        self.program = subprocess.Popen([program or PROGRAM, *args], env=self.environment(**env),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        cwd=self.started_from(program))
        return self.finish(timeout)

    def started_from(self, program):
        """An installed copy (install()) is started from its own folder, where the names it is
        given are; the build's program from the test's home."""
        return os.path.dirname(program) if program else self.home

    def terminate(self):
        self.program.send_signal(signal.SIGTERM)
