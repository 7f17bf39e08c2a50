"""Tests tools/plot-lab on the small experiments in plot-lab/, on broken copies of them and on one the lab writes.

plot-lab/good holds three policies of four runs of four plays, made by hand
so that the policies' order, their order by regret and their order by
bankroll all differ; plot-lab/one-run holds two policies of a single run,
whose intervals are null; both are of schema 1. plot-lab/schema-2 is a small
experiment as the lab writes schema 2, with each policy's settings. plot-lab/sweep is a sweep of exp-b over two
values as the lab writes it, of which plot-lab reads summary.json alone; plot-lab/sweep-baseline is one with
--baseline, whose policies after the first carry their paired differences from it. What is drawn is read back from the
matplotlib Figure that the plotting module's picture() returns and compared with the files.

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
import signal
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
plot = tool.plot


def replace(old, new):
    """An edit that replaces the first `old` of a file, which must have one."""
    def edit(text):
        assert old in text, f"the fixture has no {old!r}"
        return text.replace(old, new, 1)
    return edit


def json_edit(change):
    """An edit that parses the file as JSON, lets `change` alter the document and writes it back."""
    def edit(text):
        document = json.loads(text)
        change(document)
        return json.dumps(document, indent=2)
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


def assert_markers_inside(test, figure):
    """Every marker of every line lies wholly inside its axes, and no two tick labels of an axis
    overlap: checked on the picture as drawn."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    FigureCanvasAgg(figure).draw()
    for axes in figure.axes:
        box = axes.get_window_extent()
        for line in axes.get_lines():
            if line.get_marker() in (None, "None", "", " ") or not len(line.get_xdata()):
                continue
            every = line.get_markevery()
            points = list(zip(line.get_xdata(), line.get_ydata()))
            if isinstance(every, tuple):
                points = points[every[0]::every[1]]
            radius = (line.get_markersize() + line.get_markeredgewidth()) / 2 * figure.dpi / 72
            for x, y in axes.transData.transform(points):
                test.assertTrue(box.x0 <= x - radius and x + radius <= box.x1
                                and box.y0 <= y - radius and y + radius <= box.y1,
                                f"a marker of {line.get_gid()} in {axes.get_gid()} at ({x}, {y}) is cut "
                                f"by the axes {box}")
        for labels in (axes.get_xticklabels(), axes.get_yticklabels()):
            boxes = [label.get_window_extent() for label in labels if label.get_visible() and label.get_text()]
            for first, second in zip(boxes, boxes[1:]):
                test.assertFalse(first.overlaps(second), f"tick labels overlap in {axes.get_gid()}")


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
        figure = plot.picture(folder)
        regret, bankroll_dots, regret_dots = self.panels(figure)
        one_run = summary["experiment"]["runs"] == 1
        self.assertEqual(regret.get_xlabel(), "plays")
        self.assertEqual(regret.get_xlim()[0], 0)
        assert_markers_inside(self, figure)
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

    def test_labels_and_titles(self):
        cases = [
            ("four runs", "good", "mean pseudo-regret after 4 plays", [
                ("curves", "Pseudo-regret, mean over runs with 95% band", "plays", "mean pseudo-regret (coins)"),
                ("final_bankroll", "Final bankroll: mean, 95% interval",
                 "coins (each run starts with 1000), highest first", ""),
                ("pseudo_regret", "Final pseudo-regret: mean, 95% interval", "coins, lowest first", "")]),
            ("one run", "one-run", "mean pseudo-regret after 5 plays", [
                ("curves", "Pseudo-regret", "plays", "mean pseudo-regret (coins)"),
                ("final_bankroll", "Final bankroll", "coins (each run starts with 1000), highest first", ""),
                ("pseudo_regret", "Final pseudo-regret", "coins, lowest first", "")]),
            ("a sweep", "sweep", None, [
                ("sweep", "Mean pseudo-regret with 95% interval against exp-b", "exp-b",
                 "mean pseudo-regret (coins)")]),
        ]
        for case, fixture, legend, panels in cases:
            with self.subTest(case=case):
                figure = plot.picture(os.path.join(FIXTURES, fixture))
                by_gid = {axes.get_gid(): axes for axes in figure.axes}
                self.assertEqual([(gid, by_gid[gid].get_title(), by_gid[gid].get_xlabel(), by_gid[gid].get_ylabel())
                                  for gid, _, _, _ in panels], panels)
                if legend:
                    self.assertEqual(by_gid["curves"].get_legend().get_title().get_text(), legend)

    def test_shows_numbers_and_coins(self):
        for value, shown in ((2.0, "2"), (3, "3"), (1000.0, "1000"), (-4.0, "-4"), (0.1, "0.1"),
                             (1 / 3, "0.3333333333333333"), (2.0**53, "9007199254740992.0"), (1e300, "1e+300")):
            with self.subTest(value=value):
                self.assertEqual(plot.number(value), shown)
        for value, shown in ((10, "10.0"), (-10, "-10.0"), (9.994, "9.99"), (-9.5, "-9.50"), (123.45, "123.5")):
            with self.subTest(coins=value):
                self.assertEqual(plot.coins(value), shown)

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
        (axes,) = plot.picture(folder).axes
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
        (axes,) = plot.picture(folder).axes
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

    def test_draws_each_policys_paired_difference_from_the_baseline_below(self):
        folder = os.path.join(FIXTURES, "sweep-baseline")
        with open(os.path.join(folder, "summary.json"), encoding="utf-8") as file:
            summary = json.load(file)
        figure = plot.picture(folder)
        by_gid = {axes.get_gid(): axes for axes in figure.axes}
        self.assertEqual(sorted(by_gid), ["paired", "sweep"])
        paired = by_gid["paired"]
        self.assertEqual(paired.get_title(),
                         "Paired difference from uniform, run by run on the same seeds, with 95% interval")
        self.assertEqual(paired.get_ylabel(), "pseudo-regret minus uniform's (coins)")
        containers = {container.get_label(): container for container in paired.containers}
        self.assertEqual(sorted(containers), ["thompson", "ucb1"])
        for index, name in ((1, "ucb1"), (2, "thompson")):
            with self.subTest(policy=name):
                differences = [point["policies"][index]["paired"]["regret_difference"] for point in summary["points"]]
                xs, ys = containers[name].lines[0].get_data()
                self.assertEqual(list(xs), [0.6, 1.6])
                self.assertEqual(list(ys), [difference["mean"] for difference in differences])
                whiskers = [(start[1], end[1]) for start, end in containers[name].lines[2][0].get_segments()]
                for (low, high), difference in zip(whiskers, differences):
                    self.assertAlmostEqual(low, difference["ci95"][0], places=9)
                    self.assertAlmostEqual(high, difference["ci95"][1], places=9)
                # Each policy keeps its colour and marker from the panel above.
                above = next(line for line in by_gid["sweep"].get_lines() if line.get_gid() == f"sweep-{name}")
                line = containers[name].lines[0]
                self.assertEqual((line.get_color(), line.get_marker()), (above.get_color(), above.get_marker()))
        assert_markers_inside(self, figure)

    def test_titles_name_the_settings_that_are_not_swept_and_the_runs(self):
        grid_folder = self.grid(rows=2, columns=3)
        cases = [
            ("good", os.path.join(FIXTURES, "good"),
             "minicasino-lab 1.2.0: 4 runs per policy, seeds 0 to 3\n"
             "A 1.2, B 1.1, 1000 coins, 4 one-coin plays\nepsilon 0.1, explore 50"),
            ("sweep", os.path.join(FIXTURES, "sweep"),
             "minicasino-lab 1.2.0: 3 runs per policy, seeds 0 to 2\n"
             "A 1.2, B swept, 1000 coins, 4 one-coin plays\nucb1.c 2"),
            ("grid", grid_folder,
             "minicasino-lab 1.2.0: 3 runs per policy, seeds 0 to 2\n"
             "A 1.2, B swept, 1000 coins, 4 one-coin plays\nucb1.c swept\n"
             "Mean pseudo-regret over exp-b and ucb1.c"),
        ]
        for case, folder, expected in cases:
            with self.subTest(case=case):
                self.assertEqual(plot.picture(folder)._suptitle.get_text(), expected)

    def grid(self, rows, columns, baseline=False):
        """A folder with a sweep of exp-b over `rows` values and ucb1.c over `columns`, made from
        the points of plot-lab/sweep, each policy's regret a figure of its own; with `baseline`,
        uniform is the baseline and ucb1's paired difference from it is row minus column."""
        with open(os.path.join(FIXTURES, "sweep", "summary.json"), encoding="utf-8") as file:
            document = json.load(file)
        template = document["points"][0]
        points = []
        for row in range(rows):
            for column in range(columns):
                point = json.loads(json.dumps(template))
                exp_b, c = round(0.6 + row / 20, 2), 0.5 + column
                point["settings"] = {"exp-b": exp_b, "ucb1.c": c}
                point["experiment"]["exp_b"] = exp_b
                for index, policy in enumerate(point["policies"]):
                    if "c" in policy["parameters"]:
                        policy["parameters"]["c"] = c
                    mean = 100 * index + row + column / 8
                    policy["pseudo_regret"] = {"mean": mean, "ci95": [mean - 1, mean + 1]}
                    if baseline and index > 0:
                        difference = row - column
                        policy["paired"] = {"baseline": "uniform", "regret_difference": {
                            "mean": difference, "ci95": [difference - 1, difference + 1]}}
                points.append(point)
        document.update(sweep={"keys": ["exp-b", "ucb1.c"], "points": len(points)}, points=points)
        folder = tempfile.mkdtemp(dir=self.scratch)
        with open(os.path.join(folder, "summary.json"), "w", encoding="utf-8") as file:
            json.dump(document, file)
        return folder

    def test_heat_maps_share_one_colour_scale_and_label_at_most_a_dozen_values_each(self):
        figure = plot.picture(self.grid(rows=21, columns=3))
        panels = [axes for axes in figure.axes if (axes.get_gid() or "").startswith("heat-")]
        self.assertEqual([axes.get_gid() for axes in panels], ["heat-uniform", "heat-ucb1"])
        # uniform's regrets run from 0 to 20.25, ucb1's from 100 to 120.25:
        # one scale spans both.
        for axes in panels:
            (image,) = axes.get_images()
            self.assertEqual((image.norm.vmin, image.norm.vmax), (0, 120.25))
        (bar,) = [axes for axes in figure.axes if axes not in panels]
        self.assertEqual(bar.get_ylabel(), "mean pseudo-regret (coins), one scale for every policy")
        self.assertEqual((bar.get_ylim()), (0, 120.25))
        for axes in panels:
            rows = [(tick, label.get_text()) for tick, label in zip(axes.get_yticks(), axes.get_yticklabels())]
            # 21 values: every other one, from the first.
            self.assertEqual(rows, [(2 * k, plot.number(round(0.6 + 2 * k / 20, 2))) for k in range(11)])
            self.assertEqual([label.get_text() for label in axes.get_xticklabels()], ["0.5", "1.5", "2.5"])
        assert_markers_inside(self, figure)
        self.assertEqual(plot.thinned(12), list(range(12)))
        self.assertEqual(plot.thinned(13), list(range(0, 13, 2)))
        self.assertEqual(plot.thinned(100), list(range(0, 100, 9)))

    def test_a_grid_with_a_baseline_draws_the_paired_differences_on_one_scale_centred_on_0(self):
        figure = plot.picture(self.grid(rows=2, columns=3, baseline=True))
        by_gid = {axes.get_gid(): axes for axes in figure.axes if axes.get_gid()}
        self.assertEqual(list(by_gid), ["heat-uniform", "heat-ucb1", "paired-ucb1"])
        paired = by_gid["paired-ucb1"]
        self.assertEqual((paired.get_title(), paired.get_xlabel(), paired.get_ylabel()),
                         ("ucb1 minus uniform", "ucb1.c", "exp-b"))
        (image,) = paired.get_images()
        self.assertEqual(image.get_array().tolist(), [[0, -1, -2], [1, 0, -1]])
        # The differences run from -2 to 1: the scale spans -2 to 2, centred
        # on 0; the regrets keep their own.
        self.assertEqual((image.norm.vmin, image.norm.vmax), (-2, 2))
        self.assertEqual(image.get_cmap().name, "RdBu_r")
        self.assertEqual(by_gid["heat-ucb1"].get_images()[0].norm.vmax, 101.25)
        bars = [axes for axes in figure.axes if not axes.get_gid()]
        self.assertEqual([bar.get_ylabel() for bar in bars],
                         ["mean pseudo-regret (coins), one scale for every policy",
                          "pseudo-regret minus uniform's (coins)\npaired, one scale centred on 0"])
        self.assertEqual(bars[1].get_ylim(), (-2, 2))
        self.assertTrue(figure._suptitle.get_text().endswith(
            "Mean pseudo-regret over exp-b and ucb1.c; below, paired differences from uniform on the same seeds"))
        # A grid without a baseline has no such row.
        figure = plot.picture(self.grid(rows=2, columns=3))
        self.assertEqual([axes.get_gid() for axes in figure.axes if axes.get_gid()], ["heat-uniform", "heat-ucb1"])

    def test_shows_names_as_written_not_as_mathematical_text(self):
        # Read as mathematical text, this name is a formula that cannot be
        # drawn.
        folder = self.copy_of("sweep")
        edit_file(os.path.join(folder, "summary.json"),
                  lambda text: text.replace('"name": "uniform"', '"name": "$\\\\oops$"'))
        result = plot_lab(folder)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        (axes,) = plot.picture(folder).axes
        self.assertEqual([text.get_text() for text in axes.get_legend().get_texts()], ["$\\oops$", "ucb1"])

    def test_draws_a_heat_map_per_policy_for_two_keys_and_refuses_three(self):
        folder, summary = self.lab_sweep("exp-b=0.6,1.6", "ucb1.c=1,2,3")
        panels = [axes for axes in plot.picture(folder).axes if axes.get_gid()]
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
                # The whole picture, as matplotlib makes it.
                self.assertEqual(pictures[0], plot.render(plot.picture(os.path.join(FIXTURES, "good")), output))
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

    def test_finds_its_plotting_module_through_a_link_and_says_so_when_it_is_missing(self):
        # A link to the program, as /bin/... is to /usr/bin/... on a merged
        # system, still finds the module beside the program itself; a copy
        # that has no module beside it draws nothing.
        linked, alone = os.path.join(self.scratch, "linked"), os.path.join(self.scratch, "bin", "plot-lab")
        os.symlink(os.path.abspath(TOOL), linked)
        os.mkdir(os.path.dirname(alone))
        shutil.copy(TOOL, alone)
        folder = self.copy_of("good")
        for program, status, stdout, stderr in (
                (linked, 0, os.path.join(folder, "lab.png") + "\n", ""),
                (alone, 1, "", f"ERROR: the plotting module plot.py is not in "
                               f"{os.path.join(os.path.realpath(self.scratch), 'python', 'minicasino')}: "
                               f"the installation is incomplete\n")):
            with self.subTest(program=program):
                result = subprocess.run([sys.executable, "-B", program, folder], capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (status, stdout, stderr))
        self.assertEqual(sorted(os.listdir(folder)), ["curves.csv", "lab.png", "summary.json"])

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
        settings = {fixture: plot.read_summary(plot.load_summary(path), path)["settings"]
                    for fixture, path in paths.items()}
        self.assertEqual(settings["good"], [("epsilon", 0.1), ("explore", 50)])
        self.assertEqual(settings["schema-2"], [("explore-then-commit.explore", 2.0), ("ucb1.c", 0.5)])


