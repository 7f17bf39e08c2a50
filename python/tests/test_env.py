"""CasinoEnv: an episode's rewards, observations and ends follow the casino's replies."""

import math

import numpy as np
import pytest

import minicasino
from minicasino import lab
from minicasino.env import CasinoEnv


def test_the_default_episode_is_the_programs_run():
    env = CasinoEnv()
    observation, info = env.reset(seed=3690)
    assert observation.tolist() == [0, 0, 0, 0] and info == {"seed": 3690, "bankroll": 1000}
    for step in range(720):
        observation, _, terminated, truncated, info = env.step(0)
        assert not terminated and truncated == (step == 719)
    assert info["bankroll"] == 1036


def test_rewards_are_the_payouts_of_the_casinos_replies_less_the_stake():
    actions = [0, 1, 1, 0, 1] * 20
    casino = minicasino.MiniCasino(-1.0, -1.0, 11)
    payouts = [int(casino.play("AB"[action])) for action in actions]

    env = CasinoEnv(exp_a=-1.0, exp_b=-1.0, money=50, plays=len(actions))
    env.reset(seed=11)
    bankroll = 50
    seen = np.zeros(4, dtype=np.int64)
    for action, payout in zip(actions, payouts):
        observation, reward, terminated, truncated, info = env.step(action)
        bankroll += payout - 1
        seen[2 * action : 2 * action + 2] += [1, payout]
        assert (reward, info["payout"], info["bankroll"]) == (payout - 1, payout, bankroll)
        assert observation.dtype == np.int64 and observation.tolist() == seen.tolist()
        assert terminated == (bankroll == 0)
        if terminated:
            break
    assert terminated or truncated


@pytest.mark.parametrize("plays", [10, 1], ids=["before-the-last-play", "at-the-last-play"])
def test_the_episode_ends_when_the_bankroll_reaches_zero(plays):
    seed = next(seed for seed in range(100) if minicasino.MiniCasino(1.2, 1.1, seed).play("A") == "0")
    env = CasinoEnv(money=1, plays=plays)
    env.reset(seed=seed)
    _, reward, terminated, truncated, info = env.step(0)
    assert (reward, terminated, truncated, info["bankroll"]) == (-1, True, False, 0)


def test_the_highest_observation_lies_in_the_space():
    seed = next(seed for seed in range(10**5) if minicasino.MiniCasino(1.2, 1.1, seed).play("A") == "100")
    env = CasinoEnv(plays=1)
    env.reset(seed=seed)
    observation = env.step(0)[0]
    assert observation.tolist() == [1, 100, 0, 0] and observation in env.observation_space


def test_the_widest_seed_is_accepted():
    env = CasinoEnv()
    assert env.reset(seed=2**32 - 1)[1]["seed"] == 2**32 - 1
    assert env.reset(seed=np.uint32(2**32 - 1))[1]["seed"] == 2**32 - 1


def test_reset_without_a_seed_goes_on_with_the_casino():
    env = CasinoEnv()
    _, info = env.reset()
    first = [env.step(0)[1] for _ in range(10)]
    _, again = env.reset()
    assert again["seed"] == info["seed"]
    env.reset(seed=info["seed"])
    assert [env.step(0)[1] for _ in range(10)] == first


@pytest.mark.parametrize("action", [2, -1, "A", 0.5, 1.0, True, False, np.bool_(False), np.array([0]), np.array(1),
                                    np.float64(0), None, 2**70 + 1, -(2**70), np.uint64(2**64 - 1)])
def test_an_action_other_than_0_or_1_is_refused(action):
    env = CasinoEnv()
    env.reset(seed=1)
    with pytest.raises(ValueError, match="action must be 0"):
        env.step(action)
    assert env.step(0)[0][0] == 1, "a refused action plays nothing"


@pytest.mark.parametrize("action", [np.int64(1), np.uint8(1), np.int32(0), 0])
def test_a_numpy_integer_action_plays_its_machine(action):
    env = CasinoEnv()
    env.reset(seed=1)
    observation = env.step(action)[0]
    assert observation[2 * int(action)] == 1


