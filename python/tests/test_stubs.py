"""The type stubs of the compiled module: stubtest finds them faithful, and their signatures are the module's."""

import ast
import inspect
import os
import pathlib
import re
import subprocess
import sys

import pytest

import minicasino
from minicasino import _minicasino

PACKAGE = pathlib.Path(minicasino.__file__).parent
HERE = pathlib.Path(__file__).parent


def mypy(tmp_path, *arguments):
    """Runs a tool of mypy's in `tmp_path`, where its cache goes, on the build's package."""
    environment = {**os.environ, "MYPYPATH": str(PACKAGE.parent), "PYTHONPATH": str(PACKAGE.parent)}
    return subprocess.run([sys.executable, "-m", *arguments], cwd=tmp_path, env=environment, capture_output=True,
                          text=True)


def test_stubtest_finds_the_stubs_faithful_to_the_module(tmp_path):
    found = mypy(tmp_path, "mypy.stubtest", "--allowlist", str(HERE / "stubtest-allowlist.txt"),
                 "minicasino._minicasino")
    assert found.returncode == 0, found.stdout + found.stderr


def stub_signatures():
    """Each function of the stubs, as `Class.name` or `name`, with its parameters' names."""
    tree = ast.parse((PACKAGE / "_minicasino.pyi").read_text(encoding="utf-8"))
    found = {}
    for node in tree.body:
        owners = [(node.name + ".", node.body)] if isinstance(node, ast.ClassDef) else [("", [node])]
        for prefix, body in owners:
            for function in body:
                if isinstance(function, ast.FunctionDef):
                    decorators = [ast.unparse(decorator) for decorator in function.decorator_list]
                    names = [argument.arg for argument in function.args.args]
                    found[prefix + function.name] = ("property" in decorators, names)
    return found


def runtime_signature(owner, name):
    """The parameters' names that pybind11 gives a function in the first line of its docstring."""
    function = getattr(owner, name)
    first = (function.__doc__ or "").splitlines()[0]
    match = re.match(rf"{re.escape(name)}\((.*)\) ->", first)
    assert match, f"{name}: {first!r}"
    parts, depth, current = [], 0, ""
    for character in match.group(1):
        depth += {"[": 1, "]": -1}.get(character, 0)
        if character == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += character
    return [part.split(":")[0].strip() for part in [*parts, current] if part.strip()]


def test_the_stubs_signatures_are_the_modules():
    checked = 0
    for qualified, (is_property, names) in stub_signatures().items():
        owner_name, _, name = qualified.rpartition(".")
        owner = getattr(_minicasino, owner_name) if owner_name else _minicasino
        runtime = inspect.getattr_static(owner, name)
        if is_property:
            assert isinstance(runtime, property), qualified
            continue
        docstring = getattr(runtime, "__doc__", "") or ""
        if owner_name == "Machine" or not docstring.startswith(name + "("):
            continue
        assert runtime_signature(owner, name) == names, qualified
        checked += 1
    assert checked >= 10


def test_mypy_reads_the_package_as_typed(tmp_path):
    (tmp_path / "user.py").write_text(
        "import minicasino\n"
        "casino = minicasino.MiniCasino(1.2, 1.1, 7)\n"
        "reply: int = casino.play('A')\n")
    found = mypy(tmp_path, "mypy", "--no-error-summary", "user.py")
    assert found.stdout.splitlines() == [
        'user.py:3: error: Incompatible types in assignment (expression has type "str", variable has type "int")  '
        "[assignment]"], found.stdout + found.stderr


@pytest.mark.parametrize("name", ["_minicasino.pyi", "py.typed"])
def test_the_package_carries_the_stubs(name):
    assert (PACKAGE / name).is_file()
