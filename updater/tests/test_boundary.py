"""Every export of libLumivaneUpdater keeps C++ exceptions inside the library, and so do the
callbacks it gives GLib, libcurl and its worker threads: with each C++ allocation failing in
turn (a preloaded failing operator new), the host lives on, each call gives its failure value
or its right result, and the updater still checks, downloads, installs and relaunches.

The host is boundary_host.py, run from a bundle made here (a copy of this interpreter as its
program) against an appcast on a loopback server; its archive is signed with a key made here."""
import json
import os
import shutil
import sys
import unittest

import failing_new
import lumivane_testing as testing
import updater_harness as h

HERE = os.path.dirname(os.path.abspath(__file__))

# Calls that allocate nothing through operator new: their sweep makes no fault at all.
ALLOCATION_FREE = {"can_check", "automatic"}


def make_bundle(folder, feed_url, key):
    """folder/App.app at version 1.0, its program this interpreter."""
    bundle = os.path.join(folder, "App.app")
    macos = os.path.join(bundle, "Contents", "MacOS")
    os.makedirs(macos)
    shutil.copy(os.path.realpath(sys.executable), os.path.join(macos, "host"))
    with open(os.path.join(bundle, "Contents", "Info.plist"), "wb") as out:
        out.write(h.info_plist("1.0", feed_url, key))
    return bundle


class BoundaryTest(unittest.TestCase):
    def setUp(self):
        self.space = h.Workspace()
        self.addCleanup(self.space.close)
        keys = h.Keys()
        server = h.serve(self.space.served)
        base = server.__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        self.bundle = make_bundle(self.space.apps, base + "/appcast.xml", keys.public_base64)
        archive = h.update_archive("zip", "2.0")
        self.space.write("App-2.0.zip", archive)
        item = {"version": "2.0", "url": base + "/App-2.0.zip", "length": len(archive)}
        self.space.write("appcast.xml", h.appcast([dict(item, signature=h.base64.b64encode(bytes(64)).decode())]))
        self.space.write("appcast-good.xml", h.appcast([dict(item, signature=keys.sign(archive))]))

    def test_every_call_survives_failing_allocations(self):
        calls = ["start", "can_check", "automatic", "set_automatic", "check_and_download", "busy_then_relaunch"]
        log = os.path.join(self.space.root, "host.log")
        env = failing_new.preload_environment(h.host_environment(
            self.space.config, script="install", LUMIVANE_TEST_LAUNCH_LOG=self.space.launch_log,
            LUMIVANE_BOUNDARY_LOG=log,
            LUMIVANE_APPCAST=os.path.join(self.space.served, "appcast.xml"),
            LUMIVANE_GOOD_APPCAST=os.path.join(self.space.served, "appcast-good.xml"),
            PYTHONPATH=os.pathsep.join(filter(None, [HERE, os.path.dirname(failing_new.__file__),
                                                     os.environ.get("PYTHONPATH")]))))
        result = testing.run([os.path.join(self.bundle, "Contents", "MacOS", "host"),
                              os.path.join(HERE, "boundary_host.py"), *calls], 900,
                             env=env, capture_output=True, text=True)
        lines = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
        where = lines[-1] if lines else "before the first call"
        with open(log, encoding="utf-8", errors="replace") as text:
            self.assertEqual(result.returncode, 0, "host ended at %s:\n%s%s" % (where, result.stderr, text.read()[-4000:]))

        summaries = {line["call"]: line for line in lines if "faults" in line}
        self.assertEqual(sorted(summaries), sorted(calls))
        for call, summary in summaries.items():
            print(json.dumps(summary), file=sys.stderr)
            if call in ALLOCATION_FREE:
                self.assertEqual(summary["allocations"], 0, call)
            else:
                self.assertGreater(sum(summary["faults"].values()), 0, "%s made no allocation to fail" % call)

        # The held relaunch was let go exactly once, into the installed version.
        self.assertTrue(h.wait_for(lambda: self.space.launches(), 30), "no relaunch")
        self.assertEqual(len(self.space.launches()), 1)
        self.assertTrue(self.space.launches()[0].startswith("launched=2.0"))
        with open(os.path.join(self.bundle, "Contents", "Resources.txt")) as resources:
            self.assertEqual(resources.read(), "resources of version 2.0\n")


if __name__ == "__main__":
    unittest.main()
