"""lab.BatchChance and lab.BatchPolicy: each run's own numbers, and numpy policies in lab.run."""

import numpy as np
import pytest

from minicasino import lab

SEEDS = [0, 7, 3690, 4294967295, 12]


def per_run(seed, draws):
    """What lab.Chance(seed) draws for `draws`, as (name, argument, drawn in this run) triples."""
    chance = lab.Chance(seed)
    numbers = []
    for name, argument, drawn in draws:
        if not drawn:
            numbers.append(0)
        elif name == "choice":
            numbers.append(0 if chance.choice() == lab.Machine.A else 1)
        elif name == "gamma":
            numbers.append(chance.gamma(argument))
        else:
            numbers.append(getattr(chance, name)())
    return numbers


# Each draw: (name, shape argument, where); None draws in every run. The
# masks leave some runs out between draws of every kind, so that a stream
# that moved where it should not would show in every later number.
EVERY = None
SOME = np.array([True, False, True, False, True])
OTHERS = ~SOME
DRAWS = [
    ("uniform", None, EVERY),
    ("gamma", np.array([0.3, 1.0, 2.5, 40.0, 0.9]), SOME),
    ("normal", None, OTHERS),
    ("choice", None, EVERY),
    # An odd number of squeeze uniforms in one run and none in the next:
    # the spare half of an output must stay with its run.
    ("gamma", 1.5, np.array([True, True, False, False, True])),
    ("uniform", None, SOME),
    ("choice", None, OTHERS),
    ("gamma", np.array([0.5, 3.0, 0.0, 1.0, 2.0]), np.array([True, True, False, True, True])),
    ("normal", None, EVERY),
    ("gamma", 0.7, EVERY),
    ("uniform", None, np.zeros(5, dtype=bool)),
    ("uniform", None, EVERY),
]


@pytest.mark.parametrize("seeds", [np.array(SEEDS, dtype=np.uint32), np.array(SEEDS), SEEDS],
                         ids=["uint32", "int64", "list"])
