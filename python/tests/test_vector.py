"""VecCasinoEnv: each of its environments is CasinoEnv's, batched as Gymnasium batches environments."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from minicasino.env import CasinoEnv, VecCasinoEnv
from minicasino.vector import AutoresetMode, MultiDiscrete


def add_info(infos, info, i, n):
    """Gymnasium's batching of one environment's info into a vector environment's infos."""
    for key, value in info.items():
        if isinstance(value, dict):
            array = add_info(infos.get(key, {}), value, i, n)
        else:
            if key not in infos:
                if isinstance(value, np.ndarray):
                    array = np.zeros((n, *value.shape), dtype=value.dtype)
                else:
                    array = np.zeros(n, dtype=type(value))
            else:
                array = infos[key]
            array[i] = value
        mask = infos.get(f"_{key}", np.zeros(n, dtype=np.bool_))
        mask[i] = True
        infos[key], infos[f"_{key}"] = array, mask
    return infos


class Reference:
    """``n`` CasinoEnvs stepped one by one and batched as Gymnasium's synchronous vector environment does."""

    def __init__(self, n, mode, **settings):
        self.envs = [CasinoEnv(**settings) for _ in range(n)]
        self.mode = mode
        self.observations = np.zeros((n, 4), dtype=np.int64)
        self.rewards = np.zeros(n)
        self.terminations = np.zeros(n, dtype=np.bool_)
        self.truncations = np.zeros(n, dtype=np.bool_)
        self.autoreset = np.zeros(n, dtype=np.bool_)

    def reset(self, seed=None, mask=None):
        n = len(self.envs)
        seeds = [None] * n if seed is None else [seed + i for i in range(n)] if isinstance(seed, int) else seed
        mask = np.ones(n, dtype=np.bool_) if mask is None else mask
        infos = {}
        for i in np.flatnonzero(mask):
            self.observations[i], info = self.envs[i].reset(seed=seeds[i])
            self.terminations[i] = self.truncations[i] = self.autoreset[i] = False
            add_info(infos, info, i, n)
        return self.observations.copy(), infos

    def step(self, actions):
        n = len(self.envs)
        infos = {}
        for i, env in enumerate(self.envs):
            if self.mode == "NextStep" and self.autoreset[i]:
                self.observations[i], info = env.reset()
                self.rewards[i], self.terminations[i], self.truncations[i] = 0.0, False, False
            else:
                (self.observations[i], self.rewards[i], self.terminations[i], self.truncations[i],
                 info) = env.step(int(actions[i]))
                if self.mode == "SameStep" and (self.terminations[i] or self.truncations[i]):
                    add_info(infos, {"final_obs": self.observations[i].copy(), "final_info": info}, i, n)
                    self.observations[i], info = env.reset()
            add_info(infos, info, i, n)
        self.autoreset = self.terminations | self.truncations
        return (self.observations.copy(), self.rewards.copy(), self.terminations.copy(), self.truncations.copy(),
                infos)


def assert_same(got, expected, where="result"):
    """Equal values of equal types, arrays with equal dtypes, dicts with equal keys, all the way down."""
    if isinstance(expected, dict):
        assert isinstance(got, dict) and sorted(got) == sorted(expected), where
        for key in expected:
            assert_same(got[key], expected[key], f"{where}[{key!r}]")
    elif isinstance(expected, (tuple, list)):
        assert len(got) == len(expected), where
        for index, (one, other) in enumerate(zip(got, expected)):
            assert_same(one, other, f"{where}[{index}]")
    else:
        assert isinstance(got, np.ndarray) and got.dtype == expected.dtype, (where, got, expected)
        np.testing.assert_array_equal(got, expected, err_msg=where)


def play_both(vec, reference, steps, seed, actions, resets=()):
    """Steps `vec` and `reference` alike with random actions, resetting where `resets` says; compares every result.

    `resets` maps a step's index to the (seed, reset_mask) of a reset before it.
    With Disabled, each step is preceded by a masked reset of the environments that have ended.
    """
    assert_same(vec.reset(seed=seed), reference.reset(seed=seed), "reset")
    for step in range(steps):
        if step in resets:
            again, mask = resets[step]
            got = vec.reset(seed=again, options=None if mask is None else {"reset_mask": mask})
            assert_same(got, reference.reset(again, mask), f"reset before step {step}")
        if reference.mode == "Disabled" and np.any(reference.autoreset):
            mask = reference.autoreset.copy()
            assert_same(vec.reset(options={"reset_mask": mask}), reference.reset(None, mask), f"mask at {step}")
        chosen = actions.integers(0, 2, size=vec.num_envs)
        assert_same(vec.step(chosen), reference.step(chosen), f"step {step}")


