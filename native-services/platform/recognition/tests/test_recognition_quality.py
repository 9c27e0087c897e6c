"""lv_read_text against the `tesseract` command (same models, one thread, its own page
analysis) on every ground-truth page: documents in several faces and sizes, narrow column
gutters, forms, mid-tone and coloured pages, turned and noisy scans, and the layouts that the
command's page analysis gets wrong. The library must be no worse than the command on any page
(lines exact, character error rate, reading order) and find at least 98 % of all lines exactly.

The pages' slices are recognised on as many threads as the process has cores; a process held to
one core reads them one after another and must give the same bytes."""
import base64
import json
import os
import subprocess
import sys
import unittest

import lvimage as lv
import reading_pages

GOAL = 0.98
HERE = os.path.dirname(os.path.abspath(__file__))


class RecognitionQualityTest(lv.WorkdirTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pages = {**reading_pages.pages(cls.work.path), **reading_pages.evaluation_pages(cls.work.path)}
        cls.raw = {name: lv.read_text_raw(lv.read(path)) for name, (path, _) in cls.pages.items()}

    def test_never_worse_than_the_command_and_98_percent_exact(self):
        rows, worse, exact, total = [], [], 0, 0
        for name, (path, expected) in self.pages.items():
            found = [line["Texto"] for line in json.loads(self.raw[name].decode("utf-8"))["Linhas"]]
            ours = reading_pages.measure(expected, found)
            cli = reading_pages.measure(expected, reading_pages.tesseract_cli_lines(path))
            exact += ours[0]
            total += len(expected)
            if ours[0] < cli[0] or ours[1] > cli[1] + 1e-9 or (cli[2] and not ours[2]):
                worse.append(name)
            rows.append(f"{name:20} {ours[0]:3}/{len(expected):<3} {ours[1]:6.1%}   {cli[0]:3}/{len(expected):<3} "
                        f"{cli[1]:6.1%}")
        print(f"\n{'page':20} {'library':>14}   {'tesseract CLI':>14}", *rows,
              f"lines exact: {exact}/{total} = {exact / total:.1%}", sep="\n", file=sys.stderr)
        self.assertEqual(worse, [], "pages on which the library is worse than the command")
        self.assertGreaterEqual(exact / total, GOAL)

    def test_one_core_gives_the_same_bytes(self):
        cores = sorted(os.sched_getaffinity(0))
        if len(cores) < 2:
            self.skipTest("one core: the slices are read one after another here too")
        script = ("import base64, json, sys, lvimage as lv\n"
                  "paths = json.load(sys.stdin)\n"
                  "print(json.dumps({name: base64.b64encode(lv.read_text_raw(lv.read(path))).decode()"
                  " for name, path in paths.items()}))\n")
        paths = {name: path for name, (path, _) in self.pages.items()}
        output = subprocess.run([sys.executable, "-c", script], input=json.dumps(paths), capture_output=True,
                                text=True, check=True, cwd=HERE,
                                preexec_fn=lambda: os.sched_setaffinity(0, {cores[0]})).stdout
        serial = {name: base64.b64decode(text) for name, text in json.loads(output).items()}
        for name in self.pages:
            with self.subTest(name):
                self.assertEqual(serial[name], self.raw[name])


if __name__ == "__main__":
    unittest.main()
