"""The build installed under a temporary prefix, as `cmake --install` does for a user, and used
as a distribution's user would: the programs run from the prefix, the libraries found by
pkg-config and by find_package(Lumivane), the example host built both ways and run under a
display against the installed libraries. Nothing installed may point into the build tree.

Run under a display and a session bus (CTest starts it with xvfb-run and dbus-run-session);
LUMIVANE_EXAMPLE_SCREENSHOTS=DIR keeps the example host's screenshot."""
import base64
import gzip
import os
import pathlib
import plistlib
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import docx
import nacl.signing

from installed import BUILD, LIBDIR, SANITIZER_PRELOAD, SOURCE, VERSION, ProgramChecks, run
from lumivane_testing import Deadline, scaled

PREFIX = None
# The libraries and the system libraries they may need without a pkg-config module.
LIBRARIES = {"lumivane-image": "libLumivaneImage", "lumivane-updater": "libLumivaneUpdater"}
BASE_LIBRARIES = {"libc", "libm", "libstdc++", "libgcc_s", "ld-linux-x86-64"}


def setUpModule():
    global PREFIX, TMP
    TMP = pathlib.Path(tempfile.mkdtemp(prefix="lumivane-install-"))
    PREFIX = TMP / "usr"
    done = run(["cmake", "--install", BUILD, "--prefix", PREFIX])
    if done.returncode != 0:
        raise RuntimeError(done.stdout + done.stderr)


def tearDownModule():
    shutil.rmtree(TMP, ignore_errors=True)


def dynamic_section(path):
    """(SONAME, RUNPATH, NEEDED list) of an ELF file."""
    text = run(["readelf", "-d", path]).stdout
    field = lambda name: re.findall(rf"\({name}\)\s+.*?\[(.*)\]", text)
    soname, runpath = field("SONAME"), field("RUNPATH")
    return (soname[0] if soname else None, runpath[0] if runpath else None, field("NEEDED"))


def linked_soname(name, folders):
    """The SONAME the linker records for -l`name`, found in `folders` or the compiler's own
    search path (None for linker scripts such as libc.so)."""
    candidates = [pathlib.Path(folder) / f"lib{name}.so" for folder in folders]
    candidates.append(pathlib.Path(run(["cc", f"-print-file-name=lib{name}.so"]).stdout.strip()))
    for path in candidates:
        if path.is_absolute() and path.exists() and is_elf(path):
            return dynamic_section(path)[0]
    return None


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def pkg_config(*args):
    env = dict(os.environ, PKG_CONFIG_PATH=str(PREFIX / LIBDIR / "pkgconfig"))
    done = run(["pkg-config", *args], env=env)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


