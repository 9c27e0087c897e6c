"""The standard GTK windows, met as a person meets them: each window is shown by the real
driver on a display (run under xvfb-run), read back from a screenshot with Tesseract, and
its buttons are clicked with xdotool where the text says they are. Set
LUMIVANE_UPDATER_SCREENSHOTS to a folder to keep the screenshots."""
import atexit
import configparser
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import lumivane_testing as testing
import updater_harness as h

SCALE = 3  # screenshots are enlarged this much before recognition
SHOTS = os.environ.get("LUMIVANE_UPDATER_SCREENSHOTS")
if not SHOTS:
    SHOTS = tempfile.mkdtemp(prefix="lumivane-updater-shots-")
    atexit.register(shutil.rmtree, SHOTS, True)
NOTES = "<h2>Novidades</h2><ul><li>Correções <b>importantes</b></li><li>Mais rápido</li></ul>"


def normalised(text):
    return " ".join(text.split())


def magick(*args):
    return testing.run(["convert", *args], 60, check=True, capture_output=True, text=True).stdout


def recognise(image, *options):
    return testing.run(["tesseract", image, "-", "-l", "por", *options], 120, check=True, capture_output=True,
                       text=True).stdout


def geometry(box):
    """(width, height, left, top) of an ImageMagick geometry "WxH+X+Y"."""
    return tuple(map(int, re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", box).groups()))


class Screen:
    """Screenshots of the display, read with Tesseract (Portuguese)."""

    def __init__(self, test):
        self.test = test
        self.count = 0

    def read(self, name):
        """(text, words) on the screen now; words are (text, x, y, width, height) in screen pixels."""
        self.count += 1
        shot = os.path.join(SHOTS, "%s-%02d-%s.png" % (self.test, self.count, name))
        testing.run(["import", "-window", "root", shot], 60, check=True)
        # The windows sit on the black root window: trim to them, enlarge, recognise.
        box = magick(shot, "-format", "%@", "info:")
        width, height, left, top = geometry(box)
        if width <= 1 or height <= 1:
            return "", []
        enlarged = shot + ".ocr.png"
        magick(shot, "-crop", box, "+repage", "-resize", "%d%%" % (SCALE * 100), "-colorspace", "gray", enlarged)
        words, lines, key = [], [], None
        for row in recognise(enlarged, "tsv").splitlines()[1:]:
            cells = row.split("\t")
            if len(cells) < 12 or not cells[11].strip():
                continue
            x, y, w, h_ = (int(value) for value in cells[6:10])
            words.append((cells[11], left + x // SCALE, top + y // SCALE, w // SCALE, h_ // SCALE))
            line = tuple(cells[1:5])
            if line != key:
                lines.append([])
                key = line
            lines[-1].append(cells[11])
        os.remove(enlarged)
        text = "\n".join(" ".join(line) for line in lines)
        # Light text on the blue default button escapes the page reading when it is short
        # ("OK"): the button is found by its colour and read on its own, dark on light.
        button = self.default_button(shot, enlarged)
        if button:
            if not any(self.inside(word, button) for word in words):
                label = recognise(enlarged, "--psm", "7").split()
                words += [(word, *button) for word in label]
                text += "\n" + " ".join(label)
            os.remove(enlarged)
        return text, words

    @staticmethod
    def default_button(shot, crop_to):
        """(x, y, width, height) of the blue default button, its label written to `crop_to`."""
        box = magick(shot, "-fuzz", "12%", "-fill", "#ff0000", "-opaque", "#3584e4", "-fill", "black",
                     "+opaque", "#ff0000", "-format", "%@", "info:")
        width, height, left, top = geometry(box)
        if width < 30 or height < 20 or width > 400:
            return None  # none, or a progress bar
        magick(shot, "-crop", box, "+repage", "-resize", "400%", "-fx", "min(r,min(g,b))", "-negate", "-normalize",
               "-bordercolor", "white", "-border", "30", crop_to)
        return left, top, width, height

    @staticmethod
    def inside(word, box):
        x, y = word[1] + word[3] // 2, word[2] + word[4] // 2
        return box[0] <= x < box[0] + box[2] and box[1] <= y < box[1] + box[3]

    def wait_for(self, phrase, name, timeout=60):
        """Reads the screen until `phrase` (or a match of the compiled pattern) is on it;
        returns (text, words)."""
        deadline = testing.Deadline(timeout)
        text = ""
        while not deadline.passed():
            text, words = self.read(name)
            shown = normalised(text)
            if phrase.search(shown) if isinstance(phrase, re.Pattern) else normalised(phrase) in shown:
                return text, words
            time.sleep(0.3)
        raise AssertionError("%r never appeared on the screen; last read:\n%s" % (phrase, text))

    def wait_gone(self, phrase, name, timeout=30):
        deadline = testing.Deadline(timeout)
        while not deadline.passed():
            text, words = self.read(name)
            if normalised(phrase) not in normalised(text):
                return text
            time.sleep(0.3)
        raise AssertionError("%r stayed on the screen" % phrase)

    @staticmethod
    def click(words, label):
        """Clicks the middle of the words that spell `label`, as read on the screen."""
        wanted = label.split()
        for start in range(len(words) - len(wanted) + 1):
            run = words[start:start + len(wanted)]
            if [word[0] for word in run] == wanted and len({word[2] // 10 for word in run}) <= 2:
                left = min(word[1] for word in run)
                right = max(word[1] + word[3] for word in run)
                top = min(word[2] for word in run)
                bottom = max(word[2] + word[4] for word in run)
                testing.run(["xdotool", "mousemove", "--sync", str((left + right) // 2), str((top + bottom) // 2),
                             "click", "1"], 30, check=True)
                return
        raise AssertionError("no button %r on the screen: %s" % (label, [word[0] for word in words]))


class Host:
    """The bundle's host running with the GTK windows; its standard output is collected."""

    def __init__(self, bundle, steps, env):
        self.process = subprocess.Popen([os.path.join(bundle, "Contents", "MacOS", "host")] + steps, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.out, self.err = [], []
        self.readers = [threading.Thread(target=lambda s=stream, l=lines: l.extend(line.rstrip("\n") for line in s),
                                         daemon=True)
                        for stream, lines in ((self.process.stdout, self.out), (self.process.stderr, self.err))]
        for reader in self.readers:
            reader.start()

    def wait_for_line(self, line, timeout=60):
        self.test_case.assertTrue(h.wait_for(lambda: line in self.out, timeout), "%r not printed: %s" % (line, self.out))

    def exited(self, timeout=60):
        """The exit status, or None while it runs; with the host's standard error for messages."""
        try:
            status = self.process.wait(testing.scaled(timeout))
        except subprocess.TimeoutExpired:
            status = None
        for reader in self.readers:
            reader.join(10)
        return status, "\n".join(self.err[-40:])

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for reader in self.readers:
            reader.join(10)
        self.process.stdout.close()
        self.process.stderr.close()


class WindowsTest(unittest.TestCase):
    def setUp(self):
        self.space = h.Workspace()
        self.addCleanup(self.space.close)
        self.keys = h.Keys()
        self.screen = Screen(self._testMethodName.replace("test_", ""))

    def start(self, items, steps=("start", "check"), rates=None, delays=None, running="1.0", plain_loop=False):
        """Serves an appcast of `items` (dicts as for h.appcast, with `archive` bytes instead of
        url and length, and a notes_link relative to the server), makes the bundle and starts
        its host with the GTK windows."""
        server = h.serve(self.space.served, rates, delays)
        self.base = server.__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        published = []
        for item in items:
            item = dict(item)
            archive = item.pop("archive")
            name = item.pop("name", "App-%s.zip" % item["version"])
            self.space.write(name, archive)
            item.setdefault("signature", self.keys.sign(archive))
            item.update(url=self.base + "/" + name, length=len(archive))
            if "notes_link" in item:
                item["notes_link"] = self.base + "/" + item["notes_link"]
            published.append(item)
        self.space.write("appcast.xml", h.appcast(published))
        self.bundle = h.make_bundle(self.space.apps, running, feed_url=self.base + "/appcast.xml",
                                    key=self.keys.public_base64)
        self.before = h.tree_digest(self.bundle)
        env = h.host_environment(self.space.config, script=None, LUMIVANE_TEST_LAUNCH_LOG=self.space.launch_log,
                                 GDK_BACKEND="x11", GDK_DEBUG="gl-disable", GSK_RENDERER="cairo",
                                 GTK_A11Y="none", LANG="C.UTF-8")
        if plain_loop:
            env["LUMIVANE_TEST_PLAIN_LOOP"] = "1"
        host = Host(self.bundle, list(steps), env)
        host.test_case = self
        self.addCleanup(host.stop)
        return host

    def settings(self):
        settings = configparser.ConfigParser()
        settings.read(os.path.join(self.space.config, "lumivane", "updates.ini"))
        return settings[h.BUNDLE_ID] if settings.has_section(h.BUNDLE_ID) else {}

    def assert_shows(self, text, *phrases):
        for phrase in phrases:
            self.assertIn(normalised(phrase), normalised(text))

    def assert_bundle_unchanged(self):
        self.assertEqual(h.tree_digest(self.bundle), self.before)
        self.assertEqual(os.listdir(self.space.apps), ["App.app"])  # no download folder left behind
        self.assertEqual(self.space.launches(), [])

    def test_update_found_shows_the_notes_as_text_and_skip_records_the_version(self):
        host = self.start([{"version": "2.0", "archive": h.update_archive("zip", "2.0"), "notes": NOTES}])
        text, words = self.screen.wait_for("Há uma nova versão de App!", "found")
        self.assert_shows(text, "App 2.0 está disponível — você tem a versão 1.0. Deseja instalá-la agora?",
                          "Notas da versão:", "Novidades", "Correções importantes", "Mais rápido",
                          "Pular esta versão", "Lembrar mais tarde", "Instalar atualização")
        self.assertNotIn("<", text)  # the HTML is shown as text, not as markup
        self.screen.click(words, "Pular esta versão")
        self.screen.wait_gone("Há uma nova versão", "skipped")
        self.assertTrue(h.wait_for(lambda: self.settings().get("SkippedVersion") == "2.0"))
        self.assert_bundle_unchanged()

    def test_later_leaves_everything_and_the_offer_comes_back(self):
        notes = "<p>Notas publicadas à parte, com <i>acentuação</i>.</p>"
        self.space.write("notes.html", notes.encode())
        host = self.start([{"version": "2.0", "archive": h.update_archive("zip", "2.0"), "notes_link": "notes.html"}],
                          steps=("start", "check", "wait-idle", "check"))
        text, words = self.screen.wait_for("Há uma nova versão de App!", "found")
        self.assert_shows(text, "Notas publicadas à parte, com acentuação.")
        self.screen.click(words, "Lembrar mais tarde")
        self.assertTrue(h.wait_for(lambda: host.out.count("check=1") == 2), host.out)
        self.screen.wait_for("Há uma nova versão de App!", "offered-again")
        testing.run(["xdotool", "key", "Escape"], 30, check=True)  # closing counts as later
        self.screen.wait_gone("Há uma nova versão", "closed")
        self.assertNotIn("SkippedVersion", self.settings())
        self.assert_bundle_unchanged()

    def test_download_shows_portuguese_figures_and_cancel_installs_nothing(self):
        # About 12 MB of incompressible data, sent at 1 MB/s: the download takes some seconds.
        archive = h.update_archive("zip", "2.0", [("App.app/Contents/data.bin", os.urandom(12_000_000))])
        name = "App-2.0.zip"
        host = self.start([{"version": "2.0", "archive": archive, "name": name}], rates={name: 1_000_000},
                          steps=("start", "check", "wait-idle", "can-check"))
        text, words = self.screen.wait_for("Há uma nova versão de App!", "found")
        self.screen.click(words, "Instalar atualização")
        self.screen.wait_for("Baixando atualização", "downloading")
        total = ("%.1f MB" % (len(archive) / 1e6)).replace(".", ",").replace(",0 ", " ")
        # Some megabytes in, as a Portuguese reader writes them: "3,5 MB de 12 MB".
        text, words = self.screen.wait_for(re.compile(r"\b[1-9]\d*(,\d)? MB de %s\b" % re.escape(total)), "progress")
        self.screen.click(words, "Cancelar")
        host.wait_for_line("can-check=1")  # the session has ended
        self.screen.wait_gone("Baixando atualização", "cancelled")
        time.sleep(1)
        self.assertLess(self.base.sent.get(name, 0), len(archive))  # the transfer stopped
        self.assert_bundle_unchanged()

    def test_install_then_restart_runs_the_new_version(self):
        host = self.start([{"version": "2.0", "archive": h.update_archive("tar.gz", "2.0"), "name": "App-2.0.tar.gz"}])
        text, words = self.screen.wait_for("Há uma nova versão de App!", "found")
        self.screen.click(words, "Instalar atualização")
        text, words = self.screen.wait_for("A atualização foi instalada", "ready")
        self.assert_shows(text, "App 2.0 está pronto. Reinicie o aplicativo para começar a usar a nova versão.",
                          "Mais tarde", "Reiniciar agora")
        with open(os.path.join(self.bundle, "Contents", "Resources.txt")) as f:
            self.assertEqual(f.read(), "resources of version 2.0\n")
        self.screen.click(words, "Reiniciar agora")
        status, err = host.exited()
        self.assertEqual(status, 0, err)
        self.assertTrue(h.wait_for(lambda: self.space.launches()), "no relaunch")
        self.assertTrue(self.space.launches()[0].startswith("launched=2.0"))

    def test_busy_host_shows_the_postponed_restart(self):
        host = self.start([{"version": "2.0", "archive": h.update_archive("zip", "2.0")}],
                          steps=("start", "busy=1", "check"))
        text, words = self.screen.wait_for("Há uma nova versão de App!", "found")
        self.screen.click(words, "Instalar atualização")
        text, words = self.screen.wait_for("A atualização foi instalada", "ready")
        self.screen.click(words, "Reiniciar agora")
        text, words = self.screen.wait_for("A atualização será concluída em breve", "postponed")
        self.assert_shows(text, "O aplicativo será reiniciado assim que terminar o trabalho em andamento.")
        self.screen.click(words, "OK")
        self.screen.wait_gone("será concluída", "postponed-closed")
        self.assertIsNone(host.process.poll())
        self.assertEqual(self.space.launches(), [])
        host.process.send_signal(signal.SIGUSR1)  # no longer busy
        status, err = host.exited()
        self.assertEqual(status, 0, err)
        self.assertTrue(h.wait_for(lambda: self.space.launches()), "no relaunch")
        time.sleep(0.5)
        self.assertEqual(len(self.space.launches()), 1)

    def read_and_close_message(self, heading, *message):
        """Waits for a message window, checks its text and closes it with its OK button."""
        text, words = self.screen.wait_for(heading, "message")
        self.assert_shows(text, *message)
        self.screen.click(words, "OK")
        self.screen.wait_gone(heading, "closed")

    def test_up_to_date(self):
        self.start([{"version": "1.0", "archive": h.update_archive("zip", "1.0")}])
        self.read_and_close_message("Você está atualizado!", "App 1.0 é a versão mais recente disponível.")
        self.assert_bundle_unchanged()

    def test_error_is_shown_and_nothing_installed(self):
        archive = h.update_archive("zip", "2.0")
        self.start([{"version": "2.0", "archive": archive, "signature": h.Keys().sign(archive)}])
        text, words = self.screen.wait_for("Há uma nova versão de App!", "found")
        self.screen.click(words, "Instalar atualização")
        self.read_and_close_message("Falha na atualização", "A assinatura da atualização não é válida.")
        self.assert_bundle_unchanged()

    def install_and_read_failure(self, items, *message):
        host = self.start(items)
        text, words = self.screen.wait_for("Há uma nova versão de App!", "found")
        self.screen.click(words, "Instalar atualização")
        self.read_and_close_message("Falha na atualização", *message)
        self.assert_bundle_unchanged()

    def test_a_replayed_older_version_is_refused_and_explained(self):
        # (Tesseract may read the comma after "App" as a full stop: the phrases leave it out.)
        self.install_and_read_failure([{"version": "3.0", "archive": h.update_archive("zip", "0.5")}],
                                      "A atualização contém a versão 0.5 de App",
                                      "que não é mais nova que a versão instalada (1.0). Nada foi instalado.")

    def test_another_application_is_refused_and_explained(self):
        archive = h.update_archive("zip", "2.0", CFBundleIdentifier="org.other.App")
        self.install_and_read_failure([{"version": "2.0", "archive": archive}], "A atualização não contém este aplicativo.")

    def test_restart_in_a_host_without_an_application_object_waits_for_it_to_close(self):
        host = self.start([{"version": "2.0", "archive": h.update_archive("zip", "2.0")}],
                          plain_loop=True)
        text, words = self.screen.wait_for("Há uma nova versão de App!", "found")
        self.screen.click(words, "Instalar atualização")
        text, words = self.screen.wait_for("A atualização foi instalada", "ready")
        self.screen.click(words, "Reiniciar agora")
        self.read_and_close_message("Feche o aplicativo para concluir a atualização",
                                    "App 2.0 será aberto assim que você fechar o aplicativo.")
        # Asked again, the user is told the same, and no second relaunch waits.
        host.process.send_signal(signal.SIGUSR2)
        host.wait_for_line("check-from-signal=1")
        self.read_and_close_message("Feche o aplicativo para concluir a atualização",
                                    "App 2.0 será aberto assim que você fechar o aplicativo.")
        self.assertEqual(self.space.launches(), [])
        host.process.terminate()
        host.exited()
        self.assertTrue(h.wait_for(lambda: self.space.launches()), "no relaunch")
        time.sleep(0.5)
        self.assertEqual(len(self.space.launches()), 1)
        self.assertTrue(self.space.launches()[0].startswith("launched=2.0"))

    def test_checking_can_be_cancelled(self):
        host = self.start([{"version": "2.0", "archive": h.update_archive("zip", "2.0")}],
                          steps=("start", "check", "wait-idle", "can-check"),
                          delays={"appcast.xml": testing.scaled(30)})
        text, words = self.screen.wait_for("Procurando atualizações", "checking")
        self.screen.click(words, "Cancelar")
        host.wait_for_line("can-check=1", timeout=20)  # long before the server answers
        self.screen.wait_gone("Procurando atualizações", "cancelled")
        time.sleep(1)
        self.assertNotIn("Há uma nova versão", self.screen.read("after")[0])
        self.assert_bundle_unchanged()


if __name__ == "__main__":
    unittest.main()
