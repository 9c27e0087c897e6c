"""What the packaging tests share: the build they install from, and runs of the two installed
programs as a user runs them (a transcript with a test model, a document from a bundle)."""
import os
import pathlib
import re

import lumivane_testing

BUILD = pathlib.Path(os.environ["LUMIVANE_BUILD_DIR"])
SOURCE = pathlib.Path(os.environ["LUMIVANE_SOURCE_DIR"])
VERSION = os.environ["LUMIVANE_VERSION"]
LIBDIR = os.environ["LUMIVANE_LIBDIR"]
MODEL_TOOL = os.environ["LUMIVANE_MODEL_TOOL"]
# Set in a sanitizer build: a program that is not instrumented itself loads the libraries only
# with the sanitizer runtimes first.
SANITIZER_PRELOAD = os.environ.get("LUMIVANE_SANITIZER_PRELOAD", "")

ENGINE_VERSION_LINE = re.compile(r"^whisper\.cpp version: \S+\n$")
BACKEND_LOADED = re.compile(r"loaded CPU backend from (\S+)")


def run(args, timeout=300, **kwargs):
    """The shared run() (time limit scaled) of `args` as strings, its output captured, as text
    unless text=False."""
    kwargs.setdefault("text", True)
    return lumivane_testing.run([str(a) for a in args], timeout, capture_output=True, **kwargs)


class ProgramChecks:
    """Mixed into a TestCase whose `bin_dir` holds the installed programs, `private_dir` the
    engine's private library folder and `work` a scratch folder."""

    def check_speech_version(self):
        done = run([self.bin_dir / "LumivaneSpeech", "--version"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, ENGINE_VERSION_LINE)

    def check_speech_transcribes(self):
        """A transcript with the test model, run from a folder holding a stray back-end module
        that must not be loaded: the back ends come from the private library folder."""
        work = self.work / "speech"
        work.mkdir()
        model, audio = work / "model.bin", work / "talk.wav"
        made = run([MODEL_TOOL, SOURCE / "tools/make-test-model/sample.json", model])
        self.assertEqual(made.returncode, 0, made.stderr)
        made = run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", audio, "synth", "10", "sine", "300"])
        self.assertEqual(made.returncode, 0, made.stderr)
        (work / "libggml-cpu-stray.so").write_bytes(b"not a library")

        done = run([self.bin_dir / "LumivaneSpeech", "-m", model, "-otxt", "-osrt", "-of", work / "out", audio],
                   cwd=work)
        self.assertEqual(done.returncode, 0, done.stderr)
        loaded = BACKEND_LOADED.search(done.stderr)
        self.assertIsNotNone(loaded, done.stderr)
        self.assertEqual(pathlib.Path(loaded[1]).resolve().parent, self.private_dir.resolve())
        self.assertNotIn("stray", done.stderr)
        self.assertIn("ask not what your country can do for you", (work / "out.txt").read_text())
        self.assertTrue((work / "out.srt").read_text().startswith("1\n00:00:00,000 --> "))

    def check_pages_writes_a_document(self):
        work = self.work / "pages"
        work.mkdir()
        script, document, output = work / "bundle.js", work / "input.json", work / "Document.pages"
        script.write_text("function lumivanePages(input) {\n"
                          "  return new TextEncoder().encode(input.title + ':' + atob(input.body));\n}\n")
        document.write_text('{"title": "Relatório", "body": "b2xh"}')
        done = run([self.bin_dir / "LumivanePages", script, document, output])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(output.read_bytes(), "Relatório:ola".encode())
        # Not three arguments: the program's usage status.
        self.assertEqual(run([self.bin_dir / "LumivanePages", script]).returncode, 2)