class InstalledTree(unittest.TestCase, ProgramChecks):
    def setUp(self):
        self.bin_dir = PREFIX / "bin"
        self.lib_dir = PREFIX / LIBDIR
        self.private_dir = self.lib_dir / "lumivane"
        self.work = pathlib.Path(tempfile.mkdtemp(dir=TMP))

    def test_layout(self):
        expected = ["bin/LumivaneSpeech", "bin/LumivanePages",
                    "include/lumivane/lumivane_image.h", "include/lumivane/lumivane_updater.h",
                    "include/lumivane/lumivane_version.h",
                    "share/man/man1/LumivaneSpeech.1.gz", "share/man/man1/LumivanePages.1.gz",
                    "share/doc/lumivane/LICENSE", "share/doc/lumivane/NOTICES",
                    "share/doc/lumivane/copyright", "share/doc/lumivane/changelog.gz",
                    f"{LIBDIR}/lumivane/libwhisper.so.1", f"{LIBDIR}/lumivane/libggml-cpu-x64.so",
                    f"{LIBDIR}/cmake/Lumivane/LumivaneConfig.cmake",
                    f"{LIBDIR}/cmake/Lumivane/LumivaneConfigVersion.cmake"]
        for name in expected:
            self.assertTrue((PREFIX / name).is_file(), name)
        for library in LIBRARIES.values():
            with self.subTest(library=library):
                real = self.lib_dir / f"{library}.so.{VERSION}"
                self.assertEqual(dynamic_section(real)[0], f"{library}.so.1")
                self.assertEqual((self.lib_dir / f"{library}.so.1").resolve(), real)
                self.assertEqual((self.lib_dir / f"{library}.so").resolve(), real)
        # The system's library folder holds our two libraries and nothing of the engine's.
        shared = {p.name.split(".so")[0] for p in self.lib_dir.glob("*.so*")}
        self.assertEqual(shared, set(LIBRARIES.values()))
        # No test modules: the updater's scripted driver stays in the build tree.
        self.assertEqual(list(PREFIX.rglob("*Scripted*")), [])

    def test_nothing_points_into_the_build_tree(self):
        forbidden = {str(BUILD.resolve()).encode(), str(SOURCE.resolve()).encode()}
        for path in PREFIX.rglob("*"):
            if path.is_symlink() or not path.is_file():
                continue
            with self.subTest(path=str(path.relative_to(PREFIX))):
                data = path.read_bytes()
                if path.suffix == ".gz":
                    data = gzip.decompress(data)
                self.assertEqual([f for f in forbidden if f in data], [])
                if is_elf(path):
                    runpath = dynamic_section(path)[1]
                    if runpath is not None:
                        self.assertTrue(all(p.startswith("$ORIGIN") for p in runpath.split(":")), runpath)

    def test_installed_speech_program(self):
        self.check_speech_version()
        self.check_speech_transcribes()

    def test_installed_pages_program(self):
        self.check_pages_writes_a_document()

    def test_pkg_config_files(self):
        for module, library in LIBRARIES.items():
            with self.subTest(module=module):
                self.assertEqual(pkg_config("--modversion", module), VERSION)
                self.assertEqual(pkg_config("--variable=includedir", module), str(PREFIX / "include"))
                self.assertIn(f"-I{PREFIX}/include/lumivane", pkg_config("--cflags", module).split())
                self.assertEqual(pkg_config("--libs-only-l", "--libs-only-L", module).split(),
                                 [f"-L{PREFIX}/{LIBDIR}", f"-l{library[3:]}"])

    def test_private_requirements_cover_what_the_libraries_link(self):
        """Every library a shipped library needs comes from its pkg-config file's private
        requirements (or is the C and C++ runtime)."""
        for module, library in LIBRARIES.items():
            with self.subTest(module=module):
                static = pkg_config("--static", "--libs", module).split()
                folders = [f[2:] for f in static if f.startswith("-L")]
                # By SONAME, as the loader sees them: -lwmf gives libwmf-0.2.so.7.
                linked = {linked_soname(f[2:], folders) for f in static if f.startswith("-l")}
                linked |= {dynamic_section(f)[0] for f in static if f.endswith(".so")}
                needed = dynamic_section(self.lib_dir / f"{library}.so.1")[2]
                uncovered = {n for n in needed if n.split(".so")[0] not in BASE_LIBRARIES and n not in linked}
                self.assertEqual(uncovered, set())

    def test_version_macros(self):
        major, minor, patch = map(int, VERSION.split("."))
        source = self.work / "version.c"
        source.write_text(
            "#include <stdio.h>\n#include <lumivane_image.h>\n#include <lumivane_updater.h>\n"
            f"_Static_assert(LUMIVANE_CHECK_VERSION({major}, {minor}, {patch}), \"this version\");\n"
            f"_Static_assert(!LUMIVANE_CHECK_VERSION({major}, {minor}, {patch + 1}), \"a newer one\");\n"
            f"_Static_assert(LUMIVANE_CHECK_VERSION({major - 1}, 99, 99), \"an older one\");\n"
            "int main(void) { puts(LUMIVANE_VERSION); return 0; }\n")
        flags = pkg_config("--cflags", "lumivane-image", "lumivane-updater").split()
        built = run(["cc", "-Wall", "-Werror", *flags, "-o", self.work / "version", source])
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assertEqual(run([self.work / "version"]).stdout, VERSION + "\n")

    def test_cmake_package(self):
        """find_package(Lumivane) gives both targets with the installed files, and its version
        file takes this major version only."""
        major = VERSION.split(".")[0]
        project = self.work / "consumer"
        project.mkdir()
        (project / "CMakeLists.txt").write_text(f"""
cmake_minimum_required(VERSION 3.16)
project(consumer NONE)
find_package(Lumivane {VERSION} REQUIRED COMPONENTS Image Updater)
foreach(target Lumivane::Image Lumivane::Updater)
  get_target_property(location ${{target}} LOCATION)
  get_target_property(includes ${{target}} INTERFACE_INCLUDE_DIRECTORIES)
  message(STATUS "${{target}} ${{location}} ${{includes}}")
endforeach()
find_package(Lumivane {int(major) + 1}.0 QUIET)
message(STATUS "next major: ${{Lumivane_FOUND}}")
find_package(Lumivane {major}.0 QUIET)
message(STATUS "this major: ${{Lumivane_FOUND}}")
""")
        done = run(["cmake", "-S", project, "-B", project / "build", f"-DCMAKE_PREFIX_PATH={PREFIX}"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for target, library in (("Image", "libLumivaneImage"), ("Updater", "libLumivaneUpdater")):
            self.assertIn(f"Lumivane::{target} {PREFIX}/{LIBDIR}/{library}.so.{VERSION} {PREFIX}/include/lumivane\n",
                          done.stdout)
        self.assertIn("next major: 0\n", done.stdout)
        self.assertIn("this major: 1\n", done.stdout)

    def test_manual_pages(self):
        """The pages render without warnings, and LumivaneSpeech's shows every option its help
        text lists."""
        for page in ("LumivaneSpeech", "LumivanePages"):
            with self.subTest(page=page):
                roff = gzip.decompress((PREFIX / f"share/man/man1/{page}.1.gz").read_bytes())
                done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=roff, capture_output=True)
                self.assertEqual(done.stderr, b"")
        rendered = run(["man", "-l", PREFIX / "share/man/man1/LumivaneSpeech.1.gz"],
                       env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="0")).stdout
        rendered = re.sub(r".\x08", "", rendered)
        help_text = run([self.bin_dir / "LumivaneSpeech", "-h"]).stderr
        options = set(re.findall(r"(?<![\w-])(--?[a-z][\w-]*)", help_text)) - {"-"}
        self.assertGreater(len(options), 100)
        self.assertEqual({o for o in options if not re.search(rf"(?<![\w-]){re.escape(o)}(?![\w-])", rendered)}, set())

    def test_licences(self):
        doc = PREFIX / "share/doc/lumivane"
        licence = (doc / "LICENSE").read_text()
        notices = (doc / "NOTICES").read_text()
        self.assertEqual((doc / "copyright").read_text(), licence + notices)
        self.assertIn("MIT License", licence)
        for built_in in ("whisper.cpp and ggml", "miniaudio", "stb_vorbis", "llamafile sgemm",
                         "Sean Barrett", "David Reid", "Mozilla Foundation", "The ggml authors"):
            self.assertIn(built_in, notices)


