"""CasinoEnv under the checks that Gymnasium's env checker makes, and the spaces used where Gymnasium is not at hand."""

import copy
import inspect
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from minicasino import spaces
from minicasino.env import CasinoEnv


def check_env(env):
    """The checks of Gymnasium's env checker: spaces, reset and its seeding, the step tuple, render and close."""
    assert isinstance(env.action_space, spaces.Space) and isinstance(env.observation_space, spaces.Space)
    parameters = inspect.signature(env.reset).parameters
    assert "seed" in parameters and "options" in parameters and parameters["seed"].default is None

    # Reset: (observation, info) with the observation in the space; one seed
    # gives one observation and one generator state, another seed another.
    observation, info = env.reset(seed=123)
    assert isinstance(info, dict) and observation in env.observation_space
    assert observation.dtype == env.observation_space.dtype
    seeded = copy.deepcopy(env.unwrapped._np_random)
    again, _ = env.reset(seed=123)
    assert np.array_equal(observation, again)
    assert env.unwrapped._np_random.bit_generator.state == seeded.bit_generator.state
    env.reset(seed=456)
    after_456 = env.unwrapped._np_random.bit_generator.state
    assert after_456 != seeded.bit_generator.state
    env.reset()
    assert env.unwrapped._np_random.bit_generator.state == after_456, "a reset without a seed keeps the generator"

    # Steps: the five-tuple, with the observation in the space and the same
    # steps for the same seeds.
    def episode():
        env.reset(seed=123)
        env.action_space.seed(123)
        steps = []
        while True:
            action = env.action_space.sample()
            assert env.action_space.contains(action)
            step = env.step(action)
            assert isinstance(step, tuple) and len(step) == 5
            observation, reward, terminated, truncated, info = step
            assert observation in env.observation_space and observation.dtype == env.observation_space.dtype
            assert np.issubdtype(type(reward), np.integer) or np.issubdtype(type(reward), np.floating)
            assert isinstance(terminated, (bool, np.bool_)) and isinstance(truncated, (bool, np.bool_))
            assert isinstance(info, dict)
            steps.append((observation.tolist(), reward, terminated, truncated, info))
            if terminated or truncated:
                return steps

    assert episode() == episode()
    assert isinstance(env.metadata["render_modes"], list) and env.render_mode in [None, *env.metadata["render_modes"]]
    assert env.unwrapped is env and env.spec is None
    assert not callable(getattr(env, "seed", None)), "seeding goes through reset"
    env.close()


@pytest.mark.parametrize("settings", [{}, {"exp_a": -1, "exp_b": -1, "money": 3, "plays": 40, "render_mode": "ansi"}])
def test_the_environment_passes_the_env_checkers_checks(settings):
    check_env(CasinoEnv(**settings))


def test_np_random_is_seeded_as_gymnasium_seeds_it():
    env = CasinoEnv()
    env.reset(seed=7)
    expected = np.random.Generator(np.random.PCG64(np.random.SeedSequence(7)))
    assert env.np_random.integers(1 << 62, size=4).tolist() == expected.integers(1 << 62, size=4).tolist()
    assert env.np_random_seed == 7


def test_render_gives_the_plays_coins_won_and_bankroll():
    env = CasinoEnv(render_mode="ansi")
    env.reset(seed=3690)
    for action in [0, 0, 1]:
        _, _, _, _, info = env.step(action)
    plays_a, won_a, plays_b, won_b = env.step(1)[0].tolist()
    assert env.render() == (f"plays 4 (A {plays_a}, B {plays_b}), coins won {won_a + won_b} (A {won_a}, B {won_b}), "
                            f"bankroll {1000 - 4 + won_a + won_b}")
    assert CasinoEnv().render() is None
    with pytest.raises(ValueError, match="render_mode must be None or 'ansi'"):
        CasinoEnv(render_mode="human")


@pytest.mark.parametrize(
    "x, inside",
    [(0, True), (1, True), (np.int64(1), True), (np.array(0), True), (2, False), (-1, False), (True, False),
     (1.0, False), (np.array([0]), False), ("0", False), (None, False)],
)
def test_discrete_holds_the_integers_from_start(x, inside):
    assert spaces.Discrete(2).contains(x) is inside and (x in spaces.Discrete(2)) is inside


