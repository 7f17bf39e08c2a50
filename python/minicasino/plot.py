"""The pictures of the lab's experiments, for minicasino-plot and for ``Result.plot``.

One module draws both: minicasino-plot (tools/plot-lab in the source tree)
reads a folder that ``minicasino-lab --out DIR`` or ``lab.run(out=DIR)``
wrote, and ``minicasino.lab.Result.plot`` draws from the result in memory;
the same experiment gives the same picture, whose parts the command line's
manual page describes.

- ``picture(directory)``: the picture of an --out folder, from its
  summary.json and curves.csv, as a matplotlib Figure.
- ``picture_of(summary, curves=None)``: the same from the summary's document
  (summary.json as parsed) and the curves' columns (``Result.curves``); a
  sweep needs no curves.
- ``save(figure, output)``: writes the picture whole or not at all, in the
  format of the extension (.png, .svg or .pdf), the same bytes each time.

Input that cannot be drawn raises ``InputError`` (a ValueError) naming the
file or the setting and why. Only matplotlib is needed (Debian:
python3-matplotlib), and only once something is drawn; the module imports
nothing else of the package, so that minicasino-plot runs it without the
compiled module.
"""

import contextlib
import csv
import errno
import io
import json
import math
import os
import re
import secrets
import stat

# The summary.json schemas this tool reads: each holds the settings and the
# per-policy figures that the picture shows under the same keys.
SCHEMAS = {1, 2}
CURVES_HEADER = ["policy", "play", "mean_pseudo_regret", "ci95_low", "ci95_high"]
# Each extension --output may have, with matplotlib's format and the metadata
# that would name the software or the time: without it the bytes depend on
# the data alone.
FORMATS = {
    ".png": ("png", {"Software": None}),
    ".svg": ("svg", {"Creator": None, "Date": None}),
    ".pdf": ("pdf", {"Creator": None, "Producer": None, "CreationDate": None}),
}
# A policy's style is chosen by its place in the summary, so that it is the
# same in every panel; no two policies of the seven share a line style or a
# marker.
LINE_STYLES = ["-", (0, (5, 2)), (0, (1, 1.5)), (0, (6, 2, 1, 2)), (0, (2, 2)), (0, (8, 2, 1, 2, 1, 2)),
               (0, (3, 1, 1, 1))]
MARKERS = ["o", "s", "^", "D", "v", "P", "X"]
# The lab's ranges of the experiment's whole numbers: counts an int holds, a
# seed of 32 bits.
INT_MAX = 2**31 - 1
WHOLE_NUMBERS = {"runs": (1, INT_MAX), "first_seed": (0, 2**32 - 1), "money": (-INT_MAX - 1, INT_MAX),
                 "plays": (1, INT_MAX)}
# No figure of coins can lie further from 0 than the starting bankroll and
# this many coins a play: a play pays at most 100, and an interval of two runs
# reaches 6.4 times their distance beyond their mean.
COINS_A_PLAY = 1000
# The largest swept value drawn on an axis: matplotlib's ticks cannot span
# values near the largest double.
LARGEST_DRAWN = 1e300
# At most this many labels along a heat map's side; more are thinned evenly.
MOST_TICK_LABELS = 12
# The temporary files of a picture being written: the process's id and a
# random part.
SCRATCH = re.compile(r"\.plot-lab-([0-9]{1,10})-[0-9a-f]{12}\.tmp\Z")


class InputError(ValueError):
    """What keeps a picture from being drawn or written; the message says which file and why."""


KINDS = {"a string": (str,), "an integer": (int,), "a number": (int, float), "a list": (list,),
         "a pair of numbers or null": (list, type(None)), "an object": (dict,)}


def finite(value):
    """Whether a number of the JSON is a finite double: an integer too large for one is not."""
    try:
        return math.isfinite(value)
    except OverflowError:
        return False


def lookup(document, dotted, kind, path):
    """The value at a dotted key of the summary, checked to be of `kind`, a key of KINDS. Where a
    key holds a dot of its own, as a sweep's "ucb1.c" does, the keys come as a tuple instead."""
    keys = dotted.split(".") if isinstance(dotted, str) else dotted
    dotted = ".".join(keys)
    value = document
    for key in keys:
        if not isinstance(value, dict) or key not in value:
            raise InputError(f"{path}: no \"{dotted}\"")
        value = value[key]
    # JSON's true and false are Python ints as well; no field here is one.
    if isinstance(value, bool) or not isinstance(value, KINDS[kind]):
        raise InputError(f"{path}: \"{dotted}\" is not {kind}")
    if kind == "a number" and not finite(value):
        raise InputError(f"{path}: \"{dotted}\" is not a finite number")
    if kind == "a string" and not value.isprintable():
        raise InputError(f"{path}: \"{dotted}\" holds a character that cannot be shown")
    return value


