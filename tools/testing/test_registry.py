"""The build's test registry, as `ctest --show-only=json-v1` lists it: every test is named
<part>_<suite>, so that `ctest -R <part>` selects that part's tests and no other's, and every
Python test is given the shared test module and the time-out scale (lumivane_python_tests)."""
import json
import os
import re
import subprocess
import sys
import unittest

CTEST, BUILD_DIR = sys.argv[1:3]
PARTS = ("transcriber", "native_services", "pages_host", "updater", "desktop_platform", "packaging", "tools")
NAME = re.compile(r"(%s)(_[a-z0-9]+)*" % "|".join(PARTS))
TESTING_DIR = os.path.dirname(os.path.abspath(__file__))


def registered_tests():
    listing = subprocess.run([CTEST, "--show-only=json-v1"], cwd=BUILD_DIR, check=True, capture_output=True,
                             text=True, timeout=60).stdout
    return json.loads(listing)["tests"]


def environment_changes(test):
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT_MODIFICATION":
            return prop["value"]
    return []


class Registry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tests = registered_tests()

    def test_every_name_selects_its_part_alone(self):
        self.assertTrue(self.tests)
        for test in self.tests:
            name = test["name"]
            with self.subTest(name):
                self.assertRegex(name, r"\A%s\Z" % NAME.pattern)
                # ctest -R matches anywhere in the name: no other part's name may appear in it.
                self.assertEqual([part for part in PARTS if part in name], [NAME.match(name)[1]])

    def test_python_tests_get_the_shared_module_and_the_scale(self):
        python = [test for test in self.tests
                  if any(os.path.basename(arg).startswith("python3") for arg in test.get("command", []))]
        self.assertTrue(python)
        for test in python:
            with self.subTest(test["name"]):
                changes = environment_changes(test)
                self.assertIn("PYTHONPATH=path_list_append:" + TESTING_DIR, changes)
                self.assertTrue(any(change.startswith("LUMIVANE_TEST_TIMEOUT_SCALE=set:") for change in changes))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
