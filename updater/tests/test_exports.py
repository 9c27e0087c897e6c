"""The library's dynamic symbol table holds exactly the six functions the header declares, and
the shipped library holds no scripted driver."""
import re
import subprocess
import unittest

import updater_harness as h

# What the scripted driver leaves in a binary: its switch, its log prefix, its class.
SCRIPTED_MARKS = (b"LUMIVANE_UPDATER_SCRIPT", b"updater-script", b"ScriptedUserDriver")


def marks_in(library):
    """The scripted driver's marks found in the library's bytes and in its full symbol table."""
    with open(library, "rb") as f:
        data = f.read()
    symbols = subprocess.run(["nm", "-C", library], capture_output=True, text=True).stdout.encode()
    return {mark for mark in SCRIPTED_MARKS if mark in data or mark in symbols}


class ExportsTest(unittest.TestCase):
    def test_exported_symbols_are_the_declared_functions(self):
        with open(h.HEADER, encoding="utf-8") as header:
            declared = set(re.findall(r"LV_UPDATER_EXPORT[^;(]*?\b(LVUpdater\w+)\s*\(", header.read()))
        self.assertEqual(declared, {"LVUpdaterStart", "LVUpdaterCanCheck", "LVUpdaterAutomatic",
                                    "LVUpdaterSetAutomatic", "LVUpdaterCheck", "LVUpdaterSetBusy"})
        for library in (h.LIBRARY, h.SCRIPTED_LIBRARY):
            with self.subTest(library):
                table = subprocess.run(["nm", "-D", "--defined-only", library],
                                       check=True, capture_output=True, text=True).stdout
                exported = {line.split()[-1] for line in table.splitlines()
                            if line.split()[-2] in ("T", "W", "D", "B", "V", "u", "i")}
                self.assertEqual(exported, declared)

    def test_only_the_tests_build_holds_the_scripted_driver(self):
        self.assertEqual(marks_in(h.LIBRARY), set())
        self.assertEqual(marks_in(h.SCRIPTED_LIBRARY), set(SCRIPTED_MARKS))


if __name__ == "__main__":
    unittest.main()
