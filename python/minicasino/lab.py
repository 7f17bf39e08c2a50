"""The experiment lab from Python: the runner of minicasino-lab, its chance and your own policies.

``run`` runs policies over many seeds exactly as ``minicasino-lab`` does, with
the same numbers; ``Policy`` is the base of a policy written in Python;
``Chance`` is a policy's own reproducible chance, the same numbers as in C++;
``Machine`` and ``History`` are what a policy chooses and what it sees;
``BatchPolicy`` and ``BatchChance`` are a policy and its chance written with
numpy for many runs at once; ``PolicyEntry`` names a policy of your own with
the settings it declares.
"""

import abc
import html
import io
import json
import math
import numbers
import operator
import os

import numpy as np

from minicasino import plot as _plot

from minicasino._minicasino import BatchChance, Chance, History, Machine, MachineRecord, _built_in_policies, _run

__all__ = ["run", "Result", "Labels", "Policy", "BatchPolicy", "PolicyEntry", "Chance", "BatchChance", "Machine",
           "History", "MachineRecord", "built_in_policies"]

_INT_RANGE = (-(2**31), 2**31 - 1)
_SEED_RANGE = (0, 2**32 - 1)


def built_in_policies():
    """The built-in policies, in the order that "all" runs them.

    Returns a dict from each policy's name to ``(summary, settings)``, where
    ``settings`` maps each setting that ``params`` can give it
    (``"NAME.KEY"``) to its default.
    """
    return {name: (summary, {f"{name}.{key}": value for key, value in settings.items()})
            for name, summary, settings in _built_in_policies()}


class Policy(abc.ABC):
    """The base of a policy written in Python.

    A subclass defines ``start(self, seed)``, called at the start of every run
    with the run's seed (0 to 4294967295, the casino's seed too), and
    ``choose(self, seen)``, called before every play with ``seen``, the run's
    ``History`` so far, returning ``Machine.A`` or ``Machine.B``. A policy's
    chance must come from a ``Chance`` of its own, seeded in ``start``, so that
    its results repeat; each run gets a fresh instance from the factory given
    to ``run``.
    """

    @abc.abstractmethod
    def start(self, seed):
        """Starts a run whose seed is ``seed``."""

    @abc.abstractmethod
    def choose(self, seen):
        """The machine for the next play, given ``seen``, the run's History so far."""


class BatchPolicy(abc.ABC):
    """The base of a policy written in Python, with numpy, for many runs at once.

    The lab plays its runs in batches of up to 4096 consecutive runs; a fresh
    instance from the factory given to ``run`` plays each batch. A subclass
    defines ``start(self, seeds)``, called once with the batch's seeds (an
    int64 array, one a run), and
    ``choose(self, seen)``, called before every play, returning an array of
    integers with the machine of every run's next play: 0 for A, 1 for B.
    ``seen.a.plays``, ``seen.a.won`` and ``seen.a.paid`` (the plays that paid
    0, 1, 5 and 100 coins, shape (runs, 4)), the same for ``seen.b``, and
    ``seen.plays`` are read-only int64 arrays over the batch's runs, updated
    in place before each call: copy one to keep it. Each run's chance must
    come from a ``BatchChance`` seeded in ``start`` with the seeds, so that a
    run's choices are the same in any batch and on any number of threads.
    Give the subclass itself to ``run`` as the factory: ``("name", MyPolicy)``.
    """

    @abc.abstractmethod
    def start(self, seeds):
        """Starts the runs of a batch, whose seeds are ``seeds``."""

    @abc.abstractmethod
    def choose(self, seen):
        """The machines of every run's next play, given what the runs have seen so far."""


