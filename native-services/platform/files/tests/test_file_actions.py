"""lv_move_item within and across volumes (/dev/shm is tmpfs, the build tree is on disk; small
volumes and mount points are tmpfs mounts made here) and lv_canonical_path, through the built
library. Permissions do not bind the superuser: the cases about them run the call as "nobody"."""
import ctypes
import hashlib
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

import lvimage as lv

lv.lib.lv_move_item.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32]
lv.lib.lv_move_item.restype = ctypes.c_int32
lv.lib.lv_canonical_path.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32]
lv.lib.lv_canonical_path.restype = ctypes.c_int32

ROOT = os.geteuid() == 0
NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def move(source, destination, capacity=512):
    """(result, message) of lv_move_item; paths may be str (names that are not UTF-8 in
    surrogate escapes) or bytes. The message must be UTF-8."""
    buffer = ctypes.create_string_buffer(b"untouched", max(capacity, 16))
    result = lv.lib.lv_move_item(os.fsencode(source), os.fsencode(destination), buffer, capacity)
    return result, buffer.value.decode("utf-8")


def move_as_nobody(source, destination):
    script = (f"import sys, json\nsys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})\n"
              "import test_file_actions as t\nprint(json.dumps(t.move(sys.argv[1], sys.argv[2])))\n")
    done = subprocess.run([*AS_NOBODY, sys.executable, "-c", script, source, destination],
                          capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(done.stderr)
    return tuple(json.loads(done.stdout))


def write(path, data=b"data", mode=0o644, mtime=1_000_000_000):
    with open(path, "wb") as handle:
        handle.write(data)
    os.chmod(path, mode)
    os.utime(path, (mtime, mtime))
    return path


def make_folder(path):
    os.mkdir(path)
    return path


def attributes(path):
    """Extended attributes of an item (not followed), ACLs included."""
    names = os.listxattr(path, follow_symlinks=False)
    return {name: os.getxattr(path, name, follow_symlinks=False) for name in names}


def tree(root):
    """Every item under root: relative path -> (kind, mode, mtime, digest of the content or link
    target, extended attributes)."""
    items = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                value = ("link", os.readlink(path), int(info.st_mtime))
            elif stat.S_ISDIR(info.st_mode):
                value = ("dir", stat.S_IMODE(info.st_mode), int(info.st_mtime), attributes(path))
            elif not stat.S_ISREG(info.st_mode):
                value = ("other", stat.S_IFMT(info.st_mode))
            else:
                with open(path, "rb") as handle:
                    digest = hashlib.file_digest(handle, "sha256").hexdigest()
                value = ("file", stat.S_IMODE(info.st_mode), int(info.st_mtime), digest, attributes(path))
            items[os.path.relpath(path, root)] = value
    return items


def link_groups(root):
    """The names under root that share an inode, as sorted groups of relative paths."""
    by_inode = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            by_inode.setdefault(os.lstat(path).st_ino, []).append(os.path.relpath(path, root))
    return sorted(sorted(group) for group in by_inode.values() if len(group) > 1)


def allocated(root):
    """Bytes the items under root take on their volume."""
    if not os.path.isdir(root):
        return os.lstat(root).st_blocks * 512
    return sum(os.lstat(os.path.join(folder, name)).st_blocks * 512
               for folder, dirs, files in os.walk(root) for name in dirs + files)


def remove(path):
    subprocess.run(["chattr", "-R", "-i", path], capture_output=True)
    subprocess.run(["chmod", "-R", "u+rwx", path], capture_output=True)
    subprocess.run(["rm", "-rf", path])


def when_exists(path, action):
    """Runs `action` in a thread as soon as `path` exists (the move's copy has begun); the
    returned event is set once it ran, and `errors` holds what it raised."""
    ran, errors = threading.Event(), []

    def watch():
        while not os.path.lexists(path):
            pass
        try:
            action()
        except Exception as error:  # noqa: BLE001 - reported by the test
            errors.append(error)
        ran.set()

    threading.Thread(target=watch, daemon=True).start()
    return ran, errors


def big_file(path, mib=256):
    block = os.urandom(1 << 20)
    with open(path, "wb") as handle:
        for _ in range(mib):
            handle.write(block)


class MoveTest(unittest.TestCase):
    def setUp(self):
        self.disk = tempfile.mkdtemp(prefix="lv-move-", dir=os.path.dirname(lv.LIBRARY_PATH))
        self.memory = tempfile.mkdtemp(prefix="lv-move-", dir="/dev/shm")
        self.assertNotEqual(os.stat(self.disk).st_dev, os.stat(self.memory).st_dev)
        for root in (self.disk, self.memory):
            os.chmod(root, 0o755)
            self.addCleanup(remove, root)

    def small_volume(self, size):
        point = tempfile.mkdtemp(prefix="lv-volume-", dir=self.disk)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", point], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", point], check=True)
        return point

    def make_folder(self, root):
        folder = os.path.join(root, "Pasta ação")
        os.makedirs(os.path.join(folder, "sub", "deep"))
        write(os.path.join(folder, "a.txt"), b"alpha", 0o600, 1_100_000_000)
        write(os.path.join(folder, "sub", "run.sh"), b"#!/bin/sh\n", 0o755, 1_200_000_000)
        write(os.path.join(folder, "sub", "deep", "big.bin"), os.urandom(3 << 20), 0o640)
        os.symlink("../a.txt", os.path.join(folder, "sub", "link"))
        os.symlink("/nowhere/at/all", os.path.join(folder, "dangling"))
        os.chmod(os.path.join(folder, "sub"), 0o750)
        os.utime(os.path.join(folder, "sub"), (1_300_000_000, 1_300_000_000))
        return folder

    def test_moves_files_and_folders_within_and_across_volumes(self):
        for name, source_root, target_root in [("same volume", self.disk, self.disk),
                                               ("tmpfs to disk", self.memory, self.disk),
                                               ("disk to tmpfs", self.disk, self.memory)]:
            with self.subTest(name):
                folder = self.make_folder(source_root)
                before = tree(folder)
                destination = os.path.join(target_root, "movida " + name)
                self.assertEqual(move(folder, destination), (1, "untouched"))
                self.assertFalse(os.path.lexists(folder))
                self.assertEqual(tree(destination), before)
                single = os.path.join(source_root, "só.txt")
                write(single, b"one", 0o604, 1_234_567_890)
                target = os.path.join(target_root, "renamed " + name + ".txt")
                self.assertEqual(move(single, target)[0], 1)
                info = os.stat(target)
                self.assertEqual((stat.S_IMODE(info.st_mode), int(info.st_mtime)), (0o604, 1_234_567_890))

    def test_keeps_what_mv_keeps_holes_hard_links_and_attributes(self):
        # Two equal trees on tmpfs: mv carries one to the disk, lv_move_item the other.
        def make(root):
            folder = os.path.join(root, "Fotos")
            os.makedirs(os.path.join(folder, "sub"))
            with open(os.path.join(folder, "esparso.img"), "wb") as handle:
                handle.truncate(256 << 20)
                handle.seek(100 << 20)
                handle.write(b"x" * 4096)
            write(os.path.join(folder, "a.txt"), b"ligado")
            os.link(os.path.join(folder, "a.txt"), os.path.join(folder, "sub", "b.txt"))
            write(os.path.join(root, "fora.txt"), b"fora")
            os.link(os.path.join(root, "fora.txt"), os.path.join(folder, "c.txt"))  # its other name stays
            os.setxattr(os.path.join(folder, "a.txt"), "user.comentario", "olá".encode())
            os.setxattr(os.path.join(folder, "sub"), "user.cor", b"azul")
            lv.run("setfacl", "-m", f"u:{NOBODY}:rw", os.path.join(folder, "c.txt"))
            lv.run("setfacl", "-d", "-m", f"u:{NOBODY}:rx", os.path.join(folder, "sub"))
            for item in [os.path.join(folder, "sub"), folder]:
                os.utime(item, (1_400_000_000, 1_400_000_000))
            return folder

        by_mv, by_library = make(tempfile.mkdtemp(dir=self.memory)), make(tempfile.mkdtemp(dir=self.memory))
        expected = tree(by_library)
        subprocess.run(["mv", by_mv, os.path.join(self.disk, "mv")], check=True)
        self.assertEqual(move(by_library, os.path.join(self.disk, "lv")), (1, "untouched"))
        moved, reference = os.path.join(self.disk, "lv"), os.path.join(self.disk, "mv")
        self.assertEqual(tree(moved), expected)
        self.assertEqual(tree(moved), tree(reference))
        self.assertEqual(link_groups(moved), [["a.txt", "sub/b.txt"]])
        self.assertEqual(link_groups(moved), link_groups(reference))
        self.assertLessEqual(allocated(moved), allocated(reference))
        self.assertLess(allocated(os.path.join(moved, "esparso.img")), 1 << 20)
        self.assertEqual(os.path.getsize(os.path.join(moved, "esparso.img")), 256 << 20)
        for item in ["c.txt", "sub"]:
            acl = [subprocess.run(["getfacl", "-c", os.path.join(root, item)], check=True, capture_output=True,
                                  text=True).stdout for root in (moved, reference)]
            self.assertIn(f"user:nobody:", acl[0])
            self.assertEqual(acl[0], acl[1])

    @unittest.skipUnless(ROOT, "mounts a small volume")
    def test_sparse_file_that_fits_and_a_copy_that_does_not(self):
        volume = self.small_volume("16m")
        sparse = os.path.join(self.memory, "disco.img")
        with open(sparse, "wb") as handle:
            handle.truncate(1 << 30)
            handle.seek(512 << 20)
            handle.write(b"dados" * 1000)
        self.assertEqual(move(sparse, os.path.join(volume, "disco.img")), (1, "untouched"))
        with open(os.path.join(volume, "disco.img"), "rb") as handle:
            handle.seek(512 << 20)
            self.assertEqual(handle.read(5000), b"dados" * 1000)
        self.assertEqual(os.path.getsize(os.path.join(volume, "disco.img")), 1 << 30)
        # A tree larger than the volume: the copy stops when the volume is full, and what it wrote
        # is taken back.
        folder = self.make_folder(self.memory)
        for index in range(8):
            write(os.path.join(folder, f"cheio{index}.bin"), os.urandom(2 << 20))
        before = tree(folder)
        self.assertEqual(move(folder, os.path.join(volume, "Pasta")),
                         (0, f"Não foi possível mover “Pasta ação” porque não há espaço suficiente em "
                             f"“{os.path.basename(volume)}”."))
        self.assertEqual(os.listdir(volume), ["disco.img"])
        self.assertEqual(tree(folder), before)

    def test_refuses_before_writing_what_it_could_not_finish(self):
        def as_nobody(path):
            os.chown(path, NOBODY, NOBODY)
            return path

        def read_only_folder(root):
            as_nobody(make_folder(os.path.join(root, "ro")))
            as_nobody(write(os.path.join(root, "ro", "a.txt")))
            os.chmod(os.path.join(root, "ro"), 0o555)
            return os.path.join(root, "ro", "a.txt")

        def read_only_subfolder(root):
            folder = as_nobody(make_folder(os.path.join(root, "Pasta")))
            as_nobody(make_folder(os.path.join(folder, "sub")))
            for path in [os.path.join(folder, "a.txt"), os.path.join(folder, "sub", "b.txt")]:
                as_nobody(write(path))
            os.chmod(os.path.join(folder, "sub"), 0o555)
            return folder

        def unreadable_file(root):
            folder = as_nobody(make_folder(os.path.join(root, "Pasta")))
            as_nobody(write(os.path.join(folder, "a.txt")))
            as_nobody(write(os.path.join(folder, "secreto.txt"), mode=0))
            return folder

        def sticky_folder(root):
            os.mkdir(os.path.join(root, "publica"), 0o777)
            os.chmod(os.path.join(root, "publica"), 0o1777)
            write(os.path.join(root, "publica", "alheio.txt"))
            return os.path.join(root, "publica", "alheio.txt")

        def link_with_slash(root):
            os.makedirs(os.path.join(root, "alvo"))
            os.symlink("alvo", os.path.join(root, "atalho"))
            return os.path.join(root, "atalho") + "/"

        def file_with_slash(root):
            write(os.path.join(root, "file.txt"))
            return os.path.join(root, "file.txt") + "/"

        def socket_inside(root):
            folder = os.path.join(root, "Pasta")
            os.mkdir(folder)
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(os.path.join(folder, "zz.sock"))
            self.addCleanup(listener.close)
            return folder

        def mount_point_inside(root):
            folder = os.path.join(root, "Pasta")
            os.makedirs(os.path.join(folder, "disco"))
            write(os.path.join(folder, "a.txt"))
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", os.path.join(folder, "disco")],
                           check=True)
            self.addCleanup(subprocess.run, ["umount", "-l", os.path.join(folder, "disco")])
            write(os.path.join(folder, "disco", "do volume.txt"), b"fica")
            return folder

        no_access = "Não foi possível mover “{}” porque você não tem permissão para acessar “{}”."
        cases = [
            ("file in a read-only folder", True, read_only_folder, no_access.format("a.txt", "ro")),
            ("folder with a read-only subfolder", True, read_only_subfolder, no_access.format("Pasta", "sub")),
            ("unreadable file inside", True, unreadable_file, no_access.format("Pasta", "secreto.txt")),
            ("another user's file in a sticky folder", True, sticky_folder,
             "Não foi possível mover “alheio.txt” porque você não tem permissão para alterar “alheio.txt”."),
            ("link to a folder, with a slash", False, link_with_slash,
             "Não foi possível mover “atalho” porque “atalho” não é uma pasta."),
            ("file, with a slash", False, file_with_slash,
             "Não foi possível mover “file.txt” porque “file.txt” não é uma pasta."),
            ("socket inside", False, socket_inside,
             "Não foi possível mover “Pasta” porque “zz.sock” não pode ser levado para outro volume."),
            ("mount point inside", False, mount_point_inside,
             "Não foi possível mover “Pasta” porque “disco” é o ponto de montagem de outro volume."),
        ]
        for name, unprivileged, make, message in cases:
            if (unprivileged or name.startswith("mount")) and not ROOT:
                continue
            with self.subTest(name):
                source_root = tempfile.mkdtemp(dir=self.memory)
                target_root = tempfile.mkdtemp(dir=self.disk)
                for root in (source_root, target_root):
                    os.chmod(root, 0o755)
                    as_nobody(root)
                source = make(source_root)
                before = tree(source_root)
                destination = os.path.join(target_root, "movido")
                mover = move_as_nobody if unprivileged else move
                self.assertEqual(mover(source, destination), (0, message))
                self.assertEqual(os.listdir(target_root), [])
                self.assertEqual(tree(source_root), before)

    def test_nothing_is_lost_when_items_change_or_arrive_during_the_move(self):
        def arrive(folder):
            with open(os.path.join(folder, "sub", "nota.txt"), "w") as note:
                note.write("escrita durante a cópia")

        def change(folder):
            with open(os.path.join(folder, "grande.bin"), "ab") as big:
                big.write(b"mais")

        for name, action, stayed, message in [
                ("a note saved meanwhile", arrive, "sub/nota.txt",
                 "Não foi possível mover “Pasta” por completo: “nota.txt” foi criado durante a cópia e continua "
                 "em “sub”."),
                ("a file changed during its copy", change, "grande.bin",
                 "Não foi possível mover “Pasta” por completo: “grande.bin” foi alterado durante a cópia e "
                 "continua em “Pasta”.")]:
            with self.subTest(name):
                folder = os.path.join(self.memory, "Pasta")
                os.makedirs(os.path.join(folder, "sub"))
                write(os.path.join(folder, "sub", "a.txt"), b"alpha")
                write(os.path.join(folder, "b.txt"), b"beta")
                big_file(os.path.join(folder, "grande.bin"))
                destination = os.path.join(self.disk, "Pasta " + name)
                ran, errors = when_exists(os.path.join(destination, "grande.bin"), lambda: action(folder))
                self.assertEqual(move(folder, destination), (0, message))
                self.assertTrue(ran.wait(10) and not errors, errors)
                # What was copied moved; the item that changed or arrived is only at the source.
                left = [os.path.relpath(os.path.join(where, name), folder)
                        for where, _, names in os.walk(folder) for name in names]
                self.assertEqual(left, [stayed])
                self.assertFalse(os.path.exists(os.path.join(destination, stayed)))
                self.assertEqual(lv.read(os.path.join(destination, "sub", "a.txt")), b"alpha")
                self.assertEqual(lv.read(os.path.join(destination, "b.txt")), b"beta")
                remove(folder)

        # The moved file itself: nothing is moved.
        single = os.path.join(self.memory, "grande.bin")
        big_file(single)
        destination = os.path.join(self.disk, "grande.bin")

        def grow():
            with open(single, "ab") as big:
                big.write(b"mais")

        ran, errors = when_exists(destination, grow)
        self.assertEqual(move(single, destination),
                         (0, "Não foi possível mover “grande.bin” porque o item foi alterado durante a cópia."))
        self.assertTrue(ran.wait(10) and not errors, errors)
        self.assertFalse(os.path.exists(destination))
        self.assertEqual(os.path.getsize(single), (256 << 20) + 4)

    @unittest.skipUnless(ROOT, "marks a file immutable")
    def test_a_removal_that_fails_puts_back_what_it_removed(self):
        # tmpfs lists a folder in the order its items were made: the files are removed before
        # the removal reaches the one made immutable after the copy began.
        folder = os.path.join(self.memory, "Pasta")
        os.makedirs(os.path.join(folder, "trava"))
        for index in range(5):
            write(os.path.join(folder, f"a{index}.txt"), f"arquivo {index}".encode(), 0o640, 1_100_000_000 + index)
        big_file(os.path.join(folder, "grande.bin"), 64)
        write(os.path.join(folder, "trava", "x.txt"), b"preso")
        os.setxattr(os.path.join(folder, "a0.txt"), "user.volta", b"sim")
        before = tree(folder)
        inodes = {name: os.lstat(os.path.join(folder, name)).st_ino for name in os.listdir(folder)}
        destination = os.path.join(self.disk, "Pasta")
        ran, errors = when_exists(destination, lambda: lv.run("chattr", "+i", os.path.join(folder, "trava", "x.txt")))
        try:
            self.assertEqual(move(folder, destination),
                             (0, "Não foi possível mover “Pasta” porque você não tem permissão para alterar “x.txt”."))
            self.assertTrue(ran.wait(10) and not errors, errors)
        finally:
            subprocess.run(["chattr", "-i", os.path.join(folder, "trava", "x.txt")])
        self.assertFalse(os.path.lexists(destination))
        self.assertEqual(tree(folder), before)
        put_back = [name for name in inodes if os.lstat(os.path.join(folder, name)).st_ino != inodes[name]]
        self.assertIn("a0.txt", put_back)  # removed, then made again from its copy

    def test_messages_name_the_item_at_fault(self):
        missing = os.path.join(self.disk, "sumiu.txt")
        self.assertEqual(move(missing, os.path.join(self.disk, "x.txt")),
                         (0, "Não foi possível mover “sumiu.txt” porque o item não existe."))
        source = os.path.join(self.disk, "a.txt")
        write(source)
        self.assertEqual(move(source, os.path.join(self.disk, "nada", "a.txt")),
                         (0, "Não foi possível mover “a.txt” porque a pasta “nada” não existe."))
        self.assertEqual(move(source, os.path.join(self.disk, "a.txt", "b.txt")),
                         (0, "Não foi possível mover “a.txt” porque “a.txt” não é uma pasta."))
        for name, target_root in [("same volume", self.disk), ("across volumes", self.memory)]:
            with self.subTest(name):
                self.assertEqual(move(source + "/", os.path.join(target_root, "b.txt")),
                                 (0, "Não foi possível mover “a.txt” porque “a.txt” não é uma pasta."))
                os.symlink(self.disk, os.path.join(self.disk, "atalho"))
                self.assertEqual(move(os.path.join(self.disk, "atalho") + "/", os.path.join(target_root, "c")),
                                 (0, "Não foi possível mover “atalho” porque “atalho” não é uma pasta."))
                os.unlink(os.path.join(self.disk, "atalho"))
                # A name that is not UTF-8: shown with U+FFFD, acted on as it is.
                raw = os.path.join(os.fsencode(self.disk), b"caf\xe9.txt")
                write(raw, b"cafe")
                write(os.path.join(target_root, "ocupado.txt"), b"keep")
                self.assertEqual(move(raw, os.path.join(target_root, "ocupado.txt")),
                                 (0, "Não foi possível mover “caf\ufffd.txt” porque já existe um item com o mesmo "
                                     f"nome em “{os.path.basename(target_root)}”."))
                target = os.path.join(os.fsencode(target_root), b"outro \xe9.txt")
                self.assertEqual(move(raw, target), (1, "untouched"))
                self.assertEqual(lv.read(target), b"cafe")
                os.unlink(target)
                os.unlink(os.path.join(target_root, "ocupado.txt"))
        if ROOT:
            # The source's folder refuses, not the destination's.
            locked = os.path.join(self.memory, "ro")
            os.mkdir(locked)
            write(os.path.join(locked, "a.txt"))
            for path in [self.memory, locked, os.path.join(locked, "a.txt")]:
                os.chown(path, NOBODY, NOBODY)
            os.chmod(locked, 0o555)
            self.assertEqual(move_as_nobody(os.path.join(locked, "a.txt"), os.path.join(self.memory, "b.txt")),
                             (0, "Não foi possível mover “a.txt” porque você não tem permissão para acessar “ro”."))
        self.assertEqual(move(source, os.path.join(self.disk, "nada", "a.txt"), capacity=0), (0, "untouched"))
        buffer = ctypes.create_string_buffer(b"#" * 32, 32)
        self.assertEqual(lv.lib.lv_move_item(source.encode(), os.path.join(self.disk, "nada", "a.txt").encode(),
                                             buffer, 4), 0)
        self.assertEqual(buffer.raw[:5], "Não".encode()[:3] + b"\0#")  # cut byte-wise, inside "ã"

    def test_never_overwrites_and_says_why(self):
        for name, source_root in [("same volume", self.disk), ("across volumes", self.memory)]:
            with self.subTest(name):
                destination_folder = os.path.join(self.disk, "destino")
                os.makedirs(destination_folder, exist_ok=True)
                existing = os.path.join(destination_folder, "a.txt")
                write(existing, b"keep me")
                source = os.path.join(source_root, "a.txt")
                write(source, b"new")
                result, message = move(source, existing)
                self.assertEqual(result, 0)
                self.assertEqual(message, "Não foi possível mover “a.txt” porque já existe um item "
                                          "com o mesmo nome em “destino”.")
                self.assertEqual(lv.read(existing), b"keep me")
                self.assertEqual(lv.read(source), b"new")
                # A folder onto an existing folder is refused the same way.
                folder = self.make_folder(source_root)
                os.makedirs(os.path.join(destination_folder, "Pasta ação"), exist_ok=True)
                self.assertEqual(move(folder, os.path.join(destination_folder, "Pasta ação"))[0], 0)
                self.assertTrue(os.path.isfile(os.path.join(folder, "a.txt")))
                shutil.rmtree(folder)
                shutil.rmtree(destination_folder)


class CanonicalPathTest(unittest.TestCase):
    def test_cases(self):
        work = tempfile.mkdtemp(prefix="lv-canon-")
        self.addCleanup(shutil.rmtree, work)
        real = os.path.join(os.path.realpath(work), "alvo")
        os.makedirs(real)
        os.symlink(real, os.path.join(work, "atalho"))
        length = len(real.encode())
        for name, path, capacity, expected in [
                ("through a link", os.path.join(work, "atalho"), 4096, real),
                ("dots and separators", work + "//alvo/./../alvo/", 4096, real),
                ("exactly capacity - 1", real, length + 1, real),
                ("exactly capacity", real, length, None),
                ("capacity 0", real, 0, None),
                ("missing", os.path.join(work, "nada"), 4096, None)]:
            with self.subTest(name):
                buffer = ctypes.create_string_buffer(b"untouched", 4096)
                result = lv.lib.lv_canonical_path(path.encode(), buffer, capacity)
                self.assertEqual(result, 1 if expected else 0)
                self.assertEqual(buffer.value.decode(), expected or "untouched")


if __name__ == "__main__":
    unittest.main()