# Runs plot-lab as its own program, with a signal sent to it from within just
# as it flushes the picture's file to the disk: argv is the signal's number,
# "anonymous" or "named" (the system lacks files without a name), then
# plot-lab's arguments; signal 0 sends none.
SIGNALLED = """
import os, runpy, sys
signal_number, kind, tool = int(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.argv = sys.argv[3:]
if kind == "named":
    del os.O_TMPFILE
flush = os.fsync
def fsync(descriptor):
    if signal_number and os.path.isfile(f"/proc/self/fd/{descriptor}"):
        os.kill(os.getpid(), signal_number)
    flush(descriptor)
os.fsync = fsync
runpy.run_path(tool, run_name="__main__")
"""


class InterruptTest(Scratch):
    """plot-lab stopped by a signal while it writes the picture, and standard output it cannot write."""

    def test_a_signal_while_writing_leaves_no_file_and_a_kill_leaves_none_after_the_next_run(self):
        cases = [
            ("no signal", 0, "anonymous", 0, ""),
            ("no signal, into a named file", 0, "named", 0, ""),
            ("SIGINT", signal.SIGINT, "anonymous", 130, "ERROR: interrupted\n"),
            ("SIGTERM", signal.SIGTERM, "anonymous", 143, "ERROR: terminated\n"),
            ("SIGINT into a named file", signal.SIGINT, "named", 130, "ERROR: interrupted\n"),
            ("SIGTERM into a named file", signal.SIGTERM, "named", 143, "ERROR: terminated\n"),
            ("SIGKILL", signal.SIGKILL, "anonymous", -signal.SIGKILL, ""),
            ("SIGKILL into a named file", signal.SIGKILL, "named", -signal.SIGKILL, ""),
        ]
        for case, number, kind, status, message in cases:
            with self.subTest(case=case):
                folder = self.copy_of("good")
                # The file of a plot-lab that still runs, this test's
                # process, is never removed.
                # Nor is a file whose name is not of the pattern of plot-lab's.
                kept = [f".plot-lab-{os.getpid()}-0123456789ab.tmp", ".plot-lab-99999999.tmp"]
                for name in kept:
                    with open(os.path.join(folder, name), "w", encoding="utf-8"):
                        pass
                before = sorted(os.listdir(folder))
                result = subprocess.run([sys.executable, "-B", "-c", SIGNALLED, str(int(number)), kind, TOOL, folder],
                                        capture_output=True, text=True)
                printed = os.path.join(folder, "lab.png") + "\n" if status == 0 else ""
                self.assertEqual((result.returncode, result.stdout, result.stderr), (status, printed, message))
                left = sorted(set(os.listdir(folder)) - set(before))
                if status == 0:
                    self.assertEqual(left, ["lab.png"])
                    self.assertEqual(os.stat(os.path.join(folder, "lab.png")).st_mode & 0o777,
                                     0o666 & ~WritingTest.umask())
                elif number == signal.SIGKILL and kind == "named":
                    # Only the killed run's temporary file is left, and the
                    # next run removes it.
                    self.assertEqual(len(left), 1, left)
                    self.assertRegex(left[0], r"^\.plot-lab-[0-9]+-[0-9a-f]{12}\.tmp$")
                    self.assertEqual(plot_lab(folder).returncode, 0)
                    left = sorted(set(os.listdir(folder)) - set(before))
                    self.assertEqual(left, ["lab.png"])
                else:
                    self.assertEqual(left, [])
                for name in kept:
                    self.assertIn(name, os.listdir(folder))

    def test_fails_when_standard_output_cannot_be_written(self):
        cases = [
            ("the picture's path", [os.path.join("{folder}", "lab.png")], True),
            ("--help", ["--help"], False),
        ]
        for case, args, draws in cases:
            with self.subTest(case=case):
                folder = self.copy_of("good")
                args = [folder if arg == "{folder}" else arg for arg in args]
                args = [folder] if draws else args
                with open("/dev/full", "w", encoding="utf-8") as full:
                    result = subprocess.run([sys.executable, "-B", TOOL, *args], stdout=full, stderr=subprocess.PIPE,
                                            text=True)
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertRegex(lines[0], r"^ERROR: .*standard output: No space left on device$")
                # A picture renamed into place is whole, and is kept.
                self.assertEqual(os.path.exists(os.path.join(folder, "lab.png")), draws)

    def test_a_usage_error_is_one_line_with_status_2(self):
        for case, args in (("no folder", []), ("an unknown option", ["DIR", "--colour"])):
            with self.subTest(case=case):
                result = plot_lab(*args)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertRegex(result.stderr, r"^ERROR: [^\n]+ \(see --help\)\n$")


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
            ("JSON nested deeper than Python reads", "summary.json", lambda text: "[" * 100000 + "]" * 100000),
            ("NaN, which is not JSON", "summary.json", replace('"mean": 1021.0,', '"mean": NaN,')),
            ("a mean of 1e400", "summary.json", replace('"mean": 1021.0,', '"mean": 1e400,')),
            ("a whole number too large for a double", "summary.json",
             replace("995.5,\n          1046.5", "995.5,\n          1" + "0" * 400)),
            ("a mean of 1.7e308", "summary.json", replace('"mean": 1021.0,', '"mean": 1.7e308,')),
            ("an interval of -1.7e308 to 1.7e308", "summary.json",
             replace("995.5,\n          1046.5", "-1.7e308,\n          1.7e308")),
            ("an interval whose ends are reversed", "summary.json",
             replace("995.5,\n          1046.5", "1046.5,\n          995.5")),
            ("an interval below its mean", "summary.json", replace("995.5,\n          1046.5", "995.5,\n          1000.5")),
            ("an integer of 5000 digits", "summary.json", replace('"plays": 4,', '"plays": 1' + "0" * 4999 + ",")),
            ("plays beyond an int", "summary.json", replace('"plays": 4,', '"plays": 2147483648,')),
            ("no runs", "summary.json", replace('"runs": 4,', '"runs": 0,')),
            ("a seed beyond 32 bits", "summary.json", replace('"first_seed": 0,', '"first_seed": 4294967296,')),
            ("a policy twice", "summary.json", replace('"name": "always-b"', '"name": "uniform"')),
            ("a name with a control character", "summary.json", replace('"name": "uniform"', '"name": "uni\\u001bform"')),
            ("a play that does not rise", "curves.csv", replace("uniform,2,", "uniform,1,")),
            ("a play beyond the plays", "curves.csv", replace("uniform,4,", "uniform,5,")),
            ("a play that is not whole", "curves.csv", replace("uniform,2,", "uniform,2.5,")),
            ("an interval with one end", "curves.csv", replace("uniform,2,0.075,0.006,", "uniform,2,0.075,,")),
            ("an interval that does not hold the mean", "curves.csv",
             replace("uniform,2,0.075,0.006,", "uniform,2,0.075,0.1,")),
            ("a regret beyond what the plays can reach", "curves.csv",
             replace("uniform,2,0.075,0.006,0.144", "uniform,2,1e300,1e300,1e300")),
            ("NaN in a figure this tool does not draw", "summary.json",
             replace('"best_machine_share": 0.5', '"best_machine_share": NaN')),
            ("runs beyond an int", "summary.json", replace('"runs": 4,', '"runs": 2147483648,')),
            ("a quoted field with a line end", "curves.csv", replace("uniform,2,0.075,", 'uniform,2,"0.0\n75",')),
        ]
        self.assert_each_refused("good", cases)

    def test_refuses_a_figure_beyond_what_the_plays_can_reach(self):
        # One run: no interval, so the figure's size alone is wrong.
        cases = [
            ("a bankroll of 1e15 coins", "summary.json", replace('"mean": 1001.0', '"mean": 1e15')),
            ("a regret of -1e15 coins", "summary.json", replace('"mean": 0.2999999999999996', '"mean": -1e15')),
        ]
        self.assert_each_refused("one-run", cases)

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
            ("a swept value of 1.7e308", "summary.json", replace('"exp-b": 0.6', '"exp-b": 1.7e308')),
            ("a key swept twice", "summary.json", replace('"exp-b"\n', '"exp-b", "exp-b"\n')),
            ("a point without its experiment", "summary.json", replace('"experiment": {', '"settings_": {')),
            ("a setting not swept that differs between points", "summary.json",
             replace('"money": 1000', '"money": 999')),
            ("a policy twice at a point", "summary.json", replace('"name": "ucb1"', '"name": "uniform"')),
            ("no plays at any point", "summary.json", lambda text: text.replace('"plays": 4', '"plays": 0')),
        ]
        self.assert_each_refused("sweep", cases)

    def test_refuses_paired_figures_it_cannot_use(self):
        def at(point, policy, change):
            return json_edit(lambda document: change(document["points"][point]["policies"][policy]))

        def reverse_interval(policy):
            policy["paired"]["regret_difference"]["ci95"].reverse()

        cases = [
            ("an interval of a difference reversed", "summary.json", at(0, 1, reverse_interval)),
            ("a second policy without paired figures", "summary.json",
             at(0, 1, lambda policy: policy.update(paired=None))),
            ("paired figures from another baseline", "summary.json",
             at(1, 2, lambda policy: policy["paired"].update(baseline="ucb1"))),
            ("a difference not a number", "summary.json",
             at(1, 1, lambda policy: policy["paired"]["regret_difference"].update(mean="0"))),
            ("a point without a baseline", "summary.json",
             json_edit(lambda document: [policy.update(paired=None) for policy in document["points"][1]["policies"]])),
        ]
        self.assert_each_refused("sweep-baseline", cases)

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