def number(value):
    """A number as the picture shows it: a whole number without a point, else the shortest decimal
    that reads back as the same double."""
    if isinstance(value, float) and value.is_integer() and abs(value) < 2**53:
        value = int(value)
    return str(value) if isinstance(value, int) else repr(value)


def figure_with_interval(policy, key, path, limit):
    """A policy's mean of `key` and its 95% interval, (low, high), or None where it is null. Each is
    a figure of coins within `limit` of 0, and the interval holds the mean."""
    mean = lookup(policy, f"{key}.mean", "a number", path)
    interval = lookup(policy, f"{key}.ci95", "a pair of numbers or null", path)
    if interval is not None and (len(interval) != 2 or not all(
            isinstance(bound, (int, float)) and not isinstance(bound, bool) and finite(bound)
            for bound in interval)):
        raise InputError(f"{path}: \"{key}.ci95\" is not a pair of numbers")
    for value in [mean] + (interval or []):
        if abs(value) > limit:
            raise InputError(f"{path}: \"{key}\" has {number(value)}, beyond the {limit} coins that "
                             f"an experiment of these settings can reach")
    if interval is None:
        return mean, None
    low, high = interval
    if not low <= mean <= high:
        raise InputError(f"{path}: \"{key}.ci95\" [{number(low)}, {number(high)}] does not hold its "
                         f"mean {number(mean)}")
    return mean, (low, high)


def coins_limit(experiment):
    """How far from 0 a figure of coins of an experiment's settings can lie."""
    return abs(experiment["money"]) + COINS_A_PLAY * experiment["plays"]


def refuse_constant(name):
    raise ValueError(f"{name} is not a JSON number")


def load_summary(path):
    """summary.json as parsed, once it is known to be minicasino-lab's and of a schema in SCHEMAS."""
    try:
        with open(path, encoding="utf-8") as file:
            document = json.load(file, parse_constant=refuse_constant)
    except (OSError, UnicodeDecodeError) as error:
        raise InputError(f"cannot read {path}: {getattr(error, 'strerror', None) or error}")
    except RecursionError:
        raise InputError(f"{path} is not JSON that this tool reads: it nests too deeply")
    except ValueError as error:
        # A syntax error, NaN or Infinity, or an integer of more digits than
        # Python converts.
        raise InputError(f"{path} is not JSON: {error}")
    return check_generator(document, path)


def check_generator(document, path):
    """The summary's document, once it is known to be minicasino-lab's and of a schema in SCHEMAS."""
    name = lookup(document, "generator.name", "a string", path)
    if name != "minicasino-lab":
        raise InputError(f"{path} was written by \"{name}\", not by minicasino-lab")
    schema = lookup(document, "generator.schema", "an integer", path)
    if schema not in SCHEMAS:
        raise InputError(f"{path} has schema {schema}; this tool reads schema "
                         f"{' or '.join(str(known) for known in sorted(SCHEMAS))}")
    return document


def read_settings(document, path):
    """The experiment's block, checked: its whole numbers within the lab's ranges, its machines'
    expectations finite."""
    experiment = {}
    for key, (low, high) in WHOLE_NUMBERS.items():
        value = lookup(document, f"experiment.{key}", "an integer", path)
        if not low <= value <= high:
            raise InputError(f"{path}: \"experiment.{key}\" is {value}, not from {low} to {high}")
        experiment[key] = value
    for key in ("exp_a", "exp_b"):
        experiment[key] = lookup(document, f"experiment.{key}", "a number", path)
    return experiment


def read_parameters(policies, path):
    """Each policy's settings of schema 2, as (NAME.KEY, value) in order."""
    settings = []
    for index, policy in enumerate(policies):
        where = f"{path}, policy {index + 1}"
        for key in lookup(policy, "parameters", "an object", where):
            value = lookup(policy, ("parameters", key), "a number", where)
            settings.append((f"{policy['name']}.{key}", value))
    return settings


