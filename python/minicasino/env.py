"""The casino as a reinforcement-learning environment.

``CasinoEnv`` follows Gymnasium's ``Env`` interface (``reset``, ``step``,
``render``, ``close``) without needing Gymnasium, which Debian 12 does not
package.
"""

import secrets

import numpy as np

from minicasino._minicasino import Machine, MiniCasino


class CasinoEnv:
    """A gambler at the casino, one coin a play, as an environment.

    CasinoEnv(exp_a=1.2, exp_b=1.1, money=1000, plays=720): machine A built for
    the expected payout ``exp_a``, B for ``exp_b`` (below zero: hidden, drawn
    from 0.6 to 1.6 when the casino is built), a bankroll of ``money`` coins
    and episodes of ``plays`` plays. The defaults are the program
    ``minicasino``'s run: ``reset(seed=3690)`` and 720 steps on A end with the
    bankroll 1036, the line the program prints.

    Action space: the integers 0 (play machine A) and 1 (play machine B), as
    Gymnasium's ``Discrete(2)``.

    Observation space: a numpy array of four int64, ``[plays on A, coins won
    on A, plays on B, coins won on B]`` so far in the episode, all zero after
    ``reset``; as Gymnasium's ``Box(0, 100 * plays, shape=(4,),
    dtype=np.int64)``.

    Each step stakes one coin: the reward is the payout (0, 1, 5 or 100) minus
    1. ``terminated`` is true when the bankroll reaches 0 coins, since no
    stake is left; ``truncated`` is true after ``plays`` steps. ``info`` holds
    ``"payout"`` and ``"bankroll"`` after a step, and ``"seed"`` and
    ``"bankroll"`` after a reset.

    The casino's generator is one sequence per thread, shared by every
    casino on it, as in the C++ library: play one environment at a time on a
    thread, since resetting another one with a seed restarts the sequence.
    """

    metadata = {"render_modes": []}
    render_mode = None

    def __init__(self, exp_a=1.2, exp_b=1.1, money=1000, plays=720):
        money = int(money)
        plays = int(plays)
        if money < 1:
            raise ValueError(f"money must be at least 1 coin, not {money}")
        if plays < 1:
            raise ValueError(f"plays must be at least 1, not {plays}")
        self.exp_a = float(exp_a)
        self.exp_b = float(exp_b)
        self.money = money
        self.plays = plays
        self._casino = None
        self._seen = np.zeros(4, dtype=np.int64)
        self._bankroll = money
        self._steps = 0
        self._over = True

    @property
    def unwrapped(self):
        """The environment itself: it wraps no other."""
        return self

    def reset(self, seed=None, options=None):
        """Starts an episode: returns ``(observation, info)``.

        With a ``seed`` (0 to 4294967295) the casino is built anew from it, so
        the episode repeats exactly, hidden machines included. Without one the
        first reset takes a seed from the system's entropy and later ones go on
        with the same casino and its sequence, as Gymnasium's environments do;
        ``info["seed"]`` is the seed the casino was last built with.
        ``options`` is accepted and unused.
        """
        del options
        if seed is not None or self._casino is None:
            self._seed = secrets.randbits(32) if seed is None else seed
            self._casino = MiniCasino(self.exp_a, self.exp_b, self._seed)
        self._seen = np.zeros(4, dtype=np.int64)
        self._bankroll = self.money
        self._steps = 0
        self._over = False
        return self._seen.copy(), {"seed": self._seed, "bankroll": self._bankroll}

    def step(self, action):
        """Plays one coin on machine A (action 0) or B (action 1).

        Returns ``(observation, reward, terminated, truncated, info)``. Raises
        ``ValueError`` for any other action and ``RuntimeError`` before the
        first ``reset`` and after the episode has ended.
        """
        if self._over:
            raise RuntimeError("the episode has ended or not begun: call reset() first")
        if action not in (0, 1):
            raise ValueError(f"action must be 0 (machine A) or 1 (machine B), not {action!r}")
        machine = int(action)
        payout = self._casino.playMachine(Machine.B if machine else Machine.A)
        self._seen[2 * machine] += 1
        self._seen[2 * machine + 1] += payout
        self._bankroll += payout - 1
        self._steps += 1
        terminated = self._bankroll <= 0
        truncated = not terminated and self._steps >= self.plays
        self._over = terminated or truncated
        info = {"payout": payout, "bankroll": self._bankroll}
        return self._seen.copy(), payout - 1, terminated, truncated, info

    def render(self):
        """Draws nothing: the environment has no render modes."""
        return None

    def close(self):
        """Releases the casino."""
        self._casino = None
        self._over = True