class PolicyEntry:
    """A policy of your own for ``run``, with the settings it declares, as a built-in one has.

    ``name`` is its name in ``policies``, ``params`` and ``sweep``;
    ``factory`` makes a fresh ``Policy`` for each run, or is a
    ``BatchPolicy`` subclass. ``settings`` maps each setting's key to its
    default: the factory is then called with a dict of every declared key
    and its value for the run (the default unless ``params`` or ``sweep``
    gives another, ``params={"NAME.KEY": value}``), and the summary's
    ``"parameters"`` show them. Without settings the factory is called with
    no argument. The lab checks the values as it checks a built-in policy's:
    a key the policy does not declare, or a value that is not a finite
    number, raises ValueError naming it. ``summary`` says in a line what the
    policy does. A ``(name, factory)`` pair in ``policies`` stands for
    ``PolicyEntry(name, factory)``.

    Example::

        class Soft(lab.Policy):
            def __init__(self, settings):
                self.tau = settings["tau"]
            ...

        run(policies=[lab.PolicyEntry("soft", Soft, settings={"tau": 0.5})], sweep={"soft.tau": "0.1:1:10"})
    """

    __slots__ = ("name", "factory", "settings", "summary")

    def __init__(self, name, factory, settings=None, summary=None):
        if not isinstance(name, str):
            raise ValueError(f"PolicyEntry: the name must be a text, not {name!r}")
        if not callable(factory):
            raise ValueError(f"PolicyEntry: the factory of '{name}' is not callable")
        declared = {}
        for key, value in (settings or {}).items():
            if not isinstance(key, str):
                raise ValueError(f"PolicyEntry: a setting of '{name}' must be named by a text, not {key!r}")
            declared[key] = _real(f'settings["{key}"]', value)
        if summary is not None and not isinstance(summary, str):
            raise ValueError(f"PolicyEntry: the summary of '{name}' must be a text, not {summary!r}")
        self.name = name
        self.factory = factory
        self.settings = declared
        self.summary = summary

    def __repr__(self):
        return f"PolicyEntry({self.name!r}, {self.factory!r}, settings={self.settings!r})"


class Labels:
    """A column of texts kept small: ``codes``, a numpy array of small integers, indexes ``names``.

    It reads as the column of texts it stands for: ``len``, iteration and
    indexing by an int give the texts, ``column == "ucb1"`` gives a boolean
    array, ``tolist()`` the list of texts and ``numpy.asarray(column)`` an
    array of them (which takes the texts' room: a policy's name for every
    row). ``to_pandas`` makes it a pandas categorical without that.
    """

    __slots__ = ("codes", "names")

    def __init__(self, codes, names):
        self.codes = codes
        self.names = tuple(names)

    def __len__(self):
        return len(self.codes)

    def __iter__(self):
        names = self.names
        return (names[code] for code in self.codes.tolist())

    def __getitem__(self, index):
        if isinstance(index, numbers.Integral):
            return self.names[self.codes[index]]
        return Labels(self.codes[index], self.names)

    def __eq__(self, other):
        if isinstance(other, str):
            return self.codes == (self.names.index(other) if other in self.names else -1)
        return np.asarray(self) == np.asarray(other)

    __hash__ = None  # type: ignore[assignment]  # a column, compared row by row, is no key

    def __array__(self, dtype=None, copy=None):
        texts = np.array(self.names, dtype=str)[self.codes] if self.names else np.array([], dtype=str)
        return texts if dtype is None else texts.astype(dtype)

    @property
    def dtype(self):
        """The dtype of the texts, as numpy would give them."""
        return np.array(self.names, dtype=str).dtype

    @property
    def nbytes(self):
        """The memory of the codes."""
        return self.codes.nbytes

    def tolist(self):
        """The texts, as a list."""
        return list(self)

    def __repr__(self):
        return f"Labels({self.tolist()!r})" if len(self) <= 10 else f"<Labels of {len(self)} rows: {self.names}>"


