"""Bundles, signed archives and a loopback appcast server made at test time."""
import base64
import contextlib
import functools
import hashlib
import http.server
import io
import os
import plistlib
import shutil
import subprocess
import tarfile
import tempfile
import threading
import time
import warnings
import zipfile

import nacl.signing

import lumivane_testing as testing
from lumivane_testing import wait_for  # noqa: F401 (the tests take it from here)

LIBRARY = os.environ["LUMIVANE_UPDATER_LIBRARY"]  # the shipped library: the GTK windows only
SCRIPTED_LIBRARY = os.environ["LUMIVANE_UPDATER_SCRIPTED_LIBRARY"]  # the tests' build, scriptable
TEST_HOST = os.environ["LUMIVANE_UPDATER_TEST_HOST"]
HEADER = os.environ.get("LUMIVANE_UPDATER_HEADER", "")
BUNDLE_ID = "org.lumivane.TestHost"
SPARKLE = "http://www.andymatuschak.org/xml-namespaces/sparkle"


class Keys:
    def __init__(self):
        self.signing = nacl.signing.SigningKey.generate()
        self.public_base64 = base64.b64encode(bytes(self.signing.verify_key)).decode()

    def sign(self, data):
        return base64.b64encode(self.signing.sign(data).signature).decode()


def info_plist(version, feed_url=None, key=None, **extra):
    """An Info.plist at `version`; `extra` adds keys, or takes them out when None."""
    info = {"CFBundleIdentifier": BUNDLE_ID, "CFBundleExecutable": "host", "CFBundleName": "App",
            "CFBundleVersion": version, "CFBundleShortVersionString": version}
    if feed_url is not None:
        info["SUFeedURL"] = feed_url
    if key is not None:
        info["SUPublicEDKey"] = key
    info.update(extra)
    return plistlib.dumps({key: value for key, value in info.items() if value is not None})


def make_bundle(folder, version, feed_url=None, key=None, **extra):
    """folder/App.app with a copy of the test host and its Info.plist."""
    bundle = os.path.join(folder, "App.app")
    macos = os.path.join(bundle, "Contents", "MacOS")
    os.makedirs(macos)
    shutil.copy2(TEST_HOST, os.path.join(macos, "host"))
    with open(os.path.join(bundle, "Contents", "Info.plist"), "wb") as out:
        out.write(info_plist(version, feed_url, key, **extra))
    with open(os.path.join(bundle, "Contents", "Resources.txt"), "w") as out:
        out.write("resources of version %s\n" % version)
    return bundle


