"""The cases every writer of the system is tested on: replacing a file keeps what the user gave
it. A 0600 file stays 0600, a file of another owner and group keeps them (set up where the
process may hand files away: as root), and a symbolic link at the output path stays a link
while the file it leads to is replaced."""
import os
import stat

NOBODY, NOGROUP = 65534, 65534


def check_replacing(case, path, write, check=None):
    """Runs the cases as subtests of the unittest.TestCase `case` on the output path `path`
    (whose folder exists). `write()` makes the writer write its output there and returns
    whether the writer reported success; `check(path)`, when given, checks the content."""
    folder, name = os.path.split(path)
    target = os.path.join(folder, "linked", name)

    def clear():
        for leftover in (path, target):
            if os.path.lexists(leftover):
                os.unlink(leftover)

    def old_file(at, mode):
        os.makedirs(os.path.dirname(at), exist_ok=True)
        with open(at, "wb") as handle:
            handle.write(b"old content")
        os.chmod(at, mode)

    def assert_replaced(at):
        with open(at, "rb") as handle:
            case.assertNotEqual(handle.read(), b"old content")
        if check:
            check(at)

    with case.subTest("a 0600 file keeps its mode"):
        clear()
        old_file(path, 0o600)
        case.assertTrue(write())
        assert_replaced(path)
        case.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)

    if os.geteuid() == 0:
        with case.subTest("a file of another owner and group keeps them"):
            clear()
            old_file(path, 0o664)
            os.chown(path, NOBODY, NOGROUP)
            case.assertTrue(write())
            assert_replaced(path)
            info = os.stat(path)
            case.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (NOBODY, NOGROUP, 0o664))

    with case.subTest("a symbolic link stays and its target is replaced"):
        clear()
        old_file(target, 0o640)
        os.symlink(os.path.join("linked", name), path)
        case.assertTrue(write())
        case.assertEqual(os.readlink(path), os.path.join("linked", name))
        assert_replaced(target)
        case.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        case.assertEqual(os.listdir(os.path.dirname(target)), [name])
    clear()
    os.rmdir(os.path.dirname(target))