class Result:
    """What ``run`` found.

    ``summary``: a dict equal to the content of the summary.json that
    ``minicasino-lab --out`` writes for the same settings.

    ``runs``: a dict of numpy arrays keyed by the columns of runs.csv
    (``policy``, ``run``, ``seed``, ``built_exp_a``, ``built_exp_b``,
    ``plays_a``, ``plays_b``, ``final_bankroll``, ``pseudo_regret``), one row
    per run of every policy, in the file's order; ``policy`` is a ``Labels``
    column, small codes with the names beside. None when ``run`` was given
    ``keep_runs=False``.

    ``curves``: likewise for curves.csv (``policy``, ``play``,
    ``mean_pseudo_regret``, ``ci95_low``, ``ci95_high``; NaN where an interval
    is not defined); empty arrays unless ``run`` was given ``curve=True``.

    ``str(result)`` is the table that ``minicasino-lab`` prints for the same
    settings; a notebook shows it (``_repr_html_``).
    """

    def __init__(self, summary, runs, curves, table="", rows=""):
        self.summary = summary
        self.runs = runs
        self.curves = curves
        self._table = table
        self._rows = rows

    def to_pandas(self, kind="runs"):
        """A pandas DataFrame of the runs (``"runs"``), the curves (``"curves"``) or the summary (``"summary"``).

        The runs and the curves have their columns, with ``policy`` as a
        categorical. The summary has a row per policy, and per point under a
        sweep (then led by its ``point`` and the swept settings), with the
        columns of sweep.csv. Raises ImportError when pandas cannot be
        imported, and ValueError for another kind or runs that were not kept.
        """
        if kind not in ("runs", "curves", "summary"):
            raise ValueError(f"kind: must be 'runs', 'curves' or 'summary', not {kind!r}")
        try:
            import pandas  # type: ignore[import]  # Debian's pandas has no type information
        except ImportError as error:
            raise ImportError("Result.to_pandas needs pandas (Debian: python3-pandas)") from error
        if kind == "summary":
            frame = pandas.read_csv(io.StringIO(self._rows), keep_default_na=False, na_values=[""],
                                    float_precision="round_trip")
            if "points" in self.summary:
                per_point = len(frame) // max(len(self.summary["points"]), 1)
                frame.insert(0, "point", np.repeat(np.arange(len(self.summary["points"]), dtype=np.int64), per_point))
            return frame
        columns = self.runs if kind == "runs" else self.curves
        if columns is None:
            raise ValueError("Result.to_pandas: the runs were not kept (run(..., keep_runs=False))")
        return pandas.DataFrame({name: pandas.Categorical.from_codes(column.codes, column.names)
                                 if isinstance(column, Labels) else column for name, column in columns.items()})

    def plot(self, path=None):
        """The picture that ``minicasino-plot`` draws from the files of the same experiment, drawn
        from this result, as a matplotlib Figure; with ``path`` (.png, .svg or .pdf) also written
        there, whole or not at all.

        A sweep's picture needs the summary alone; an experiment's needs its
        curves, which ``run(..., curve=True)`` collects. Raises ValueError when
        there are none or the path's extension is another, ImportError when
        matplotlib cannot be imported (Debian: python3-matplotlib) and OSError
        when the picture cannot be written.
        """
        if path is not None:
            path = os.fspath(path)
            _plot.output_format(path)
        curves = None if self.curves is None or "point" in self.curves else self.curves
        figure = _plot.picture_of(self.summary, curves)
        if path is not None:
            _plot.save(figure, path)
        return figure

    def __str__(self):
        # print(result) then writes what the command line writes.
        return self._table[:-1] if self._table.endswith("\n") else self._table

    def _repr_html_(self):
        return f"<pre>{html.escape(self._table)}</pre>"

    def __repr__(self):
        points = self.summary.get("points", [self.summary])
        names = dict.fromkeys(policy["name"] for point in points for policy in point["policies"])
        runs = sum(point["experiment"]["runs"] * len(point["policies"]) for point in points)
        return f"<minicasino.lab.Result of {runs} runs of {len(names)} policies>"


