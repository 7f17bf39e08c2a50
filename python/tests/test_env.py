"""CasinoEnv: an episode's rewards, observations and ends follow the casino's replies."""

import numpy as np
import pytest

import minicasino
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
        assert (reward, info) == (payout - 1, {"payout": payout, "bankroll": bankroll})
        assert observation.dtype == np.int64 and observation.tolist() == seen.tolist()
        assert terminated == (bankroll == 0)
        if terminated:
            break
    assert terminated or truncated


def test_the_episode_ends_when_the_bankroll_reaches_zero():
    seed = next(seed for seed in range(100) if minicasino.MiniCasino(1.2, 1.1, seed).play("A") == "0")
    env = CasinoEnv(money=1, plays=10)
    env.reset(seed=seed)
    _, reward, terminated, truncated, info = env.step(0)
    assert (reward, terminated, truncated, info["bankroll"]) == (-1, True, False, 0)


def test_reset_without_a_seed_goes_on_with_the_casino():
    env = CasinoEnv()
    _, info = env.reset()
    first = [env.step(0)[1] for _ in range(10)]
    _, again = env.reset()
    assert again["seed"] == info["seed"]
    env.reset(seed=info["seed"])
    assert [env.step(0)[1] for _ in range(10)] == first


@pytest.mark.parametrize("action", [2, -1, "A", 0.5])
def test_an_action_other_than_0_or_1_is_refused(action):
    env = CasinoEnv()
    env.reset(seed=1)
    with pytest.raises(ValueError, match="action must be 0"):
        env.step(action)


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