def distinct_names(policies, path):
    """The policies' names, in order, each once."""
    names = [lookup(policy, "name", "a string", f"{path}, policy {index + 1}")
             for index, policy in enumerate(policies)]
    if len(set(names)) != len(names):
        twice = next(name for name in names if names.count(name) > 1)
        raise InputError(f"{path}: the policy \"{twice}\" comes twice")
    return names


def read_summary(document, path):
    """The experiment's settings and, in order, each policy's name and figures, from the document
    that load_summary read from `path`."""
    schema = lookup(document, "generator.schema", "an integer", path)
    summary = {"version": lookup(document, "generator.version", "a string", path)}
    summary.update(read_settings(document, path))
    policies = lookup(document, "policies", "a list", path)
    if not policies:
        raise InputError(f"{path}: \"policies\" is empty")
    names = distinct_names(policies, path)
    limit = coins_limit(summary)
    summary["policies"] = []
    for index, (name, policy) in enumerate(zip(names, policies)):
        where = f"{path}, policy {index + 1}"
        summary["policies"].append({
            "name": name,
            "final_bankroll": figure_with_interval(policy, "final_bankroll", where, limit),
            "pseudo_regret": figure_with_interval(policy, "pseudo_regret", where, limit),
        })
    # The policies' settings: in schema 1 two of the experiment's, in schema 2
    # each policy's own.
    if schema == 1:
        summary["settings"] = [("epsilon", lookup(document, "experiment.epsilon", "a number", path)),
                               ("explore", lookup(document, "experiment.explore", "an integer", path))]
    else:
        summary["settings"] = read_parameters(policies, path)
    return summary


def read_csv(path, header, policies, plays, limit):
    """Each policy's curve from curves.csv: [play, mean, low, high] a row, as floats, the interval's
    ends None where both are empty.

    The header must be exactly `header`, and the policies those of the
    summary, in its order. Each policy's plays are whole numbers from 1 to
    `plays`, rising; each figure lies within `limit` coins of 0, and an
    interval holds its mean.
    """
    rows = {}
    try:
        with open(path, encoding="utf-8", newline="") as file:
            reader = csv.reader(file)
            first = next(reader, None)
            if first is None:
                raise InputError(f"{path} is empty")
            if first != header:
                raise InputError(f"{path}: the header is \"{','.join(first)}\", "
                                 f"expected \"{','.join(header)}\"")
            for row in reader:
                where = f"{path}, line {reader.line_num}"
                if len(row) != len(header):
                    raise InputError(f"{where}: {len(row)} fields, expected {len(header)}")
                values = []
                for column, text in zip(header[1:], row[1:]):
                    if text == "" and column in ("ci95_low", "ci95_high"):
                        values.append(None)
                        continue
                    try:
                        value = float(text)
                    except ValueError:
                        value = math.nan
                    if not math.isfinite(value):
                        raise InputError(f"{where}: {column} \"{text}\" is not a finite number")
                    if abs(value) > limit:
                        raise InputError(f"{where}: {column} {text} is beyond the {limit} coins that an "
                                         f"experiment of these settings can reach")
                    values.append(value)
                play, mean, low, high = values
                curve = rows.setdefault(row[0], [])
                if not play.is_integer() or not (curve[-1][0] if curve else 0) < play <= plays:
                    raise InputError(f"{where}: play \"{row[1]}\" is not a whole number above the one "
                                     f"before it and at most {plays}")
                if (low is None) != (high is None):
                    raise InputError(f"{where}: the interval has one end")
                if low is not None and not low <= mean <= high:
                    raise InputError(f"{where}: the interval [{row[3]}, {row[4]}] does not hold the mean "
                                     f"{row[2]}")
                curve.append(values)
    except (OSError, UnicodeDecodeError, csv.Error) as error:
        raise InputError(f"cannot read {path}: {getattr(error, 'strerror', None) or error}")
    if list(rows) != policies:
        raise InputError(f"{path} has the policies {', '.join(rows) or 'none'}; "
                         f"summary.json has {', '.join(policies)}")
    return rows