def update_archive(kind, version, extra_entries=(), **info):
    """The bytes of an archive holding App.app at `version`, its Info.plist changed by `info`.
    extra_entries are (name, bytes) or (name, bytes, mode), or (name, ("symlink" | "hardlink",
    target)) for links in tar archives."""
    with open(TEST_HOST, "rb") as source:
        host = source.read()
    files = [("App.app/Contents/MacOS/host", host, 0o755),
             ("App.app/Contents/Info.plist", info_plist(version, **info), 0o644),
             ("App.app/Contents/Resources.txt", ("resources of version %s\n" % version).encode(), 0o644)]
    files += [tuple(entry) if len(entry) == 3 else (*entry, 0o644) for entry in extra_entries]
    out = io.BytesIO()
    if kind == "zip":
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive, warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)  # a test may name a path twice on purpose
            for name, data, mode in files:
                entry = zipfile.ZipInfo(name)
                entry.external_attr = (0o100000 | mode) << 16
                archive.writestr(entry, data)
    else:
        with tarfile.open(fileobj=out, mode="w:" + {"tar.gz": "gz", "tar.xz": "xz"}[kind]) as archive:
            for name, data, mode in files:
                entry = tarfile.TarInfo(name)
                if isinstance(data, tuple):
                    entry.type = {"symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE}[data[0]]
                    entry.linkname, data = data[1], b""
                entry.size, entry.mode = len(data), mode
                archive.addfile(entry, io.BytesIO(data))
    return out.getvalue()


def appcast(items):
    """items: dicts with version, url, length and signature (None to leave either out), and notes
    (a description) or notes_link (a sparkle:releaseNotesLink instead)."""
    parts = []
    for item in items:
        signature = "" if item.get("signature") is None else ' sparkle:edSignature="%s"' % item["signature"]
        if "notes_link" in item:
            notes = "<sparkle:releaseNotesLink>%s</sparkle:releaseNotesLink>" % item["notes_link"]
        else:
            notes = "<description><![CDATA[%s]]></description>" % item.get("notes", "Notas")
        parts.append(
            "<item><title>Versão %(version)s</title><sparkle:version>%(version)s</sparkle:version>"
            "<sparkle:shortVersionString>%(version)s</sparkle:shortVersionString>%(notes)s"
            % {"version": item["version"], "notes": notes}
            + '<enclosure url="%s"%s type="application/octet-stream"%s/></item>'
            % (item["url"], "" if item["length"] is None else ' length="%d"' % item["length"], signature))
    return ('<?xml version="1.0" encoding="utf-8"?><rss version="2.0" xmlns:sparkle="%s"><channel>'
            "<title>App</title>%s</channel></rss>" % (SPARKLE, "".join(parts))).encode()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class PacedHandler(QuietHandler):
    """Serves the files named in the server's `rates` at that many bytes a second and holds
    the answers named in its `delays` back that many seconds; counts the bytes each file sent."""

    def do_GET(self):
        name = self.path.lstrip("/")
        deadline = time.monotonic() + self.server.delays.get(name, 0)
        while time.monotonic() < deadline:
            if self.server.closing:
                return  # the test is over: no answer
            time.sleep(0.05)
        super().do_GET()

    def copyfile(self, source, outputfile):
        name = self.path.lstrip("/")
        rate = self.server.rates.get(name)
        if rate is None:
            return super().copyfile(source, outputfile)
        chunk = max(1024, rate // 20)
        try:
            while True:
                data = source.read(chunk)
                if not data:
                    break
                outputfile.write(data)
                outputfile.flush()
                self.server.sent[name] = self.server.sent.get(name, 0) + len(data)
                time.sleep(len(data) / rate)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client went away: a cancelled download


class ServedUrl(str):
    """The server's base URL; `sent` maps paced file names to the bytes sent so far."""
    sent = {}


@contextlib.contextmanager
def serve(folder, rates=None, delays=None):
    """An HTTP server on the loopback address serving `folder`; yields its base URL as a
    ServedUrl. `rates` and `delays` map file names to bytes a second and seconds (PacedHandler)."""
    handler = functools.partial(PacedHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.rates, server.delays, server.sent = dict(rates or {}), dict(delays or {}), {}
    server.closing = False
    base = ServedUrl("http://127.0.0.1:%d" % server.server_address[1])
    base.sent = server.sent
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield base
    finally:
        server.closing = True
        server.shutdown()
        server.server_close()


def tree_digest(path):
    """Every entry below `path` with its mode and content hash or link target."""
    digest = {}
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(root, name)
            info = os.lstat(full)
            relative = os.path.relpath(full, path)
            if os.path.islink(full):
                digest[relative] = ("link", os.readlink(full))
            elif os.path.isfile(full):
                with open(full, "rb") as f:
                    digest[relative] = (info.st_mode, hashlib.sha256(f.read()).hexdigest())
            else:
                digest[relative] = (info.st_mode, None)
    return digest


def host_environment(config_home, script="install", **more):
    """The host's environment: with a `script`, the tests' build of the library answering from
    it; without, the shipped library."""
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": config_home, "LUMIVANE_UPDATER_LIBRARY": LIBRARY})
    if script is not None:
        env.update(LUMIVANE_UPDATER_SCRIPT=script, LUMIVANE_UPDATER_LIBRARY=SCRIPTED_LIBRARY)
    else:
        env.pop("LUMIVANE_UPDATER_SCRIPT", None)
    env.update(more)
    return env


def run_host(bundle, steps, env, timeout=120, prefix=()):
    """Runs the bundle's host with `steps` (after the command `prefix`, such as a change of
    user) within `timeout` seconds (scaled); returns (status, stdout lines, stderr lines)."""
    result = testing.run([*prefix, os.path.join(bundle, "Contents", "MacOS", "host")] + list(steps), timeout,
                         env=env, capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines(), result.stderr.splitlines()


def run_host_measured(bundle, steps, env, timeout=120):
    """run_host, also giving the host's peak resident memory in bytes."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        process = subprocess.Popen([os.path.join(bundle, "Contents", "MacOS", "host")] + list(steps), env=env,
                                   stdout=out, stderr=err, text=True)
        killer = threading.Timer(testing.scaled(timeout), process.kill)
        killer.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)  # the host's own usage, reaped here
        finally:
            killer.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return process.returncode, out.read().splitlines(), err.read().splitlines(), usage.ru_maxrss * 1024


class Workspace:
    """A temporary folder with a bundle folder, a config home and a served folder."""

    def __init__(self):
        self.scratch = testing.ScratchFolder(prefix="lumivane-updater-")
        self.root = self.scratch.path
        self.apps = os.path.join(self.root, "Applications")
        self.config = os.path.join(self.root, "config")
        self.served = os.path.join(self.root, "served")
        self.launch_log = os.path.join(self.root, "launches.txt")
        for folder in (self.apps, self.config, self.served):
            os.makedirs(folder)

    def write(self, name, data):
        with open(os.path.join(self.served, name), "wb") as out:
            out.write(data)

    def launches(self):
        if not os.path.exists(self.launch_log):
            return []
        with open(self.launch_log) as log:
            return log.read().splitlines()

    def close(self):
        self.scratch.remove()
