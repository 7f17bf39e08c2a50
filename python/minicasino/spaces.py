"""The action and observation spaces of the environments, where Gymnasium is not at hand.

``Discrete`` and ``Box`` have the attributes and methods of Gymnasium's
spaces that wrappers and agents use (``n``, ``start``, ``shape``, ``dtype``,
``low``, ``high``, ``contains``, ``sample``, ``seed``, ``np_random``), with
the same meaning; ``np_random(seed)`` makes a numpy generator from a seed as
Gymnasium's ``seeding.np_random`` does. Where Gymnasium is importable, the
environments use its own spaces instead.
"""

import numpy as np

__all__ = ["Space", "Discrete", "Box", "np_random"]


def np_random(seed=None):
    """A numpy Generator and the seed it came from: ``(generator, seed)``.

    The generator is ``Generator(PCG64(SeedSequence(seed)))``; without a
    seed, SeedSequence takes one from the system's entropy, and that one is
    returned. ``seed`` must be None or an int of at least 0; anything else
    raises ValueError.
    """
    if seed is not None and (isinstance(seed, bool) or not isinstance(seed, int) or seed < 0):
        raise ValueError(f"seed must be None or an int of at least 0, not {seed!r}")
    sequence = np.random.SeedSequence(seed)
    return np.random.Generator(np.random.PCG64(sequence)), sequence.entropy


class _SeededEnvironment:
    """What Gymnasium's ``Env`` and ``VectorEnv`` give an environment besides its own
    steps: ``np_random``, seeded by ``reset(seed=...)``, its ``np_random_seed``, and
    ``unwrapped``. The environments of ``minicasino.env`` take it where Gymnasium is
    not at hand."""

    _np_random = None
    _np_random_seed = None

    def reset(self, *, seed=None, options=None):
        """Seeds ``np_random`` from ``seed`` when one is given."""
        del options
        if seed is not None:
            self._np_random, self._np_random_seed = np_random(seed)

    @property
    def np_random(self):
        """The environment's numpy generator, seeded by ``reset(seed=...)``, else from the system's entropy."""
        if self._np_random is None:
            self._np_random, self._np_random_seed = np_random()
        return self._np_random

    @np_random.setter
    def np_random(self, value):
        self._np_random = value
        self._np_random_seed = -1

    @property
    def np_random_seed(self):
        """The seed ``np_random`` was made from; -1 when it was set by hand."""
        if self._np_random_seed is None:
            self._np_random, self._np_random_seed = np_random()
        return self._np_random_seed

    @property
    def unwrapped(self):
        """The environment itself: it wraps no other."""
        return self


class Space:
    """What every space has: a shape, a dtype and a generator for ``sample``."""

    def __init__(self, shape, dtype, seed=None):
        self._shape = None if shape is None else tuple(shape)
        self.dtype = None if dtype is None else np.dtype(dtype)
        self._np_random = None
        if seed is not None:
            self.seed(seed)

    @property
    def shape(self):
        """The shape of the space's elements, as a tuple."""
        return self._shape

    @property
    def np_random(self):
        """The generator that ``sample`` draws from; seeded from the system's entropy if ``seed`` was not called."""
        if self._np_random is None:
            self.seed()
        return self._np_random

    def seed(self, seed=None):
        """Seeds the generator of ``sample``; returns ``[seed]``, the seed it was made from."""
        self._np_random, used = np_random(seed)
        return [used]

    def contains(self, x):
        """Whether ``x`` is an element of the space."""
        raise NotImplementedError

    def sample(self):
        """A random element of the space, from ``np_random``."""
        raise NotImplementedError

    def __contains__(self, x):
        return self.contains(x)


