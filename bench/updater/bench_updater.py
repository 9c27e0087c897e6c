#!/usr/bin/env python3
"""Benchmark of an update's check, download and signature check against `curl` fetching the
same archive from the same server, measured in the same run.

Run:  cmake --build build --target bench-updater
  or: python3 bench/updater/bench_updater.py build/updater/tests/libLumivaneUpdaterScripted.so \\
          build/updater/tests/lumivane_updater_test_host [MEGABYTES]

A bundle made here checks an appcast on a loopback HTTP server (Python's http.server, in a
process of its own) that offers a signed 200 MB archive. The updater's time runs from the
check (its "checking" event) until the archive has been downloaded, its length and Ed25519
signature checked and installing begins ("installing"); the archive holds no bundle, so nothing
is installed after that. `curl -o` downloads the same archive into the same folder. The two
alternate, five runs each, in two settings: the loopback server at full speed, and the server
paced at 125 MB/s (a 1 Gbit/s link). Prints the medians and the ratios updater/curl (goals: at
most 1.5 at full speed, where the hash must keep up with the loopback; 1.0 paced, where it must
hide entirely behind the transfer). The archive is hashed on a thread of its own as it arrives,
so the updater's floor is the slower of the transfer and the SHA-512 alone (`openssl dgst`, also
measured here): the last ratio shows how close it comes to that floor.
"""
import base64
import http.server
import os
import plistlib
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SPARKLE = "http://www.andymatuschak.org/xml-namespaces/sparkle"
RUNS = 5
PACED_RATE = 125_000_000  # bytes a second


class PacedHandler(http.server.SimpleHTTPRequestHandler):
    """Sends files at the server's `rate` bytes a second (0: as fast as it can)."""

    def log_message(self, *args):
        pass

    def copyfile(self, source, outputfile):
        if not self.server.rate:
            return super().copyfile(source, outputfile)
        start, sent = time.monotonic(), 0
        while data := source.read(1 << 20):
            outputfile.write(data)
            sent += len(data)
            ahead = sent / self.server.rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)


def serve(folder, port, rate):
    """The server process: serves `folder` on the loopback port until it is terminated."""
    os.chdir(folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), PacedHandler)
    server.rate = rate
    server.serve_forever()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_bundle(folder, feed, key, host):
    macos = os.path.join(folder, "App.app", "Contents", "MacOS")
    os.makedirs(macos)
    shutil.copy2(host, os.path.join(macos, "host"))
    info = {"CFBundleIdentifier": "org.lumivane.Bench", "CFBundleExecutable": "host", "CFBundleName": "App",
            "CFBundleVersion": "1.0", "CFBundleShortVersionString": "1.0", "SUFeedURL": feed, "SUPublicEDKey": key}
    with open(os.path.join(folder, "App.app", "Contents", "Info.plist"), "wb") as out:
        out.write(plistlib.dumps(info))
    return os.path.join(macos, "host")


