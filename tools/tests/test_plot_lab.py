"""Tests tools/plot-lab on the small experiments in plot-lab/, on broken copies of them and on one the lab writes.

plot-lab/good holds three policies of four runs of four plays, made by hand
so that the policies' order, their order by regret and their order by
bankroll all differ; plot-lab/one-run holds two policies of a single run,
whose intervals are null; both are of schema 1. plot-lab/schema-2 is a small
experiment as the lab writes schema 2, with each policy's settings. plot-lab/sweep is a sweep of exp-b over two
values as the lab writes it, of which plot-lab reads summary.json alone. What is drawn is read back from the
matplotlib Figure that plot-lab's picture() returns and compared with the files.

With MINICASINO_LAB set to a minicasino-lab program, plot-lab also draws an
experiment of one run that the lab writes. Every file goes to a temporary
folder of this process, never into the source tree. Run it with the Python
that has matplotlib: /usr/bin/python3 -B tools/tests/test_plot_lab.py
"""

import contextlib
import csv
import importlib.machinery
import importlib.util
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "plot-lab")
FIXTURES = os.path.join(HERE, "plot-lab")
SIGNATURES = {".png": b"\x89PNG\r\n\x1a\n", ".svg": b"<?xml", ".pdf": b"%PDF-"}


def load_tool():
    loader = importlib.machinery.SourceFileLoader("plot_lab", TOOL)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("plot_lab", loader))
    loader.exec_module(module)
    return module


tool = load_tool()


def replace(old, new):
    """An edit that replaces the first `old` of a file, which must have one."""
    def edit(text):
        assert old in text, f"the fixture has no {old!r}"
        return text.replace(old, new, 1)
    return edit


def plot_lab(*args):
    return subprocess.run([sys.executable, "-B", TOOL, *args], capture_output=True, text=True)


def read_files(folder):
    """summary.json's policies and curves.csv's rows per policy, read apart from the tool."""
    with open(os.path.join(folder, "summary.json"), encoding="utf-8") as file:
        summary = json.load(file)
    curves = {}
    with open(os.path.join(folder, "curves.csv"), encoding="utf-8", newline="") as file:
        for row in csv.DictReader(file):
            curves.setdefault(row["policy"], []).append(row)
    return summary, curves


def edit_file(path, edit):
    """Applies `edit` to a file's text, or deletes the file when `edit` is None."""
    if edit is None:
        os.remove(path)
        return
    with open(path, encoding="utf-8", newline="") as file:
        text = file.read()
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(edit(text))


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="plot-lab-test-")
        self.addCleanup(shutil.rmtree, self.scratch)

    def copy_of(self, fixture):
        copy = os.path.join(tempfile.mkdtemp(dir=self.scratch), fixture)
        shutil.copytree(os.path.join(FIXTURES, fixture), copy)
        return copy


