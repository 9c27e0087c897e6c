"""Every export of libLumivaneImage keeps C++ exceptions inside the library: with each C++
allocation of a call failing in turn (a preloaded failing operator new), the host lives on, the
call gives its failure value and message (or its right result), and the next call works.

The inputs are real files made here: text rendered by ImageMagick, a QR code by qrencode, a
face cut from a photo, RTF by pandoc, a clipping by plistlib, an RTFD with an ImageMagick picture,
a clip by ffmpeg, and a bundle for the login item (a copy of this interpreter as its program).
Each group of calls runs in a host process of its own (boundary_host.py), under a virtual
display or a private session bus where the calls need one."""
import json
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import failing_new
import lumivane_testing as testing
import lvimage as lv

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(HERE, "boundary_host.py")

# Calls that allocate nothing through operator new: their sweep makes no fault at all.
ALLOCATION_FREE = {"free_text", "canonical_path", "register_file_service"}


def stand_in(folder, name, log):
    """A program on PATH that writes its arguments to `log` and ends."""
    path = os.path.join(folder, name)
    with open(path, "w") as script:
        script.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s.part" && mv "%s.part" "%s"\n' % (log, log, log))
    os.chmod(path, 0o755)


def make_fixtures(root):
    def at(name):
        return os.path.join(root, name)

    lv.text_image(at("text.png"), ["Lumivane guarda", "cada chamada 2024"], width=900)
    page = [f"Linha {n} longa" for n in range(1, 10)]
    lv.text_image(at("page.png"), page, width=400, pointsize=24, spacing=40)
    with open(at("page.txt"), "w") as lines:
        lines.write("\n".join(page))
    lv.qr_image(at("qr.png"), "https://lumivane.example/ação?x=1")
    lv.run("convert", lv.sample("astronaut.png"), "-crop", "200x220+120+10", "+repage", at("face.png"))
    lv.run("convert", "-size", "64x48", "gradient:red-blue", at("small.png"))

    subprocess.run(["pandoc", "-s", "-f", "markdown", "-t", "rtf", "-o", at("note.rtf")], check=True,
                   input="# Título da nota\n\nPrimeira linha com *ênfase*.\n\nSegunda linha.\n".encode())
    with open(at("note.textClipping"), "wb") as clipping:
        plistlib.dump({"UTI-Data": {"public.rtf": lv.read(at("note.rtf")), "public.utf8-plain-text": "reserva"}},
                      clipping)
    rtfd = at("page.rtfd")
    os.makedirs(rtfd)
    lv.run("convert", "-size", "20x10", "xc:orange", os.path.join(rtfd, "figura.png"))
    with open(os.path.join(rtfd, "TXT.rtf"), "wb") as text:
        text.write(rb"{\rtf1\ansi\ansicpg1252{\fonttbl\f0\fswiss Helvetica;}\pard\f0\fs24 Antes da figura "
                   rb"{{\NeXTGraphic figura.png \width400 \height200}" b"\xac" rb"} depois.}")

    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", at("clip.mp4")], check=True)
    clip = lv.read(at("clip.mp4"))
    with open(at("truncated.mp4"), "wb") as truncated:
        truncated.write(clip[:len(clip) // 3])  # the index sits at the end: no index, no stream

    with open(at("not-media.txt"), "w") as text:
        text.write("Isto não é um arquivo de mídia.\n")

    tree = at("tree")
    os.makedirs(os.path.join(tree, "sub"))
    for name, data in [("a.txt", b"primeiro\n"), ("sub/b.bin", bytes(range(256)) * 64), ("sub/vazio", b"")]:
        with open(os.path.join(tree, name), "wb") as out:
            out.write(data)
    os.chmod(os.path.join(tree, "a.txt"), 0o640)
    os.symlink("sub/b.bin", os.path.join(tree, "elo"))
    os.makedirs(at("work"))

    os.makedirs(at("bin"))
    stand_in(at("bin"), "bluetooth-sendto", at("sendto.log"))


def make_bundle(root):
    """Boundary.app/Contents/MacOS/host: this interpreter, so that the host runs from a bundle."""
    macos = os.path.join(root, "Boundary.app", "Contents", "MacOS")
    os.makedirs(macos)
    host = os.path.join(macos, "host")
    shutil.copy(os.path.realpath(sys.executable), host)
    with open(os.path.join(root, "Boundary.app", "Contents", "Info.plist"), "wb") as info:
        plistlib.dump({"CFBundleIdentifier": "org.lumivane.Boundary", "CFBundleName": "Boundary"}, info)
    return host


class BoundaryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="lv-boundary-")
        cls.fixtures = os.path.join(cls.root, "fixtures")
        os.makedirs(cls.fixtures)
        make_fixtures(cls.fixtures)
        cls.other_volume = tempfile.mkdtemp(prefix="lv-boundary-", dir="/dev/shm")
        cls.bundle_host = make_bundle(cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)
        shutil.rmtree(cls.other_volume, ignore_errors=True)

    def sweep(self, calls, prefix=(), interpreter=sys.executable, timeout=600, **environment):
        """Runs the host over `calls`; returns each call's summary."""
        env = failing_new.preload_environment()
        env.update(environment)
        env.update(PATH=os.path.join(self.fixtures, "bin") + ":" + env["PATH"],
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   LUMIVANE_OTHER_VOLUME=self.other_volume,
                   PYTHONPATH=os.pathsep.join(filter(None, [HERE, os.path.dirname(failing_new.__file__),
                                                            env.get("PYTHONPATH")])))
        result = testing.run([*prefix, interpreter, HOST, self.fixtures, *calls], timeout, env=env,
                                capture_output=True, text=True)
        lines = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
        where = lines[-1] if lines else "before the first call"
        self.assertEqual(result.returncode, 0, "host ended at %s:\n%s" % (where, result.stderr[-4000:]))
        summaries = {line["call"]: line for line in lines if "faults" in line}
        self.assertEqual(sorted(summaries), sorted(calls))
        for call, summary in summaries.items():
            print(json.dumps(summary, ensure_ascii=False), file=sys.stderr)
            faults = sum(summary["faults"].values())
            if call in ALLOCATION_FREE:
                self.assertEqual(summary["allocations"], 0, call)
            else:
                self.assertGreater(faults, 0, "%s made no allocation to fail" % call)
        return summaries

    def test_recognition(self):
        self.sweep(["read_qr", "free_text", "detect_faces", "detect_text_lines", "read_text", "read_text_in_slices"])

    def test_heic(self):
        # x265's encoder threads allocate with a throwing new and catch nothing: a failure there
        # ends the process by that library's design (as GLib's allocator aborts by its own), out
        # of the library's reach. Their allocations are spared; the rest of the call is not.
        self.sweep(["heic_available", "write_heic"], LUMIVANE_FAILING_NEW_SPARE="libx265")

    def test_file_actions(self):
        self.sweep(["move_item_refused", "move_item_across_volumes", "canonical_path"])

    def test_sharing_and_file_service(self):
        self.sweep(["airdrop", "register_file_service", "file_service_request"], prefix=["dbus-run-session", "--"])

    def test_login_item(self):
        # No program is registered for opening folders: the settings open nothing.
        self.sweep(["login_status", "login_enable", "login_disable", "login_settings"],
                   interpreter=self.bundle_host, XDG_DATA_DIRS=os.path.join(self.root, "share"))

    def test_rich_text(self):
        self.sweep(["text_to_docx", "plain_text_to_docx", "clipping_to_docx", "rtfd_to_html"])

    def test_player(self):
        self.sweep(["player_create", "player_state_poll", "player_play_and_seek", "player_load", "player_load_broken",
                    "player_destroy"],
                   prefix=["xvfb-run", "-a"])


if __name__ == "__main__":
    unittest.main()