def updater_run(host, env):
    """Seconds from the check to the end of the signature check."""
    process = subprocess.Popen([host, "start", "check", "wait-idle", "quit"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    stamps = {}
    for line in process.stderr:
        event = line.split()[1] if line.startswith("updater-script:") else None
        if event and event not in stamps:
            stamps[event] = time.perf_counter()
        if event == "error" and "installing" not in stamps:
            raise SystemExit("the update failed before installing: " + line)
    process.wait()
    if "checking" not in stamps or "installing" not in stamps:
        raise SystemExit("the update did not get to installing: %s" % sorted(stamps))
    return stamps["installing"] - stamps["checking"]


def curl_run(url, folder):
    target = os.path.join(folder, "curl-download")
    start = time.perf_counter()
    subprocess.run(["curl", "--silent", "--fail", "--output", target, url], check=True)
    elapsed = time.perf_counter() - start
    os.remove(target)
    return elapsed


def hash_run(path):
    """Seconds for `openssl dgst -sha512` over the archive (in the page cache): the hash alone."""
    start = time.perf_counter()
    subprocess.run(["openssl", "dgst", "-sha512", path], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def measure(served, rate, host, env, length, signature):
    """(updater seconds, curl seconds) for each run, against a server sending at `rate`; the
    appcast offers the served archive with its `length` and `signature`."""
    port = free_port()
    base = "http://127.0.0.1:%d" % port
    with open(os.path.join(served, "appcast.xml"), "w") as out:
        out.write('<?xml version="1.0" encoding="utf-8"?><rss version="2.0" xmlns:sparkle="%s"><channel>'
                  "<item><sparkle:version>2.0</sparkle:version><description>Bench</description>"
                  '<enclosure url="%s/App-2.0.zip" length="%d" sparkle:edSignature="%s"/></item>'
                  "</channel></rss>" % (SPARKLE, base, length, signature))
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve", served, str(port), str(rate)])
    try:
        deadline = time.monotonic() + 10
        while subprocess.run(["curl", "-sf", "-o", "/dev/null", base + "/appcast.xml"]).returncode != 0:
            if time.monotonic() > deadline:
                raise SystemExit("the server did not start")
            time.sleep(0.1)
        # The bundle's feed is this server.
        contents = os.path.dirname(os.path.dirname(host))
        apps = os.path.dirname(os.path.dirname(contents))
        with open(os.path.join(contents, "Info.plist"), "rb") as f:
            info = plistlib.load(f)
        info["SUFeedURL"] = base + "/appcast.xml"
        with open(os.path.join(contents, "Info.plist"), "wb") as f:
            plistlib.dump(info, f)
        updater_times, curl_times = [], []
        for _ in range(RUNS):
            curl_times.append(curl_run(base + "/App-2.0.zip", apps))
            updater_times.append(updater_run(host, env))
        return updater_times, curl_times
    finally:
        server.terminate()
        server.wait()


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--serve":
        return serve(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    import nacl.signing

    library, host_program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    root = tempfile.mkdtemp(prefix="lumivane-bench-updater-")
    try:
        served, apps = os.path.join(root, "served"), os.path.join(root, "Applications")
        os.makedirs(served)
        os.makedirs(apps)
        archive = os.urandom(megabytes * 1_000_000)
        signing = nacl.signing.SigningKey.generate()
        signature = base64.b64encode(signing.sign(archive).signature).decode()
        with open(os.path.join(served, "App-2.0.zip"), "wb") as out:
            out.write(archive)
        length = len(archive)
        del archive
        host = make_bundle(apps, "http://127.0.0.1:9/appcast.xml",
                           base64.b64encode(bytes(signing.verify_key)).decode(), host_program)
        env = dict(os.environ, LUMIVANE_UPDATER_LIBRARY=library, LUMIVANE_UPDATER_SCRIPT="install",
                   XDG_CONFIG_HOME=os.path.join(root, "config"))
        print("archive: %d MB, %d runs each, medians in seconds" % (megabytes, RUNS))
        # The SHA-512 cannot run faster than this, on one core: with the transfer it sets a floor.
        hash_alone = statistics.median(hash_run(os.path.join(served, "App-2.0.zip")) for _ in range(RUNS))
        print("SHA-512 of the archive alone (openssl dgst): %.3f" % hash_alone)
        for name, rate, goal in (("loopback, full speed", 0, 1.5), ("paced at 125 MB/s", PACED_RATE, 1.0)):
            updater_times, curl_times = measure(served, rate, host, env, length, signature)
            updater, curl = statistics.median(updater_times), statistics.median(curl_times)
            print("%s:" % name)
            print("  updater check + download + verify: %.3f  (%s)" % (updater, " ".join("%.3f" % t for t in updater_times)))
            print("  curl download:                     %.3f  (%s)" % (curl, " ".join("%.3f" % t for t in curl_times)))
            print("  ratio updater/curl: %.2f (goal: at most %.1f)" % (updater / curl, goal))
            print("  ratio updater/(the slower of curl and the hash alone): %.2f" % (updater / max(curl, hash_alone)))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