class WhatIsDrawnTest(Scratch):
    """The picture's lines, bands, dots and whiskers are the files' figures."""

    @staticmethod
    def panels(figure):
        """The curves, the bankroll's dots and the regret's dots."""
        by_gid = {axes.get_gid(): axes for axes in figure.axes}
        return by_gid["curves"], by_gid["final_bankroll"], by_gid["pseudo_regret"]

    def assert_draws(self, folder):
        """Checks every curve, band, dot and whisker against the files; returns the figure."""
        summary, curves = read_files(folder)
        figure = tool.picture(folder)
        regret, bankroll_dots, regret_dots = self.panels(figure)
        one_run = summary["experiment"]["runs"] == 1
        self.assertEqual(regret.get_xlabel(), "plays")
        self.assertEqual(regret.get_xlim(), (0, summary["experiment"]["plays"]))
        lines = {line.get_gid(): line for line in regret.get_lines()}
        bands = {band.get_gid(): band for band in regret.collections}
        self.assertEqual(len(bands), 0 if one_run else len(curves))
        for policy, rows in curves.items():
            with self.subTest(policy=policy):
                line = lines[f"curve-{policy}"]
                self.assertEqual(list(line.get_xdata()), [float(row["play"]) for row in rows])
                self.assertEqual(list(line.get_ydata()), [float(row["mean_pseudo_regret"]) for row in rows])
                if not one_run:
                    # The band's outline runs along the lower bound and back
                    # along the upper one: at each play, its lowest and highest
                    # points are the interval's.
                    vertices = bands[f"band-{policy}"].get_paths()[0].vertices
                    for row in rows:
                        at_play = [y for x, y in vertices if x == float(row["play"])]
                        self.assertEqual(min(at_play), float(row["ci95_low"]))
                        self.assertEqual(max(at_play), float(row["ci95_high"]))
        for axes, key, best in ((bankroll_dots, "final_bankroll", max), (regret_dots, "pseudo_regret", min)):
            with self.subTest(panel=key):
                rows = self.assert_dots(axes, key, summary, lines)
                means = [mean for _, mean in rows]
                self.assertEqual(means, sorted(means, reverse=best is max))
        return figure

    def assert_dots(self, axes, key, summary, lines):
        """Each policy's dot at its mean, whiskers to its ci95; the policies and means from top to bottom."""
        low, high = axes.get_ylim()
        self.assertGreater(low, high, "the first row is at the top")
        labels = {tick.get_position()[1]: tick.get_text() for tick in axes.get_yticklabels()}
        rows = {}
        for container in axes.containers:
            figures = next(policy[key] for policy in summary["policies"] if policy["name"] == container.get_label())
            dot = container.lines[0]
            (x,), (y,) = dot.get_xdata(), dot.get_ydata()
            self.assertEqual(labels[y], container.get_label())
            self.assertEqual(x, figures["mean"])
            # Each policy keeps its line's colour and marker.
            line = lines[f"curve-{container.get_label()}"]
            self.assertEqual((dot.get_color(), dot.get_marker()), (line.get_color(), line.get_marker()))
            if figures["ci95"] is None:
                self.assertFalse(container.has_xerr)
            else:
                ((start, end),) = container.lines[2][0].get_segments()
                self.assertAlmostEqual(start[0], figures["ci95"][0], places=9)
                self.assertAlmostEqual(end[0], figures["ci95"][1], places=9)
                self.assertEqual((start[1], end[1]), (y, y))
            rows[y] = (container.get_label(), x)
        self.assertEqual(len(rows), len(summary["policies"]))
        return [rows[y] for y in sorted(rows)]

    def test_draws_the_files_figures(self):
        for fixture in ("good", "one-run", "schema-2"):
            with self.subTest(fixture=fixture):
                self.assert_draws(os.path.join(FIXTURES, fixture))

    def test_ranks_the_policies_in_the_legend_and_the_dots(self):
        figure = self.assert_draws(os.path.join(FIXTURES, "good"))
        regret, bankroll_dots, regret_dots = self.panels(figure)
        legend = regret.get_legend()
        self.assertEqual([text.get_text() for text in legend.get_texts()],
                         ["always-a  0.00", "uniform  0.20", "always-b  0.40"])
        lines = {line.get_gid(): line for line in regret.get_lines()}
        self.assertEqual([text.get_text() for text in legend.get_texts()],
                         [lines[f"curve-{policy}"].get_label() for policy in ("always-a", "uniform", "always-b")])
        for axes, ranked in ((bankroll_dots, ["uniform", "always-a", "always-b"]),
                             (regret_dots, ["always-a", "uniform", "always-b"])):
            self.assertEqual([tick.get_text() for tick in sorted(
                axes.get_yticklabels(), key=lambda tick: tick.get_position()[1])], ranked)

    def test_draws_an_experiment_of_one_run_that_the_lab_writes(self):
        lab = os.environ.get("MINICASINO_LAB")
        if not lab:
            self.skipTest("MINICASINO_LAB names no minicasino-lab")
        folder = os.path.join(self.scratch, "lab")
        # Over 1000 plays, so that the curve's points are spread over them
        # and the x axis must take each point's play, not its row.
        subprocess.run([lab, "--quiet", "--policy", "all", "--runs", "1", "--plays", "1500", "--exp-a", "-1",
                        "--exp-b", "-1", "--out", folder], check=True, stdout=subprocess.DEVNULL)
        result = plot_lab(folder)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, os.path.join(folder, "lab.png") + "\n")
        figure = self.assert_draws(folder)
        # Seven lines, any of which may lie on another: none shares a colour
        # or a marker.
        curves = self.panels(figure)[0].get_lines()
        self.assertEqual(len(curves), 7)
        self.assertEqual(len({line.get_color() for line in curves}), 7)
        self.assertEqual(len({line.get_marker() for line in curves}), 7)


