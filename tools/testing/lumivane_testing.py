"""What the Python tests of every part share: time limits that grow with slow builds, programs
run within one, waiting for a condition, scratch folders, and what the build says of itself.
CMake puts this folder on PYTHONPATH for every Python test (cmake/testing.cmake); each part's
harness keeps its own helpers and takes these from here."""
import os
import shutil
import subprocess
import tempfile
import time

# Sanitizer builds run several times slower: every time limit a test sets passes through scaled().
TIMEOUT_SCALE = float(os.environ.get("LUMIVANE_TEST_TIMEOUT_SCALE", "1"))
# Whether the code under test is built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZED = os.environ.get("LUMIVANE_SANITIZE") == "1"


def scaled(seconds):
    """`seconds`, a time limit as measured in a plain build, for this build."""
    return seconds * TIMEOUT_SCALE


def run(command, timeout=300, **options):
    """subprocess.run(command, **options) within `timeout` seconds (scaled)."""
    return subprocess.run(command, timeout=scaled(timeout), **options)


class ToolFailed(subprocess.CalledProcessError):
    """A fixture tool failed: the message carries what it printed on standard error."""

    def __str__(self):
        return "%s\n%s" % (super().__str__(), (self.stderr or b"").decode("utf-8", "replace").strip())


def tool(*command, timeout=300, **options):
    """Runs a tool that makes a fixture (sox, ffmpeg, convert, ...), its output discarded; fails
    with its error output when it fails."""
    result = run(list(command), timeout, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **options)
    if result.returncode != 0:
        raise ToolFailed(result.returncode, list(command), stderr=result.stderr)
    return result


def environment(base=None, **changes):
    """A copy of `base` (default: this process's environment) with `changes`; None unsets."""
    env = dict(os.environ if base is None else base)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


class Deadline:
    """The moment `seconds` (scaled) from now."""

    def __init__(self, seconds):
        self.end = time.monotonic() + scaled(seconds)

    def remaining(self):
        return max(0.0, self.end - time.monotonic())

    def passed(self):
        return time.monotonic() >= self.end


def wait_for(condition, timeout=60, interval=0.1):
    """Polls `condition()` until it holds or `timeout` seconds (scaled) have passed; whether it
    held."""
    deadline = Deadline(timeout)
    while not condition():
        if deadline.passed():
            return False
        time.sleep(min(interval, deadline.remaining()))
    return True


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_text(path):
    """A UTF-8 file's text with its line ends as written."""
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


class ScratchFolder:
    """A temporary folder for a test's files, removed by remove() or at the end of a with block."""

    def __init__(self, prefix="lumivane-", dir=None):
        self.path = tempfile.mkdtemp(prefix=prefix, dir=dir)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        """Writes `data` (bytes, or text as UTF-8) to the named file; returns its path."""
        path = self.file(name)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return path

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.remove()