SETTINGS = [
    # num_envs, CasinoEnv's settings, seed: long episodes on the program's machines, hidden ones, then
    # short episodes that end by truncation and by termination at different steps.
    (3, dict(), 3690),
    (5, dict(exp_a=-1, exp_b=-1, plays=30), 11),
    (4, dict(exp_a=-1, exp_b=3.0, money=2, plays=9), [7, 0, 2**32 - 1, 123456]),
    (6, dict(exp_a=0.6, exp_b=5.35, money=3, plays=5), 40),
    (2, dict(exp_a=1.1, exp_b=1.1, plays=4), 2**32 - 2),
]


@pytest.mark.parametrize("mode", ["NextStep", "SameStep", "Disabled"])
@pytest.mark.parametrize("n, settings, seed", SETTINGS)
def test_each_environment_is_casino_env_batched_as_gymnasium_does(mode, n, settings, seed):
    vec = VecCasinoEnv(n, autoreset_mode=mode, **settings)
    steps = 60 if settings else 730
    play_both(vec, Reference(n, mode, **settings), steps, seed, np.random.default_rng(5))


@pytest.mark.parametrize("mode", ["NextStep", "SameStep", "Disabled"])
def test_resets_between_steps_with_seeds_of_every_form_and_masks(mode):
    settings = dict(exp_a=-1, exp_b=-1, money=4, plays=6)
    n = 4
    resets = {
        5: (None, None),                                 # all go on with their casinos
        9: (100, np.array([False, True, False, True])),  # 101 and 103, the others untouched
        14: ([None, 8, None, 2**32 - 1], None),
        20: ([1, 2, 3, 4], np.array([True, False, False, False])),  # only the first seed is used
        21: (None, np.array([False, False, True, False])),
    }
    play_both(VecCasinoEnv(n, autoreset_mode=mode, **settings), Reference(n, mode, **settings), 30, 17,
              np.random.default_rng(8), resets)


def test_without_a_seed_each_environment_draws_one_and_then_goes_on_with_its_casino():
    vec = VecCasinoEnv(3, exp_a=-1, exp_b=-1, plays=5)
    _, infos = vec.reset()
    seeds = infos["seed"]
    assert len(set(seeds.tolist())) == 3 and np.all((seeds >= 0) & (seeds <= 2**32 - 1))
    reference = Reference(3, "NextStep", exp_a=-1, exp_b=-1, plays=5)
    reference.reset([int(seed) for seed in seeds])
    rng = np.random.default_rng(1)
    for step in range(12):
        chosen = rng.integers(0, 2, size=3)
        assert_same(vec.step(chosen), reference.step(chosen), f"step {step}")
    # A later reset without a seed keeps the casinos, as CasinoEnv's does.
    assert_same(vec.reset(), reference.reset())
    _, infos = vec.reset(seed=None, options={"reset_mask": np.array([True, False, True])})
    np.testing.assert_array_equal(infos["seed"][infos["_seed"]], seeds[[0, 2]])


@pytest.mark.parametrize("mode", ["NextStep", "SameStep"])
def test_the_numbers_do_not_depend_on_threads(mode):
    def run(n, threads):
        vec = VecCasinoEnv(n, exp_a=-1, exp_b=-1, money=3, plays=8, autoreset_mode=mode, threads=threads)
        rng = np.random.default_rng(3)
        results = [vec.reset(seed=900)]
        results += [vec.step(rng.integers(0, 2, size=n)) for _ in range(25)]
        return results

    # A step's ranges are at least 512 environments, about four a thread and at most 32: 37 fit in one, 6500 take
    # eight ranges of 813 on two threads and twelve of 542, the last one short, on three or more, and 40000 take
    # 32 on 16 threads.
    for n, counts in [(37, (2, 64)), (6500, (2, 3, 4, 9, 40)), (40000, (16,))]:
        alone = run(n, 1)
        for threads in counts:
            assert_same(run(n, threads), alone, f"{n} environments, threads={threads}")


