"""lab.run: the command line's numbers, Python policies, Chance, bad settings and Ctrl-C."""

import csv
import html
import json
import math
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from minicasino import lab

PAYOUTS = (0, 1, 5, 100)
LAB_FILES = ("summary.json", "runs.csv", "curves.csv", "sweep.csv")


def command_line(out, policies, settings, params=None, extra=()):
    """minicasino-lab with the same settings as lab.run's keywords and then `extra`, its files written into `out`.

    Returns the content of summary.json and the table printed.
    """
    arguments = [os.environ["MINICASINO_LAB"], "--quiet", "--out", str(out), "--policy", ",".join(policies)]
    for name, value in settings.items():
        arguments.append(f"--{name.replace('_', '-')}={value}")
    for setting, value in (params or {}).items():
        arguments += ["--param", f"{setting}={value}"]
    arguments += extra
    table = subprocess.run(arguments, check=True, stdout=subprocess.PIPE, text=True).stdout
    with open(out / "summary.json", encoding="utf-8") as summary:
        return json.load(summary), table


def csv_columns(path):
    """The columns of a CSV file, as the lists of their texts."""
    with open(path, newline="", encoding="utf-8") as file:
        rows = list(csv.DictReader(file))
    return {name: [row[name] for row in rows] for name in rows[0]}


def assert_same_files(written, expected):
    """The experiment's files in `written` are those in `expected`, byte for byte, and nothing else is."""
    names = sorted(name for name in os.listdir(expected) if name in LAB_FILES)
    assert sorted(name for name in os.listdir(written) if not name.startswith(".")) == names
    for name in names:
        with open(written / name, "rb") as got, open(expected / name, "rb") as wanted:
            assert got.read() == wanted.read(), name


def assert_columns_equal(arrays, texts):
    assert list(arrays) == list(texts)
    for name, column in texts.items():
        if arrays[name].dtype.kind == "U":
            assert arrays[name].tolist() == column, name
        else:
            expected = np.array([float(text) if text else math.nan for text in column])
            np.testing.assert_array_equal(arrays[name], expected, err_msg=name)


@pytest.mark.parametrize(
    "policies, settings, params",
    [
        (["all"], {"runs": 300, "exp_a": -1, "exp_b": -1, "threads": 1}, None),
        (["all"], {"runs": 300, "exp_a": -1, "exp_b": -1, "threads": 4}, None),
        (["ucb1", "thompson"], {"runs": 200, "plays": 150, "threads": 3}, {"ucb1.c": 1.0, "thompson.prior": 2}),
        (["epsilon-greedy"], {"runs": 130, "first_seed": 4294967290, "money": 20, "epsilon": 0.3}, None),
    ],
    ids=["hidden-1-thread", "hidden-4-threads", "params", "shorthand-wrapping-seeds"],
)
def test_results_equal_the_command_lines_files(tmp_path, policies, settings, params):
    result = lab.run(policies=policies, params=params, curve=True, out=tmp_path / "python", **settings)
    assert (result.summary, str(result) + "\n") == command_line(tmp_path, policies, settings, params)
    assert_columns_equal(result.runs, csv_columns(tmp_path / "runs.csv"))
    assert_columns_equal(result.curves, csv_columns(tmp_path / "curves.csv"))
    assert_same_files(tmp_path / "python", tmp_path)


class EpsilonGreedyPort(lab.Policy):
    """The built-in epsilon-greedy, in Python on lab.Chance; its epsilon from the settings it is made with, if any."""

    def __init__(self, settings=None):
        self.epsilon = 0.1 if settings is None else settings["epsilon"]

    def start(self, seed):
        self.chance = lab.Chance(seed)

    def choose(self, seen):
        if self.chance.uniform() < self.epsilon:
            return self.chance.choice()
        if seen.a.plays == 0 or seen.b.plays == 0:
            if seen.a.plays == seen.b.plays:
                return self.chance.choice()
            return lab.Machine.A if seen.a.plays == 0 else lab.Machine.B
        a, b = seen.a.won * seen.b.plays, seen.b.won * seen.a.plays
        return self.chance.choice() if a == b else lab.Machine.A if a > b else lab.Machine.B


