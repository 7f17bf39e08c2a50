"""The casino as a reinforcement-learning environment.

``CasinoEnv`` follows Gymnasium's ``Env`` conventions. Where Gymnasium is
importable it is a ``gymnasium.Env`` with Gymnasium's own spaces; where it
is not (Debian 12 does not package it), it has the same attributes and
methods, with the spaces of ``minicasino.spaces``.
"""

import operator
import secrets

import numpy as np

from minicasino._minicasino import _Episode

from typing import Any, Dict

from minicasino import spaces as _own_spaces

try:
    import gymnasium as _gymnasium  # type: ignore[import]  # optional, and not packaged by Debian 12
    from gymnasium import spaces as _spaces  # type: ignore[import]
except ImportError:
    _gymnasium = None
    _spaces = _own_spaces


class _EnvConventions(_own_spaces._SeededEnvironment):
    """What Gymnasium's ``Env`` gives an environment: its generator ``np_random``, ``spec`` and ``unwrapped``."""

    metadata: Dict[str, Any] = {"render_modes": []}
    render_mode = None
    spec = None

    def close(self):
        """Releases what the environment holds."""

    def __enter__(self):
        return self

    def __exit__(self, *args):
        self.close()
        return False


# Gymnasium's own Env where it is importable, else the same conventions.
_Env: Any = _EnvConventions if _gymnasium is None else _gymnasium.Env

__all__ = ["CasinoEnv"]

_SEED_TEXT = "seed: must be None or a whole number from 0 to 4294967295"


def _checked_seed(seed):
    """`seed` as an int, or None; anything else raises ValueError saying which seeds are accepted."""
    if seed is None:
        return None
    if isinstance(seed, (bool, np.bool_)):
        raise ValueError(f"{_SEED_TEXT}, not {seed!r}")
    try:
        value = operator.index(seed)
    except TypeError:
        raise ValueError(f"{_SEED_TEXT}, not {seed!r}") from None
    if not 0 <= value <= 2**32 - 1:
        raise ValueError(f"{_SEED_TEXT}, not {value}")
    return value


class CasinoEnv(_Env):
    """A gambler at the casino, one coin a play, as an environment.

    CasinoEnv(exp_a=1.2, exp_b=1.1, money=1000, plays=720, render_mode=None):
    machine A built for the expected payout ``exp_a``, B for ``exp_b``
    (finite numbers; below zero: hidden, drawn from 0.6 to 1.6 when the
    casino is built), a bankroll of ``money`` coins and episodes of ``plays``
    plays. The defaults are the program ``minicasino``'s run:
    ``reset(seed=3690)`` and 720 steps on A end with the bankroll 1036, the
    line the program prints.

    ``action_space``: ``Discrete(2)``, 0 plays machine A and 1 machine B.

    ``observation_space``: ``Box(0, 100 * plays, shape=(4,), dtype=int64)``,
    ``[plays on A, coins won on A, plays on B, coins won on B]`` so far in the
    episode, all zero after ``reset``.

    Each step stakes one coin: the reward is the payout (0, 1, 5 or 100) minus
    1. ``terminated`` is true when the bankroll reaches 0 coins, since no
    stake is left; ``truncated`` is true after ``plays`` steps. ``info`` holds
    ``"payout"`` and ``"bankroll"`` after a step, and ``"seed"`` and
    ``"bankroll"`` after a reset; at the end of an episode also
    ``"mean_a"`` and ``"mean_b"``, both machines' exact mean payouts, and
    ``"pseudo_regret"``, the better mean less the other, times the plays on
    the other (0 when the means are equal).

    Each environment's casino draws from a sequence of its own, so several
    environments, casinos and ``lab.run`` calls on one thread never change
    one another's episodes.

    ``render_mode`` is None or ``"ansi"``, with which ``render()`` gives a
    line of text: the plays, the coins won and the bankroll.
    """

    metadata: Dict[str, Any] = {"render_modes": ["ansi"]}

    def __init__(self, exp_a=1.2, exp_b=1.1, money=1000, plays=720, render_mode=None):
        money = int(money)
        plays = int(plays)
        if money < 1:
            raise ValueError(f"money must be at least 1 coin, not {money}")
        if plays < 1:
            raise ValueError(f"plays must be at least 1, not {plays}")
        if render_mode not in (None, *self.metadata["render_modes"]):
            raise ValueError(f"render_mode must be None or 'ansi', not {render_mode!r}")
        self.exp_a = _expectation("exp_a", exp_a)
        self.exp_b = _expectation("exp_b", exp_b)
        self.money = money
        self.plays = plays
        self.render_mode = render_mode
        self.action_space = _spaces.Discrete(2)
        self.observation_space = _spaces.Box(0, 100 * plays, shape=(4,), dtype=np.int64)
        # The casino, the counters and each step's rule, in one C++ object.
        self._episode = _Episode(money, plays)
        self._seed = None

    def reset(self, seed=None, options=None):
        """Starts an episode: returns ``(observation, info)``.

        With a ``seed`` (0 to 4294967295) the casino is built anew from it, so
        the episode repeats exactly, hidden machines included, and
        ``np_random`` is seeded from it as Gymnasium seeds it. Without one the
        first reset takes a seed from the system's entropy and later ones go on
        with the same casino and its sequence, as Gymnasium's environments do;
        ``info["seed"]`` is the seed the casino was last built with.
        ``options`` is accepted and unused. A bad seed raises ValueError and
        leaves the environment as it was.
        """
        seed = _checked_seed(seed)
        super().reset(seed=seed)
        if seed is not None or not self._episode.has_casino:
            chosen = secrets.randbits(32) if seed is None else seed
            self._episode.build(self.exp_a, self.exp_b, chosen)
            self._seed = chosen
        return self._episode.restart(), {"seed": self._seed, "bankroll": self.money}

    def step(self, action):
        """Plays one coin on machine A (action 0) or B (action 1).

        ``action`` is an int or a numpy integer. Returns ``(observation,
        reward, terminated, truncated, info)``. Raises ``ValueError`` for any
        other action (a bool, a float and an array too) and ``RuntimeError``
        before the first ``reset`` and after the episode has ended.
        """
        return self._episode.step(action)

    def render(self):
        """With ``render_mode="ansi"``, a line of text: the plays, the coins won and the bankroll; else None."""
        if self.render_mode != "ansi":
            return None
        plays_a, won_a, plays_b, won_b = self._episode.seen
        return (f"plays {self._episode.steps} (A {plays_a}, B {plays_b}), coins won {won_a + won_b} "
                f"(A {won_a}, B {won_b}), bankroll {self._episode.bankroll}")

    def close(self):
        """Releases the casino; the next step needs a reset."""
        self._episode.close()


def _expectation(setting, value):
    number = float(value)
    if not np.isfinite(number):
        raise ValueError(f"{setting}: must be a finite number (any negative one hides the machine), not {number!r}")
    return number

from minicasino.vector import VecCasinoEnv  # noqa: E402  (it builds on CasinoEnv, above)
__all__.append("VecCasinoEnv")
