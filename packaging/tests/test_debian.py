"""The Debian packages that `cpack -G DEB` makes in the build folder: lintian finds no error
in them, their dependencies come from the libraries they ship, and, installed with dpkg (as
root, on a machine without them), the programs run from /usr and the libraries are found by
pkg-config; removed, nothing of them stays."""
import os
import pathlib
import re
import shutil
import tempfile
import unittest

from installed import BUILD, VERSION, ProgramChecks, run

PACKAGES = ("lumivane", "lumivane-dev")


def control_field(deb, field):
    return run(["dpkg-deb", "--field", deb, field]).stdout.strip()


def installed(package):
    status = run(["dpkg-query", "-W", "-f=${Status}", package]).stdout
    return status == "install ok installed"


class DebianPackages(unittest.TestCase, ProgramChecks):
    @classmethod
    def setUpClass(cls):
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="lumivane-deb-"))
        done = run(["cpack", "-G", "DEB", "-B", cls.tmp], cwd=BUILD, timeout=900)
        if done.returncode != 0:
            raise RuntimeError(done.stdout + done.stderr)
        cls.debs = {p: cls.tmp / f"{p}_{VERSION}_amd64.deb" for p in PACKAGES}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))

    def test_lintian_finds_no_errors(self):
        done = run(["lintian", *self.debs.values()])
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], done.stdout)

    def test_dependencies(self):
        runtime, dev = self.debs["lumivane"], self.debs["lumivane-dev"]
        depends = control_field(runtime, "Depends")
        # From dpkg-shlibdeps over the programs and libraries...
        for package in ("libc6", "libtesseract5", "libgtk-4-1", "libjavascriptcoregtk-4.1-0", "libgomp1"):
            self.assertRegex(depends, rf"(^|, ){re.escape(package)}\b")
        self.assertRegex(depends, r"(^|, )libre2-\d+\b")  # the engine matches suppress_regex with RE2
        # ...and what they load at run time.
        self.assertIn("tesseract-ocr-por", depends)
        self.assertEqual(run(["dpkg-deb", "--info", runtime, "shlibs"]).stdout,
                         f"libLumivaneImage 1 lumivane (>= {VERSION})\nlibLumivaneUpdater 1 lumivane (>= {VERSION})\n")
        dev_depends = control_field(dev, "Depends").split(", ")
        self.assertEqual(dev_depends[0], f"lumivane (= {VERSION})")
        # pkg-config reads the private requirements: their development packages come along.
        self.assertIn("libtesseract-dev", dev_depends)
        self.assertIn("libgtk-4-dev", dev_depends)

    @unittest.skipUnless(os.geteuid() == 0, "installing packages needs root")
    def test_installed_with_dpkg_and_removed(self):
        if any(installed(p) for p in PACKAGES):
            self.skipTest("Lumivane is installed on this machine already; left alone")
        self.addCleanup(run, ["dpkg", "--purge", *PACKAGES])
        done = run(["dpkg", "--install", *self.debs.values()])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

        self.bin_dir = pathlib.Path("/usr/bin")
        files = run(["dpkg", "--listfiles", "lumivane"]).stdout.splitlines()
        self.private_dir = pathlib.Path(next(f for f in files if f.endswith("/libwhisper.so.1"))).parent
        self.check_speech_version()
        self.check_speech_transcribes()
        self.check_pages_writes_a_document()
        self.assertEqual(run(["pkg-config", "--modversion", "lumivane-image", "lumivane-updater"]).stdout,
                         f"{VERSION}\n{VERSION}\n")

        done = run(["dpkg", "--purge", *PACKAGES])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertFalse(any(installed(p) for p in PACKAGES))
        self.assertIsNone(shutil.which("LumivaneSpeech", path="/usr/bin"))


if __name__ == "__main__":
    unittest.main()
