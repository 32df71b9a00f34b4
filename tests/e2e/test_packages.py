"""The Debian packages as packaging/build-packages.sh makes them: built twice, from two copies of the source in
different folders under umasks 022 and 002, and compared byte for byte; lintian-clean; installed into a minimal
Debian root, where the program plays the benchmark flight and a demo is built outside against the framework.

Needs root (dpkg, chroot, a mount namespace), and the Debian mirror for the minimal root's packages; the root's
tarball is made once with mmdebstrap and kept in the build folder (QUARN_BUILD)."""

import os
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("QUARN_BUILD", "")
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def source_files():
    """The source tree's files: tracked and new ones, not ignored ones, in a git checkout; else every file outside
    the build folders."""
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-co", "--exclude-standard", "-z"], capture_output=True,
                            timeout=60)
    if listed.returncode == 0:
        return [f for f in listed.stdout.decode().split("\0") if f and os.path.isfile(os.path.join(SOURCE, f))]
    files = []
    for folder, dirs, names in os.walk(SOURCE):
        dirs[:] = [d for d in dirs if not d.startswith(("build", ".git", "__pycache__"))]
        files += [os.path.relpath(os.path.join(folder, n), SOURCE) for n in names]
    return files


def copy_source(files, to):
    for name in files:
        os.makedirs(os.path.join(to, os.path.dirname(name)), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE, name), os.path.join(to, name), follow_symlinks=False)


MIRROR = "http://deb.debian.org/debian"


@unittest.skipUnless(BUILD, "QUARN_BUILD names the build folder (where the minimal root is kept)")
@unittest.skipUnless(os.geteuid() == 0, "needs root: builds Debian packages, and installs them with dpkg into a "
                     "minimal root entered with chroot in a mount namespace of its own")