class SweepTest(Scratch):
    """A sweep that the lab writes: mean regret against one key, or a heat map per policy for two."""

    def lab_sweep(self, *sweeps):
        lab = os.environ.get("MINICASINO_LAB")
        if not lab:
            self.skipTest("MINICASINO_LAB names no minicasino-lab")
        folder = tempfile.mkdtemp(dir=self.scratch)
        arguments = [lab, "--quiet", "--policy", "uniform,ucb1", "--runs", "5", "--plays", "30", "--out", folder]
        for sweep in sweeps:
            arguments += ["--sweep", sweep]
        subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "summary.json"), encoding="utf-8") as file:
            return folder, json.load(file)

    def test_draws_the_mean_regret_and_its_interval_against_one_key(self):
        folder, summary = self.lab_sweep("exp-b=0.6:1.6:3")
        result = plot_lab(folder)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        (axes,) = tool.picture(folder).axes
        self.assertEqual(axes.get_xlabel(), "exp-b")
        lines = {line.get_gid(): line for line in axes.get_lines() if line.get_gid()}
        self.assertEqual(sorted(lines), ["sweep-ucb1", "sweep-uniform"])
        for index, name in enumerate(("uniform", "ucb1")):
            xs, ys = lines[f"sweep-{name}"].get_data()
            self.assertEqual(list(xs), [0.6, 1.1, 1.6])
            self.assertEqual(list(ys), [point["policies"][index]["pseudo_regret"]["mean"]
                                        for point in summary["points"]])

    def test_draws_a_sweep_of_one_key_with_its_intervals(self):
        folder = os.path.join(FIXTURES, "sweep")
        with open(os.path.join(folder, "summary.json"), encoding="utf-8") as file:
            summary = json.load(file)
        (axes,) = tool.picture(folder).axes
        containers = {container.get_label(): container for container in axes.containers}
        for index, name in enumerate(("uniform", "ucb1")):
            with self.subTest(policy=name):
                figures = [point["policies"][index]["pseudo_regret"] for point in summary["points"]]
                xs, ys = containers[name].lines[0].get_data()
                self.assertEqual(list(xs), [0.6, 1.6])
                self.assertEqual(list(ys), [figure["mean"] for figure in figures])
                whiskers = [(start[1], end[1]) for start, end in containers[name].lines[2][0].get_segments()]
                for (low, high), figure in zip(whiskers, figures):
                    self.assertAlmostEqual(low, figure["ci95"][0], places=9)
                    self.assertAlmostEqual(high, figure["ci95"][1], places=9)

    def test_draws_a_heat_map_per_policy_for_two_keys_and_refuses_three(self):
        folder, summary = self.lab_sweep("exp-b=0.6,1.6", "ucb1.c=1,2,3")
        panels = [axes for axes in tool.picture(folder).axes if axes.get_gid()]
        self.assertEqual([axes.get_gid() for axes in panels], ["heat-uniform", "heat-ucb1"])
        grid = panels[1].get_images()[0].get_array()
        self.assertEqual(grid.shape, (2, 3))
        self.assertEqual(grid[1][2], summary["points"][5]["policies"][1]["pseudo_regret"]["mean"])

        folder, _ = self.lab_sweep("exp-b=0.6,1.6", "ucb1.c=1,2", "first-seed=10,20")
        result = plot_lab(folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("sweeps 3 keys; this tool draws a sweep of one or two", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "lab.png")))