class ThompsonPort(lab.Policy):
    """The built-in thompson, in Python on lab.Chance's gamma numbers."""

    def start(self, seed):
        self.chance = lab.Chance(seed)

    def drawn_mean(self, record):
        shares = [self.chance.gamma(1.0 + paid) for paid in record.paid]
        total = paid = 0.0
        for payout, share in zip(PAYOUTS, shares):
            total += share
            paid += payout * share
        return paid / total

    def choose(self, seen):
        a, b = self.drawn_mean(seen.a), self.drawn_mean(seen.b)
        return self.chance.choice() if a == b else lab.Machine.A if a > b else lab.Machine.B


@pytest.mark.parametrize(
    "built_in, port", [("epsilon-greedy", EpsilonGreedyPort), ("thompson", ThompsonPort)], ids=["epsilon", "thompson"]
)
def test_a_port_on_chance_gives_the_built_ins_runs_for_any_threads(built_in, port):
    settings = {"runs": 150, "plays": 200, "exp_a": -1, "exp_b": -1}
    expected = lab.run(policies=[built_in], threads=2, **settings).runs
    for threads in (1, 3):
        runs = lab.run(policies=[("port", port)], threads=threads, **settings).runs
        assert set(runs["policy"]) == {"port"}
        for name in expected.keys() - {"policy"}:
            np.testing.assert_array_equal(runs[name], expected[name], err_msg=name)


class FollowTheLeader(lab.Policy):
    def start(self, seed):
        pass

    def choose(self, seen):
        if seen.a.plays == 0 or seen.b.plays == 0:
            return lab.Machine.A if seen.a.plays == 0 else lab.Machine.B
        return lab.Machine.A if seen.a.won / seen.a.plays >= seen.b.won / seen.b.plays else lab.Machine.B


def test_the_example_policy_runs_beside_a_built_in_one():
    result = lab.run(policies=["thompson", ("follow-the-leader", FollowTheLeader)], runs=2000, exp_a=-1, exp_b=-1)
    assert [policy["name"] for policy in result.summary["policies"]] == ["thompson", "follow-the-leader"]
    assert result.runs["final_bankroll"].shape == (4000,)
    assert (result.runs["plays_a"] + result.runs["plays_b"] == 720).all()
    assert all(len(column) == 0 for column in result.curves.values())


class Raises(lab.Policy):
    def start(self, seed):
        pass

    def choose(self, seen):
        if seen.plays() == 5:
            raise ArithmeticError("the policy's own failure")
        return lab.Machine.B


class ReturnsText(Raises):
    def choose(self, seen):
        return "A"


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize(
    "factory, error, message",
    [
        (Raises, ArithmeticError, "the policy's own failure"),
        (ReturnsText, TypeError, "must return lab.Machine.A or lab.Machine.B, not 'A'"),
        (lambda: object(), TypeError, "not a minicasino.lab.Policy"),
    ],
    ids=["raises", "returns-text", "makes-no-policy"],
)
def test_a_failing_python_policy_stops_the_run_with_its_error(threads, factory, error, message):
    with pytest.raises(error, match=message):
        lab.run(policies=[("faulty", factory)], runs=500, threads=threads)