def test_each_run_draws_what_its_own_chance_draws(seeds):
    chance = lab.BatchChance(seeds)
    assert len(chance) == 5
    drawn = []
    for name, argument, where in DRAWS:
        method = getattr(chance, name)
        numbers = method(argument, where=where) if name == "gamma" else method(where=where)
        assert numbers.shape == (5,) and numbers.dtype == (np.int64 if name == "choice" else np.float64)
        drawn.append(numbers)
    for run, seed in enumerate(SEEDS):
        draws = [(name, None if argument is None else np.broadcast_to(argument, 5)[run],
                  where is None or bool(where[run])) for name, argument, where in DRAWS]
        assert [numbers[run] for numbers in drawn] == per_run(seed, draws), f"seed {seed}"


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: lab.BatchChance(np.array([1.0, 2.0])), TypeError, r"^seeds: must be an array of integers, not of"),
        (lambda: lab.BatchChance(np.array([True])), TypeError, r"^seeds: must be an array of integers"),
        (lambda: lab.BatchChance(np.zeros((2, 2), dtype=int)), ValueError, r"^seeds: must be one-dimensional"),
        (lambda: lab.BatchChance([5, -1]), ValueError, r"^seeds: -1 \(entry 1\) is outside 0 to 4294967295"),
        (lambda: lab.BatchChance(np.array([2**32], dtype=np.uint64)), ValueError, r"^seeds: 4294967296 \(entry 0\)"),
        (lambda: lab.BatchChance([1, 2]).uniform(where=np.array([1, 0])), TypeError,
         r"^where: must be an array of booleans, not of int64"),
        (lambda: lab.BatchChance([1, 2]).normal(where=np.array([True])), ValueError,
         r"^where: must have shape \(2,\), one entry a run, not \(1,\)"),
        (lambda: lab.BatchChance([1, 2]).choice(where=np.ones((2, 1), dtype=bool)), ValueError,
         r"^where: must have shape \(2,\).* not \(2, 1\)"),
        (lambda: lab.BatchChance([1, 2]).gamma(np.array([1.0, 2.0, 3.0])), ValueError, r"^shape: must have shape \(2,\)"),
        (lambda: lab.BatchChance([1, 2]).gamma("1"), TypeError, r"^shape: must be a number or an array of numbers"),
        (lambda: lab.BatchChance([1, 2]).gamma(np.array([1.0, np.inf])), ValueError,
         r"^shape: inf \(run 1\) must be above 0 and finite"),
        (lambda: lab.BatchChance([1, 2]).gamma(-1), ValueError, r"^shape: -1.0 \(run 0\) must be above 0"),
    ],
    ids=["float-seeds", "bool-seeds", "2d-seeds", "negative-seed", "seed-past-32-bits", "int-where",
         "short-where", "2d-where", "long-shapes", "text-shape", "infinite-shape", "negative-shape"],
)
def test_what_cannot_be_drawn_is_refused_with_one_clear_error(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_refused_gamma_moves_no_runs_stream():
    chance = lab.BatchChance([3, 4])
    with pytest.raises(ValueError):
        chance.gamma(np.array([2.0, 0.0]))
    np.testing.assert_array_equal(chance.uniform(), [lab.Chance(3).uniform(), lab.Chance(4).uniform()])


class EpsilonGreedyBatch(lab.BatchPolicy):
    """The built-in epsilon-greedy over a block of runs, with numpy and lab.BatchChance."""

    def start(self, seeds):
        assert seeds.dtype == np.int64
        self.chance = lab.BatchChance(seeds)

    def choose(self, seen):
        explore = self.chance.uniform() < 0.1
        a_plays, b_plays = seen.a.plays, seen.b.plays
        a, b = seen.a.won * b_plays, seen.b.won * a_plays
        unplayed = (a_plays == 0) | (b_plays == 0)
        tie = np.where(unplayed, a_plays == b_plays, a == b)
        drawing = explore | tie
        drawn = self.chance.choice(where=drawing)
        greedy = np.where(unplayed, a_plays != 0, b > a).astype(np.int64)
        return np.where(drawing, drawn, greedy)


class ThompsonBatch(lab.BatchPolicy):
    """The built-in thompson over a block of runs, on lab.BatchChance's gamma numbers."""

    def start(self, seeds):
        self.chance = lab.BatchChance(seeds)

    def drawn_means(self, record):
        shares = np.stack([self.chance.gamma(1.0 + record.paid[:, tier]) for tier in range(4)], axis=1)
        total = paid = 0.0
        for tier, payout in enumerate((0, 1, 5, 100)):
            total = total + shares[:, tier]
            paid = paid + payout * shares[:, tier]
        return paid / total

    def choose(self, seen):
        a, b = self.drawn_means(seen.a), self.drawn_means(seen.b)
        drawn = self.chance.choice(where=a == b)
        return np.where(a == b, drawn, (b > a).astype(np.int64))


@pytest.mark.parametrize(
    "built_in, batch", [("epsilon-greedy", EpsilonGreedyBatch), ("thompson", ThompsonBatch)],
    ids=["epsilon", "thompson"])
def test_a_batch_port_gives_the_built_ins_runs_for_any_threads(built_in, batch):
    # 4246 runs: the 64 blocks that a batch policy plays at once, then two whole blocks and a short one.
    settings = {"runs": 4246, "plays": 200, "exp_a": -1, "exp_b": -1, "first_seed": 4294967200}
    expected = lab.run(policies=[built_in], threads=2, **settings).runs
    for threads in (1, 3):
        runs = lab.run(policies=[("port", batch)], threads=threads, **settings).runs
        for name in expected.keys() - {"policy"}:
            np.testing.assert_array_equal(runs[name], expected[name], err_msg=name)


def test_a_batch_policy_runs_beside_others_under_a_sweep_and_a_baseline():
    settings = {"runs": 70, "plays": 60, "sweep": {"exp-b": [0.8, 1.4]}, "baseline": "uniform", "curve": True}
    built_in = lab.run(policies=["uniform", "epsilon-greedy"], **settings)
    # A name as long as the built-in one's, so that the tables line up alike;
    # the first line differs, as the built-in one's settings are named there.
    batch = lab.run(policies=["uniform", ("epsilon-numpy!", EpsilonGreedyBatch)], threads=3, **settings)
    table = str(built_in).replace("epsilon-greedy", "epsilon-numpy!").splitlines()[1:]
    assert str(batch).splitlines()[1:] == table
    for name in built_in.runs.keys() - {"policy"}:
        np.testing.assert_array_equal(batch.runs[name], built_in.runs[name], err_msg=name)


class Recording(lab.BatchPolicy):
    """Checks what it is shown before every play, and plays B on odd plays."""

    def start(self, seeds):
        self.seeds = seeds.copy()

    def choose(self, seen):
        n = len(self.seeds)
        for record in (seen.a, seen.b):
            assert record.paid.shape == (n, 4) and record.plays.shape == record.won.shape == (n,)
            assert all(array.dtype == np.int64 and not array.flags.writeable
                       for array in (record.plays, record.won, record.paid))
            np.testing.assert_array_equal(record.paid.sum(axis=1), record.plays)
            np.testing.assert_array_equal(record.paid @ np.array([0, 1, 5, 100]), record.won)
        np.testing.assert_array_equal(seen.b.plays, seen.plays // 2)
        np.testing.assert_array_equal(seen.a.plays + seen.b.plays, seen.plays)
        return np.full(n, seen.plays[0] % 2, dtype=np.uint8)


def test_a_batch_policy_sees_each_runs_record_as_int64_arrays():
    runs = lab.run(policies=[("recording", Recording)], runs=66, plays=41).runs
    assert (runs["plays_b"] == 20).all() and (runs["plays_a"] == 21).all()


class Batches(lab.BatchPolicy):
    """Keeps the seeds of every batch that it is started with."""

    started = []

    def start(self, seeds):
        self.started.append(seeds.copy())

    def choose(self, seen):
        return np.zeros(len(seen.plays), dtype=np.int64)


@pytest.mark.parametrize("threads", [1, 4])
def test_a_batch_policy_plays_up_to_4096_runs_at_once_in_run_order(threads):
    Batches.started = []
    lab.run(policies=[("batches", Batches)], runs=8300, plays=2, first_seed=4294967000, threads=threads)
    assert [len(seeds) for seeds in Batches.started] == [4096, 4096, 108]
    np.testing.assert_array_equal(np.concatenate(Batches.started), (4294967000 + np.arange(8300)) % 2**32)


class Returns(lab.BatchPolicy):
    returned = None

    def start(self, seeds):
        self.runs = len(seeds)

    def choose(self, seen):
        return self.returned(self.runs)


def returning(returned):
    return type("Returning", (Returns,), {"returned": staticmethod(returned)})


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize(
    "factory, error, message",
    [
        (returning(lambda n: np.zeros(n + 1, dtype=int)), ValueError,
         r"^choose\(\): must have shape \(100,\), one entry a run, not \(101,\)"),
        (returning(lambda n: np.zeros(n)), TypeError, r"^choose\(\) must return an array of integers.*float64"),
        (returning(lambda n: np.full(n, 2)), ValueError, r"^choose\(\) returned 2 for run 0: a machine is 0 \(A\)"),
        (returning(lambda n: None), TypeError, r"must return an array of integers.*object"),
        (lambda: EpsilonGreedyBatch(), TypeError, "give a BatchPolicy's subclass itself as its factory"),
    ],
    ids=["too-many", "floats", "no-machine", "none", "batch-from-a-function"],
)
def test_a_faulty_batch_policy_stops_the_run_with_one_clear_error(threads, factory, error, message):
    with pytest.raises(error, match=message):
        lab.run(policies=[("faulty", factory)], runs=100, threads=threads)
