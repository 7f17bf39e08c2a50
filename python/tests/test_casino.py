"""The casino from Python: the same replies and numbers as the C++ library."""

import math
import os
import re
import subprocess

import numpy as np

import pytest

import minicasino
from minicasino import lab


def gamble(casino, money, plays):
    """The program's agent: one coin a play on A, the payout read from the reply."""
    for _ in range(plays):
        money += int(casino.play("A")) - 1
    return money


def test_the_programs_run_ends_with_its_line():
    line = subprocess.run([os.environ["MINICASINO_PROGRAM"]], check=True, capture_output=True, text=True).stdout
    assert gamble(minicasino.MiniCasino(1.2, 1.1, 3690), 1000, 720) == int(line) == 1036


def test_replies_and_expectations():
    casino = minicasino.MiniCasino(-1.0, -1.0, 7)
    assert (casino.getexpA(), casino.getexpB()) == (-1.0, -1.0)
    replies = [casino.play(request) for request in ["AB", "A", "B", "NO", "ab", ""]]
    a, b = replies[0].split(" ")
    assert {a, b, replies[1], replies[2]} <= {"0", "1", "5", "100"}
    assert replies[3:] == ["", "ERROR", "ERROR"]


def test_play_machine_pays_what_the_request_would_answer():
    def payouts(play):
        casino = minicasino.MiniCasino(-1.0, -1.0, 9)
        return [play(casino, machine) for machine in [lab.Machine.A, lab.Machine.B] * 100]

    by_text = payouts(lambda casino, machine: int(casino.play(machine.name)))
    assert payouts(lambda casino, machine: casino.playMachine(machine)) == by_text


def test_a_casino_built_again_with_its_seed_repeats_its_replies():
    def replies():
        casino = minicasino.MiniCasino(-1.0, 1.1, 42)
        return [casino.play("AB") for _ in range(200)]

    assert replies() == replies()


@pytest.mark.parametrize("seed", [-1, 2**32, 2**70, "x", 1.0, True, None])
def test_a_seed_outside_32_bits_is_refused(seed):
    with pytest.raises(ValueError, match=f"^seed must be a whole number from 0 to 4294967295, not {re.escape(repr(seed))}$"):
        minicasino.MiniCasino(1.2, 1.1, seed)


@pytest.mark.parametrize("seed", [0, 2**32 - 1, np.uint32(3690)])
def test_a_seed_of_32_bits_is_its_number(seed):
    def replies(seed):
        casino = minicasino.MiniCasino(-1.0, -1.0, seed)
        return [casino.play("AB") for _ in range(20)]

    assert replies(seed) == replies(int(seed))
    assert lab.Chance(seed).uniform() == lab.Chance(int(seed)).uniform()


@pytest.mark.parametrize("setting, value", [("exp_a", math.nan), ("exp_b", math.inf), ("exp_a", -math.inf)])
def test_an_expectation_that_is_not_finite_is_refused_by_name(setting, value):
    expectations = {"exp_a": 1.2, "exp_b": 1.1, setting: value}
    with pytest.raises(ValueError, match=f"^{setting}: must be a finite number .*, not {value!r}$"):
        minicasino.MiniCasino(expectations["exp_a"], expectations["exp_b"], 1)


def test_python_style_names_are_the_casinos_own():
    casino = minicasino.MiniCasino(-1.0, 1.5, 9)
    assert (casino.exp_a, casino.exp_b) == (casino.getexpA(), casino.getexpB()) == (-1.0, 1.5)
    by_python_name = [casino.play_machine(lab.Machine.B) for _ in range(50)]
    casino = minicasino.MiniCasino(-1.0, 1.5, 9)
    assert by_python_name == [casino.playMachine(lab.Machine.B) for _ in range(50)]


def test_every_public_name_has_a_docstring():
    import minicasino.env

    documented = [minicasino, minicasino.MiniCasino, minicasino.env, minicasino.env.CasinoEnv]
    for owner in [minicasino.MiniCasino, minicasino.env.CasinoEnv]:
        documented += [getattr(owner, name) for name in dir(owner) if not name.startswith("_")]
    assert [thing for thing in documented if not isinstance(thing, (dict, type(None))) and not thing.__doc__] == []
