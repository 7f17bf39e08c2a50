"""Many casinos as one environment: ``VecCasinoEnv``, re-exported by ``minicasino.env``.

``VecCasinoEnv`` follows Gymnasium's ``VectorEnv`` conventions. Where
Gymnasium (1.1 or later) is importable it is a ``gymnasium.vector.VectorEnv`` with
Gymnasium's spaces and ``AutoresetMode``; where it is not, it has the same
attributes and methods, with the spaces of ``minicasino.spaces`` and this
module's ``MultiDiscrete`` and ``AutoresetMode``.
"""

import enum
import operator
import secrets

import numpy as np

from minicasino._minicasino import _VecCasino
from minicasino.env import CasinoEnv, _checked_seed

__all__ = ["VecCasinoEnv", "AutoresetMode", "MultiDiscrete"]

try:
    from gymnasium.spaces import Box as _Box, MultiDiscrete
    from gymnasium.vector import AutoresetMode, VectorEnv as _VectorEnv
except ImportError:
    from minicasino import spaces as _spaces

    class AutoresetMode(enum.Enum):
        """When a vector environment starts the next episode of an environment whose episode has ended."""

        NEXT_STEP = "NextStep"
        SAME_STEP = "SameStep"
        DISABLED = "Disabled"

    class MultiDiscrete(_spaces.Space):
        """Arrays of ``shape`` whose entry i is an integer from ``start[i]`` to ``start[i] + nvec[i] - 1``.

        ``nvec`` and ``start`` are arrays of whole numbers (``nvec`` at least 1
        everywhere); the elements are int64 arrays, as Gymnasium's batched
        ``Discrete`` spaces have them.
        """

        def __init__(self, nvec, dtype=np.int64, seed=None, start=None):
            self.nvec = np.array(nvec, dtype=dtype, copy=True)
            self.start = np.zeros_like(self.nvec) if start is None else np.array(start, dtype=dtype, copy=True)
            if self.start.shape != self.nvec.shape or np.any(self.nvec < 1):
                raise ValueError("nvec must be at least 1 everywhere, and start of nvec's shape")
            super().__init__(self.nvec.shape, dtype, seed)

        def contains(self, x):
            if not isinstance(x, np.ndarray):
                try:
                    x = np.asarray(x)
                except (ValueError, TypeError):
                    return False
            return bool(x.shape == self.shape and x.dtype.kind in "iu"
                        and np.all(x >= self.start) and np.all(x < self.start + self.nvec))

        def sample(self):
            """An array drawn evenly, each entry among its integers."""
            return (self.start + self.np_random.integers(self.nvec, dtype=self.dtype)).astype(self.dtype)

        def __repr__(self):
            return f"MultiDiscrete({self.nvec})"

        def __eq__(self, other):
            return (isinstance(other, MultiDiscrete) and np.array_equal(self.nvec, other.nvec)
                    and np.array_equal(self.start, other.start))

    _Box = _spaces.Box

    class _VectorEnv(_spaces._SeededEnvironment):
        """What Gymnasium's ``VectorEnv`` gives a vector environment besides ``reset`` and ``step``."""

        metadata = {}
        spec = None
        render_mode = None
        closed = False

        def close(self, **kwargs):
            """Calls ``close_extras`` once and marks the environment closed."""
            if not self.closed:
                self.close_extras(**kwargs)
                self.closed = True

        def close_extras(self, **kwargs):
            """Releases what the environment holds beyond this class."""

        def __enter__(self):
            return self

        def __exit__(self, *args):
            self.close()
            return False

        def __repr__(self):
            return f"{type(self).__name__}(num_envs={self.num_envs})"


_MODES = {mode.value: mode for mode in AutoresetMode}