def test_the_spaces_and_metadata_are_gymnasiums_batched_ones():
    vec = VecCasinoEnv(3, plays=10)
    single = CasinoEnv(plays=10)
    assert vec.num_envs == 3
    assert vec.single_action_space == single.action_space
    assert vec.single_observation_space == single.observation_space
    assert isinstance(vec.action_space, MultiDiscrete)
    np.testing.assert_array_equal(vec.action_space.nvec, [2, 2, 2])
    assert vec.observation_space.shape == (3, 4) and vec.observation_space.dtype == np.int64
    np.testing.assert_array_equal(vec.observation_space.high, np.full((3, 4), 1000))
    assert vec.metadata["autoreset_mode"] is AutoresetMode.NEXT_STEP
    assert VecCasinoEnv(1, autoreset_mode=AutoresetMode.DISABLED).metadata["autoreset_mode"] is AutoresetMode.DISABLED
    observations, _ = vec.reset(seed=1)
    vec.action_space.seed(4)
    for _ in range(12):
        actions = vec.action_space.sample()
        assert vec.action_space.contains(actions)
        observations = vec.step(actions)[0]
        assert vec.observation_space.contains(observations)
    vec.close()
    with pytest.raises(RuntimeError, match="closed"):
        vec.step([0, 0, 0])


@pytest.mark.parametrize("arguments, error, message", [
    (dict(num_envs=0), ValueError, "num_envs must be at least 1, not 0"),
    (dict(num_envs=-3), ValueError, "num_envs must be at least 1"),
    (dict(num_envs=2.0), TypeError, "num_envs must be a whole number"),
    (dict(num_envs=True), TypeError, "num_envs must be a whole number"),
    (dict(num_envs=2, threads=0), ValueError, "threads must be at least 1"),
    (dict(num_envs=2, autoreset_mode="next_step"), ValueError, "autoreset_mode must be one of"),
    (dict(num_envs=2, autoreset_mode=None), ValueError, "autoreset_mode must be one of"),
    (dict(num_envs=2, money=0), ValueError, "money must be at least 1"),
    (dict(num_envs=2, exp_b=float("nan")), ValueError, "exp_b: must be a finite number"),
])
def test_bad_settings_are_refused(arguments, error, message):
    with pytest.raises(error, match=message):
        VecCasinoEnv(**arguments)


BAD_RESETS = [
    (dict(seed=-1), ValueError, "seed: must be None or a whole number from 0 to 4294967295"),
    (dict(seed=2**32 - 2), ValueError, "with 3 environments the seed must be at most 4294967293"),
    (dict(seed=1.0), TypeError, "seed must be None, an int or a sequence of 3 seeds"),
    (dict(seed="123"), TypeError, "seed must be None, an int or a sequence"),
    (dict(seed=[1, 2]), ValueError, "one per environment \\(3\\), not 2"),
    (dict(seed=[1, 2, 2**32]), ValueError, "not 4294967296"),
    (dict(seed=[1, True, 3]), ValueError, "not True"),
    (dict(options={"reset_mask": [True, True, True]}), TypeError, "reset_mask must be a numpy bool array"),
    (dict(options={"reset_mask": np.ones(3, dtype=np.int8)}), TypeError, "reset_mask must be a numpy bool array"),
    (dict(options={"reset_mask": np.ones(4, dtype=np.bool_)}), ValueError, "shape \\(3,\\), not \\(4,\\)"),
    (dict(options={"reset_mask": np.zeros(3, dtype=np.bool_)}), ValueError, "at least one environment"),
    (dict(options=[1]), TypeError, "options must be None or a dict"),
]

BAD_STEPS = [
    (np.array([0, 1, 0.0]), TypeError, "actions must be integers \\(0 or 1\\), not an array of float64"),
    ([True, False, True], TypeError, "not an array of bool"),
    (["0", "1", "0"], TypeError, "actions must be integers"),
    (np.array([0, 1]), ValueError, "shape \\(3,\\), not \\(2,\\)"),
    (np.zeros((3, 1), dtype=np.int64), ValueError, "shape \\(3,\\), not \\(3, 1\\)"),
    (1, ValueError, "shape \\(3,\\), not \\(\\)"),
    (np.array([0, 2, 1]), ValueError, "environment 1 has 2"),
    (np.array([0, 0, -1], dtype=np.int8), ValueError, "environment 2 has -1"),
    (np.array([0, 2**64 - 1, 0], dtype=np.uint64), ValueError, "environment 1 has 18446744073709551615"),
    (np.array([0, 2**63, 0], dtype=np.uint64), ValueError, "environment 1 has 9223372036854775808"),
]