class Packages(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        files = source_files()
        cls.scratch = tempfile.mkdtemp(prefix="quarn-packages-")
        cls.builds = []
        for umask, source, build in ((0o022, "a/src", "a/src/build"), (0o002, "other/place/source", "out")):
            source, build = os.path.join(cls.scratch, source), os.path.join(cls.scratch, build)
            copy_source(files, source)
            old = os.umask(umask)
            try:
                made = subprocess.run([os.path.join(source, "packaging", "build-packages.sh"), build], cwd=source,
                                      capture_output=True, text=True, timeout=900)
            finally:
                os.umask(old)
            if made.returncode != 0:
                raise AssertionError("packaging/build-packages.sh failed:\n" + made.stdout[-3000:] + made.stderr[-3000:])
            cls.builds.append((source, build))
        cls.debs = sorted(f for f in os.listdir(cls.builds[0][1]) if f.endswith(".deb"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def deb(self, name):
        return os.path.join(self.builds[0][1], name)

    def test_three_packages_lintian_clean(self):
        self.assertEqual(self.debs, ["quarn-data_1.0.0_all.deb", "quarn-dev_1.0.0_amd64.deb", "quarn_1.0.0_amd64.deb"])
        # lintian leaves files of its own in TMPDIR: the scratch folder, removed with it.
        r = subprocess.run(["lintian", "-EvIL", "+pedantic", *[self.deb(d) for d in self.debs]], capture_output=True,
                           text=True, timeout=600, env=dict(os.environ, TMPDIR=self.scratch))
        complaints = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:") or " hardening-" in line]
        self.assertEqual(complaints, [], r.stdout)  # BIND_NOW and FORTIFY too, which are only informational
        self.assertNotIn("Skipping", r.stderr, r.stderr)
        fields = {}
        for d in self.debs:
            info = subprocess.run(["dpkg-deb", "-f", self.deb(d), "Package", "Description", "Depends", "Maintainer"],
                                  capture_output=True, text=True, timeout=60).stdout
            fields[d.split("_")[0]] = info
        synopses = {name: info.split("Description: ")[1].split("\n")[0] for name, info in fields.items()}
        self.assertEqual(len(set(synopses.values())), 3, synopses)
        self.assertIn("libegl1", fields["quarn"])
        self.assertIn("libopengl-dev", fields["quarn-dev"])
        self.assertNotRegex(fields["quarn-dev"], r"Depends:.*\bquarn \(", "the framework does not need the program")

    def test_builds_from_other_folders_and_umasks_are_byte_identical(self):
        other = self.builds[1][1]
        self.assertEqual(sorted(f for f in os.listdir(other) if f.endswith(".deb")), self.debs)
        for d in self.debs:
            with open(self.deb(d), "rb") as a, open(os.path.join(other, d), "rb") as b:
                if a.read() != b.read():
                    diff = subprocess.run(["diffoscope", "--text", "-", self.deb(d), os.path.join(other, d)],
                                          capture_output=True, text=True, timeout=600)
                    self.fail("%s differs:\n%s" % (d, diff.stdout[:6000]))
        # Nor does either hold the folder it was built in.
        unpacked = os.path.join(self.scratch, "unpacked")
        for d in self.debs:
            subprocess.run(["dpkg-deb", "-x", self.deb(d), unpacked], check=True, timeout=120)
        for folder, _, names in os.walk(unpacked):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                for built in (self.scratch.encode(), b"/a/src/build", b"other/place"):
                    self.assertNotIn(built, data, os.path.relpath(path, unpacked))

    def minimal_root(self):
        """A fresh minimal Debian root, unpacked from the tarball kept in the build folder (made once)."""
        tarball = os.path.join(BUILD, "minimal-root-bookworm.tar")
        if not os.path.exists(tarball):
            import urllib.request
            try:
                urllib.request.urlopen(MIRROR + "/dists/bookworm/Release", timeout=20).close()
            except OSError as e:
                self.skipTest("the Debian mirror %s is unreachable (%s): no minimal root to install into" % (MIRROR, e))
            # The format is said: mmdebstrap takes it from the name, and makes a folder of "….tar.part".
            made = subprocess.run(["mmdebstrap", "--variant=minbase", "--format=tar", "bookworm", tarball + ".part",
                                   MIRROR],
                                  capture_output=True, text=True, timeout=900)
            self.assertEqual(made.returncode, 0, made.stderr[-3000:])
            os.rename(tarball + ".part", tarball)
        root = os.path.join(self.scratch, "root")
        os.makedirs(root)
        subprocess.run(["tar", "-C", root, "-xf", tarball], check=True, timeout=300)
        shutil.copy("/etc/resolv.conf", os.path.join(root, "etc", "resolv.conf"))
        os.makedirs(os.path.join(root, "debs"))
        for d in self.debs:
            shutil.copy(self.deb(d), os.path.join(root, "debs"))
        return root

    def in_root(self, root, script, timeout=900):
        """Runs a shell script in the root, with /proc mounted in a mount namespace of its own."""
        return subprocess.run(["unshare", "--mount", "--fork", "sh", "-c",
                               'mount -t proc proc "$0/proc" && exec chroot "$0" sh -c "$1"', root, script],
                              capture_output=True, text=True, timeout=timeout,
                              env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive",
                                   "HOME": "/root", "LANG": "C.UTF-8"})

    def test_installed_into_a_minimal_root_with_only_their_dependencies(self):
        root = self.minimal_root()
        apt = "apt-get install -y -q --no-install-recommends"
        r = self.in_root(root, "apt-get update -q && %s /debs/quarn_1.0.0_amd64.deb /debs/quarn-data_1.0.0_all.deb"
                         % apt)
        if r.returncode != 0 and ("Could not resolve" in r.stdout + r.stderr or "Failed to fetch" in r.stderr):
            self.skipTest("the Debian mirror is unreachable from the minimal root:\n" + r.stderr[-2000:])
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])

        r = self.in_root(root, "cd /tmp && terrain --headless --size 320x240 +timedemo flight.dem +quit")
        self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr)
        self.assertRegex(r.stdout, r"timedemo: \d+ frames in ")

        # The framework with only what it depends on, and a compiler and make (build-essential): a demo built
        # outside finds it.
        r = self.in_root(root, "%s /debs/quarn-dev_1.0.0_amd64.deb g++ make && cp -r /usr/share/quarn/examples/cube /tmp/cube"
                         " && cmake -S /tmp/cube -B /tmp/cube/build -DCMAKE_BUILD_TYPE=Release"
                         " && cmake --build /tmp/cube/build -j4 && cd /tmp && cube/build/cube --headless --size 160x120"
                         " +wait 2 +quit" % apt)
        self.assertEqual(r.returncode, 0, r.stdout[-4000:] + r.stderr[-4000:])
        self.assertNotIn("font", r.stderr)

        # Without libEGL (which SDL opens itself), a headless run names what it could not load.
        r = self.in_root(root, "dpkg --force-depends -r libegl1 >/dev/null 2>&1; cd /tmp && terrain --headless +quit")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("libEGL.so.1", r.stderr)


if __name__ == "__main__":
    unittest.main()
