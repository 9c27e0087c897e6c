"""The engine folder: the built engine carries every patch, and the fetch's stamp follows the
lock and the patches, so that a changed pin or patch always re-extracts the engine."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from lumivane_testing import scaled

ENGINE = pathlib.Path(__file__).resolve().parent.parent
REPO = ENGINE.parent.parent
EXTRACTED = pathlib.Path(os.environ.get("LUMIVANE_ENGINE_DIR", REPO / ".deps" / "whisper.cpp"))
PATCHES = sorted(ENGINE.glob("patches/*/*.patch"))
BUILD = pathlib.Path(os.environ.get("LUMIVANE_BUILD_DIR", REPO / "build"))
NATIVE_CPU = os.environ.get("LUMIVANE_NATIVE_CPU", "OFF").upper() in ("ON", "1", "TRUE", "YES")
SPEECH = os.environ.get("LUMIVANE_SPEECH", str(BUILD / "bin" / "LumivaneSpeech"))
MODEL_TOOL = os.environ.get("LUMIVANE_MODEL_TOOL", str(BUILD / "bin" / "lumivane-make-test-model"))


def stamp(repo):
    return subprocess.run(["bash", str(repo / "transcriber/engine/fetch-engine.sh"), "--stamp"],
                          check=True, capture_output=True, text=True).stdout.strip()


class BuiltEngine(unittest.TestCase):
    def test_there_are_hooks_and_fixes(self):
        kinds = {p.parent.name for p in PATCHES}
        self.assertEqual(kinds, {"hooks", "fixes"})

    def test_every_patch_is_applied_to_the_built_sources(self):
        for p in PATCHES:
            with self.subTest(patch=p.name), open(p, "rb") as f:
                reverse = subprocess.run(["patch", "-d", str(EXTRACTED), "-p1", "-R", "--dry-run", "-f", "-s"],
                                         stdin=f, capture_output=True)
                self.assertEqual(reverse.returncode, 0, reverse.stdout + reverse.stderr)

    def test_the_built_sources_carry_the_stamp_of_this_folder(self):
        self.assertEqual((EXTRACTED / ".stamp").read_text().strip(), stamp(REPO))

    def test_readme_lists_each_patch_once(self):
        listed = re.findall(r"^\| `((?:hooks|fixes)/[^`]+\.patch)` \|", (ENGINE / "README.md").read_text(), re.M)
        self.assertEqual(sorted(listed), sorted(f"{p.parent.name}/{p.name}" for p in PATCHES))

    def test_numbers_are_unique_across_hooks_and_fixes(self):
        numbers = [p.name.split("-")[0] for p in PATCHES]
        self.assertEqual(len(numbers), len(set(numbers)), numbers)


class Stamp(unittest.TestCase):
    """The stamp of a copy of the folder, changed one file at a time."""

    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.tmp)
        shutil.copytree(REPO / "scripts", self.tmp / "scripts")
        shutil.copytree(ENGINE, self.tmp / "transcriber/engine", ignore=shutil.ignore_patterns("tests"))
        self.engine = self.tmp / "transcriber/engine"
        self.original = stamp(self.tmp)

    def test_a_copy_has_the_same_stamp(self):
        self.assertEqual(self.original, stamp(REPO))

    def test_any_change_of_the_pin_or_a_patch_changes_it(self):
        hook = next(self.engine.glob("patches/hooks/*.patch"))
        fix = next(self.engine.glob("patches/fixes/*.patch"))
        changes = {
            "pin": lambda: self._edit(self.engine / "engine.lock", "ENGINE_VERSION=", "ENGINE_VERSION=9"),
            "hook content": lambda: self._append(hook),
            "fix content": lambda: self._append(fix),
            "fix renamed": lambda: fix.rename(fix.with_name("0999-" + fix.name)),
            "new fix": lambda: (self.engine / "patches/fixes/0998-new.patch").write_text("--- a/x\n+++ b/x\n"),
            "fix removed": lambda: fix.unlink(),
            "version template": lambda: self._append(self.engine / "ggml-version.h.in"),
        }
        for name, change in changes.items():
            with self.subTest(change=name):
                saved = self.tmp / "saved"
                shutil.copytree(self.engine, saved)
                change()
                self.assertNotEqual(stamp(self.tmp), self.original)
                shutil.rmtree(self.engine)
                saved.rename(self.engine)

    @staticmethod
    def _append(path):
        with open(path, "a") as f:
            f.write("\n")

    @staticmethod
    def _edit(path, old, new):
        path.write_text(path.read_text().replace(old, new, 1))


@unittest.skipIf(NATIVE_CPU, "a build tuned for this machine (LUMIVANE_NATIVE_CPU)")
class PortableBuild(unittest.TestCase):
    """Nothing is compiled for the build machine's CPU alone, and the baseline x86-64 back end,
    alone beside the program, transcribes exactly like the best one this CPU runs."""

    def test_no_compile_command_targets_the_build_machine(self):
        with open(BUILD / "compile_commands.json") as f:
            commands = json.load(f)
        self.assertGreater(len(commands), 0)
        native = [c["file"] for c in commands if re.search(r"-m(arch|tune|cpu)=native\b", c["command"])]
        self.assertEqual(native, [])

    def test_the_baseline_back_end_transcribes_like_the_best(self):
        tmp = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, tmp)
        subprocess.run([MODEL_TOOL, str(REPO / "tools/make-test-model/sample.json"), str(tmp / "m.bin")],
                       check=True, capture_output=True)
        subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", str(tmp / "a.wav"), "synth", "4", "sine", "300"],
                       check=True)
        # The program alone in a folder with only the baseline module: the search finds no other.
        baseline = tmp / "baseline"
        baseline.mkdir()
        shutil.copy2(SPEECH, baseline / "LumivaneSpeech")
        shutil.copy2(pathlib.Path(SPEECH).parent / "libggml-cpu-x64.so", baseline)

        def transcribe(program, name):
            run = subprocess.run([str(program), "-m", str(tmp / "m.bin"), "-otxt", "-of", str(tmp / name), str(tmp / "a.wav")],
                                 capture_output=True, text=True, cwd=tmp, timeout=scaled(300))
            self.assertEqual(run.returncode, 0, run.stderr)
            loaded = re.search(r"loaded CPU backend from (\S+)", run.stderr)
            self.assertIsNotNone(loaded, run.stderr)
            return pathlib.Path(loaded[1]).name, (tmp / f"{name}.txt").read_text()

        best_module, best_text = transcribe(SPEECH, "best")
        baseline_module, baseline_text = transcribe(baseline / "LumivaneSpeech", "baseline")
        self.assertEqual(baseline_module, "libggml-cpu-x64.so")
        self.assertRegex(best_module, r"^libggml-cpu-[a-z0-9]+\.so$")
        self.assertIn("ask not what your country", best_text)
        self.assertEqual(baseline_text, best_text)


class NpmPackage(unittest.TestCase):
    """The set-up's package step asks for Debian's npm exactly when no npm is on PATH. It runs
    against stand-ins for dpkg-query (every package installed but npm) and apt-get (records
    what it is asked), on a PATH of nothing but the tools the step uses."""

    TOOLS = ("dirname", "basename", "sort", "nproc", "cat", "id")

    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.tmp)
        self.bin = self.tmp / "bin"
        self.bin.mkdir()
        for tool in self.TOOLS:
            (self.bin / tool).symlink_to(shutil.which(tool))
        self.apt_log = self.tmp / "apt-get.log"
        self._stub("dpkg-query", '[ "${@: -1}" = npm ] && exit 1; printf "install ok installed"')
        self._stub("apt-get", f'echo "$*" >> {self.apt_log}')
        self._stub("sudo", '"$@"')

    def _stub(self, name, body):
        path = self.bin / name
        path.write_text(f"#!/bin/bash\n{body}\n")
        path.chmod(0o755)

    def _install_requests(self):
        subprocess.run(["/bin/bash", str(REPO / "scripts/install-packages.sh")], check=True, capture_output=True,
                       env={"PATH": str(self.bin), "HOME": str(self.tmp)})
        if not self.apt_log.exists():
            return []
        installs = [line.split() for line in self.apt_log.read_text().splitlines() if line.startswith("install")]
        return [word for line in installs for word in line if not word.startswith("-") and word != "install"]

    def test_without_npm_on_path_debians_npm_is_installed(self):
        self.assertEqual(self._install_requests(), ["npm"])

    def test_with_an_npm_of_its_own_nothing_is_installed(self):
        self._stub("npm", "exit 0")
        self.assertEqual(self._install_requests(), [])


if __name__ == "__main__":
    unittest.main()