@pytest.mark.parametrize("seed", ["x", -1, 2**32, 1.5, True, [1]])
def test_a_refused_reset_leaves_the_episode_as_it_was(seed):
    env = CasinoEnv()
    env.reset(seed=3690)
    before = [env.step(0)[1] for _ in range(5)]
    with pytest.raises(ValueError, match="^seed: must be None or a whole number from 0 to 4294967295, not "):
        env.reset(seed=seed)
    observation, _, _, _, info = env.step(0)
    assert observation.tolist()[:2] == [6, sum(before) + 5 + info["payout"]]
    assert env.reset()[1]["seed"] == 3690
    env.reset(seed=3690)
    assert [env.step(0)[1] for _ in range(5)] == before


@pytest.mark.parametrize("setting", ["exp_a", "exp_b"])
@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
def test_an_expectation_that_is_not_finite_is_refused_by_name(setting, value):
    with pytest.raises(ValueError, match=f"^{setting}: must be a finite number"):
        CasinoEnv(**{setting: value})


def test_environments_casinos_and_lab_runs_on_one_thread_keep_their_own_episodes():
    first, second = CasinoEnv(), CasinoEnv()
    first.reset(seed=3690)
    lab.run(runs=3, threads=1)
    second.reset(seed=3690)
    for step in range(720):
        info = [env.step(0)[4] for env in (first, second)]
        if step % 100 == 0:
            lab.run(runs=2, threads=1)
    assert [part["bankroll"] for part in info] == [1036, 1036]


def test_an_environment_leaves_the_threads_casino_sequence_alone():
    def replies(env):
        casino = minicasino.MiniCasino(1.2, 1.1, 5)
        found = []
        for _ in range(100):
            found.append(casino.play("A"))
            if env is not None:
                env.reset(seed=9) if env.step(1)[3] else None
        return found

    env = CasinoEnv(plays=7)
    env.reset(seed=9)
    assert replies(env) == replies(None)


def test_the_last_step_tells_the_exact_means_and_the_pseudo_regret_as_the_lab_does():
    seed = 17
    env = CasinoEnv(exp_a=-1, exp_b=-1, money=10**6, plays=300)
    env.reset(seed=seed)
    actions = [0, 1, 1] * 100
    for action in actions:
        _, _, terminated, truncated, info = env.step(action)
        assert ("pseudo_regret" in info) == (terminated or truncated)
    run = lab.run(policies=[("pattern", lambda: Pattern(actions))], runs=1, first_seed=seed, exp_a=-1, exp_b=-1,
                  money=10**6, plays=300).runs
    assert info["pseudo_regret"] == run["pseudo_regret"][0] > 0
    assert info["mean_a"] != info["mean_b"]
    assert info_at_end(CasinoEnv()) == (1.2001953125, 1.10162353515625, 0.0)
    assert info_at_end(CasinoEnv(), action=1) == (1.2001953125, 1.10162353515625, 720 * (1.2001953125 - 1.10162353515625))
    assert info_at_end(CasinoEnv(exp_a=1.1, exp_b=1.1), action=1)[2] == 0.0, "equal means leave no regret"


class Pattern(lab.Policy):
    def __init__(self, actions):
        self.actions = actions

    def start(self, seed):
        self.next = 0

    def choose(self, seen):
        self.next += 1
        return lab.Machine.B if self.actions[self.next - 1] else lab.Machine.A


def info_at_end(env, action=0):
    env.reset(seed=1)
    while True:
        _, _, terminated, truncated, info = env.step(action)
        if terminated or truncated:
            return info["mean_a"], info["mean_b"], info["pseudo_regret"]


def test_each_observation_is_an_array_of_its_own():
    env = CasinoEnv()
    kept = [env.reset(seed=1)[0]] + [env.step(action)[0] for action in (0, 1, 1)]
    assert [observation.tolist() for observation in kept] == [
        [0, 0, 0, 0], [1, kept[1][1], 0, 0], [1, kept[1][1], 1, kept[2][3]], [1, kept[1][1], 2, kept[3][3]]]
    assert all(observation.dtype == np.int64 and observation.flags.writeable and observation.flags.owndata
               for observation in kept)
    kept[3][0] = 99
    assert env.step(0)[0][0] == 2, "an observation changed by the caller changes nothing"


def test_a_step_outside_an_episode_is_refused():
    env = CasinoEnv(plays=1)
    with pytest.raises(RuntimeError):
        env.step(0)
    env.reset(seed=1)
    assert env.step(0)[3]
    with pytest.raises(RuntimeError):
        env.step(0)


@pytest.mark.parametrize("settings", [{"money": 0}, {"plays": 0}])
def test_settings_below_one_are_refused(settings):
    with pytest.raises(ValueError):
        CasinoEnv(**settings)