class ExampleHost(unittest.TestCase):
    """examples/gtk-host built against the installed files, with pkg-config (its Makefile) and
    with CMake (find_package), and run as a desktop application would be."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(dir=TMP))
        shutil.copytree(SOURCE / "examples/gtk-host", cls.work / "src")

    def build_with_make(self):
        env = dict(os.environ, PKG_CONFIG_PATH=str(PREFIX / LIBDIR / "pkgconfig"))
        done = run(["make", "-C", self.work / "src", "CFLAGS=-O1 -Werror"], env=env)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return self.work / "src/lumivane-demo"

    def build_with_cmake(self):
        build = self.work / "cmake-build"
        done = run(["cmake", "-S", self.work / "src", "-B", build, f"-DCMAKE_PREFIX_PATH={PREFIX}",
                    "-DCMAKE_C_FLAGS=-Werror"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        done = run(["cmake", "--build", build])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return build / "lumivane-demo"

    def test_built_with_find_package_runs_from_its_run_path(self):
        program = self.build_with_cmake()
        resolved = run(["ldd", program]).stdout
        for library in LIBRARIES.values():
            self.assertIn(f"{library}.so.1 => {PREFIX}/{LIBDIR}/{library}.so.1", resolved)
        done = run([program, "--help"], env=self.environment(with_library_path=False))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("--help-gapplication", done.stdout)

    @unittest.skipUnless(os.environ.get("DISPLAY") and os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
                         "needs a display and a session bus")
    def test_built_with_pkg_config_runs_as_a_desktop_host(self):
        program = self.build_with_make()
        files = self.make_files()
        bundle_program = self.make_bundle(program)
        host = Host([bundle_program, files["photo"], files["qr"], files["notes"], files["clip"]],
                    self.environment(with_library_path=True), self)
        try:
            host.expect(r"lumivane " + re.escape(VERSION) + "$")
            host.expect(r"atualizações: ativas")
            host.expect(r"login: 0$")  # in a bundle, not registered yet
            host.expect(r"serviço: registrado")
            host.expect(r"  texto: .*Lumivane")
            host.expect(r"  qr: lumivane-demo$")
            host.expect(r"docx: " + re.escape(str(files["notes"].with_suffix(".docx"))) + "$")
            host.expect(r"mídia pronta: 3\.\d s")
            self.assertEqual(host.mapped_libraries(), {f"{PREFIX}/{LIBDIR}/{lib}.so.{VERSION}" for lib in LIBRARIES.values()})
            self.check_screenshot()

            sent = run(["gapplication", "action", "org.lumivane.Demo", "receberArquivos",
                        f"['{files['second'].as_uri()}']"])
            self.assertEqual(sent.returncode, 0, sent.stderr)
            host.expect(r"serviço: 1 arquivo\(s\) recebido\(s\)$")
            host.expect(r"docx: " + re.escape(str(files["second"].with_suffix(".docx"))) + "$")

            for action in ("login", "automatic-updates"):
                sent = run(["gapplication", "action", "org.lumivane.Demo", action])
                self.assertEqual(sent.returncode, 0, sent.stderr)
            host.expect(r"login: ligado$")
            host.expect(r"atualizações automáticas: ligadas$")
            entry = (self.work / "config/autostart/org.lumivane.Demo.desktop").read_text()
            self.assertRegex(entry, rf"(?m)^Exec=.*{re.escape(str(bundle_program))}")
        finally:
            status = host.stop()
        self.assertEqual(status, 0, host.errors())
        paragraphs = [p.text for p in docx.Document(files["notes"].with_suffix(".docx")).paragraphs]
        self.assertIn("Olá, mundo!", paragraphs)

    def environment(self, with_library_path):
        env = dict(os.environ, XDG_CONFIG_HOME=str(self.work / "config"), GSETTINGS_BACKEND="memory")
        if with_library_path:
            env["LD_LIBRARY_PATH"] = str(PREFIX / LIBDIR)
        if SANITIZER_PRELOAD:
            env.update(LD_PRELOAD=SANITIZER_PRELOAD, ASAN_OPTIONS="detect_leaks=0")
        return env

    def make_files(self):
        media = self.work / "media"
        media.mkdir()
        files = {"photo": media / "photo.png", "qr": media / "qr.png", "notes": media / "notes.rtf",
                 "clip": media / "clip.webm", "second": media / "second.txt"}
        commands = [
            ["convert", "-size", "900x240", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "64",
             "-fill", "black", "-annotate", "+40+150", "Lumivane exemplo", files["photo"]],
            ["qrencode", "-s", "8", "-o", files["qr"], "lumivane-demo"],
            ["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=320x180:d=3:r=10",
             "-c:v", "libvpx", "-y", files["clip"]],
        ]
        for command in commands:
            done = run(command)
            self.assertEqual(done.returncode, 0, done.stderr)
        files["notes"].write_text(r"{\rtf1\ansi\deff0{\fonttbl{\f0 Helvetica;}}\f0 Ol\'e1, {\b mundo}!\par}")
        files["second"].write_text("segunda nota\n")
        return files

    def make_bundle(self, program):
        """Demo.app with the program and an Info.plist naming its login item and its updates
        (a loopback feed that start-up does not fetch: automatic checks are off)."""
        contents = self.work / "Demo.app/Contents"
        (contents / "MacOS").mkdir(parents=True)
        shutil.copy2(program, contents / "MacOS/lumivane-demo")
        key = nacl.signing.SigningKey.generate().verify_key.encode()
        with open(contents / "Info.plist", "wb") as f:
            plistlib.dump({"CFBundleIdentifier": "org.lumivane.Demo", "CFBundleExecutable": "lumivane-demo",
                           "CFBundleShortVersionString": "1.0", "SUFeedURL": "http://127.0.0.1:9/appcast.xml",
                           "SUPublicEDKey": base64.b64encode(key).decode(), "SUEnableAutomaticChecks": False}, f)
        return contents / "MacOS/lumivane-demo"

    def check_screenshot(self):
        """The window shows the video's red frame in the player view."""
        shot = self.work / "example-host.png"
        deadline = Deadline(20)
        while True:
            done = run(["import", "-window", "root", shot])
            self.assertEqual(done.returncode, 0, done.stderr)
            raw = run(["convert", shot, "-depth", "8", "rgb:-"], text=False).stdout
            red = sum(1 for i in range(0, len(raw), 3) if raw[i] > 200 and raw[i + 1] < 60 and raw[i + 2] < 60)
            if red > 40000 or deadline.passed():
                break
            time.sleep(0.5)
        keep = os.environ.get("LUMIVANE_EXAMPLE_SCREENSHOTS")
        if keep:
            pathlib.Path(keep).mkdir(parents=True, exist_ok=True)
            shutil.copy2(shot, keep)
        self.assertGreater(red, 40000, "the player view shows no video frame")