@pytest.mark.parametrize(
    "settings, message",
    [
        ({"runs": 0}, "runs: must be at least 1"),
        ({"runs": -1}, "runs: must be at least 1, not -1"),
        ({"runs": 2**31}, "runs: must be from"),
        ({"plays": 0}, "plays: must be at least 1"),
        ({"plays": 2.5}, "plays: must be a whole number"),
        ({"exp_a": math.nan}, "exp_a: must be a finite number"),
        ({"exp_b": "1.1"}, "exp_b: must be a number"),
        ({"exp_a": True}, "exp_a: must be a number, not True"),
        ({"runs": True}, "runs: must be a whole number, not True"),
        ({"exp_b": -math.inf}, r"exp_b: must be a finite number \(any negative one hides the machine\), not -inf$"),
        ({"exp_a": math.nan, "baseline": True}, r"exp_a: must be a finite number .*, not nan$"),
        ({"money": 2**31 - 100}, "money: a bankroll of"),
        ({"first_seed": -1}, "first_seed: must be from 0 to 4294967295"),
        ({"threads": 0}, "threads: must be at least 1"),
        ({"policies": ["ucb1"], "params": {"ucb1.c": -1}}, r'params\["ucb1.c"\]: must be a finite number, at least 0'),
        ({"policies": ["ucb1"], "params": {"ucb1.d": 1}}, r'params\["ucb1.d"\]'),
        ({"policies": ["ucb1"], "params": {"thompson.prior": 2}}, "'thompson.prior' sets the policy 'thompson', which"),
        ({"policies": ["ucb1"], "params": {"ucb1": 2}}, "params: must be NAME.KEY"),
        ({"policies": ["ucb1"], "params": {"ucb1.": 2}}, r'^params\["ucb1."\]: the policy ucb1 has no such setting'),
        ({"epsilon": 1.5}, "epsilon: must be a number from 0 to 1"),
        ({"policies": ["ucb1"], "explore": 3}, "^explore: sets a setting of the policy 'explore-then-commit', which is not run$"),
        ({"policies": ["epsilon-greedy"], "epsilon": 0.5, "params": {"epsilon-greedy.epsilon": 0.5}},
         "epsilon: and params"),
        ({"policies": ["best"]}, "policies: no policy 'best'"),
        ({"policies": []}, "policies: none is given"),
        ({"policies": [("ucb1", FollowTheLeader)]}, "policies: 'ucb1' cannot name a policy of your own"),
        ({"policies": [("x", FollowTheLeader), ("x", FollowTheLeader)]}, "policies: 'x' is given more than once"),
        ({"out": ""}, "out: must name a folder, not ''"),
        ({"out": b"dir"}, r"out: must be a folder's path \(a str or a path\), not b'dir'"),
        ({"out": "a\0b"}, "out: must name a folder"),
    ],
    ids=["runs-0", "runs-negative", "runs-2-31", "plays-0", "plays-2.5", "exp-a-nan", "exp-b-text", "exp-a-bool", "runs-bool", "exp-b-minus-inf",
         "exp-a-nan-baseline", "money", "first-seed",
         "threads-0", "param-value", "param-key", "param-not-run", "param-no-key", "param-empty-key", "epsilon-2", "explore-not-run", "epsilon-twice",
         "unknown", "none", "built-in-name", "name-twice", "out-empty", "out-bytes", "out-nul"],
)
def test_a_bad_setting_raises_value_error_naming_it(settings, message):
    with pytest.raises(ValueError, match=message):
        lab.run(**{"runs": 10, **settings})


def folder_content(folder):
    """Every name in `folder` with the bytes of each file."""
    return {path.name: path.read_bytes() if path.is_file() else None for path in folder.iterdir()}


@pytest.mark.parametrize(
    "settings, error, message",
    [
        ({"policies": [("faulty", Raises)]}, ArithmeticError, "the policy's own failure"),
        ({"policies": ["ucb1"], "params": {"ucb1.c": -1}}, ValueError, r'params\["ucb1.c"\]'),
        ({"sweep": {"exp-b": [0.8, 1.4]}, "policies": [("faulty", Raises)]}, ArithmeticError, "own failure"),
    ],
    ids=["failing-policy", "bad-param", "failing-policy-swept"],
)
def test_a_failed_run_leaves_the_folder_as_it_was(tmp_path, settings, error, message):
    lab.run(policies=["uniform", "ucb1"], runs=3, plays=5, sweep={"money": [4, 9]}, out=tmp_path)
    before = folder_content(tmp_path)
    assert set(LAB_FILES) <= set(before)
    with pytest.raises(error, match=message):
        lab.run(runs=20, out=tmp_path, threads=2, **settings)
    assert folder_content(tmp_path) == before