def title(summary, swept=()):
    """The experiment's settings as the picture's title: the runs and seeds, the machines, the
    bankroll and the plays, and the policies' settings on a line of their own. A setting named in
    `swept`, as a sweep names it, shows as swept."""
    runs, first = summary["runs"], summary["first_seed"]
    last = (first + runs - 1) % 2**32
    if "first-seed" in swept:
        seeds = f"{'a seed' if runs == 1 else 'seeds'} from each point's first seed"
    else:
        seeds = f"seed {first}" if runs == 1 else f"seeds {first} to {last}"

    def expectation(key, value):
        return "swept" if key in swept else "hidden" if value < 0 else number(value)

    runs_text = "1 run" if runs == 1 else f"{runs} runs"
    money = "coins swept" if "money" in swept else f"{summary['money']} coins"
    plays = "one-coin plays swept" if "plays" in swept else f"{summary['plays']} one-coin plays"
    # The policies' settings on a line of their own, which a long list of
    # them would otherwise push past the picture's edges.
    settings = ", ".join(f"{name} {'swept' if name in swept else number(value)}"
                         for name, value in summary["settings"])
    return (f"minicasino-lab {summary['version']}: {runs_text} per policy, {seeds}\n"
            f"A {expectation('exp-a', summary['exp_a'])}, B {expectation('exp-b', summary['exp_b'])}, "
            f"{money}, {plays}"
            + (f"\n{settings}" if settings else ""))


def read_experiment(directory, document):
    """The summary and each policy's curve, [play, mean, low, high] a row, of an --out folder whose
    summary.json load_summary read as `document`."""
    summary = read_summary(document, os.path.join(directory, "summary.json"))
    names = [policy["name"] for policy in summary["policies"]]
    curves = read_csv(os.path.join(directory, "curves.csv"), CURVES_HEADER, names, summary["plays"],
                      coins_limit(summary))
    return summary, curves


def coins(value):
    """A figure of coins as the legend shows it: one decimal, two below 10."""
    return f"{value:.1f}" if abs(value) >= 10 else f"{value:.2f}"


def dots_and_whiskers(axes, summary, key, styles, highest_first):
    """One dot per policy at its mean of `key`, whiskers to its 95% interval, in rows sorted by
    the mean from the top: the highest first, or the lowest."""
    ranked = sorted(summary["policies"], key=lambda policy: policy[key][0], reverse=highest_first)
    for row, policy in enumerate(ranked):
        mean, interval = policy[key]
        colour, _, marker = styles[policy["name"]]
        whiskers = None if interval is None else [[mean - interval[0]], [interval[1] - mean]]
        container = axes.errorbar([mean], [row], xerr=whiskers, fmt=marker, color=colour, markersize=7,
                                  capsize=4, elinewidth=1.8, capthick=1.8, label=policy["name"])
        container.lines[0].set_gid(f"{key}-{policy['name']}")
    axes.set_yticks(range(len(ranked)), labels=[policy["name"] for policy in ranked])
    axes.set_ylim(len(ranked) - 0.5, -0.5)
    # Room for the dots at either end, which would be cut in half at the edge.
    axes.margins(x=0.08)
    axes.grid(axis="x", alpha=0.3)
    axes.tick_params(axis="y", length=0)


class MissingMatplotlib(InputError, ImportError):
    """matplotlib cannot be imported."""


def matplotlib_figure():
    """matplotlib's Figure class. A Figure made from it draws without a display and leaves the
    backend that pyplot or a notebook chose as it is."""
    try:
        import matplotlib
    except ImportError:
        raise MissingMatplotlib("matplotlib is missing (Debian: python3-matplotlib)")
    from matplotlib.figure import Figure
    return matplotlib, Figure


def styles_of(matplotlib, names):
    """Each policy's colour, line style and marker, by its place among `names`."""
    colours = matplotlib.colormaps["tab10"].colors
    return {name: (colours[index % len(colours)], LINE_STYLES[index % len(LINE_STYLES)],
                   MARKERS[index % len(MARKERS)]) for index, name in enumerate(names)}


