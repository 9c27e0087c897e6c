"""The cases every writer of the system is tested on: replacing a file keeps what the user gave
it. A 0600 file stays 0600, a file of another owner and group keeps them (set up where the
process may hand files away: as root), and a symbolic link at the output path stays a link
while the file it leads to is replaced."""
import os
import stat
import tempfile

NOBODY, NOGROUP = 65534, 65534


def check_replacing(case, write, check=None, suffix=""):
    """Runs the cases as subtests of the unittest.TestCase `case`. `write(path)` makes the writer
    write its output at `path` (whose name ends in `suffix`) and returns whether the writer
    reported success; `check(path)`, when given, checks the written content."""
    with tempfile.TemporaryDirectory(prefix="lumivane-replaced-") as folder:
        def old_file(name, mode):
            path = os.path.join(folder, name + suffix)
            with open(path, "wb") as handle:
                handle.write(b"old content")
            os.chmod(path, mode)
            return path

        def assert_replaced(path):
            with open(path, "rb") as handle:
                case.assertNotEqual(handle.read(), b"old content")
            if check:
                check(path)

        with case.subTest("a 0600 file keeps its mode"):
            path = old_file("private", 0o600)
            case.assertTrue(write(path))
            assert_replaced(path)
            case.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)

        if os.geteuid() == 0:
            with case.subTest("a file of another owner and group keeps them"):
                path = old_file("theirs", 0o664)
                os.chown(path, NOBODY, NOGROUP)
                case.assertTrue(write(path))
                assert_replaced(path)
                info = os.stat(path)
                case.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)),
                                 (NOBODY, NOGROUP, 0o664))

        with case.subTest("a symbolic link stays and its target is replaced"):
            os.mkdir(os.path.join(folder, "real"))
            target = old_file("real/document", 0o640)
            link = os.path.join(folder, "link" + suffix)
            os.symlink("real/document" + suffix, link)
            case.assertTrue(write(link))
            case.assertEqual(os.readlink(link), "real/document" + suffix)
            assert_replaced(target)
            case.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
            case.assertEqual(os.listdir(os.path.join(folder, "real")), ["document" + suffix])
