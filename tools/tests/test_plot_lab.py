"""Runs tools/plot-lab on the small experiments in plot-lab/ and on broken copies of them.

plot-lab/good holds two policies of five runs of ten plays; plot-lab/one-run
holds two policies of a single run, whose intervals are empty. Every picture
goes to a temporary folder, never into the source tree. Run it with the
Python that has matplotlib: /usr/bin/python3 tools/tests/test_plot_lab.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "plot-lab")
FIXTURES = os.path.join(HERE, "plot-lab")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def replace(old, new):
    """An edit that replaces the first `old` of a file, which must have one."""
    def edit(text):
        assert old in text, f"the fixture has no {old!r}"
        return text.replace(old, new, 1)
    return edit


def plot_lab(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


class PlotLabTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="plot-lab-test-")
        self.addCleanup(shutil.rmtree, self.scratch)

    def copy_of(self, fixture):
        copy = os.path.join(tempfile.mkdtemp(dir=self.scratch), fixture)
        shutil.copytree(os.path.join(FIXTURES, fixture), copy)
        return copy

    def assert_png(self, path):
        with open(path, "rb") as file:
            data = file.read()
        self.assertEqual(data[:8], PNG_SIGNATURE)
        # Two panels with axes, lines and a title; an empty figure is a few kB.
        self.assertGreater(len(data), 20000)
        return data

    def test_draws_an_experiment(self):
        for fixture in ("good", "one-run"):
            with self.subTest(fixture=fixture):
                output = os.path.join(self.scratch, f"{fixture}.png")
                result = plot_lab(os.path.join(FIXTURES, fixture), "--output", output)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assert_png(output)

    def test_writes_lab_png_in_the_folder_by_default_and_the_same_bytes_each_time(self):
        folder = self.copy_of("good")
        elsewhere = os.path.join(self.scratch, "elsewhere.png")
        self.assertEqual(plot_lab(folder).returncode, 0)
        self.assertEqual(plot_lab(folder, "--output", elsewhere).returncode, 0)
        self.assertEqual(self.assert_png(os.path.join(folder, "lab.png")),
                         self.assert_png(elsewhere))

    def test_refuses_input_it_cannot_use(self):
        # Each case breaks one file of a copy of the good experiment (None
        # deletes it); the message must give that file's path.
        cases = [
            ("schema 2", "summary.json", replace('"schema": 1', '"schema": 2')),
            ("another program", "summary.json",
             replace('"name": "minicasino-lab"', '"name": "other-lab"')),
            ("no generator block", "summary.json", replace('"generator"', '"writer"')),
            ("a setting missing", "summary.json", replace('"plays": 10,', "")),
            ("a setting not a number", "summary.json", replace('"money": 1000', '"money": "1000"')),
            ("no policies", "summary.json", lambda text: text[:text.index('"policies"')] + '"policies": []}'),
            ("truncated JSON", "summary.json", lambda text: text[:len(text) // 2]),
            ("summary missing", "summary.json", None),
            ("runs.csv header with a column renamed", "runs.csv",
             replace(",final_bankroll,", ",bankroll,")),
            ("curves.csv header without the interval", "curves.csv",
             replace(",ci95_low,ci95_high\n", "\n")),
            ("curves.csv header with a column more", "curves.csv",
             replace("ci95_high\n", "ci95_high,sd\n")),
            ("runs.csv empty", "runs.csv", lambda text: ""),
            ("a row short of a field", "runs.csv", replace(",10,0,998,0\n", ",10,0,998\n")),
            ("a bankroll not a number", "runs.csv", replace(",1092,", ",1O92,")),
            ("a regret not finite", "curves.csv", replace("always-a,3,0,", "always-a,3,nan,")),
            ("a policy the summary does not have", "runs.csv", replace("always-a,4,", "always-b,4,")),
            ("no rows for one of the summary's policies", "curves.csv",
             lambda text: text[:text.index("explore-then-commit,")]),
            ("runs.csv missing", "runs.csv", None),
        ]
        for case, name, edit in cases:
            with self.subTest(case=case):
                folder = self.copy_of("good")
                path = os.path.join(folder, name)
                if edit is None:
                    os.remove(path)
                else:
                    with open(path, encoding="utf-8", newline="") as file:
                        text = file.read()
                    with open(path, "w", encoding="utf-8", newline="") as file:
                        file.write(edit(text))
                self.assert_refused(folder, name)

    def test_refuses_a_missing_folder(self):
        self.assert_refused(os.path.join(self.scratch, "no-such-folder"), "summary.json")

    def assert_refused(self, folder, file_named):
        output = os.path.join(tempfile.mkdtemp(dir=self.scratch), "refused.png")
        result = plot_lab(folder, "--output", output)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("ERROR: "), lines[0])
        self.assertIn(os.path.join(folder, file_named), lines[0])
        self.assertFalse(os.path.exists(output))
        self.assertFalse(os.path.exists(os.path.join(folder, "lab.png")))


if __name__ == "__main__":
    unittest.main()