def draw(summary, curves):
    """The picture of an experiment as a matplotlib Figure, from read_experiment's two values."""
    matplotlib, Figure = matplotlib_figure()
    styles = styles_of(matplotlib, [policy["name"] for policy in summary["policies"]])

    figure = Figure(figsize=(10, 5.6), dpi=100, layout="constrained")
    grid = figure.add_gridspec(2, 2, width_ratios=(1.35, 1))
    regret = figure.add_subplot(grid[:, 0])
    bankroll_dots = figure.add_subplot(grid[0, 1])
    regret_dots = figure.add_subplot(grid[1, 1])
    for axes, name in ((regret, "curves"), (bankroll_dots, "final_bankroll"), (regret_dots, "pseudo_regret")):
        axes.set_gid(name)

    count = len(summary["policies"])
    # The best policy's line is drawn last, on top; markers every `step`
    # plays, each policy's at another place in the step, so that lines lying
    # on one another still show each marker.
    ranked = sorted(summary["policies"], key=lambda policy: policy["pseudo_regret"][0])
    for policy in reversed(ranked):
        name = policy["name"]
        colour, line_style, marker = styles[name]
        plays, mean, low, high = zip(*curves[name])
        step = max(1, len(plays) // 6)
        if None not in low and None not in high:
            band = regret.fill_between(plays, low, high, color=colour, alpha=0.15, linewidth=0)
            band.set_gid(f"band-{name}")
        line, = regret.plot(plays, mean, color=colour, linestyle=line_style, linewidth=1.8, marker=marker,
                            markersize=6, markevery=(step * (2 * ranked.index(policy) + 1) // (2 * count), step),
                            label=f"{name}  {coins(policy['pseudo_regret'][0])}")
        line.set_gid(f"curve-{name}")
    handles, labels = regret.get_legend_handles_labels()
    regret.legend(handles[::-1], labels[::-1], loc="upper left", handlelength=3.2,
                  title=f"mean pseudo-regret after {summary['plays']} plays")
    # Room beyond the last play for the markers there, which the axes' edge
    # would cut in half.
    regret.set(xlabel="plays", ylabel="mean pseudo-regret (coins)", xlim=(0, summary["plays"] * 1.03),
               title="Pseudo-regret" + ("" if summary["runs"] == 1 else ", mean over runs with 95% band"))
    regret.grid(alpha=0.3)

    interval = "" if summary["runs"] == 1 else ": mean, 95% interval"
    dots_and_whiskers(bankroll_dots, summary, "final_bankroll", styles, highest_first=True)
    bankroll_dots.set(title=f"Final bankroll{interval}",
                      xlabel=f"coins (each run starts with {summary['money']}), highest first")
    dots_and_whiskers(regret_dots, summary, "pseudo_regret", styles, highest_first=False)
    regret_dots.set(title=f"Final pseudo-regret{interval}", xlabel="coins, lowest first")
    figure.suptitle(title(summary))
    return figure


# A swept key's place in a point's experiment, where it is one of its settings.
SWEPT_EXPERIMENT_KEYS = {"exp-a": "exp_a", "exp-b": "exp_b", "money": "money", "plays": "plays",
                         "first-seed": "first_seed"}


def read_paired(policies, names, where, limit):
    """The baseline's name and each other policy's paired regret difference from it, (mean,
    interval), from a point's policies; (None, {}) where the point was run without a baseline."""
    paired = {name: policy.get("paired") for name, policy in zip(names, policies)}
    if all(value is None for value in paired.values()):
        return None, {}
    baselines = [name for name, value in paired.items() if value is None]
    if len(baselines) != 1:
        raise InputError(f"{where}: {len(baselines)} policies have no \"paired\"; only the baseline has none")
    (baseline,) = baselines
    differences = {}
    for number_, (name, policy) in enumerate(zip(names, policies)):
        if name == baseline:
            continue
        at = f"{where}, policy {number_ + 1}"
        if lookup(policy, "paired.baseline", "a string", at) != baseline:
            raise InputError(f"{at}: \"paired.baseline\" is not {baseline}, the policy without \"paired\"")
        differences[name] = figure_with_interval(policy["paired"], "regret_difference", f"{at}, paired", limit)
    return baseline, differences


def read_sweep(document, path):
    """The swept keys, the policies' names, the settings of the first point with the run count and
    version (as read_summary gives them), the baseline or None and, per point, its swept settings,
    each policy's mean pseudo-regret and interval and each other policy's paired difference from
    the baseline, from the document of a sweep that load_summary read from `path`."""
    keys = lookup(document, "sweep.keys", "a list", path)
    if len(keys) not in (1, 2):
        raise InputError(f"{path} sweeps {len(keys)} keys; this tool draws a sweep of one or two")
    if not all(isinstance(key, str) and key.isprintable() for key in keys):
        raise InputError(f"{path}: \"sweep.keys\" is not a list of strings")
    if len(set(keys)) != len(keys):
        raise InputError(f"{path}: \"sweep.keys\" names a key twice")
    points = lookup(document, "points", "a list", path)
    if not points:
        raise InputError(f"{path} has no points")
    schema = lookup(document, "generator.schema", "an integer", path)
    rows = []
    first = None
    for index, point in enumerate(points):
        where = f"{path}, point {index + 1}"
        policies = lookup(point, "policies", "a list", where)
        if not policies:
            raise InputError(f"{where}: \"policies\" is empty")
        point_names = distinct_names(policies, where)
        experiment = read_settings(point, where)
        limit = coins_limit(experiment)
        figures = {name: figure_with_interval(policy, "pseudo_regret", f"{where}, policy {number_ + 1}", limit)
                   for number_, (name, policy) in enumerate(zip(point_names, policies))}
        baseline, differences = read_paired(policies, point_names, where, limit)
        # The settings that are not swept are the same at every point.
        parameters = read_parameters(policies, where) if schema == 2 else []
        fixed = dict(experiment)
        fixed.update(parameters)
        for key in keys:
            fixed.pop(SWEPT_EXPERIMENT_KEYS.get(key, key), None)
        values = [lookup(point, ("settings", key), "a number", where) for key in keys]
        for key, value in zip(keys, values):
            if abs(value) > LARGEST_DRAWN:
                raise InputError(f"{where}: {key} {number(value)} is beyond what this tool draws "
                                 f"({number(LARGEST_DRAWN)} at most)")
        if first is None:
            names = point_names
            first = {"fixed": fixed, "baseline": baseline, "experiment": experiment, "settings": parameters}
        if sorted(point_names) != sorted(names):
            raise InputError(f"{path}: the points run different policies")
        if baseline != first["baseline"]:
            raise InputError(f"{where}: the baseline is {baseline}, at point 1 {first['baseline']}")
        changed = [key for key in sorted(set(fixed) | set(first["fixed"]))
                   if fixed.get(key) != first["fixed"].get(key)]
        if changed:
            raise InputError(f"{where}: {changed[0]} is not point 1's, yet it is not swept")
        rows.append((values, figures, differences))
    summary = dict(first["experiment"], version=lookup(document, "generator.version", "a string", path),
                   settings=first["settings"])
    return {"keys": keys, "policies": names, "points": rows, "summary": summary, "baseline": first["baseline"]}


def thinned(count):
    """The places along a heat map's side that get a label: every one up to MOST_TICK_LABELS, else
    every k-th from the first, k the smallest that leaves no more than that."""
    return list(range(0, count, -(-count // MOST_TICK_LABELS)))


def draw_sweep(sweep):
    """The picture of a sweep as a matplotlib Figure, from read_sweep's value."""
    matplotlib, Figure = matplotlib_figure()
    keys, names, points = sweep["keys"], sweep["policies"], sweep["points"]
    styles = styles_of(matplotlib, names)
    heading = title(sweep["summary"], swept=keys)
    if len(keys) == 1:
        baseline = sweep["baseline"]
        figure = Figure(figsize=(8, 8.6 if baseline else 5.6), dpi=100, layout="constrained")
        axes = figure.add_subplot(2 if baseline else 1, 1, 1)
        axes.set_gid("sweep")
        xs = [settings[0] for settings, _, _ in points]
        panels = [(axes, names, 1, "sweep")]
        if baseline:
            paired = figure.add_subplot(2, 1, 2, sharex=axes)
            paired.set_gid("paired")
            paired.axhline(0, color="0.4", linewidth=1)
            panels.append((paired, [name for name in names if name != baseline], 2, "paired"))
        for panel, panel_names, place, prefix in panels:
            for name in panel_names:
                colour, line_style, marker = styles[name]
                figures = [point[place][name] for point in points]
                means = [mean for mean, _ in figures]
                whiskers = None
                if all(interval is not None for _, interval in figures):
                    whiskers = [[mean - low for mean, (low, _) in figures],
                                [high - mean for mean, (_, high) in figures]]
                container = panel.errorbar(xs, means, yerr=whiskers, color=colour, linestyle=line_style,
                                           marker=marker, capsize=3, label=name)
                container.lines[0].set_gid(f"{prefix}-{name}")
            panel.grid(alpha=0.3)
            panel.legend()
        axes.set(xlabel=keys[0], ylabel="mean pseudo-regret (coins)",
                 title=f"Mean pseudo-regret with 95% interval against {keys[0]}")
        if baseline:
            paired.set(xlabel=keys[0], ylabel=f"pseudo-regret minus {baseline}'s (coins)",
                       title=f"Paired difference from {baseline}, run by run on the same seeds, "
                             f"with 95% interval")
        figure.suptitle(heading)
        return figure

    rows = list(dict.fromkeys(settings[0] for settings, _, _ in points))
    columns = list(dict.fromkeys(settings[1] for settings, _, _ in points))

    def grid_of(name, place):
        grid = [[math.nan] * len(columns) for _ in rows]
        for point in points:
            settings = point[0]
            grid[rows.index(settings[0])][columns.index(settings[1])] = point[place][name][0]
        return grid

    baseline = sweep["baseline"]
    others = [name for name in names if name != baseline] if baseline else []
    grids = {name: grid_of(name, 1) for name in names}
    differences = {name: grid_of(name, 2) for name in others}
    # One scale for every map, so that a colour means the same regret in each.
    values = [value for grid in grids.values() for row in grid for value in row if not math.isnan(value)]
    norm = matplotlib.colors.Normalize(vmin=min(values), vmax=max(values))
    across = min(len(names), 3)
    down = -(-len(names) // across)
    # The paired differences from the baseline in rows of their own below.
    paired_down = -(-len(others) // across)
    figure = Figure(figsize=(4.2 * across + 1, 3.6 * (down + paired_down) + 1), dpi=100, layout="constrained")
    layout = figure.add_gridspec(down + paired_down, across)

    def heat_map(index, first_row, gid, grid, title, cmap, scale):
        axes = figure.add_subplot(layout[first_row + index // across, index % across])
        axes.set_gid(gid)
        axes.imshow(grid, origin="lower", aspect="auto", cmap=cmap, norm=scale)
        shown = thinned(len(columns))
        axes.set_xticks(shown, labels=[number(columns[at]) for at in shown])
        shown = thinned(len(rows))
        axes.set_yticks(shown, labels=[number(rows[at]) for at in shown])
        axes.set(xlabel=keys[1], ylabel=keys[0], title=title)
        return axes

    panels = [heat_map(index, 0, f"heat-{name}", grids[name], name, "viridis", norm)
              for index, name in enumerate(names)]
    scale = matplotlib.cm.ScalarMappable(norm=norm, cmap="viridis")
    figure.colorbar(scale, ax=panels, label="mean pseudo-regret (coins), one scale for every policy")
    heading = f"{heading}\nMean pseudo-regret over {keys[0]} and {keys[1]}"
    if others:
        # One scale centred on 0 for every difference: red where a policy
        # lost more than the baseline, blue where it lost less.
        spread = max((abs(value) for grid in differences.values() for row in grid for value in row
                      if not math.isnan(value)), default=0.0) or 1.0
        centred = matplotlib.colors.Normalize(vmin=-spread, vmax=spread)
        paired = [heat_map(index, down, f"paired-{name}", differences[name], f"{name} minus {baseline}",
                           "RdBu_r", centred)
                  for index, name in enumerate(others)]
        scale = matplotlib.cm.ScalarMappable(norm=centred, cmap="RdBu_r")
        figure.colorbar(scale, ax=paired, label=f"pseudo-regret minus {baseline}'s (coins)\n"
                                                f"paired, one scale centred on 0")
        heading += f"; below, paired differences from {baseline} on the same seeds"
    figure.suptitle(heading)
    return figure


def drawn(document, path, curves):
    """The picture of a summary's document, read from `path`, as a matplotlib Figure: of its
    sweep, or of its experiment, whose curves `curves(summary)` gives as read_csv does."""
    matplotlib, _ = matplotlib_figure()
    # Names and labels are shown as written, never read as mathematical text.
    with matplotlib.rc_context({"text.parse_math": False}):
        if "sweep" in document:
            return draw_sweep(read_sweep(document, path))
        summary = read_summary(document, path)
        return draw(summary, curves(summary))


def picture(directory):
    """The picture of an --out folder as a matplotlib Figure: of its sweep, or of its experiment."""
    path = os.path.join(directory, "summary.json")
    document = load_summary(path)
    return drawn(document, path, lambda summary: read_csv(
        os.path.join(directory, "curves.csv"), CURVES_HEADER, [policy["name"] for policy in summary["policies"]],
        summary["plays"], coins_limit(summary)))


def curves_of(columns, names):
    """Each policy's curve, as read_csv gives it, from the columns of curves.csv in memory (a dict of
    sequences: the policy's name, the play, the mean and the interval's ends, NaN where there is
    none), which must hold the policies `names`, in that order."""
    rows = {}
    for name, play, mean, low, high in zip(*(list(columns[column]) for column in CURVES_HEADER)):
        interval = [None, None] if math.isnan(low) or math.isnan(high) else [float(low), float(high)]
        rows.setdefault(str(name), []).append([float(play), float(mean)] + interval)
    if list(rows) != names:
        raise InputError(f"the curves have the policies {', '.join(rows) or 'none'}; the summary has "
                         f"{', '.join(names)}")
    return rows


def picture_of(summary, curves=None):
    """The picture that `picture` draws from an --out folder, drawn instead from what the folder's
    files hold: `summary`, summary.json's document, and `curves`, curves.csv's columns (a dict of
    sequences under its header's names), which an experiment that is not a sweep needs."""
    def experiment_curves(read):
        names = [policy["name"] for policy in read["policies"]]
        if curves is None or not len(curves.get("play", ())):
            raise InputError("the picture of an experiment needs its curves, and there are none")
        return curves_of(curves, names)

    return drawn(check_generator(summary, "the summary"), "the summary", experiment_curves)


def output_format(output):
    """matplotlib's format and metadata for the picture's path, chosen by its extension."""
    extension = os.path.splitext(output)[1].lower()
    if extension not in FORMATS:
        raise InputError(f"{output}: the picture's format comes from its extension, which must be one of "
                         f"{', '.join(FORMATS)}")
    return FORMATS[extension]


def render(figure, output):
    """The picture's bytes in the format of `output`'s extension."""
    import matplotlib

    form, metadata = output_format(output)
    data = io.BytesIO()
    # A fixed salt for the SVG's element ids, which are random otherwise.
    with matplotlib.rc_context({"svg.hashsalt": "minicasino-lab", "text.parse_math": False}):
        figure.savefig(data, format=form, metadata=metadata)
    return data.getvalue()


def process_runs(pid):
    """Whether the process `pid` may still run: only a process that is surely gone is not."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except (OSError, OverflowError):
        pass
    return True


def remove_stale(folder):
    """Removes from the folder (a descriptor) the temporary files of pictures that a killed plot-lab
    left: regular files of this user named for a process that no longer runs."""
    with contextlib.suppress(OSError):
        for name in os.listdir(folder):
            match = SCRATCH.match(name)
            if not match or int(match.group(1)) == os.getpid() or process_runs(int(match.group(1))):
                continue
            with contextlib.suppress(OSError):
                status = os.stat(name, dir_fd=folder, follow_symlinks=False)
                if stat.S_ISREG(status.st_mode) and status.st_uid == os.geteuid():
                    os.unlink(name, dir_fd=folder)


def write_all(descriptor, data):
    view = memoryview(data)
    while view:
        view = view[os.write(descriptor, view):]
    os.fsync(descriptor)


def save(figure, output):
    """Writes the picture to `output` whole or not at all: into a file without a name in its folder
    where the system allows, then given a temporary name and renamed over `output` at once, or else
    into a temporary file, then renamed. The file and its folder are flushed to the disk before
    this returns; on every exit the temporary file is gone."""
    data = render(figure, output)
    folder_path, name = os.path.split(output)
    folder = os.open(folder_path or ".", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    scratch = None
    try:
        remove_stale(folder)
        candidate = f".plot-lab-{os.getpid()}-{secrets.token_hex(6)}.tmp"
        try:
            anonymous = os.open(".", os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o666, dir_fd=folder)
        except (AttributeError, OSError):
            anonymous = None
        if anonymous is not None:
            try:
                write_all(anonymous, data)
                # The file gets its temporary name only now, just before the
                # rename: a kill in between leaves one that the next run removes.
                os.link(f"/proc/self/fd/{anonymous}", candidate, dst_dir_fd=folder)
                scratch = candidate
            except OSError as error:
                if error.errno not in (errno.ENOENT, errno.EXDEV, errno.EPERM, errno.EINVAL, errno.EOPNOTSUPP):
                    raise
            finally:
                os.close(anonymous)
        if scratch is None:
            scratch = candidate
            descriptor = os.open(scratch, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                 0o666, dir_fd=folder)
            try:
                write_all(descriptor, data)
            finally:
                os.close(descriptor)
        os.replace(scratch, name, src_dir_fd=folder, dst_dir_fd=folder)
        scratch = None
        os.fsync(folder)
    finally:
        if scratch is not None:
            with contextlib.suppress(OSError):
                os.unlink(scratch, dir_fd=folder)
        os.close(folder)