class WritingTest(Scratch):
    """The file plot-lab writes: its format, its bytes, its path."""

    def test_writes_the_format_of_the_extension_the_same_bytes_each_time_and_prints_the_path(self):
        for extension, signature in SIGNATURES.items():
            with self.subTest(extension=extension):
                pictures = []
                for attempt in ("first", "second"):
                    output = os.path.join(self.scratch, f"{attempt}{extension}")
                    result = plot_lab(os.path.join(FIXTURES, "good"), "--output", output)
                    self.assertEqual((result.returncode, result.stderr, result.stdout), (0, "", output + "\n"))
                    with open(output, "rb") as file:
                        pictures.append(file.read())
                self.assertTrue(pictures[0].startswith(signature), pictures[0][:16])
                self.assertEqual(pictures[0], pictures[1])
                self.assertEqual(os.listdir(self.scratch), [f"first{extension}", f"second{extension}"])
                for name in os.listdir(self.scratch):
                    os.remove(os.path.join(self.scratch, name))

    def test_writes_lab_png_in_the_folder_by_default(self):
        folder = self.copy_of("good")
        result = plot_lab(folder)
        self.assertEqual((result.returncode, result.stdout), (0, os.path.join(folder, "lab.png") + "\n"))
        with open(os.path.join(folder, "lab.png"), "rb") as file:
            self.assertEqual(file.read(8), SIGNATURES[".png"])
        self.assertEqual(os.stat(os.path.join(folder, "lab.png")).st_mode & 0o777,
                         0o666 & ~self.umask())

    @staticmethod
    def umask():
        umask = os.umask(0)
        os.umask(umask)
        return umask

    def test_a_failed_write_keeps_the_old_picture_and_leaves_nothing_else(self):
        folder = self.copy_of("good")
        output = os.path.join(folder, "lab.png")
        with open(output, "wb") as file:
            file.write(b"the old picture")

        def half_a_picture(figure, file, **kwargs):
            file.write(b"\x89PNG half")
            raise OSError(28, "No space left on device")

        errors = io.StringIO()
        with mock.patch("matplotlib.figure.Figure.savefig", half_a_picture), contextlib.redirect_stderr(errors):
            self.assertEqual(tool.main([folder]), 1)
        self.assertEqual(errors.getvalue(), f"ERROR: cannot write {output}: No space left on device\n")
        with open(output, "rb") as file:
            self.assertEqual(file.read(), b"the old picture")
        self.assertEqual(sorted(os.listdir(folder)), ["curves.csv", "lab.png", "summary.json"])

    def test_reads_the_settings_of_schema_1_from_the_experiment_and_of_schema_2_from_each_policy(self):
        paths = {fixture: os.path.join(FIXTURES, fixture, "summary.json") for fixture in ("good", "schema-2")}
        settings = {fixture: tool.read_summary(tool.load_summary(path), path)["settings"]
                    for fixture, path in paths.items()}
        self.assertEqual(settings["good"], [("epsilon", 0.1), ("explore", 50)])
        self.assertEqual(settings["schema-2"], [("explore-then-commit.explore", 2.0), ("ucb1.c", 0.5)])


