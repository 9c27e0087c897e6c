"""Updates end to end: a bundle made here, an appcast and signed archives on a loopback server."""
import configparser
import os
import signal
import subprocess
import time
import unittest

import lumivane_testing as testing
import updater_harness as h


class UpdatesTest(unittest.TestCase):
    def setUp(self):
        self.space = h.Workspace()
        self.addCleanup(self.space.close)
        self.keys = h.Keys()
        self.server = h.serve(self.space.served)
        self.base = self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        self.bundle = h.make_bundle(self.space.apps, "1.0", feed_url=self.base + "/appcast.xml",
                                    key=self.keys.public_base64)
        self.env = h.host_environment(self.space.config, LUMIVANE_TEST_LAUNCH_LOG=self.space.launch_log)

    def publish(self, archive, version="2.0", name="App-2.0.zip", signature="good", length=None, served=None,
                url=None):
        """Serves `archive` (or `served` in its place) as `name` in an appcast offering it as
        `version`; length None announces the archive's own length, "none" leaves it out."""
        good = self.keys.sign(archive)
        signature = {"good": good, "none": None,
                     "bad": h.base64.b64encode(bytes(64)).decode(),
                     "other key": h.Keys().sign(archive)}[signature]
        self.space.write(name, archive if served is None else served)
        length = {None: len(archive), "none": None}.get(length, length)
        self.space.write("appcast.xml", h.appcast([
            {"version": "0.5", "url": self.base + "/old.zip", "length": 1, "signature": good},
            {"version": version, "url": url or self.base + "/" + name, "length": length, "signature": signature,
             "notes": "Correções <b>importantes</b>"}]))

    def leftovers(self):
        return [name for name in os.listdir(self.space.apps) if name != "App.app"]

    def test_newer_version_is_installed_and_runs_after_the_relaunch(self):
        for kind in ("zip", "tar.gz", "tar.xz"):
            with self.subTest(kind):
                h.shutil.rmtree(self.bundle)
                self.bundle = h.make_bundle(self.space.apps, "1.0", feed_url=self.base + "/appcast.xml",
                                            key=self.keys.public_base64)
                # Links that stay inside the bundle, as frameworks have them, are kept.
                inside = [] if kind == "zip" else [("App.app/Contents/Current", ("symlink", "MacOS"))]
                self.publish(h.update_archive(kind, "2.0", inside), name="App-2.0." + kind)
                before = len(self.space.launches())
                status, out, err = h.run_host(self.bundle, ["start", "check"], self.env)
                self.assertEqual(status, 0, err)
                self.assertIn("updater-script: found 2.0 notes=Correções importantes", err)
                self.assertIn("updater-script: downloaded %d" % len(h.update_archive(kind, "2.0", inside)), err)
                self.assertIn("updater-script: ready-to-restart 2.0", err)
                self.assertEqual(out[-1], "exited=0")
                self.assertTrue(h.wait_for(lambda: len(self.space.launches()) > before), "no relaunch")
                self.assertTrue(self.space.launches()[-1].startswith("launched=2.0"))
                with open(os.path.join(self.bundle, "Contents", "Resources.txt")) as f:
                    self.assertEqual(f.read(), "resources of version 2.0\n")
                self.assertEqual(self.leftovers(), [])
                if inside:
                    self.assertEqual(os.readlink(os.path.join(self.bundle, "Contents", "Current")), "MacOS")

    def test_installed_entries_lose_privilege_bits_and_shared_write(self):
        entries = [("App.app/Contents/MacOS/helper", b"#!/bin/sh\n", 0o6755),
                   ("App.app/Contents/shared.txt", b"x", 0o777),
                   ("App.app/Contents/sticky.txt", b"x", 0o1664),
                   # Links through links that stay inside the bundle are kept.
                   ("App.app/Contents/here", ("symlink", ".")),
                   ("App.app/Contents/Current", ("symlink", "here/here/MacOS/../MacOS"))]
        self.publish(h.update_archive("tar.gz", "2.0", entries), name="App-2.0.tar.gz")
        status, out, err = h.run_host(self.bundle, ["start", "check"], self.env)
        self.assertIn("updater-script: ready-to-restart 2.0", err)
        modes = {name: os.lstat(os.path.join(self.bundle, "Contents", name)).st_mode & 0o7777
                 for name in ("MacOS/helper", "shared.txt", "sticky.txt", "MacOS/host")}
        self.assertEqual(modes, {"MacOS/helper": 0o755, "shared.txt": 0o755, "sticky.txt": 0o644, "MacOS/host": 0o755})
        self.assertEqual(os.readlink(os.path.join(self.bundle, "Contents", "Current")), "here/here/MacOS/../MacOS")
        self.assertTrue(os.path.isfile(os.path.join(self.bundle, "Contents", "Current", "helper")))

    def test_release_notes_reach_the_user_as_text(self):
        self.space.write("notes.html", "<h1>Versão 2.0</h1><ul><li>Mais rápido</li><li>Menos memória</li></ul>".encode())
        archive = h.update_archive("zip", "2.0")
        self.space.write("App-2.0.zip", archive)
        item = {"version": "2.0", "url": self.base + "/App-2.0.zip", "length": len(archive),
                "signature": self.keys.sign(archive)}
        cases = [("description", dict(item, notes="<p>Correções &amp; <i>ajustes</i></p><p>Obrigado!</p>"),
                  "Correções & ajustes||Obrigado!"),
                 ("notes link", dict(item, notes_link=self.base + "/notes.html"), "Versão 2.0||• Mais rápido|• Menos memória"),
                 ("notes link not found", dict(item, notes_link=self.base + "/missing.html"), "")]
        for name, published, notes in cases:
            with self.subTest(name):
                self.space.write("appcast.xml", h.appcast([published]))
                env = dict(self.env, LUMIVANE_UPDATER_SCRIPT="later")
                status, out, err = h.run_host(self.bundle, ["start", "check", "wait-idle", "quit"], env)
                self.assertIn("updater-script: found 2.0 notes=" + notes, err)

    def test_busy_host_postpones_the_relaunch_until_it_is_no_longer_busy(self):
        self.publish(h.update_archive("zip", "2.0"))
        host = subprocess.Popen([os.path.join(self.bundle, "Contents", "MacOS", "host"), "start", "busy=1", "check"],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            for line in host.stderr:
                if line.strip() == "updater-script: restart-postponed":
                    break
            # Installed, but the old process keeps running and nothing is relaunched.
            time.sleep(1.0)
            self.assertIsNone(host.poll())
            self.assertEqual(self.space.launches(), [])
            with open(os.path.join(self.bundle, "Contents", "Resources.txt")) as f:
                self.assertEqual(f.read(), "resources of version 2.0\n")
            host.send_signal(signal.SIGUSR1)  # LVUpdaterSetBusy(0) from a worker thread
            out, err = host.communicate(timeout=testing.scaled(60))
        finally:
            if host.poll() is None:
                host.kill()
                host.wait()
        self.assertEqual(host.returncode, 0)
        # The call returned before the relaunch began, which then ran once.
        self.assertEqual(out.splitlines()[-2:], ["busy-from-signal=0", "exited=0"])
        self.assertTrue(h.wait_for(lambda: self.space.launches()))
        time.sleep(0.5)
        self.assertEqual(len(self.space.launches()), 1)

    def test_update_folders_of_killed_processes_are_removed_at_start(self):
        # A download slow enough to be killed in: 4 MB at 1 MB/s.
        archive = h.update_archive("zip", "2.0", [("App.app/Contents/data.bin", os.urandom(4_000_000))])
        server = h.serve(self.space.served, rates={"App-2.0.zip": 1_000_000})
        base = server.__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        self.publish(archive)
        self.space.write("appcast.xml", self.space_read("appcast.xml").replace(self.base.encode(), base.encode()))

        def start_downloading(before):
            """A host downloading the update, once its update folder is there; that folder."""
            host = subprocess.Popen([os.path.join(self.bundle, "Contents", "MacOS", "host"), "start", "check"],
                                    env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(host.wait)
            self.addCleanup(host.kill)
            self.assertTrue(h.wait_for(lambda: set(self.leftovers()) - set(before)))
            [folder] = set(self.leftovers()) - set(before)
            sent = base.sent.get("App-2.0.zip", 0)
            self.assertTrue(h.wait_for(lambda: base.sent.get("App-2.0.zip", 0) > sent))
            return host, folder

        killed, stale = start_downloading([])
        killed.kill()
        killed.wait()
        self.assertEqual(self.leftovers(), [stale])
        self.assertRegex(stale, r"^\.App\.app\.update-[A-Za-z0-9]{6}$")
        # The next start removes it; then beside the folder of that live process, folders that
        # only look like ours.
        live, in_use = start_downloading([stale])
        self.assertEqual(self.leftovers(), [in_use])
        elsewhere = os.path.join(self.space.root, "elsewhere")
        os.makedirs(os.path.join(elsewhere, "keep"))
        foreign = {".App.app.update-1234567": None, ".Other.app.update-123456": None, "App.app.update-123456": None,
                   ".App.app.update-12345!": None, ".App.app.update-linked": elsewhere}
        for name, target in foreign.items():
            if target:
                os.symlink(target, os.path.join(self.space.apps, name))
            else:
                os.makedirs(os.path.join(self.space.apps, name))
        if os.geteuid() == 0:  # only the superuser can make a folder of another user's
            foreign[".App.app.update-nobody"] = None
            os.makedirs(os.path.join(self.space.apps, ".App.app.update-nobody"))
            os.chown(os.path.join(self.space.apps, ".App.app.update-nobody"), 65534, 65534)

        status, out, err = h.run_host(self.bundle, ["start", "wait=500", "quit"], self.env)
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(self.leftovers()), sorted([in_use, *foreign]))
        self.assertTrue(os.path.isdir(os.path.join(elsewhere, "keep")))
        live.kill()
        live.wait()
        status, out, err = h.run_host(self.bundle, ["start", "wait=500", "quit"], self.env)
        self.assertEqual(sorted(self.leftovers()), sorted(foreign))
        with open(os.path.join(self.bundle, "Contents", "Resources.txt")) as f:
            self.assertEqual(f.read(), "resources of version 1.0\n")

    def space_read(self, name):
        with open(os.path.join(self.space.served, name), "rb") as f:
            return f.read()

    def test_one_relaunch_per_update_in_a_host_without_an_application_object(self):
        # Nothing can quit a plain main loop for the user: the restart waits for the host to end,
        # and asking again (a second check) starts no second relaunch.
        self.publish(h.update_archive("zip", "2.0"))
        env = dict(self.env, LUMIVANE_TEST_PLAIN_LOOP="1")
        status, out, err = h.run_host(self.bundle, ["start", "check", "wait-idle", "wait=300", "check", "wait-idle",
                                                    "wait=300", "quit"], env)
        self.assertEqual(status, 0, err)
        self.assertEqual([line for line in err if "restart" in line],
                         ["updater-script: ready-to-restart 2.0", "updater-script: restart-on-quit 2.0",
                          "updater-script: restart-on-quit 2.0"])
        self.assertTrue(h.wait_for(lambda: self.space.launches()), "no relaunch")
        time.sleep(1.0)
        self.assertEqual(len(self.space.launches()), 1, self.space.launches())
        self.assertTrue(self.space.launches()[0].startswith("launched=2.0"))

    def test_busy_before_start_is_forgotten(self):
        self.publish(h.update_archive("zip", "2.0"))
        status, out, err = h.run_host(self.bundle, ["busy=1", "start", "check"], self.env)
        self.assertNotIn("updater-script: restart-postponed", err)
        self.assertTrue(h.wait_for(lambda: self.space.launches()))

    def test_failures_install_nothing(self):
        good = h.update_archive("zip", "2.0")
        cases = [
            ("bad signature", dict(archive=good, signature="bad"), "A assinatura da atualização não é válida."),
            ("signed with another key", dict(archive=good, signature="other key"),
             "A assinatura da atualização não é válida."),
            ("no signature", dict(archive=good, signature="none"), "A atualização não está assinada."),
            ("truncated download", dict(archive=good, served=good[:len(good) // 2]),
             "A atualização baixada está incompleta."),
            ("parent entry", dict(archive=h.update_archive("zip", "2.0", [("App.app/../../evil.txt", b"x")])),
             "A atualização está danificada e não pôde ser instalada."),
            ("absolute entry", dict(archive=h.update_archive("tar.gz", "2.0", [("/tmp/evil.txt", b"x")])),
             "A atualização está danificada e não pôde ser instalada."),
            ("two bundles", dict(archive=h.update_archive("zip", "2.0", [("Other.app/x", b"x")])),
             "A atualização está danificada e não pôde ser instalada."),
            ("link pointing outside", dict(archive=h.update_archive(
                "tar.gz", "2.0", [("App.app/Contents/escape", ("symlink", "../../../outside"))])),
             "A atualização está danificada e não pôde ser instalada."),
            ("absolute link", dict(archive=h.update_archive(
                "tar.xz", "2.0", [("App.app/Contents/passwd", ("symlink", "/etc/passwd"))])),
             "A atualização está danificada e não pôde ser instalada."),
            ("hard link outside", dict(archive=h.update_archive(
                "tar.gz", "2.0", [("App.app/Contents/passwd", ("hardlink", "/etc/passwd"))])),
             "A atualização está danificada e não pôde ser instalada."),
            ("longer than announced", dict(archive=good, served=good + b"more"), "O download da atualização falhou."),
            ("no length, endless body", dict(archive=good, length="none", served=good * 64),
             "A atualização não informa o seu tamanho e não foi baixada."),
            ("zero length", dict(archive=good, length=0), "A atualização não informa o seu tamanho e não foi baixada."),
            ("longer than the disk holds", dict(archive=good, length=10 ** 18),
             "Não há espaço livre suficiente para baixar e instalar a atualização."),
            ("enclosure on a name that only looks like loopback",
             dict(archive=good, url="http://127.0.0.1.example.com/App-2.0.zip"), "O download da atualização falhou."),
            # A signed archive of another application, or of a version other than announced.
            ("another application", dict(archive=h.update_archive("zip", "2.0", CFBundleIdentifier="org.other.App")),
             "A atualização não contém este aplicativo."),
            ("replayed older version", dict(archive=h.update_archive("zip", "0.5"), version="3.0"),
             "A atualização contém a versão 0.5 de App, que não é mais nova que a versão instalada (1.0). "
             "Nada foi instalado."),
            ("replayed running version", dict(archive=h.update_archive("zip", "1.0"), version="2.0"),
             "A atualização contém a versão 1.0 de App, que não é mais nova que a versão instalada (1.0). "
             "Nada foi instalado."),
            ("other newer version than announced", dict(archive=h.update_archive("zip", "2.0"), version="3.0"),
             "A atualização contém a versão 2.0 de App, e não a versão 3.0 anunciada. Nada foi instalado."),
            ("Info.plist larger than any", dict(archive=h.update_archive("zip", "2.0", Padding="x" * (2 << 20))),
             "A atualização não contém este aplicativo."),
            ("a path named twice", dict(archive=h.update_archive("zip", "2.0", [
                ("App.app/Contents/Info.plist", h.info_plist("3.0"))])),
             "A atualização está danificada e não pôde ser instalada."),
            ("link resolving above the bundle through another link", dict(archive=h.update_archive(
                "tar.gz", "2.0", [("App.app/c", ("symlink", ".")), ("App.app/b", ("symlink", "c/c/../../.."))])),
             "A atualização está danificada e não pôde ser instalada."),
            ("link to a missing entry", dict(archive=h.update_archive(
                "tar.gz", "2.0", [("App.app/Contents/gone", ("symlink", "nothing/here"))])),
             "A atualização está danificada e não pôde ser instalada."),
            ("hard link through a link", dict(archive=h.update_archive(
                "tar.gz", "2.0", [("App.app/up", ("symlink", "..")), ("App.app/Contents/copy", ("hardlink", "App.app/up/App.app/Contents/Info.plist"))])),
             "A atualização está danificada e não pôde ser instalada."),
            ("missing download", dict(archive=good, name="missing.zip", served=None), None),
            ("equal version", dict(archive=good, version="1.0"), "up-to-date"),
            ("older version", dict(archive=good, version="0.9"), "up-to-date"),
        ]
        before = h.tree_digest(self.bundle)
        for name, publish, expected in cases:
            with self.subTest(name):
                if name == "missing download":
                    self.publish(**publish)
                    os.remove(os.path.join(self.space.served, "missing.zip"))
                    expected = "O download da atualização falhou."
                else:
                    self.publish(**publish)
                status, out, err = h.run_host(self.bundle, ["start", "check", "wait-idle", "quit"], self.env)
                wanted = "updater-script: up-to-date 1.0" if expected == "up-to-date" else "updater-script: error " + expected
                self.assertIn(wanted, err)
                self.assertFalse([line for line in err if "ready-to-restart" in line])
                self.assertEqual(h.tree_digest(self.bundle), before)
                self.assertEqual(self.leftovers(), [])
                self.assertFalse(os.path.exists("/tmp/evil.txt") and name == "absolute entry")
        self.assertEqual(self.space.launches(), [])

    def test_the_shipped_library_asks_the_user_whatever_the_environment_says(self):
        # The tests' switch set, but the shipped library and no display: the offer goes to the
        # windows, which cannot open, so it is only logged and nothing is installed.
        self.publish(h.update_archive("zip", "2.0"))
        before = h.tree_digest(self.bundle)
        env = {name: value for name, value in self.env.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(LUMIVANE_UPDATER_LIBRARY=h.LIBRARY, LUMIVANE_UPDATER_SCRIPT="install")
        status, out, err = h.run_host(self.bundle, ["start", "check", "wait-idle", "quit"], env)
        self.assertEqual(status, 0, err)
        self.assertIn("Lumivane: App 2.0 está disponível.", err)
        self.assertFalse([line for line in err if line.startswith("updater-script")])
        self.assertEqual(h.tree_digest(self.bundle), before)
        self.assertEqual(self.leftovers(), [])
        self.assertEqual(self.space.launches(), [])

    def test_an_appcast_declaring_entities_is_refused_in_bounded_memory(self):
        # 200 kB that would expand to 2 GB: one entity of 100,000 characters used 20,000 times.
        entity = "<!DOCTYPE rss [<!ENTITY big \"%s\">]>" % ("x" * 100_000)
        feed = h.appcast([{"version": "2.0", "url": self.base + "/App-2.0.zip", "length": 1, "signature": None,
                           "notes": "]]>" + "&big;" * 20_000 + "<![CDATA["}])
        self.space.write("appcast.xml", feed.replace(b"<rss", entity.encode() + b"<rss", 1))
        steps = ["start", "check", "wait-idle", "quit"]
        status, out, err, peak = h.run_host_measured(self.bundle, steps, self.env)
        self.assertEqual(status, 0, err)
        self.assertIn("updater-script: error As informações de atualização estão danificadas.", err)
        # Against the same host reading an ordinary appcast: no more than the feed's 8 MB cap
        # a few times over.
        self.publish(h.update_archive("zip", "2.0"))
        status, out, err, ordinary = h.run_host_measured(self.bundle, steps, dict(self.env, LUMIVANE_UPDATER_SCRIPT="later"))
        self.assertIn("updater-script: found 2.0 notes=Correções importantes", err)
        self.assertLess(peak - ordinary, 32 << 20)

    def test_which_item_is_offered(self):
        archive = h.update_archive("zip", "2.0")
        self.space.write("right.zip", archive)  # the only archive served: others are missing

        def item(version, channel=None, enclosures=((None, "right.zip"),)):
            parts = ["<item><sparkle:version>%s</sparkle:version>" % version]
            if channel:
                parts.append("<sparkle:channel>%s</sparkle:channel>" % channel)
            for platform, name in enclosures:
                parts.append('<enclosure url="%s/%s" length="%d" sparkle:edSignature="%s"%s/>'
                             % (self.base, name, len(archive), self.keys.sign(archive),
                                ' sparkle:os="%s"' % platform if platform else ""))
            return "".join(parts) + "</item>"

        later, install = "later", "install"
        cases = [  # running version, items, script, what the user is told
            ("2.0b1", [item("2.0")], later, "found 2.0"),
            ("2.0", [item("2.0b1")], later, "up-to-date 2.0"),
            ("2.0", [item("2.0 beta")], later, "up-to-date 2.0"),
            ("2.0rc1", [item("2.0b2"), item("2.0rc2"), item("2.0"), item("2.0.1a1")], later, "found 2.0.1a1"),
            ("2.0a1", [item("2.0b1"), item("2.0a2")], later, "found 2.0b1"),
            # Named channels are for hosts that allow them, and this host allows none.
            ("1.0", [item("2.0"), item("3.0", channel="beta")], later, "found 2.0"),
            ("1.0", [item("3.0", channel="beta")], later, "up-to-date 1.0"),
            # The enclosure for this platform, else one for any; never one for another platform.
            ("1.0", [item("2.0", enclosures=(("macos", "mac.zip"), ("linux", "right.zip"), (None, "any.zip"))),
                     item("3.0", enclosures=(("windows", "windows.zip"),))], install, "ready-to-restart 2.0"),
            ("1.0", [item("2.0", enclosures=(("macos", "mac.zip"), (None, "right.zip")))], install,
             "ready-to-restart 2.0"),
        ]
        for running, items, script, expected in cases:
            with self.subTest(running=running, expected=expected):
                h.shutil.rmtree(self.bundle)
                self.bundle = h.make_bundle(self.space.apps, running, feed_url=self.base + "/appcast.xml",
                                            key=self.keys.public_base64)
                self.space.write("appcast.xml", ('<?xml version="1.0"?><rss version="2.0" xmlns:sparkle="%s">'
                                                 "<channel>%s</channel></rss>" % (h.SPARKLE, "".join(items))).encode())
                env = dict(self.env, LUMIVANE_UPDATER_SCRIPT=script)
                status, out, err = h.run_host(self.bundle, ["start", "check", "wait-idle", "quit"], env)
                self.assertIn("updater-script: " + expected, [line.split(" notes=")[0] for line in err])

    def test_malformed_appcast(self):
        before = h.tree_digest(self.bundle)
        for text in (b"<rss><channel><item>", b"not xml at all", b"<html><body>no feed</body></html>"):
            with self.subTest(text=text):
                self.space.write("appcast.xml", text)
                status, out, err = h.run_host(self.bundle, ["start", "check", "wait-idle", "quit"], self.env)
                self.assertIn("updater-script: error As informações de atualização estão danificadas.", err)
                self.assertEqual(h.tree_digest(self.bundle), before)

    def test_scheduled_check_from_the_last_check_time_and_skipping(self):
        self.publish(h.update_archive("zip", "2.0"))
        path = os.path.join(self.space.config, "lumivane", "updates.ini")
        os.makedirs(os.path.dirname(path))

        def write_settings(last_check):
            with open(path, "w") as f:
                f.write("[%s]\nAutomaticChecks=true\nLastCheckTime=%d\n" % (h.BUNDLE_ID, last_check))

        # One interval (a day) minus two seconds ago: the check comes about two seconds after start.
        write_settings(int(time.time()) - 86400 + 2)
        env = dict(self.env, LUMIVANE_UPDATER_SCRIPT="skip")
        status, out, err = h.run_host(self.bundle, ["start", "wait=6000", "wait-idle", "quit"], env)
        self.assertIn("updater-script: found 2.0 notes=Correções importantes", err)
        self.assertNotIn("updater-script: checking", err)  # no window for a background check
        settings = configparser.ConfigParser()
        settings.read(path)
        self.assertEqual(settings[h.BUNDLE_ID]["SkippedVersion"], "2.0")
        self.assertGreater(int(settings[h.BUNDLE_ID]["LastCheckTime"]), time.time() - 30)
        # Checked just now: nothing is due while the host runs.
        status, out, err = h.run_host(self.bundle, ["start", "wait=3000", "quit"], env)
        self.assertNotIn("updater-script: found 2.0 notes=Correções importantes", err)
        # Due again, but the skipped version is not offered by a background check...
        write_settings(int(time.time()) - 86400 + 1)
        with open(path, "a") as f:
            f.write("SkippedVersion=2.0\n")
        status, out, err = h.run_host(self.bundle, ["start", "wait=4000", "wait-idle", "quit"], env)
        self.assertNotIn("updater-script: found 2.0 notes=Correções importantes", err)
        # ...while the user's own check still shows it.
        status, out, err = h.run_host(self.bundle, ["start", "check", "wait-idle", "quit"], env)
        self.assertIn("updater-script: found 2.0 notes=Correções importantes", err)
        self.assertEqual(self.space.launches(), [])


if __name__ == "__main__":
    unittest.main()