def test_a_folder_that_cannot_be_written_raises_os_error_naming_it(tmp_path):
    (tmp_path / "file").write_text("mine")
    for out in (tmp_path / "file", tmp_path / "file" / "below"):
        with pytest.raises(OSError, match=f"^cannot make the folder {out}: "):
            lab.run(runs=3, out=out)
    assert folder_content(tmp_path) == {"file": b"mine"}


def test_chance_repeats_its_numbers_and_refuses_what_it_cannot_draw():
    def numbers(chance):
        return [chance.uniform(), chance.choice(), chance.normal(), chance.gamma(2.5), chance.gamma(0.5)]

    first = numbers(lab.Chance(5))
    chance = lab.Chance(6)
    chance.seed(5)
    assert numbers(chance) == first and numbers(lab.Chance(6)) != first
    assert 0.0 <= first[0] < 1.0 and first[1] in (lab.Machine.A, lab.Machine.B) and first[3] > 0.0
    for shape in (0.0, -1.0, math.nan, math.inf):
        with pytest.raises(ValueError, match="a gamma shape must be above 0 and finite"):
            chance.gamma(shape)
    for seed in (2**32, "1", 1.0, True):
        with pytest.raises(ValueError, match="seed must be a whole number from 0 to 4294967295, not "):
            lab.Chance(seed)


INTERRUPTED = """
import signal
import sys
from minicasino import lab

class Slow(lab.Policy):
    def start(self, seed):
        pass
    def choose(self, seen):
        return lab.Machine.A

try:
    print("started", flush=True)
    policy = sys.argv[1] if sys.argv[1] != "python" else ("slow", Slow)
    lab.run(policies=[policy], runs=int(sys.argv[2]), plays=int(sys.argv[3]), threads=3, out=sys.argv[4])
except KeyboardInterrupt:
    # Python's own handler is back.
    print("interrupted", signal.getsignal(signal.SIGINT) is signal.default_int_handler, flush=True)
"""


# Many short runs, and one block of runs so long that only a look at the
# stop within a run ends it in time.
@pytest.mark.parametrize("policy, runs, plays", [("thompson", 10**7, 720), ("python", 10**7, 720),
                                                 ("thompson", 64, 20_000_000)])
def test_ctrl_c_stops_a_run_with_keyboard_interrupt(tmp_path, policy, runs, plays):
    # The folder keeps the earlier experiment, and nothing of the stopped one.
    lab.run(runs=2, plays=3, out=tmp_path)
    before = folder_content(tmp_path)
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, policy, str(runs), str(plays), str(tmp_path)],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        # The run takes minutes: half a second in, the signal finds it running.
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        child.kill()
    assert (out, child.returncode) == ("interrupted True\n", 0)
    assert folder_content(tmp_path) == before


def test_to_pandas_gives_the_runs_or_says_what_it_needs():
    result = lab.run(runs=3)
    try:
        import pandas  # noqa: F401
    except ImportError:
        with pytest.raises(ImportError, match="needs pandas"):
            result.to_pandas()
    else:
        assert result.to_pandas()["final_bankroll"].tolist() == result.runs["final_bankroll"].tolist()


def test_the_policy_column_is_a_code_a_row_that_reads_as_the_names():
    pandas = pytest.importorskip("pandas")
    result = lab.run(policies=["uniform", ("port", EpsilonGreedyPort), "ucb1"], runs=4, curve=True, plays=3,
                     baseline="ucb1", sweep={"exp-b": [0.8, 1.4]})
    # The baseline's runs come first at each point.
    names = [name for _ in range(2) for name in ["ucb1", "uniform", "port"] for _ in range(4)]
    column = result.runs["policy"]
    assert column.codes.dtype == np.uint8 and column.names == ("ucb1", "uniform", "port")
    assert column.tolist() == list(column) == np.asarray(column).tolist() == names
    assert (column[4], column[-1], column[2:6].tolist()) == ("uniform", "port", names[2:6])
    assert (column == "port").tolist() == [name == "port" for name in names] and not (column == "best").any()
    for kind, columns in [("runs", result.runs), ("curves", result.curves)]:
        frame = result.to_pandas(kind)
        assert isinstance(frame["policy"].dtype, pandas.CategoricalDtype), kind
        assert frame["policy"].tolist() == columns["policy"].tolist() and list(frame) == list(columns)
    summary = result.to_pandas("summary")
    assert summary[["point", "exp-b", "policy"]].values.tolist() == [
        [point, value, name] for point, value in enumerate([0.8, 1.4]) for name in ["uniform", "port", "ucb1"]]
    with pytest.raises(ValueError, match="kind: must be 'runs', 'curves' or 'summary', not 'run'"):
        result.to_pandas("run")