def _whole(name, value, lowest):
    """`value` as an int of at least `lowest`: TypeError for what is not a whole number, ValueError below it."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {value!r}") from None
    if number < lowest:
        raise ValueError(f"{name} must be at least {lowest}, not {number}")
    return number


class VecCasinoEnv(_VectorEnv):
    """``num_envs`` gamblers at casinos of their own, stepped together in C++.

    VecCasinoEnv(num_envs, exp_a=1.2, exp_b=1.1, money=1000, plays=720,
    autoreset_mode="NextStep", threads=1): ``num_envs`` environments, each
    the ``CasinoEnv(exp_a, exp_b, money, plays)`` episode after episode, with
    its own casino and generator sequence. Environment i reset with the seed
    s gives exactly ``CasinoEnv``'s episodes for the seed s (observations,
    rewards, terminations, truncations and infos, hidden machines
    included), and so does ``reset(seed=s)`` for environment i with the seed
    s + i. A step runs in C++ over the whole batch with the GIL released, on
    ``threads`` threads, which share the environments in ranges of at least
    512 (a batch of fewer than 1024 is stepped on the calling thread
    alone); the numbers are the same for any count of threads.

    ``single_action_space`` and ``single_observation_space`` are
    ``CasinoEnv``'s; ``action_space`` is ``MultiDiscrete`` of ``num_envs``
    2s and ``observation_space`` a ``Box`` of shape ``(num_envs, 4)``, int64.
    ``metadata["autoreset_mode"]`` is the ``AutoresetMode``:

    - ``"NextStep"`` (the default): the step after an environment's last one
      resets it instead of playing; its observation is all zeros, its reward
      0, its termination and truncation false and its info the reset's.
    - ``"SameStep"``: the last step resets the environment at once; the
      returned observation and info are the reset's, and ``infos`` holds the
      last step's under ``"final_obs"`` and ``"final_info"``.
    - ``"Disabled"``: nothing resets by itself; ``reset(options={"reset_mask":
      mask})`` resets the environments where ``mask`` is true, and a step of
      an environment whose episode has ended raises RuntimeError.

    ``infos`` is a dict with, for each key of an environment's info, an
    array over the environments and a bool array ``"_" + key`` saying which
    environments have that key, as Gymnasium batches infos.
    """

    def __init__(self, num_envs, exp_a=1.2, exp_b=1.1, money=1000, plays=720, autoreset_mode="NextStep",
                 threads=1):
        num_envs = _whole("num_envs", num_envs, 1)
        threads = _whole("threads", threads, 1)
        if isinstance(autoreset_mode, AutoresetMode):
            mode = autoreset_mode
        elif isinstance(autoreset_mode, str) and autoreset_mode in _MODES:
            mode = _MODES[autoreset_mode]
        else:
            raise ValueError(f"autoreset_mode must be one of {sorted(_MODES)} or an AutoresetMode, "
                             f"not {autoreset_mode!r}")
        # CasinoEnv checks the settings and gives the single spaces.
        single = CasinoEnv(exp_a, exp_b, money, plays)
        self.num_envs = num_envs
        self.exp_a, self.exp_b, self.money, self.plays = single.exp_a, single.exp_b, single.money, single.plays
        self.threads = threads
        self.metadata = {"autoreset_mode": mode}
        self.single_action_space = single.action_space
        self.single_observation_space = single.observation_space
        # The single spaces stacked, as Gymnasium's batch_space stacks them.
        self.action_space = MultiDiscrete(np.full(num_envs, 2, dtype=np.int64), dtype=np.int64)
        self.observation_space = _Box(0, 100 * self.plays, shape=(num_envs, 4), dtype=np.int64)
        self._casinos = _VecCasino(num_envs, self.exp_a, self.exp_b, self.money, self.plays, mode.value, threads)

    @property
    def autoreset_mode(self):
        """The ``AutoresetMode``, as ``metadata["autoreset_mode"]`` holds it."""
        return self.metadata["autoreset_mode"]

    def reset(self, *, seed=None, options=None):
        """Starts episodes: returns ``(observations, infos)``.

        ``seed``: None, an int or a sequence of ``num_envs`` seeds, each None
        or an int; an int s gives environment i the seed s + i. An
        environment given a seed (0 to 4294967295) builds its casino anew
        from it; one given None takes a seed from the system's entropy the
        first time and afterwards goes on with its casino, as ``CasinoEnv``
        does. ``options`` may hold ``"reset_mask"``, a bool array of shape
        ``(num_envs,)`` with at least one true entry: only those
        environments start an episode (the seeds of the others are not
        used) and only they have infos; the observations of the others are
        returned as they were. A refused argument raises ValueError (or
        TypeError for what is not a seed or a mask at all) and changes
        nothing.
        """
        casinos = self._open()
        seeds = self._seeds(seed)
        mask = np.ones(self.num_envs, dtype=np.bool_)
        if options is not None:
            if not isinstance(options, dict):
                raise TypeError(f"options must be None or a dict, not {options!r}")
            if "reset_mask" in options:
                mask = self._reset_mask(options["reset_mask"])
        fresh = (seeds < 0) & mask & ~casinos.has_casino()
        if np.any(fresh):
            drawn = np.frombuffer(secrets.token_bytes(4 * self.num_envs), dtype=np.uint32)
            seeds = np.where(fresh, drawn.astype(np.int64), seeds)
        # np_random is seeded from a single int seed only.
        super().reset(seed=int(seeds[0]) if isinstance(seed, (int, np.integer)) else None)
        return casinos.reset(seeds, mask)

    def step(self, actions):
        """Plays one coin in every environment: ``actions[i]`` 0 plays environment i's machine A, 1 its B.

        ``actions`` is an integer array (or a sequence of ints) of shape
        ``(num_envs,)``. Returns ``(observations, rewards, terminations,
        truncations, infos)``: int64 observations of shape ``(num_envs, 4)``,
        float64 rewards and bool terminations and truncations of shape
        ``(num_envs,)``, and the batched infos, all new arrays. Raises
        TypeError for actions that are not integers, ValueError for another
        shape or a value other than 0 and 1, and RuntimeError for an
        environment never reset or, with autoreset_mode Disabled, one whose
        episode has ended; a refused step changes nothing.
        """
        # The engine checks the actions as np.asarray makes them, before it plays.
        return self._open().step(actions)

    def _open(self):
        if self._casinos is None:
            raise RuntimeError("the vector environment is closed")
        return self._casinos

    def _seeds(self, seed):
        """The seeds as an int64 array of ``num_envs`` entries, -1 where there is none."""
        n = self.num_envs
        if seed is None:
            return np.full(n, -1, dtype=np.int64)
        if isinstance(seed, (int, np.integer)) and not isinstance(seed, (bool, np.bool_)):
            first = _checked_seed(seed)
            if first + n - 1 > 2**32 - 1:
                raise ValueError(f"seed: environment i gets seed + i, so with {n} environments the seed must be "
                                 f"at most {2**32 - n}, not {first}")
            return np.arange(first, first + n, dtype=np.int64)
        if isinstance(seed, (str, bytes, dict)) or not hasattr(seed, "__len__"):
            raise TypeError(f"seed must be None, an int or a sequence of {n} seeds, not {seed!r}")
        if len(seed) != n:
            raise ValueError(f"seed: a sequence of seeds must have one per environment ({n}), not {len(seed)}")
        chosen = [_checked_seed(None if single is None else single) for single in seed]
        return np.array([-1 if single is None else single for single in chosen], dtype=np.int64)

    def _reset_mask(self, mask):
        if not isinstance(mask, np.ndarray) or mask.dtype != np.bool_:
            raise TypeError(f"reset_mask must be a numpy bool array of shape ({self.num_envs},), not {mask!r}")
        if mask.shape != (self.num_envs,):
            raise ValueError(f"reset_mask must have the shape ({self.num_envs},), not {mask.shape}")
        if not np.any(mask):
            raise ValueError("reset_mask must name at least one environment to reset")
        return mask

    def close_extras(self, **kwargs):
        """Releases the casinos and their threads; the environment cannot be stepped again."""
        del kwargs
        self._casinos = None
