"""minicasino from Python: the casino, and the casino as an environment.

The same C++ code as the programs ``minicasino`` and ``minicasino-lab`` does
every draw and every payout, so the numbers are the command line's, on every
platform.

- ``minicasino.MiniCasino(exp_a, exp_b, seed)``: the casino itself, played
  through text requests ("A", "B", "AB", "NO").
- ``minicasino.env.CasinoEnv``: the casino as a reinforcement-learning
  environment with Gymnasium's ``Env`` interface; ``minicasino.spaces``: its
  spaces where Gymnasium is not at hand.
- ``minicasino.lab``: the lab's runner (``lab.run``, the numbers of
  ``minicasino-lab``), its chance and policies of your own.
- ``minicasino.plot``: the pictures of ``minicasino-plot``, which
  ``lab.Result.plot`` draws from a result.

``minicasino.__version__`` is the project's version.
"""

from minicasino._minicasino import MiniCasino, __version__
from minicasino import env, lab, plot, spaces

__all__ = ["MiniCasino", "env", "lab", "plot", "spaces", "__version__"]