@pytest.mark.parametrize("settings", [{}, {"baseline": True, "sweep": {"exp-b": [0.8, 1.4]}}], ids=["plain", "swept"])
def test_without_the_runs_kept_the_summary_and_curves_stay_the_same(settings):
    kept = lab.run(policies=["uniform", ("port", EpsilonGreedyPort)], runs=5, plays=30, curve=True, **settings)
    summary_only = lab.run(policies=["uniform", ("port", EpsilonGreedyPort)], runs=5, plays=30, curve=True,
                           keep_runs=False, **settings)
    assert (summary_only.summary, str(summary_only), repr(summary_only)) == (kept.summary, str(kept), repr(kept))
    assert summary_only.runs is None
    assert {name: np.asarray(column).tolist() for name, column in summary_only.curves.items()} == {
        name: np.asarray(column).tolist() for name, column in kept.curves.items()}
    pytest.importorskip("pandas")
    with pytest.raises(ValueError, match="the runs were not kept"):
        summary_only.to_pandas()


def test_every_public_name_has_a_docstring():
    names = [lab, lab.run, lab.Result, lab.Policy, lab.BatchPolicy, lab.PolicyEntry, lab.BatchChance, lab.built_in_policies]
    for owner in [lab.Result, lab.Policy, lab.BatchPolicy, lab.Chance, lab.BatchChance, lab.History,
                  lab.MachineRecord]:
        names += [getattr(owner, name) for name in dir(owner) if not name.startswith("_")]
    assert [name for name in names if not getattr(name, "__doc__", None)] == []


@pytest.mark.parametrize(
    "policies, settings, sweep, baseline",
    [
        (["uniform", "ucb1", "thompson"], {"runs": 51, "exp_a": 1.1, "threads": 2},
         {"exp-b": "0.6:1.6:3", "ucb1.c": [0.5, 2]}, "thompson"),
        (["uniform", "thompson"], {"runs": 77, "exp_a": -1, "exp_b": -1, "threads": 2}, None, True),
    ],
    ids=["two-keys-named-baseline", "baseline-without-sweep"],
)
def test_sweeps_and_baselines_equal_the_command_lines_files(tmp_path, policies, settings, sweep, baseline):
    # Folders the run makes, as the command line does.
    result = lab.run(policies=policies, sweep=sweep, baseline=baseline, curve=True, out=str(tmp_path / "py" / "out"),
                     **settings)
    texts = lab._sweeps(sweep) if sweep is not None else []
    extra = [f"--sweep={text}" for text in texts] + ["--baseline" if baseline is True else f"--baseline={baseline}"]
    assert (result.summary, str(result) + "\n") == command_line(tmp_path, policies, settings, extra=extra)
    assert_same_files(tmp_path / "py" / "out", tmp_path)
    assert_columns_equal(result.runs, csv_columns(tmp_path / "runs.csv"))
    assert_columns_equal(result.curves, csv_columns(tmp_path / "curves.csv"))
    assert result._repr_html_() == f"<pre>{html.escape(str(result))}\n</pre>"
    if sweep is not None:
        pandas = pytest.importorskip("pandas")
        summary = result.to_pandas("summary")
        expected = pandas.read_csv(tmp_path / "sweep.csv", float_precision="round_trip")
        pandas.testing.assert_frame_equal(summary.drop(columns="point"), expected, check_exact=True)
        assert summary["point"].tolist() == [point for point in range(6) for _ in policies]


