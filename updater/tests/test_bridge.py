"""The six exports as a host meets them: start rules and errors, thread rules, automatic checks."""
import configparser
import os
import time
import unittest

import lumivane_testing as testing
import updater_harness as h
from replaced_files import check_replacing

FAILED = "Lumivane: não foi possível iniciar as atualizações (%d)."


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.space = h.Workspace()
        self.keys = h.Keys()
        self.addCleanup(self.space.close)
        self.env = h.host_environment(self.space.config, script="later")
        self.feed = "http://127.0.0.1:9/appcast.xml"

    def bundle(self, **info):
        return h.make_bundle(self.space.apps, "1.0", **info)

    def test_missing_keys_start_nothing_and_log_nothing(self):
        for info in ({}, {"feed_url": self.feed}, {"key": self.keys.public_base64}):
            with self.subTest(info=sorted(info)):
                bundle = self.bundle(**info)
                status, out, err = h.run_host(bundle, ["start", "can-check", "automatic", "quit"], self.env)
                self.assertEqual(out[:3], ["start=0", "can-check=0", "automatic=0"])
                self.assertEqual([line for line in err if "Lumivane" in line], [])
                h.shutil.rmtree(bundle)

    def test_start_errors_are_logged_with_their_code_and_can_be_retried(self):
        small_order_key = bytes([1]) + bytes(31)  # the neutral point: no signature is made for it
        cases = [("not https", {"feed_url": "http://example.org/appcast.xml"}, 3),
                 ("name beginning like a loopback address", {"feed_url": "http://127.0.0.1.example.com/a.xml"}, 3),
                 ("name beginning with 127", {"feed_url": "http://127.evil.test/appcast.xml"}, 3),
                 ("name ending in localhost", {"feed_url": "http://evil-localhost/appcast.xml"}, 3),
                 ("unparsable", {"feed_url": "::"}, 2),
                 ("short key", {"key": h.base64.b64encode(b"k" * 31).decode()}, 4),
                 ("long key", {"key": h.base64.b64encode(b"k" * 33).decode()}, 4),
                 ("key not base64", {"key": "%%%%"}, 4),
                 ("key not a curve point", {"key": h.base64.b64encode(b"\xff" * 32).decode()}, 4),
                 ("key of small order", {"key": h.base64.b64encode(small_order_key).decode()}, 4),
                 ("no bundle identifier", {"CFBundleIdentifier": None}, 7),
                 ("no version", {"CFBundleVersion": None, "CFBundleShortVersionString": None}, 8)]
        for name, info, code in cases:
            with self.subTest(name):
                settings = {"feed_url": self.feed, "key": self.keys.public_base64}
                settings.update(info)
                bundle = self.bundle(**settings)
                status, out, err = h.run_host(bundle, ["start", "start", "can-check", "quit"], self.env)
                self.assertEqual(out[:3], ["start=0", "start=0", "can-check=0"])
                self.assertEqual([line for line in err if line.startswith("Lumivane")], [FAILED % code] * 2)
                h.shutil.rmtree(bundle)

    def test_a_bundle_the_user_cannot_replace_is_not_started(self):
        # Permissions do not bind the superuser: as root, the host runs as "nobody", with a copy
        # of the library that "nobody" can read.
        as_root = os.geteuid() == 0
        as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if as_root else []
        user = 65534 if as_root else os.geteuid()
        os.chmod(self.space.root, 0o755)
        library = os.path.join(self.space.root, "libLumivaneUpdater.so")
        h.shutil.copy(self.env["LUMIVANE_UPDATER_LIBRARY"], library)
        os.chown(self.space.config, user, -1)
        env = dict(self.env, LUMIVANE_UPDATER_LIBRARY=library)
        cases = [  # parent mode, whose the parent is, bundle mode, whose the bundle is, started
            ("parent not writable", 0o555, user, 0o755, user, False),
            ("bundle folder not writable", 0o755, user, 0o555, user, False),
            ("bundle of another user in a sticky parent", 0o1777, 0, 0o777, 0, False),
            ("parent and bundle writable", 0o755, user, 0o755, user, True),
        ]
        for name, parent_mode, parent_owner, bundle_mode, bundle_owner, started in cases:
            if not as_root and (parent_owner != user or bundle_owner != user):
                continue  # only the superuser can give folders to someone else
            with self.subTest(name):
                bundle = self.bundle(feed_url=self.feed, key=self.keys.public_base64)
                if as_root:
                    os.chown(self.space.apps, parent_owner, -1)
                    os.chown(bundle, bundle_owner, -1)
                os.chmod(bundle, bundle_mode)
                os.chmod(self.space.apps, parent_mode)
                try:
                    status, out, err = h.run_host(bundle, ["start", "start", "can-check", "quit"], env, prefix=as_user)
                finally:
                    os.chmod(self.space.apps, 0o755)
                    os.chmod(bundle, 0o755)
                logged = [line for line in err if line.startswith("Lumivane")]
                if started:
                    self.assertEqual(out[:3], ["start=1", "start=1", "can-check=1"], err)
                    self.assertEqual(logged, [])
                else:
                    self.assertEqual(out[:3], ["start=0", "start=0", "can-check=0"], err)
                    self.assertEqual(logged, [FAILED % 6] * 2)
                h.shutil.rmtree(bundle)

    def test_thread_rules_and_repeated_start(self):
        bundle = self.bundle(feed_url=self.feed, key=self.keys.public_base64)
        status, out, err = h.run_host(bundle, ["start-from-thread", "can-check", "start", "start", "can-check",
                                               "check-from-thread", "wait=300", "quit"], self.env)
        self.assertEqual(status, 0)
        self.assertEqual(out[:5], ["start-from-thread=0", "can-check=0", "start=1", "start=1", "can-check=1"])
        # A check from a worker thread does nothing at all.
        self.assertNotIn("updater-script: checking", err)

    def test_check_under_way_refuses_a_second_one(self):
        bundle = self.bundle(feed_url=self.feed, key=self.keys.public_base64)
        status, out, err = h.run_host(bundle, ["start", "check", "can-check", "check", "wait-idle", "can-check",
                                               "quit"], self.env)
        self.assertIn("can-check=0", out)
        self.assertEqual(err.count("updater-script: checking"), 1)
        # Nothing listens on port 9: the user is told.
        self.assertIn("updater-script: error Não foi possível obter as informações de atualização.", err)
        self.assertEqual(out[-2], "can-check=1")

    def test_automatic_checking_is_kept_per_bundle_identifier(self):
        bundle = self.bundle(feed_url=self.feed, key=self.keys.public_base64)
        status, out, err = h.run_host(bundle, ["set-automatic=1", "automatic", "start", "automatic",
                                               "set-automatic=2", "automatic", "quit"], self.env)
        self.assertEqual(out[:6], ["set-automatic=1", "automatic=0", "start=1", "automatic=0",
                                   "set-automatic=2", "automatic=1"])
        settings = configparser.ConfigParser()
        settings.read(os.path.join(self.space.config, "lumivane", "updates.ini"))
        self.assertEqual(settings[h.BUNDLE_ID]["AutomaticChecks"], "true")
        status, out, err = h.run_host(bundle, ["start", "automatic", "set-automatic=0", "quit"], self.env)
        self.assertEqual(out[:2], ["start=1", "automatic=1"])
        status, out, err = h.run_host(bundle, ["start", "automatic", "quit"], self.env)
        self.assertEqual(out[:2], ["start=1", "automatic=0"])

    def test_applications_changing_settings_at_once_keep_each_others_choices(self):
        # Four applications share the settings file and toggle automatic checking at the same
        # time, for longer and longer: each makes its last choice while the others are still
        # changing theirs, and none may lose another's.
        bundles = []
        for number in range(4):
            folder = os.path.join(self.space.root, "Applications-%d" % number)
            os.makedirs(folder)
            bundles.append(h.make_bundle(folder, "1.0", feed_url=self.feed, key=self.keys.public_base64,
                                         CFBundleIdentifier="org.lumivane.Host%d" % number))
        choices = {"org.lumivane.Host%d" % number: "true" if number % 2 else "false" for number in range(4)}
        for round_number in range(4):
            with self.subTest(round=round_number):
                hosts = []
                for number, bundle in enumerate(bundles):
                    toggles = ["set-automatic=%d" % (i % 2) for i in range(40 * (number + 1))]
                    steps = ["start", "wait=300", *toggles, "set-automatic=%d" % (number % 2), "quit"]
                    hosts.append(h.subprocess.Popen([os.path.join(bundle, "Contents", "MacOS", "host"), *steps],
                                                    env=self.env, stdout=h.subprocess.DEVNULL,
                                                    stderr=h.subprocess.DEVNULL))
                for host in hosts:
                    self.assertEqual(host.wait(timeout=testing.scaled(120)), 0)
                settings = configparser.ConfigParser()
                settings.read(os.path.join(self.space.config, "lumivane", "updates.ini"))
                self.assertEqual({name: settings[name]["AutomaticChecks"] for name in choices}, choices)
                self.assertEqual(sorted(os.listdir(os.path.join(self.space.config, "lumivane"))),
                                 ["updates.ini", "updates.ini.lock"])

    def test_settings_are_written_through_a_link_keeping_mode_and_owner(self):
        bundle = self.bundle(feed_url=self.feed, key=self.keys.public_base64)
        folder = os.path.join(self.space.config, "lumivane")
        kept = os.path.join(self.space.root, "dotfiles")
        os.makedirs(folder)
        os.makedirs(kept)
        with open(os.path.join(kept, "updates.ini"), "w") as f:
            f.write("# the user's own comment\n[org.other.App]\nAutomaticChecks=true\n")
        os.chmod(os.path.join(kept, "updates.ini"), 0o640)
        os.symlink(os.path.join(kept, "updates.ini"), os.path.join(folder, "updates.ini"))
        status, out, err = h.run_host(bundle, ["start", "set-automatic=1", "quit"], self.env)
        self.assertTrue(os.path.islink(os.path.join(folder, "updates.ini")))
        self.assertEqual(os.stat(os.path.join(kept, "updates.ini")).st_mode & 0o7777, 0o640)
        settings = configparser.ConfigParser()
        settings.read(os.path.join(kept, "updates.ini"))
        self.assertEqual(settings["org.other.App"]["AutomaticChecks"], "true")
        self.assertEqual(settings[h.BUNDLE_ID]["AutomaticChecks"], "true")
        self.assertEqual(sorted(os.listdir(kept)), ["updates.ini"])  # no temporary left beside it

    def test_settings_file_replaced_keeping_mode_owner_group_and_links(self):
        bundle = self.bundle(feed_url=self.feed, key=self.keys.public_base64)
        h.run_host(bundle, ["start", "set-automatic=1", "quit"], self.env)
        written = [os.path.join(folder, name) for folder, _, names in os.walk(self.space.config) for name in names
                   if not name.endswith(".lock")]
        self.assertEqual(len(written), 1, written)

        def check(path):
            settings = configparser.ConfigParser()
            settings.read(path)
            self.assertEqual(settings[h.BUNDLE_ID]["AutomaticChecks"], "false")
        check_replacing(self, written[0],
                        lambda: h.run_host(bundle, ["start", "set-automatic=0", "quit"], self.env)[0] == 0,
                        check)

    def test_info_plist_default_for_automatic_checks(self):
        bundle = self.bundle(feed_url=self.feed, key=self.keys.public_base64, SUEnableAutomaticChecks=True)
        status, out, err = h.run_host(bundle, ["start", "automatic", "quit"], self.env)
        self.assertEqual(out[:2], ["start=1", "automatic=1"])

    def test_busy_and_not_busy_before_start_change_nothing(self):
        bundle = self.bundle(feed_url=self.feed, key=self.keys.public_base64)
        status, out, err = h.run_host(bundle, ["busy=0", "busy=1", "busy-from-thread=1", "start", "can-check",
                                               "busy=0", "quit"], self.env)
        self.assertEqual(status, 0)
        self.assertEqual(out[3:5], ["start=1", "can-check=1"])


if __name__ == "__main__":
    unittest.main()
