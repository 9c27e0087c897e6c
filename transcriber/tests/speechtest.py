"""Shared helpers for the LumivaneSpeech tests: run the program, make fixtures, make models."""
import json
import os
import unittest

import lumivane_testing as testing
from lumivane_testing import TIMEOUT_SCALE, read_bytes, read_text, tool  # noqa: F401 (the tests take them from here)

SPEECH = os.environ.get("LUMIVANE_SPEECH", "LumivaneSpeech")
MODEL_TOOL = os.environ.get("LUMIVANE_MODEL_TOOL", "lumivane-make-test-model")
AUDIO_PROBE = os.environ.get("LUMIVANE_AUDIO_PROBE", "")


class Run:
    def __init__(self, proc):
        self.rc = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    @property
    def out_text(self):
        return self.out.decode("utf-8", "replace")

    @property
    def err_text(self):
        return self.err.decode("utf-8", "replace")

    def __repr__(self):
        return f"rc={self.rc}\n--- stdout\n{self.out_text}\n--- stderr\n{self.err_text}"


def run(args, stdin=b"", env=None, cwd=None, program=None, timeout=300):
    """The program (LumivaneSpeech by default) on `args`, without the engine's and the encoder's
    environment variables unless `env` sets them; `timeout` in seconds of a plain build."""
    unset = dict.fromkeys(("WHISPER_ARG_DEVICE", "WHISPER_COMMON_MINIAUDIO_SKIP", "CORVANE_ENCODER", "CORVANE_DYLIB"))
    proc = testing.run([program or SPEECH, *args], timeout, input=stdin, capture_output=True,
                       env=testing.environment(**{**unset, **(env or {})}), cwd=cwd)
    return Run(proc)


class TempDirTest(unittest.TestCase):
    """A test case with a scratch directory shared by its tests."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = testing.ScratchFolder()
        cls.tmp = cls.scratch.path

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    @classmethod
    def path(cls, name):
        return cls.scratch.file(name)

    @classmethod
    def write(cls, name, data):
        return cls.scratch.write(name, data)


# --- audio fixtures ---------------------------------------------------------------------

def sine_wav(path, seconds=2.0, rate=16000, channels=1, freq=440, gain=-6):
    tool("sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", path,
         "synth", str(seconds), "sine", str(freq), "gain", str(gain))
    return path


def speech_wav(path, text="ask not what your country can do for you", rate=16000):
    raw = path + ".espeak.wav"
    tool("espeak-ng", "-w", raw, text)
    tool("sox", raw, "-r", str(rate), "-c", "1", "-b", "16", path)
    os.unlink(raw)
    return path


def convert(src, dst, *ffmpeg_args):
    tool("ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", src, *ffmpeg_args, dst)
    return dst


def stereo_levels_wav(path, left, right, seconds=1.0, rate=16000):
    """A two-channel 32-bit float WAV (written by sox) whose channels hold constant values."""
    import struct
    frames = int(seconds * rate)
    raw = path + ".raw"
    with open(raw, "wb") as f:
        f.write(struct.pack("<ff", left, right) * frames)
    tool("sox", "-t", "raw", "-r", str(rate), "-e", "floating-point", "-b", "32", "-c", "2", raw, path)
    os.unlink(raw)
    return path


# --- models ------------------------------------------------------------------------------

def make_model(path, script):
    """Writes a deterministic test model whose transcript is `script` (see tools/make-test-model)."""
    script_path = path + ".json"
    with open(script_path, "w") as f:
        json.dump(script, f)
    proc = testing.run([MODEL_TOOL, script_path, path], capture_output=True)
    if proc.returncode != 0:
        raise RuntimeError(f"test model tool failed: {proc.stderr.decode()}")
    return path