class Host:
    """The example host as a process: its standard output read line by line."""

    def __init__(self, args, env, test):
        self.test = test
        self.stderr_path = test.work / "host.err"
        self.stderr = open(self.stderr_path, "w")
        self.process = subprocess.Popen([str(a) for a in args], env=env, stdout=subprocess.PIPE,
                                        stderr=self.stderr, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def expect(self, pattern, timeout=60):
        """Waits for a line that begins with a match of `pattern`, among those read so far or
        still to come."""
        deadline = Deadline(timeout)
        while not any(re.match(pattern, line) for line in self.seen):
            try:
                line = self.lines.get(timeout=max(0.1, deadline.remaining()))
            except queue.Empty:
                line = None
            if line is None:
                self.test.fail(f"no line {pattern!r} in {self.seen}\n{self.errors()}")
            self.seen.append(line)

    def mapped_libraries(self):
        maps = pathlib.Path(f"/proc/{self.process.pid}/maps").read_text()
        return {m for m in re.findall(r"(/\S+/libLumivane\w+\.so[.\d]*)$", maps, re.M)}

    def errors(self):
        if not self.stderr.closed:
            self.stderr.flush()
        return self.stderr_path.read_text()[-4000:]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=scaled(30))
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.process.stdout.close()
        self.stderr.close()
        return status


if __name__ == "__main__":
    unittest.main()
