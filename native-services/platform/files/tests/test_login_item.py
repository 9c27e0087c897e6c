"""The login item, as seen by a host started from bundles made here: X.app/Contents/MacOS/host
with an XML or a binary Info.plist, an upper-case .APP, and a plain executable."""
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import lumivane_testing as testing  # noqa: E402
from replaced_files import check_replacing

HOST = os.environ["LUMIVANE_DESKTOP_HOST"]
BUNDLE_MESSAGE = "Use o Lumivane instalado em Aplicativos para configurar o início automático."


def make_bundle(root, folder_name, identifier, binary=False):
    macos = os.path.join(root, folder_name, "Contents", "MacOS")
    os.makedirs(macos)
    shutil.copy(HOST, os.path.join(macos, "host"))
    info = os.path.join(root, folder_name, "Contents", "Info.plist")
    with open(info, "wb") as handle:
        plistlib.dump({"CFBundleIdentifier": identifier, "CFBundleName": "Lumivane"}, handle)
    if binary:
        subprocess.run(["plistutil", "-i", info, "-o", info + ".bin", "-f", "bin"], check=True,
                       stdout=subprocess.DEVNULL)
        os.replace(info + ".bin", info)
        with open(info, "rb") as handle:
            assert handle.read(6) == b"bplist"
    return os.path.join(macos, "host")


class LoginItemTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lv-login-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.config = os.path.join(self.work, "config dir")
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.config, HOME=self.work)

    def run_host(self, program, *args):
        return testing.run([program, *args], 60, env=self.env, check=True, capture_output=True,
                           text=True).stdout.split("\n")

    def status(self, program):
        return int(self.run_host(program, "status")[0])

    def set(self, program, enable, capacity=512):
        out = self.run_host(program, "set", str(enable), str(capacity))
        return int(out[0]), out[1]

    def entry(self, identifier):
        return os.path.join(self.config, "autostart", identifier + ".desktop")

    def test_register_status_and_unregister_in_each_kind_of_bundle(self):
        for folder, binary in [("Lumivane.app", False), ("Lumi $vane \"x\".app", True), ("Caps.APP", False)]:
            with self.subTest(folder):
                identifier = "com.lumivane.t" + str(abs(hash(folder)))
                host = make_bundle(self.work, folder, identifier, binary)
                self.assertEqual(self.status(host), 0)
                self.assertEqual(self.set(host, 0), (0, "O início automático de “Lumivane” não está ativado."))
                self.assertEqual(self.set(host, 1)[0], 1)
                self.assertEqual(self.status(host), 1)
                self.assertEqual(self.set(host, 1)[0], 1)  # registering again keeps it on
                # The session runs the entry's Exec: parse it as the session does (GLib) and run it.
                app = Gio.DesktopAppInfo.new_from_filename(self.entry(identifier))
                self.assertEqual(app.get_commandline().startswith('"'), True)
                ok, argv = GLib.shell_parse_argv(app.get_commandline())
                self.assertEqual(argv, [os.path.realpath(host)])
                self.assertEqual(self.set(host, 0)[0], 1)
                self.assertFalse(os.path.exists(self.entry(identifier)))
                self.assertEqual(self.status(host), 0)

    def test_switched_off_and_missing_program(self):
        identifier = "com.lumivane.off"
        host = make_bundle(self.work, "Off.app", identifier)
        self.assertEqual(self.set(host, 1)[0], 1)
        with open(self.entry(identifier), encoding="utf-8") as handle:
            original = handle.read()
        for switch in ["Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"]:
            with self.subTest(switch):
                with open(self.entry(identifier), "w", encoding="utf-8") as handle:
                    handle.write(original.replace("X-GNOME-Autostart-enabled=true\n", "") + switch)
                self.assertEqual(self.status(host), 2)
                result, message = self.set(host, 1)
                self.assertEqual(result, 0)
                self.assertIn("foi desativado nas configurações da sessão", message)
                self.assertIn(switch.strip(), open(self.entry(identifier), encoding="utf-8").read())
        with open(self.entry(identifier), "w", encoding="utf-8") as handle:
            handle.write(original.replace(os.path.realpath(host), "/gone/Lumivane.app/Contents/MacOS/host"))
        self.assertEqual(self.status(host), 3)
        self.assertEqual(self.set(host, 1)[0], 1)  # registering again mends it
        self.assertEqual(self.status(host), 1)

    def launch(self, identifier):
        """What the program the session starts from the entry prints: Gio loads and launches it
        in a child whose standard output (inherited by the program) is read here."""
        script = ("import gi, sys\ngi.require_version('Gio', '2.0')\nfrom gi.repository import Gio\n"
                  "Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).launch([], None)\n")
        return subprocess.run([sys.executable, "-c", script, self.entry(identifier)], env=self.env, check=True,
                              capture_output=True, text=True, timeout=60).stdout

    def test_enabling_again_keeps_what_the_user_added(self):
        # A bundle path with '%' too: the entry must load in GLib and launch the right program.
        for folder in ["Mantido.app", "100% Lumivane.app"]:
            with self.subTest(folder):
                identifier = "com.lumivane.kept" + str(len(folder))
                host = make_bundle(self.work, folder, identifier)
                self.assertEqual(self.set(host, 1)[0], 1)
                with open(self.entry(identifier), encoding="utf-8") as handle:
                    written = handle.read()
                self.assertIsNotNone(Gio.DesktopAppInfo.new_from_filename(self.entry(identifier)))
                # The user adds an argument (the host prints the status), a delay, a translated name
                # and a comment.
                edited = written.replace("\nExec=", "\nX-GNOME-Autostart-Delay=5\nName[pt_BR]=Lumivane BR\nExec=")
                edited = "# deixado pelo usuário\n" + edited.replace("\nX-GNOME-Autostart-enabled", " status\nX-GNOME-Autostart-enabled", 1)
                exec_line = [line for line in edited.splitlines() if line.startswith("Exec=")][0]
                self.assertTrue(exec_line.endswith(" status"), exec_line)
                with open(self.entry(identifier), "w", encoding="utf-8") as handle:
                    handle.write(edited)
                before = os.stat(self.entry(identifier))
                self.assertEqual(self.set(host, 1)[0], 1)
                after = os.stat(self.entry(identifier))
                self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))
                self.assertEqual(self.launch(identifier), "1\n")
                # The application moved: the program in Exec is replaced, all the rest stays.
                moved = make_bundle(os.path.join(self.work, "novo"), folder, identifier)
                os.rename(os.path.join(self.work, folder), os.path.join(self.work, "antigo " + folder))
                self.assertEqual(self.status(moved), 3)
                self.assertEqual(self.set(moved, 1)[0], 1)
                self.assertEqual(self.status(moved), 1)
                with open(self.entry(identifier), encoding="utf-8") as handle:
                    mended = handle.read()
                for kept in ["# deixado pelo usuário", "X-GNOME-Autostart-Delay=5", "Name[pt_BR]=Lumivane BR"]:
                    self.assertIn(kept, mended)
                self.assertIn(os.path.join(self.work, "novo"), mended)
                self.assertEqual(self.launch(identifier), "1\n")

    def test_status_is_what_the_session_will_do(self):
        identifier = "com.lumivane.state"
        host = make_bundle(self.work, "Estado.app", identifier)
        self.env["XDG_CURRENT_DESKTOP"] = "GNOME"
        self.assertEqual(self.set(host, 1)[0], 1)
        with open(self.entry(identifier), encoding="utf-8") as handle:
            written = handle.read()
        refused_here = "está limitado a outros ambientes de trabalho"
        # (added to the entry, status, what turning it on answers, status after that)
        for added, status, answer, mended in [
                ("OnlyShowIn=GNOME;\n", 1, None, 1),
                ("OnlyShowIn=KDE;XFCE;\n", 2, refused_here, 2),
                ("NotShowIn=GNOME;\n", 2, refused_here, 2),
                ("TryExec=/nonexistent/lumivane\n", 3, None, 1),
                ("TryExec=sh\n", 1, None, 1),
                ("Type=Link\nURL=https://example.invalid/\n", 3, None, 1)]:
            with self.subTest(added):
                entry = written.replace("Type=Application\n", "") + added
                if "Type=" not in added:
                    entry += "Type=Application\n"
                with open(self.entry(identifier), "w", encoding="utf-8") as handle:
                    handle.write(entry)
                self.assertEqual(self.status(host), status)
                result, message = self.set(host, 1)
                self.assertEqual(result, 0 if answer else 1, message)
                if answer:
                    self.assertIn(answer, message)
                self.assertEqual(self.status(host), mended)
                if mended == 1:
                    self.assertIsNotNone(Gio.DesktopAppInfo.new_from_filename(self.entry(identifier)))
        # A named pipe where the entry should be: told at once, never opened.
        os.remove(self.entry(identifier))
        os.mkfifo(self.entry(identifier))
        self.assertEqual(self.status(host), 3)
        self.assertEqual(self.set(host, 1)[0], 1)
        self.assertEqual(self.status(host), 1)

    def test_pipes_in_place_of_files_are_not_waited_for(self):
        # Neither the autostart entry nor the bundle's Info.plist is opened when it is a named
        # pipe: the host would wait for a writer forever (run_host's time limit fails the test).
        identifier = "com.lumivane.pipe"
        host = make_bundle(self.work, "Pipe.app", identifier)
        os.makedirs(os.path.dirname(self.entry(identifier)))
        os.mkfifo(self.entry(identifier))
        self.assertEqual(self.status(host), 3)
        info = os.path.join(self.work, "Pipe.app", "Contents", "Info.plist")
        os.remove(info)
        os.mkfifo(info)
        self.assertEqual(self.status(host), -1)

    def test_refusals_outside_a_bundle_and_in_an_unwritable_folder(self):
        self.assertEqual(self.status(HOST), -1)
        self.assertEqual(self.set(HOST, 1), (0, BUNDLE_MESSAGE))
        self.assertEqual(self.set(HOST, 1, capacity=0)[1], "#" * 511)
        no_identifier = make_bundle(self.work, "NoId.app", "")
        self.assertEqual(self.status(no_identifier), -1)
        not_app = make_bundle(self.work, "Lumivane.bundle", "com.lumivane.notapp")
        self.assertEqual(self.status(not_app), -1)
        # A file where the autostart folder should be.
        host = make_bundle(self.work, "Blocked.app", "com.lumivane.blocked")
        os.makedirs(self.config)
        open(os.path.join(self.config, "autostart"), "w").close()
        result, message = self.set(host, 1)
        self.assertEqual(result, 0)
        self.assertTrue(message.startswith("Não foi possível salvar “com.lumivane.blocked.desktop”"), message)
        self.assertEqual(self.set(host, 1, capacity=0), (0, "#" * 511))

    def test_an_entry_that_cannot_be_replaced_or_removed(self):
        # A folder with contents where the entry file should be: the new file cannot be renamed
        # onto it, nor can it be removed; the item stays as it was.
        host = make_bundle(self.work, "Busy.app", "com.lumivane.busy")
        entry = self.entry("com.lumivane.busy")
        os.makedirs(os.path.join(entry, "inside"))
        self.assertEqual(self.status(host), 3)
        self.assertEqual(self.set(host, 1), (0, "Não foi possível concluir a operação."))
        result, message = self.set(host, 0)
        self.assertEqual(result, 0)
        self.assertTrue(message.startswith("Não foi possível remover “com.lumivane.busy.desktop”"), message)
        self.assertEqual(os.listdir(entry), ["inside"])
        self.assertEqual(os.listdir(os.path.dirname(entry)), ["com.lumivane.busy.desktop"])

    def test_replacing_the_entry_keeps_mode_owner_group_and_links(self):
        host = make_bundle(self.work, "Kept.app", "com.lumivane.kept")
        entry = self.entry("com.lumivane.kept")
        os.makedirs(os.path.dirname(entry))

        def check(path):
            with open(path, encoding="utf-8") as handle:
                self.assertIn("X-GNOME-Autostart-enabled=true", handle.read())
        check_replacing(self, entry, lambda: self.set(host, 1)[0] == 1, check)

    def test_settings_open_without_waiting(self):
        tools = os.path.join(self.work, "bin")
        os.makedirs(tools)
        marker = os.path.join(self.work, "opened")
        editor = os.path.join(tools, "gnome-session-properties")
        with open(editor, "w") as handle:
            handle.write(f"#!/bin/sh\necho $$ > '{marker}.tmp'; mv '{marker}.tmp' '{marker}'\n"
                         "exec sleep 30 </dev/null >/dev/null 2>&1\n")
        os.chmod(editor, 0o755)
        self.env["PATH"] = tools + ":" + self.env["PATH"]
        # Within 20 s in every build: the editor's 30 s must not be waited for.
        started = subprocess.run([HOST, "settings"], env=self.env, capture_output=True, text=True, timeout=20)
        self.assertEqual(started.stdout, "returned\n")
        self.assertTrue(testing.wait_for(lambda: os.path.exists(marker), 5, interval=0.05))
        with open(marker) as handle:
            os.kill(int(handle.read()), 15)


if __name__ == "__main__":
    unittest.main()