def _whole(setting, value, low, high):
    if isinstance(value, bool):
        raise ValueError(f"{setting}: must be a whole number, not {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise ValueError(f"{setting}: must be a whole number, not {value!r}") from None
    if not low <= number <= high:
        raise ValueError(f"{setting}: must be from {low} to {high}, not {number}")
    return number


def _real(setting, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError(f"{setting}: must be a number, not {value!r}")
    return float(value)


def _policy(policy):
    """A policy for _run: a built-in name as it is, one of your own as (name, make, batch, settings, summary)."""
    if isinstance(policy, str):
        return policy
    if isinstance(policy, tuple) and len(policy) == 2 and isinstance(policy[0], str):
        if not callable(policy[1]):
            raise ValueError(f"policies: the factory of '{policy[0]}' is not callable")
        policy = PolicyEntry(*policy)
    if not isinstance(policy, PolicyEntry):
        raise ValueError(f"policies: {policy!r} is neither a policy's name nor a (name, factory) pair")
    batch = isinstance(policy.factory, type) and issubclass(policy.factory, BatchPolicy)
    return (policy.name, _checked_factory(policy, BatchPolicy if batch else Policy), batch, policy.settings,
            policy.summary)


def _baseline(baseline):
    """The baseline for _run: None for none, "" for the first policy, or a policy's name."""
    if baseline is True:
        return ""
    if baseline is None or baseline is False:
        return None
    if not isinstance(baseline, str):
        raise ValueError(f"baseline: must be True or a policy's name, not {baseline!r}")
    return baseline


def _checked_factory(entry, base):
    """The factory of a policy of your own, as the lab calls it: with the settings' dict, checked to give a `base`."""
    name, factory, declared = entry.name, entry.factory, bool(entry.settings)

    def make(settings):
        policy = factory(settings) if declared else factory()
        if not isinstance(policy, base):
            hint = ("; give a BatchPolicy's subclass itself as its factory"
                    if isinstance(policy, BatchPolicy) else "")
            raise TypeError(f"the factory of '{name}' returned {policy!r}, not a minicasino.lab.{base.__name__}"
                            f"{hint}")
        return policy
    return make


def _number_text(value):
    """A sweep's value as the plan reads it: a whole number, or the shortest decimal of a double."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError(f"sweep: a value must be a number, not {value!r}")
    if isinstance(value, numbers.Integral):
        return str(int(value))
    return repr(float(value))


def _sweeps(sweep):
    """The sweeps as the plan's KEY=VALUES texts."""
    if isinstance(sweep, str):
        sweep = [sweep]
    if isinstance(sweep, dict):
        texts = []
        for key, values in sweep.items():
            if not isinstance(key, str):
                raise ValueError(f"sweep: a key must be a setting's name, not {key!r}")
            if isinstance(values, str):
                texts.append(f"{key}={values}")
            elif isinstance(values, (list, tuple)):
                texts.append(f"{key}={','.join(_number_text(value) for value in values)}")
            else:
                raise ValueError(f"sweep: the values of '{key}' must be a text or a list of numbers, not {values!r}")
        return texts
    if not isinstance(sweep, (list, tuple)) or not all(isinstance(text, str) for text in sweep):
        raise ValueError(f"sweep: must be KEY=VALUES texts or a dict of them, not {sweep!r}")
    return list(sweep)


def _result(found, point):
    """The Result of what _run found, each row labelled with its policy and, if `point`, its point."""
    summary, runs_columns, curve_columns, run_counts, curve_counts, table, rows = found

    def labelled(columns, counts):
        if columns is None:
            return None
        rows = [count for _, _, count in counts]
        names = list(dict.fromkeys(name for _, name, _ in counts))
        codes = np.array([names.index(name) for _, name, _ in counts], dtype=np.min_scalar_type(len(names)))
        policies = Labels(np.repeat(codes, rows), names)
        if not point:
            return {"policy": policies, **columns}
        points = np.repeat(np.array([index for index, _, _ in counts], dtype=np.int64), rows)
        return {"point": points, "policy": policies, **columns}
    return Result(json.loads(summary), labelled(runs_columns, run_counts), labelled(curve_columns, curve_counts),
                  table, rows)


def _out(out):
    """The folder of run(out=...) as a text, or "" for none."""
    if out is None:
        return ""
    if not isinstance(out, (str, os.PathLike)):
        raise ValueError(f"out: must be a folder's path (a str or a path), not {out!r}")
    folder = os.fspath(out)
    if not isinstance(folder, str):
        raise ValueError(f"out: must be a folder's path (a str or a path), not {out!r}")
    if folder == "" or "\0" in folder:
        raise ValueError(f"out: must name a folder, not {out!r}")
    return folder


def run(policies=("always-a",), runs=10000, first_seed=0, exp_a=1.2, exp_b=1.1, money=1000, plays=720,
        epsilon=None, explore=None, params=None, threads=None, curve=False, sweep=None, baseline=None,
        keep_runs=True, out=None):
    """Runs policies over many seeds, as minicasino-lab does, and returns a Result.

    Every setting is the command line's, under the same name with
    underscores, and gives the same numbers:

    policies    the policies, in the order given: built-in names (see
                built_in_policies()), "all" for every built-in one, and
                PolicyEntry(name, factory, settings=...) or (name, factory)
                pairs for policies of your own, where factory() returns a
                fresh Policy (a Policy subclass is such a factory), called
                with the settings' dict when the entry declares settings;
                each runs once, where it is first named
    runs        runs per policy, at least 1; run i (from 0) plays a casino
                seeded with first_seed + i, modulo 2**32, and starts the
                policy with the same seed
    first_seed  the first run's seed, 0 to 4294967295
    exp_a       machine A's expectation; a negative one is hidden (drawn
                from 0.6 to 1.6 for each run)
    exp_b       machine B's expectation, likewise
    money       the starting bankroll in coins
    plays       one-coin plays per run, at least 1
    epsilon     epsilon-greedy's chance of a random machine, 0 to 1: the
                same as params={"epsilon-greedy.epsilon": epsilon}
    explore     explore-then-commit's plays on each machine: the same as
                params={"explore-then-commit.explore": explore}
    params      the policies' settings, as {"NAME.KEY": value}, for
                policies that are run, such as {"ucb1.c": 1.0}, and for the
                settings that a PolicyEntry of your own declares
    threads     worker threads, at least 1 (default: the machine's hardware
                threads); no result depends on them
    curve       also collect the mean pseudo-regret curve (Result.curves),
                as the command line does with --out
    sweep       runs every point of one or more sweeps, as --sweep does:
                a list of "KEY=V1,V2,..." or "KEY=FIRST:LAST:COUNT" texts,
                or a dict from KEY to such a text of values or to a list of
                numbers, the last sweep varying fastest; KEY is exp-a,
                exp-b, money, plays, first-seed or a policy's NAME.KEY, and
                a key swept may not also be set here. The summary then has
                the points layout of summary.json, and Result.runs and
                Result.curves gain a leading "point" column
    baseline    pairs every other policy with one policy's runs on the same
                seeds, as --baseline does: True for the first policy, or a
                policy's name; each other policy's summary gains "paired"
    keep_runs   keep every run's row in Result.runs (True); False keeps only
                the summary and the curves, in far less memory
    out         a folder (a str or a path) to write the experiment's files
                into, exactly as --out writes them: summary.json, runs.csv,
                curves.csv, and sweep.csv under a sweep, made whole or not at
                all; the curves are then collected too

    A bad setting raises ValueError, naming it; a bad sweep or baseline,
    with the same refusal as the command line's. A folder that cannot be written
    raises OSError, naming it, and is left as it was, as it is when the run
    fails or stops. The built-in policies run
    on `threads` threads without the GIL, so other Python threads go on;
    policies of your own run on the calling thread, which keeps the GIL
    (threads would only take turns with it), with the same results as for
    any threads. Ctrl-C stops the run with KeyboardInterrupt; an exception
    from your policy stops it too and is raised here.

    Example::

        result = run(policies=["all"], runs=10000, exp_a=-1, exp_b=-1)
        result.summary["policies"][0]["name"]       # "always-a"
        result.runs["final_bankroll"]               # a numpy array
    """
    # _run converts each keyword with the functions above as it gives it to the lab's plan, in this order,
    # and the plan checks what the values are worth.
    keywords = {"policies": list(policies.split(",") if isinstance(policies, str) else policies), "params": params,
                "epsilon": epsilon, "explore": explore, "runs": runs, "first_seed": first_seed, "exp_a": exp_a,
                "exp_b": exp_b, "money": money, "plays": plays, "threads": threads, "out": out, "sweep": sweep,
                "baseline": baseline, "curve": bool(curve), "keep_runs": bool(keep_runs)}
    found, swept = _run(keywords)
    return _result(found, point=swept)