def test_discrete_samples_evenly_repeatably_and_within_a_mask():
    space = spaces.Discrete(3, start=-1)
    assert (space.n, space.start, space.shape, space.dtype) == (3, -1, (), np.int64)
    space.seed(5)
    first = [space.sample() for _ in range(300)]
    assert space.seed(5) == [5] and [space.sample() for _ in range(300)] == first
    assert set(first) == {-1, 0, 1} and all(space.contains(value) for value in first)
    assert {space.sample(mask=np.array([0, 1, 0], dtype=np.int8)) for _ in range(20)} == {0}
    assert space.sample(mask=np.zeros(3, dtype=np.int8)) == -1
    with pytest.raises(ValueError):
        space.sample(mask=np.ones(3))


@pytest.mark.parametrize(
    "x, inside",
    [(np.array([0, 0, 0, 0]), True), (np.array([0, 7200, 3, 9]), True), ([1, 2, 3, 4], True),
     (np.array([0, 7201, 0, 0]), False), (np.array([-1, 0, 0, 0]), False), (np.array([0, 0, 0]), False),
     (np.zeros(4, dtype=np.float64), False), (np.zeros(4, dtype=np.int32), True), ("abcd", False)],
)
def test_box_holds_arrays_of_its_shape_and_dtype_within_its_bounds(x, inside):
    assert spaces.Box(0, 7200, shape=(4,), dtype=np.int64).contains(x) is inside


def test_box_samples_inside_itself_repeatably():
    for space in [spaces.Box(0, 7200, shape=(4,), dtype=np.int64), spaces.Box(np.array([-1.0, 0.5]), 2.0)]:
        space.seed(3)
        samples = [space.sample() for _ in range(50)]
        space.seed(3)
        assert all(np.array_equal(s, space.sample()) and s in space for s in samples)
    assert set(spaces.Box(0, 1, shape=(100,), dtype=np.int64).sample().tolist()) == {0, 1}, "both bounds are drawn"
    box = spaces.Box(np.array([-1.0, 0.5]), 2.0)
    assert (box.shape, box.dtype, box.low.tolist(), box.high.tolist()) == ((2,), np.float32, [-1.0, 0.5], [2.0, 2.0])


FAKE_GYMNASIUM = {
    "gymnasium/__init__.py": """
        class Env:
            metadata = {"render_modes": []}
            render_mode = None
            spec = None
            _np_random = None

            def reset(self, *, seed=None, options=None):
                self.seeded_with = seed
        """,
    "gymnasium/spaces.py": """
        class Discrete:
            def __init__(self, n, seed=None, start=0):
                self.n = n

        class Box:
            def __init__(self, low, high, shape=None, dtype=None, seed=None):
                self.shape = shape
        """,
}


def test_with_gymnasium_the_environment_is_a_gymnasium_env_with_its_spaces(tmp_path):
    for path, text in FAKE_GYMNASIUM.items():
        (tmp_path / path).parent.mkdir(exist_ok=True)
        (tmp_path / path).write_text(textwrap.dedent(text))
    script = """
import gymnasium, gymnasium.spaces
from minicasino.env import CasinoEnv
env = CasinoEnv()
env.reset(seed=3690)
assert isinstance(env, gymnasium.Env) and env.seeded_with == 3690
assert type(env.action_space) is gymnasium.spaces.Discrete and env.action_space.n == 2
assert type(env.observation_space) is gymnasium.spaces.Box and env.observation_space.shape == (4,)
print(sum(env.step(0)[1] for _ in range(720)))
"""
    path = os.pathsep.join([str(tmp_path), os.environ["PYTHONPATH"]])
    found = subprocess.run([sys.executable, "-c", script], env={**os.environ, "PYTHONPATH": path},
                           capture_output=True, text=True)
    assert (found.returncode, found.stdout, found.stderr) == (0, "36\n", "")