@pytest.mark.parametrize(
    "settings, message",
    [
        ({"sweep": ["exp-b=0.6:1.6:7"]}, "^sweep: 'exp-b=0.6:1.6:7': the step"),
        ({"sweep": {"foo": [1]}}, "^sweep: 'foo=1': 'foo' is no setting that can be swept"),
        ({"sweep": {"plays": [5, 0]}}, "^sweep plays: must be a whole number from 1"),
        ({"sweep": ["exp-b=1", "exp-b=2"]}, "^sweep: .*exp-b"),
        ({"sweep": {"exp-b": [0.7]}, "exp_b": 1.3}, "^sweep: 'exp-b' is swept and also set by exp_b$"),
        ({"sweep": {"ucb1.c": [1]}, "params": {"ucb1.c": 2}}, r'set by params\["ucb1.c"\]$'),
        ({"sweep": {"exp-b": ["0.7"]}}, "^sweep: a value must be a number"),
        ({"sweep": 3}, "^sweep: must be KEY=VALUES texts"),
        ({"baseline": "thompson"}, "^baseline: 'thompson' is not among the policies run$"),
        ({"baseline": 1}, "^baseline: must be True or a policy's name"),
    ],
)
def test_bad_sweeps_and_baselines_raise_value_errors(settings, message):
    with pytest.raises(ValueError, match=message):
        lab.run(policies=["ucb1"], runs=5, **settings)


def test_memory_that_cannot_be_had_raises_memory_error_saying_how_much():
    # The runs' columns for every run of a million points: more bytes than a process can address.
    rows = 2 * (2**31 - 1) * 1000000
    with pytest.raises(MemoryError) as raised:
        lab.run(policies=["always-a", "uniform"], runs=2**31 - 1, sweep="first-seed=0:999999:1000000")
    gib = (8 * rows + 2**29) // 2**30
    assert str(raised.value) == f"not enough memory for a column of each of the {rows} runs, which need {8 * rows} bytes ({gib} GiB)"


@pytest.mark.parametrize(
    "shorthand, params",
    [({"epsilon": 0}, {"epsilon-greedy.epsilon": 0.0}), ({"epsilon": 1}, {"epsilon-greedy.epsilon": 1.0}),
     ({"explore": 0}, {"explore-then-commit.explore": 0.0})],
    ids=["epsilon-0", "epsilon-1", "explore-0"],
)
def test_the_shorthands_take_their_ends_as_params_does(shorthand, params):
    policies = ["epsilon-greedy", "explore-then-commit"]
    assert lab.run(policies=policies, runs=20, **shorthand).summary == lab.run(policies=policies, runs=20,
                                                                               params=params).summary


def test_a_sweeps_numpy_integers_are_whole_numbers():
    result = lab.run(runs=2, sweep={"plays": [np.int64(5), np.uint8(7)]})
    assert [point["settings"] for point in result.summary["points"]] == [{"plays": 5}, {"plays": 7}]


def test_a_python_policy_runs_in_a_sweep_with_a_baseline():
    ported = lab.run(policies=[("port", EpsilonGreedyPort)], runs=40, sweep={"exp-b": [0.8, 1.4]}, baseline=True)
    built_in = lab.run(policies=["epsilon-greedy"], runs=40, sweep={"exp-b": [0.8, 1.4]}, baseline=True)
    for point, expected in zip(ported.summary["points"], built_in.summary["points"]):
        assert point["policies"][0]["final_bankroll"] == expected["policies"][0]["final_bankroll"]


@pytest.mark.parametrize(
    "settings, text",
    [
        ({}, "<minicasino.lab.Result of 6 runs of 2 policies>"),
        ({"baseline": True}, "<minicasino.lab.Result of 6 runs of 2 policies>"),
        ({"sweep": {"exp-b": [0.8, 1.4]}}, "<minicasino.lab.Result of 12 runs of 2 policies>"),
    ],
    ids=["plain", "baseline", "swept"],
)
def test_a_results_repr_counts_its_runs_and_policies(settings, text):
    assert repr(lab.run(policies=["ucb1", ("port", EpsilonGreedyPort)], runs=3, **settings)) == text


PORT = lab.PolicyEntry("port", EpsilonGreedyPort, settings={"epsilon": 0.1}, summary="epsilon-greedy in Python")