class Discrete(Space):
    """The integers ``start`` to ``start + n - 1``, as numpy int64.

    ``contains`` takes an int or a numpy integer (a scalar or an array of
    shape ``()``) within them; a bool, a float, a text or an array of another
    shape is not an element.
    """

    def __init__(self, n, seed=None, start=0):
        n = _whole("n", n)
        if n < 1:
            raise ValueError(f"n must be at least 1, not {n}")
        self.n = np.int64(n)
        self.start = np.int64(_whole("start", start))
        super().__init__((), np.int64, seed)

    def contains(self, x):
        if isinstance(x, (bool, np.bool_)):
            return False
        if isinstance(x, int):
            value = x
        elif isinstance(x, (np.generic, np.ndarray)) and np.issubdtype(x.dtype, np.integer) and x.shape == ():
            value = int(x)
        else:
            return False
        return bool(self.start <= value < self.start + self.n)

    def sample(self, mask=None):
        """An element drawn evenly; with ``mask`` (int8, shape ``(n,)``, 1 where allowed), among the allowed ones.

        When the mask allows none, ``start``.
        """
        if mask is None:
            return self.start + self.np_random.integers(self.n)
        mask = np.asarray(mask)
        if mask.dtype != np.int8 or mask.shape != (self.n,) or not np.all((mask == 0) | (mask == 1)):
            raise ValueError(f"mask must be an int8 array of shape ({self.n},) holding 0 and 1, not {mask!r}")
        allowed = np.flatnonzero(mask)
        if allowed.size == 0:
            return self.start
        return self.start + np.int64(self.np_random.choice(allowed))

    def __repr__(self):
        return f"Discrete({self.n})" if self.start == 0 else f"Discrete({self.n}, start={self.start})"

    def __eq__(self, other):
        return isinstance(other, Discrete) and self.n == other.n and self.start == other.start


class Box(Space):
    """The arrays of ``shape`` and ``dtype`` whose every entry lies from ``low`` to ``high``.

    ``low`` and ``high`` are numbers or arrays of ``shape``; with arrays,
    ``shape`` may be left out. ``contains`` takes an array (or anything
    numpy reads as one) of the shape, whose dtype casts to the space's
    safely, within the bounds.
    """

    def __init__(self, low, high, shape=None, dtype=np.float32, seed=None):
        dtype = np.dtype(dtype)
        if shape is None:
            shape = np.shape(low) if np.shape(low) != () else np.shape(high)
        shape = tuple(int(length) for length in shape)
        low = np.full(shape, low, dtype=dtype) if np.shape(low) == () else np.asarray(low, dtype=dtype)
        high = np.full(shape, high, dtype=dtype) if np.shape(high) == () else np.asarray(high, dtype=dtype)
        if low.shape != shape or high.shape != shape:
            raise ValueError(f"low and high must be numbers or arrays of shape {shape}")
        if np.any(low > high):
            raise ValueError("low must not be above high")
        self.low = low
        self.high = high
        super().__init__(shape, dtype, seed)

    def is_bounded(self, manner="both"):
        """Whether every entry is bounded: ``"below"``, ``"above"`` or ``"both"``."""
        below = bool(np.all(np.isfinite(self.low))) if self.dtype.kind == "f" else True
        above = bool(np.all(np.isfinite(self.high))) if self.dtype.kind == "f" else True
        return {"below": below, "above": above, "both": below and above}[manner]

    def contains(self, x):
        if not isinstance(x, np.ndarray):
            try:
                x = np.asarray(x, dtype=self.dtype)
            except (ValueError, TypeError):
                return False
        return bool(np.can_cast(x.dtype, self.dtype) and x.shape == self.shape
                    and np.all(x >= self.low) and np.all(x <= self.high))

    def sample(self):
        """An array drawn evenly between the bounds (for an integer dtype, among the integers).

        A float space must be bounded.
        """
        if self.dtype.kind in "iu":
            return self.np_random.integers(self.low, self.high, endpoint=True, dtype=self.dtype)
        if not self.is_bounded():
            raise ValueError("an unbounded Box cannot be sampled here")
        return self.np_random.uniform(self.low, self.high).astype(self.dtype)

    def __repr__(self):
        return f"Box({self.low.min()}, {self.high.max()}, {self.shape}, {self.dtype})"

    def __eq__(self, other):
        return (isinstance(other, Box) and self.shape == other.shape and self.dtype == other.dtype
                and np.array_equal(self.low, other.low) and np.array_equal(self.high, other.high))


def _whole(name, value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} must be a whole number, not {value!r}")
    return int(value)