def test_a_refused_reset_or_step_changes_nothing():
    """Each refusal raises its own clear error, and the environments go on as a twin that was never refused."""
    vec = VecCasinoEnv(3, exp_a=-1, exp_b=-1, money=2, plays=6)
    twin = VecCasinoEnv(3, exp_a=-1, exp_b=-1, money=2, plays=6)
    with pytest.raises(RuntimeError, match="environment 0 has not begun an episode: call reset\\(\\) first"):
        vec.step([0, 0, 0])
    assert_same(vec.reset(seed=21), twin.reset(seed=21))
    rng = np.random.default_rng(2)
    for arguments, error, message in BAD_RESETS:
        with pytest.raises(error, match=message):
            vec.reset(**arguments)
        chosen = rng.integers(0, 2, size=3)
        assert_same(vec.step(chosen), twin.step(chosen), f"after reset({arguments})")
    for actions, error, message in BAD_STEPS:
        with pytest.raises(error, match=message):
            vec.step(actions)
        chosen = rng.integers(0, 2, size=3)
        assert_same(vec.step(chosen), twin.step(chosen), f"after step({actions!r})")


def test_with_autoreset_disabled_an_ended_environment_waits_for_its_reset():
    vec = VecCasinoEnv(2, plays=2, autoreset_mode="Disabled")
    vec.reset(seed=[5, 6])
    vec.step([0, 0])
    vec.reset(options={"reset_mask": np.array([False, True])})
    _, _, _, truncations, _ = vec.step([1, 1])
    np.testing.assert_array_equal(truncations, [True, False])
    with pytest.raises(RuntimeError, match="environment 0 has ended its episode: with autoreset_mode Disabled"):
        vec.step([0, 0])
    vec.reset(options={"reset_mask": np.array([True, False])})
    observations, _, _, truncations, _ = vec.step([1, 1])
    np.testing.assert_array_equal(observations[:, 0] + observations[:, 2], [1, 2])
    np.testing.assert_array_equal(truncations, [False, True])


FAKE_GYMNASIUM = {
    "gymnasium/__init__.py": """
        class Env:
            metadata = {"render_modes": []}
            render_mode = None
            spec = None

            def reset(self, *, seed=None, options=None):
                pass
        """,
    "gymnasium/spaces.py": """
        class Discrete:
            def __init__(self, n, seed=None, start=0):
                self.n = n

        class Box:
            def __init__(self, low, high, shape=None, dtype=None, seed=None):
                self.shape = shape

        class MultiDiscrete:
            def __init__(self, nvec, dtype=None, seed=None, start=None):
                self.nvec = nvec
        """,
    "gymnasium/vector/__init__.py": """
        import enum

        class AutoresetMode(enum.Enum):
            NEXT_STEP = "NextStep"
            SAME_STEP = "SameStep"
            DISABLED = "Disabled"

        class VectorEnv:
            metadata = {}

            def reset(self, *, seed=None, options=None):
                self.seeded_with = seed
        """,
}


def test_with_gymnasium_it_is_a_gymnasium_vector_env_with_its_spaces_and_modes(tmp_path):
    for path, text in FAKE_GYMNASIUM.items():
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text(textwrap.dedent(text))
    script = """
import gymnasium.spaces, gymnasium.vector, numpy
from minicasino.env import VecCasinoEnv
env = VecCasinoEnv(2, autoreset_mode="SameStep")
env.reset(seed=3690)
assert isinstance(env, gymnasium.vector.VectorEnv) and env.seeded_with == 3690
assert env.metadata["autoreset_mode"] is gymnasium.vector.AutoresetMode.SAME_STEP
assert type(env.action_space) is gymnasium.spaces.MultiDiscrete and env.action_space.nvec.tolist() == [2, 2]
assert type(env.observation_space) is gymnasium.spaces.Box and env.observation_space.shape == (2, 4)
print(int(sum(env.step(numpy.zeros(2, dtype=numpy.int64))[1][0] for _ in range(720))))
"""
    path = os.pathsep.join([str(tmp_path), os.environ["PYTHONPATH"]])
    found = subprocess.run([sys.executable, "-c", script], env={**os.environ, "PYTHONPATH": path},
                           capture_output=True, text=True)
    assert (found.returncode, found.stdout, found.stderr) == (0, "36\n", "")