@pytest.mark.parametrize(
    "port, built_in",
    [
        ({}, {}),
        ({"params": {"port.epsilon": 0.4}}, {"epsilon": 0.4}),
        ({"sweep": {"port.epsilon": "0:1:3"}, "baseline": True}, {"sweep": {"epsilon-greedy.epsilon": "0:1:3"}, "baseline": True}),
    ],
    ids=["defaults", "params", "swept-with-baseline"],
)
def test_a_python_policys_declared_settings_apply_as_a_built_in_ones(port, built_in):
    # The port's summary, "parameters" and the swept settings included, is the built-in policy's under its name.
    settings = {"runs": 30, "plays": 80, "exp_a": -1, "exp_b": -1}
    ported = lab.run(policies=[PORT, "uniform"], **settings, **port).summary
    expected = lab.run(policies=["epsilon-greedy", "uniform"], **settings, **built_in).summary
    assert json.dumps(ported) == json.dumps(expected).replace('"epsilon-greedy', '"port')


class Made(lab.BatchPolicy):
    """A batch policy that keeps the settings it is made with, and always plays A."""

    made = []

    def __init__(self, settings):
        Made.made.append(settings)

    def start(self, seeds):
        pass

    def choose(self, seen):
        return np.zeros(len(seen.plays), dtype=np.int64)


def test_a_batch_policy_is_made_with_every_declared_setting():
    Made.made.clear()
    entry = lab.PolicyEntry("made", Made, settings={"k": 2.0, "j": 1})
    result = lab.run(policies=[entry], runs=3, plays=5, params={"made.k": 5})
    assert Made.made and all(settings == {"k": 5.0, "j": 1.0} for settings in Made.made)
    assert result.summary["policies"][0]["parameters"] == {"k": 5, "j": 1}


@pytest.mark.parametrize(
    "keywords, message",
    [
        ({"params": {"port.tau": 1}}, r'^params\["port.tau"\]: the policy port has no such setting; its settings are epsilon$'),
        ({"sweep": {"port.tau": "1,2"}}, "^sweep: 'port.tau=1,2': 'port.tau' is no setting that can be swept$"),
        ({"params": {"port.epsilon": math.inf}}, r'^params\["port.epsilon"\]: must be a finite number, not inf$'),
        ({"policies": [lab.PolicyEntry("port", EpsilonGreedyPort, settings={"epsilon": math.nan})]},
         r'^params\["port.epsilon"\]: must be a finite number, not nan$'),
        ({"sweep": {"port.epsilon": "0.1,0.2"}, "params": {"port.epsilon": 0.3}},
         r"^sweep: 'port.epsilon' is swept and also set by params\[\"port.epsilon\"\]$"),
        ({"policies": [lab.PolicyEntry("a=b", EpsilonGreedyPort)]},
         "^policies: the policy name 'a=b' cannot be used: it must not be empty, 'all' or hold ',' or '='$"),
    ],
    ids=["undeclared", "undeclared-swept", "not-finite", "default-not-finite", "swept-and-set", "name-with-equals"],
)
def test_a_python_policys_settings_are_refused_as_a_built_in_ones(keywords, message):
    with pytest.raises(ValueError, match=message):
        lab.run(**{"policies": [PORT], "runs": 2, "plays": 5, **keywords})


@pytest.mark.parametrize(
    "arguments, message",
    [
        (("p", 3), "^PolicyEntry: the factory of 'p' is not callable$"),
        ((1, EpsilonGreedyPort), "^PolicyEntry: the name must be a text, not 1$"),
        (("p", EpsilonGreedyPort, {"epsilon": "0.1"}), r'^settings\["epsilon"\]: must be a number, not \'0.1\'$'),
        (("p", EpsilonGreedyPort, {1: 0.1}), "^PolicyEntry: a setting of 'p' must be named by a text, not 1$"),
    ],
    ids=["factory", "name", "value", "key"],
)
def test_a_policy_entry_refuses_what_is_no_setting(arguments, message):
    with pytest.raises(ValueError, match=message):
        lab.PolicyEntry(*arguments)