class RefusalTest(Scratch):
    """Input plot-lab cannot use: one ERROR line, status 1, no picture."""

    def test_refuses_input_it_cannot_use(self):
        # Each case breaks one file of a copy of the good experiment (None
        # deletes it); the message must give that file's path.
        cases = [
            ("schema 3", "summary.json", replace('"schema": 1', '"schema": 3')),
            ("schema 1 without its epsilon", "summary.json", replace('"epsilon": 0.1,', "")),
            ("another program", "summary.json",
             replace('"name": "minicasino-lab"', '"name": "other-lab"')),
            ("no generator block", "summary.json", replace('"generator"', '"writer"')),
            ("a setting missing", "summary.json", replace('"plays": 4,', "")),
            ("a setting not a number", "summary.json", replace('"money": 1000', '"money": "1000"')),
            ("no policies", "summary.json", lambda text: text[:text.index('"policies"')] + '"policies": []}'),
            ("a mean bankroll missing", "summary.json", replace('"mean": 1021.0,', "")),
            ("a mean regret not a number", "summary.json", replace('"mean": 0.2,', '"mean": "0.2",')),
            ("an interval of one bound", "summary.json", replace("995.5,\n          1046.5", "995.5")),
            ("an interval bound not a number", "summary.json", replace("1046.5", '"1046.5"')),
            ("truncated JSON", "summary.json", lambda text: text[:len(text) // 2]),
            ("summary missing", "summary.json", None),
            ("curves.csv header without the interval", "curves.csv",
             replace(",ci95_low,ci95_high\n", "\n")),
            ("curves.csv header with a column more", "curves.csv",
             replace("ci95_high\n", "ci95_high,sd\n")),
            ("curves.csv empty", "curves.csv", lambda text: ""),
            ("a row short of a field", "curves.csv", replace("always-a,3,0,0,0\n", "always-a,3,0,0\n")),
            ("a regret not a number", "curves.csv", replace("uniform,2,0.075,", "uniform,2,O.075,")),
            ("a regret not finite", "curves.csv", replace("always-a,3,0,", "always-a,3,nan,")),
            ("a regret empty", "curves.csv", replace("uniform,2,0.075,", "uniform,2,,")),
            ("a policy the summary does not have", "curves.csv", replace("always-b,4,", "thompson,4,")),
            ("no rows for one of the summary's policies", "curves.csv",
             lambda text: text[:text.index("always-a,")]),
            ("curves.csv missing", "curves.csv", None),
        ]
        self.assert_each_refused("good", cases)

    def test_refuses_schema_2_input_it_cannot_use(self):
        cases = [
            ("schema 0", "summary.json", replace('"schema": 2', '"schema": 0')),
            ("a policy without parameters", "summary.json", replace('"parameters": {},', "")),
            ("parameters not an object", "summary.json", replace('"parameters": {}', '"parameters": []')),
            ("a parameter not a number", "summary.json", replace('"c": 0.5', '"c": "0.5"')),
        ]
        self.assert_each_refused("schema-2", cases)

    def test_refuses_a_sweep_it_cannot_use(self):
        cases = [
            ("another program", "summary.json",
             replace('"name": "minicasino-lab"', '"name": "other-lab"')),
            ("a swept key not a string", "summary.json", replace('"exp-b"\n', "1\n")),
            ("a point not an object", "summary.json", replace('"points": [', '"points": [1,')),
            ("a point without its swept setting", "summary.json", replace('"exp-b": 0.6', '"exp-a": 0.6')),
            ("a swept setting not a number", "summary.json", replace('"exp-b": 0.6', '"exp-b": "0.6"')),
            ("a point without policies", "summary.json", lambda text: text[:text.index('"points": [')]
             + '"points": [{"settings": {"exp-b": 0.6}, "policies": []}]}'),
            ("a policy without a name", "summary.json", replace('"name": "uniform",', "")),
            ("a mean regret missing", "summary.json", replace('"mean": 1.1944580078125,', "")),
            ("a mean regret not a number", "summary.json", replace('"mean": 1.1944580078125', '"mean": "1.19"')),
            ("an interval of one bound", "summary.json",
             replace("-1.7727401744963833,\n              4.161656190121383", "-1.7727401744963833")),
        ]
        self.assert_each_refused("sweep", cases)

    def assert_each_refused(self, fixture, cases):
        for case, name, edit in cases:
            with self.subTest(case=case):
                folder = self.copy_of(fixture)
                edit_file(os.path.join(folder, name), edit)
                self.assert_refused(folder, os.path.join(folder, name))

    def test_refuses_a_missing_folder(self):
        folder = os.path.join(self.scratch, "no-such-folder")
        self.assert_refused(folder, os.path.join(folder, "summary.json"))

    def test_refuses_an_output_it_cannot_write(self):
        for case, name in (("a GIF", "lab.gif"), ("no extension", "lab"), ("a missing folder", "no/lab.png")):
            with self.subTest(case=case):
                output = os.path.join(self.scratch, name)
                self.assert_refused(os.path.join(FIXTURES, "good"), output, output)
                self.assertEqual(os.listdir(self.scratch), [])

    def assert_refused(self, folder, named, output=None):
        output = output or os.path.join(tempfile.mkdtemp(dir=self.scratch), "refused.png")
        result = plot_lab(folder, "--output", output)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("ERROR: "), lines[0])
        self.assertIn(named, lines[0])
        self.assertFalse(os.path.exists(output))
        self.assertFalse(os.path.exists(os.path.join(folder, "lab.png")))


if __name__ == "__main__":
    unittest.main()
