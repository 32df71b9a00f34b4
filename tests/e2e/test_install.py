"""The framework as other demos use it: installed into a prefix, found with find_package(Quarn), the
example built against it and run headless; every installed header compiles on its own."""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from harness import PROGRAM, ProgramTest

PROGRAM_FOLDER = os.path.dirname(PROGRAM)

BUILD = os.environ.get("QUARN_BUILD", "")
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


@unittest.skipUnless(BUILD, "QUARN_BUILD names the build to install")
class Install(ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="quarn-prefix-")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True, capture_output=True,
                       timeout=300)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def build_example(self, name, source=None, options=()):
        build = os.path.join(self.home, name)
        subprocess.run(["cmake", "-S", source or os.path.join(SOURCE, "examples", name), "-B", build,
                        "-DCMAKE_PREFIX_PATH=" + self.prefix, "-DCMAKE_BUILD_TYPE=Release", *options],
                       check=True, capture_output=True, timeout=300)
        made = subprocess.run(["cmake", "--build", build, "-j2"], capture_output=True, text=True, timeout=600)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        return build

    def test_the_examples_are_named_as_themselves_nowhere_as_the_terrain(self):
        flight = os.path.join(self.home, "short.dem")
        with open(flight, "wb") as f:
            for i in range(6):
                f.write(struct.pack("<5f", 0.0, 0.0, -6.0 + i * 0.1, 0.0, i * 0.05))
        for name, command in (("cube", "turnrate"), ("postfx", "warmth")):
            with self.subTest(name):
                # As an author builds a copy: the standard of their choice, strict warnings, -Wshadow.
                build = self.build_example(name, options=("-DCMAKE_CXX_STANDARD=20",
                                                          "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wshadow -Werror"))
                with open(os.path.join(build, "CMakeFiles", name + ".dir", "flags.make")) as f:
                    self.assertRegex(f.read(), r"-std=(c|gnu)\+\+20", "the standard the user chose")
                program = os.path.join(build, name)
                config = os.path.join(self.home, "xdg")
                env = self.environment(XDG_CONFIG_HOME=config)
                env.pop("DISPLAY", None)
                env.pop("QUARN_SETTINGS", None)
                results = os.path.join(self.home, name + ".json")
                run = subprocess.run([program, "--headless", "--size", "160x120", "--results", results, "+help",
                                      "+timedemo", flight, "+demoplay", "missing.dem", "+quit"], env=env,
                                     capture_output=True, text=True, timeout=300, cwd=self.home)
                self.assertEqual(run.returncode, 1, run.stderr)  # the missing demo
                self.assertIn("\n%s:\n%s " % (name, command), run.stdout, "its command in help")
                self.assertRegex(run.stderr, "(?m)^%s: cannot read the demo file /.*/missing.dem: No such file" % name)
                with open(results) as f:
                    data = json.load(f)
                self.assertEqual(data["program"], name)
                settings = os.path.join(config, name, "settings.reg")
                with open(settings) as f:
                    self.assertIn("[HKEY_LOCAL_MACHINE\\SOFTWARE\\%s]" % name, f.read())
                version = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=30)
                usage = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
                for text in (run.stdout, run.stderr, json.dumps(data), settings, version.stdout, usage.stdout):
                    self.assertNotIn("terrain", text.lower())
                    self.assertNotIn("quarn terrain", text.lower())

    def test_the_example_builds_against_the_installed_framework_and_draws_its_cube(self):
        build = self.build_example("cube")
        env = self.environment()
        env.pop("DISPLAY", None)
        run = subprocess.run([os.path.join(build, "cube"), "--headless", "--size", "160x120", "+wait", "3",
                              "+screenshot", "+quit"], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        from test_scene import read_tga_rgb
        width, height, pixels = read_tga_rgb(os.path.join(self.desktop, "ScreenShot00.tga"))
        self.assertEqual((width, height), (160, 120))
        orange = sum(1 for i in range(0, len(pixels), 3) if pixels[i] > 120 and pixels[i] > pixels[i + 2] + 60)
        self.assertGreater(orange, width * height // 10, "no cube in the picture")

        # Its own preference: stored at exit when changed, kept for the run only under --defaults.
        run = subprocess.run([os.path.join(build, "cube"), "--headless", "--defaults", "+turnrate", "2.5",
                              "+turnrate", "+quit"], env=env, capture_output=True, text=True, timeout=120)
        self.assertIn("> turnrate\n2.5\n", run.stdout)
        self.assertIn('"TurnRate"="1"', self.read_settings(), "the default, stored by the first run")
        run = subprocess.run([os.path.join(build, "cube"), "--headless", "+turnrate", "2.5", "+quit"], env=env,
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn('"TurnRate"="2.5"', self.read_settings())
        run = subprocess.run([os.path.join(build, "cube"), "--headless", "+turnrate", "+quit"], env=env,
                             capture_output=True, text=True, timeout=120)
        self.assertIn("> turnrate\n2.5\n", run.stdout)

    def test_the_program_is_installed_beside_its_textures_and_flight(self):
        for path in ("bin/terrain", "bin/imagetool", "lib/quarn/bin/flight.dem", "lib/quarn/Textures/font2.dds",
                     "share/quarn/Textures/font2.dds", "share/quarn/flight.dem"):
            self.assertTrue(os.path.exists(os.path.join(self.prefix, path)), path)
        env = self.environment()
        env.pop("DISPLAY", None)
        run = subprocess.run([os.path.join(self.prefix, "bin", "terrain"), "--headless", "--size", "160x120",
                              "+screenshot", "+quit"], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("cannot load the texture", run.stderr)

    def test_an_ordinary_user_runs_a_read_only_install_from_their_own_folder(self):
        # The user's folder, and their home, owned by them; the install read-only to them.
        root = os.geteuid() == 0
        user = os.path.join(self.home, "user")
        work = os.path.join(user, "work")
        os.makedirs(work)
        with open(os.path.join(work, "f.dem"), "wb") as f:
            for i in range(6):
                f.write(struct.pack("<5f", i * 20.0, 300.0, 0.0, 0.0, i * 0.1))
        desktop = os.path.join(user, "Desktop")
        os.makedirs(desktop)
        if root:
            import pwd
            nobody = pwd.getpwnam("nobody")
            for d, dirs, files in os.walk(self.home):
                for name in [d] + [os.path.join(d, n) for n in dirs + files]:
                    os.chown(name, nobody.pw_uid, nobody.pw_gid)
            os.chmod(self.home, 0o755)
        os.chmod(self.prefix, 0o755)
        self.addCleanup(subprocess.run, ["chmod", "-R", "u+w", self.prefix])
        subprocess.run(["chmod", "-R", "a-w", self.prefix], check=True)

        def run(*args, cwd=work):
            command = [os.path.join(self.prefix, "bin", "terrain"), "--headless", "--size", "160x120", *args]
            if root:
                command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
            env = self.environment(HOME=user, XDG_DESKTOP_DIR=desktop, QUARN_SETTINGS=os.path.join(user, "s.reg"))
            env.pop("DISPLAY", None)
            env.pop("XDG_STATE_HOME", None)
            return subprocess.run(command, env=env, capture_output=True, text=True, timeout=300, cwd=cwd)

        r = run("+timedemo", "f.dem", "+demorec", "mine.dem", "+setpos", "1,2,3", "+wait", "2", "+demostop",
                "+demoplay", "flight.dem", "+wait", "3", "+demostop", "+screenshot", "+quit")
        if root and "Permission denied" in r.stderr and "exec" in r.stderr:
            self.skipTest("the program cannot be run as nobody here")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("timedemo: 6 frames", r.stdout, "a name the user gives is in their folder")
        self.assertIn("> demoplay flight.dem\nDemo play initialized", r.stdout,
                      "the standard flight is found in the program's data")
        for name in ("mine.dem", "demo.log", "demo.svg"):
            self.assertTrue(os.path.exists(os.path.join(work, name)), name)
        self.assertEqual(len(os.listdir(desktop)), 1, "the screenshot")
        # Started where the user cannot write: the log and the chart go to the state folder.
        r = run("+timedemo", os.path.join(work, "f.dem"), "+quit", cwd="/")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name in ("demo.log", "demo.svg"):
            self.assertTrue(os.path.exists(os.path.join(user, ".local", "state", "quarn", name)), name)
        r = run("--validate", "--size", "800x600", cwd=work)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.count(" pass\n"), 5, r.stdout)

    def test_the_desktop_entry_icon_metadata_manual_pages_and_packages(self):
        share = os.path.join(self.prefix, "share")
        entry = os.path.join(share, "applications", "org.quarn.terrain.desktop")
        checks = [["desktop-file-validate", entry],
                  ["appstreamcli", "validate", "--no-net", os.path.join(share, "metainfo", "org.quarn.terrain.metainfo.xml")]]
        for page in ("terrain.1", "imagetool.1"):
            checks.append(["groff", "-man", "-ww", "-z", os.path.join(share, "man", "man1", page)])
        for check in checks:
            with self.subTest(check[0]):
                r = subprocess.run(check, capture_output=True, text=True, timeout=60)
                self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
        for size in (16, 32, 48, 64, 128, 256):
            with open(os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps", "org.quarn.terrain.png"),
                      "rb") as f:
                header = f.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", header[16:24]), (size, size))
        # The licence and the release date of the changelog; the window's class. The project has no
        # homepage: none is named, nor a made-up one.
        with open(os.path.join(share, "metainfo", "org.quarn.terrain.metainfo.xml")) as f:
            metainfo = f.read()
        with open(os.path.join(SOURCE, "CHANGELOG.md")) as f:
            import re
            released = re.search(r"^## 1\.0\.0 \((\d{4}-\d\d-\d\d)\)$", f.read(), re.M).group(1)
        for text in ("<project_license>MIT</project_license>", '<release version="1.0.0" date="%s"/>' % released):
            self.assertIn(text, metainfo)
        self.assertNotIn("homepage", metainfo)
        with open(entry) as f:
            self.assertIn("\nStartupWMClass=terrain\n", f.read())
        for name in ("quarn", "quarn-data", "quarn-dev"):
            with open(os.path.join(share, "doc", name, "copyright")) as f:
                copyright = f.read()
            self.assertIn("License: Expat", copyright)
            self.assertIn("License: bitstream-vera", copyright)
            self.assertNotIn("Source:", copyright)
        # The manual pages: dated, versioned, pointing at each other; the example on a line of its own.
        for page, other in (("terrain.1", "imagetool"), ("imagetool.1", "terrain")):
            with open(os.path.join(share, "man", "man1", page)) as f:
                text = f.read()
            self.assertRegex(text, r'^\.TH \w+ 1 "%s" "\w+ 1\.0\.0"' % released)
            self.assertIn(".SH SEE ALSO\n.BR %s (1)\n" % other, text)
            self.assertNotIn("usage:", text)
        # The manual page says what --help says, option for option.
        with open(os.path.join(share, "man", "man1", "terrain.1")) as f:
            manual = f.read()
        usage = subprocess.run([os.path.join(self.prefix, "bin", "terrain"), "--help"], capture_output=True, text=True,
                               timeout=30).stdout
        for option in [w for w in usage.split() if w.startswith("--") and w[2:3].isalpha()]:
            name = option.split("[")[0].rstrip(",")
            self.assertIn(name.replace("-", "\\-"), manual, name)
        # The packages: the program with its data, and the framework for demo authors.
        # Made in the test's home: the build folder is not the test's to write.
        packages = os.path.join(self.home, "packages")
        packaged = subprocess.run(["cpack", "-G", "DEB", "-B", packages], cwd=BUILD, capture_output=True, text=True,
                                  timeout=600)
        self.assertEqual(packaged.returncode, 0, packaged.stdout + packaged.stderr)
        contents = {}
        for name, arch in (("quarn", "amd64"), ("quarn-data", "all"), ("quarn-dev", "amd64")):
            deb = os.path.join(packages, "%s_1.0.0_%s.deb" % (name, arch))
            listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, timeout=60).stdout
            contents[name] = [line.split()[5] for line in listing.splitlines()]
        for path in ("./usr/bin/terrain", "./usr/lib/quarn/bin/terrain", "./usr/lib/quarn/bin/flight.dem",
                     "./usr/lib/quarn/Textures", "./usr/share/applications/org.quarn.terrain.desktop",
                     "./usr/share/man/man1/terrain.1.gz", "./usr/share/icons/hicolor/48x48/apps/org.quarn.terrain.png",
                     "./usr/share/doc/quarn/copyright", "./usr/share/doc/quarn/changelog.gz"):
            self.assertIn(path, contents["quarn"])
        for path in ("./usr/share/quarn/flight.dem", "./usr/share/quarn/Textures/Grass2.jpg",
                     "./usr/share/quarn/Validation/view0.tga", "./usr/share/doc/quarn-data/copyright"):
            self.assertIn(path, contents["quarn-data"])
        for path in ("./usr/include/quarn/app/OpenGLApp.h", "./usr/share/quarn/examples/cube/main.cpp",
                     "./usr/share/doc/quarn-dev/copyright"):
            self.assertIn(path, contents["quarn-dev"])
        self.assertTrue(any(p.endswith("/cmake/Quarn/QuarnConfig.cmake") for p in contents["quarn-dev"]))
        # Made from this build as it is (not with dpkg-buildflags, whose hardening tags are informational): no
        # error or warning from lintian either.
        debs = [os.path.join(packages, "%s_1.0.0_%s.deb" % n) for n in (("quarn", "amd64"), ("quarn-data", "all"),
                                                                    ("quarn-dev", "amd64"))]
        # lintian leaves files of its own in TMPDIR: the test's home, removed with it.
        r = subprocess.run(["lintian", "-EvIL", "+pedantic", *debs], capture_output=True, text=True, timeout=600,
                           env=dict(os.environ, TMPDIR=self.home))
        self.assertEqual([line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")], [], r.stdout)
        self.assertNotIn("Skipping", r.stderr, r.stderr)
        info = subprocess.run(["dpkg-deb", "-f", os.path.join(packages, "quarn_1.0.0_amd64.deb"), "Depends"],
                              capture_output=True, text=True, timeout=60).stdout
        self.assertIn("libsdl2-2.0-0", info, "worked out by dpkg-shlibdeps")
        for name, arch in (("quarn", "amd64"), ("quarn-data", "all"), ("quarn-dev", "amd64")):
            control = subprocess.run(["dpkg-deb", "-f", os.path.join(packages, "%s_1.0.0_%s.deb" % (name, arch))],
                                     capture_output=True, text=True, timeout=60).stdout
            self.assertNotIn("Homepage:", control)

    def test_a_demo_builds_against_the_build_folder_as_against_a_prefix(self):
        build = os.path.join(self.home, "cube-from-build")
        configured = subprocess.run(["cmake", "-S", os.path.join(SOURCE, "examples", "cube"), "-B", build,
                                     "-DCMAKE_PREFIX_PATH=" + BUILD, "-DCMAKE_BUILD_TYPE=Release"],
                                    capture_output=True, text=True, timeout=300)
        self.assertEqual(configured.returncode, 0, configured.stderr[-3000:])
        subprocess.run(["cmake", "--build", build, "-j2"], check=True, capture_output=True, timeout=600)
        env = self.environment()
        env.pop("DISPLAY", None)
        run = subprocess.run([os.path.join(build, "cube"), "--headless", "--size", "160x120", "+wait", "2", "+quit"],
                             env=env, capture_output=True, text=True, timeout=120, cwd=self.home)
        self.assertEqual((run.returncode, run.stderr), (0, ""))

    def test_a_demo_keeps_its_font_after_the_prefix_moves_and_an_uninstall_leaves_nothing(self):
        # Built against a prefix that then moves: the framework's font is the framework's own.
        prefix = os.path.join(self.home, "prefix")
        shutil.copytree(self.prefix, prefix, symlinks=True)
        build = os.path.join(self.home, "cube-build")
        subprocess.run(["cmake", "-S", os.path.join(SOURCE, "examples", "cube"), "-B", build,
                        "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_BUILD_TYPE=Release"], check=True, capture_output=True,
                       timeout=300)
        subprocess.run(["cmake", "--build", build, "-j2"], check=True, capture_output=True, timeout=600)
        os.rename(prefix, prefix + "-moved")
        env = self.environment()
        env.pop("DISPLAY", None)
        run = subprocess.run([os.path.join(build, "cube"), "--headless", "--size", "160x120", "+wait", "2", "+quit"],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        with open(os.path.join(build, "cube"), "rb") as f:
            self.assertNotIn(prefix.encode(), f.read(), "no path of the prefix compiled in")
        # The moved program finds its data through its relative links.
        moved = os.path.join(prefix + "-moved", "bin", "terrain")
        run = subprocess.run([moved, "--headless", "--size", "160x120", "+timedemo", "flight.dem", "+quit"], env=env,
                             capture_output=True, text=True, timeout=300, cwd=self.home)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("cannot load", run.stderr)

        # Removing what install_manifest.txt lists leaves no file and no link behind.
        target = os.path.join(self.home, "usr-local")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", target], check=True, capture_output=True, timeout=300)
        with open(os.path.join(BUILD, "install_manifest.txt")) as f:
            listed = f.read().split()
        for path in listed:
            os.remove(path)
        left = [os.path.join(d, n) for d, _, names in os.walk(target) for n in names]
        self.assertEqual(left, [])

    def test_imagetool_says_its_version(self):
        r = subprocess.run([os.path.join(self.prefix, "bin", "imagetool"), "--version"], capture_output=True, text=True,
                           timeout=30)
        self.assertEqual((r.returncode, r.stdout), (0, "imagetool 1.0.0\n"))

    def test_a_demo_written_against_the_old_header_paths_builds_and_runs(self):
        build = self.build_example("old-headers-demo", os.path.join(SOURCE, "tests", "e2e", "old-headers-demo"))
        env = self.environment()
        env.pop("DISPLAY", None)
        run = subprocess.run([os.path.join(build, "old_headers_demo"), "--headless", "--size", "160x120", "+restart",
                              "+wait", "3", "+quit"], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_each_installed_header_compiles_on_its_own(self):
        include = os.path.join(self.prefix, "include", "quarn")
        headers = [os.path.relpath(os.path.join(d, f), include) for d, _, files in os.walk(include)
                   for f in files if f.endswith(".h")]
        self.assertIn("ui/RunDemo.h", headers)
        self.assertNotIn("ui/MainFrame.h", headers, "the main window's parts stay private")
        for header in sorted(headers):
            with self.subTest(header):
                check = subprocess.run(["g++", "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra", "-Wshadow", "-Werror",
                                        "-x", "c++", "-I", include, "-"],
                                       input='#include "%s"\n' % header, capture_output=True, text=True, timeout=60)
                self.assertEqual(check.returncode, 0, check.stderr)


def png_rgb(path):
    """The pixels of a PNG as makeicon writes it (8-bit RGB, filter 0 on every row), row by row."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
            assert body[8:10] == b"\x08\x02", "8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    rows = [raw[y * (width * 3 + 1):(y + 1) * (width * 3 + 1)] for y in range(height)]
    assert all(row[0] == 0 for row in rows), "no filter"
    return width, height, b"".join(row[1:] for row in rows)


class DesktopWindow(ProgramTest):
    def test_the_window_has_the_desktop_entrys_class_and_the_programs_icon(self):
        self.start("--size", "320x240")
        window = self.wait_window()
        env = self.environment()
        wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"], env=env, capture_output=True, text=True,
                                  timeout=30).stdout
        with open(os.path.join(SOURCE, "packaging", "org.quarn.terrain.desktop")) as f:
            startup = [line.split("=", 1)[1] for line in f.read().splitlines() if line.startswith("StartupWMClass=")]
        self.assertEqual(startup, ["terrain"])
        self.assertEqual(wm_class.strip(), 'WM_CLASS(STRING) = "terrain", "%s"' % startup[0])
        icon = subprocess.run(["xprop", "-notype", "-id", window, "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"], env=env,
                              capture_output=True, text=True, timeout=30).stdout
        self.assertTrue(icon.startswith("_NET_WM_ICON="), icon[:200])
        values = [int(v) for v in icon.split("=", 1)[1].split(",")]
        # The 64 x 64 icon the desktop is given, pixel for pixel, opaque.
        build = os.path.dirname(os.path.abspath(PROGRAM_FOLDER))
        width, height, rgb = png_rgb(os.path.join(build, "icons", "hicolor", "64x64", "apps", "org.quarn.terrain.png"))
        self.assertEqual(values[:2], [width, height])
        expected = [0xFF000000 | rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2] for i in range(0, len(rgb), 3)]
        self.assertEqual(values[2:], expected)
        self.program.terminate()
        self.finish()


if __name__ == "__main__":
    unittest.main()
