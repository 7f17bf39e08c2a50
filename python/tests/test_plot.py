"""Result.plot: the picture that minicasino-plot draws from an experiment's files, drawn from the result in memory."""

import os
import stat
import subprocess
import sys

import pytest

matplotlib = pytest.importorskip("matplotlib")

from minicasino import lab, plot  # noqa: E402

SETTINGS = {"runs": 6, "plays": 30, "exp_a": -1, "exp_b": -1}
EXPERIMENTS = {
    "plain": {"policies": ["uniform", "ucb1", "thompson"]},
    "one run": {"policies": ["uniform", "ucb1"], "runs": 1},
    "swept": {"policies": ["uniform", "ucb1"], "sweep": {"ucb1.c": [0.5, 1, 2]}},
    "baseline": {"policies": ["uniform", "ucb1", "thompson"], "sweep": {"money": [5, 50]}, "baseline": "uniform"},
    "grid": {"policies": ["uniform", "ucb1"], "sweep": {"money": [10, 20], "ucb1.c": [0.5, 1, 2]}},
    "grid with a baseline": {"policies": ["uniform", "ucb1", "thompson"],
                             "sweep": {"money": [10, 20], "ucb1.c": [0.5, 1, 2]}, "baseline": "uniform"},
}


def drawn(figure):
    """What a picture shows: each axes' titles, labels, tick labels, legend and every line's,
    band's and image's data, and the picture's title."""
    figure.draw_without_rendering()
    shown = [figure._suptitle.get_text() if figure._suptitle else None]
    for axes in figure.axes:
        legend = axes.get_legend()
        shown.append((axes.get_gid(), axes.get_title(), axes.get_xlabel(), axes.get_ylabel(),
                      [label.get_text() for label in axes.get_xticklabels() + axes.get_yticklabels()],
                      legend and [text.get_text() for text in legend.get_texts()],
                      [(line.get_gid(), line.get_xydata().tolist()) for line in axes.get_lines()],
                      [(band.get_gid(), [path.vertices.tolist() for path in band.get_paths()])
                       for band in axes.collections],
                      [image.get_array().tolist() for image in axes.get_images()]))
    return shown


@pytest.mark.parametrize("kind", EXPERIMENTS)
def test_draws_from_memory_the_picture_that_the_files_of_the_same_experiment_give(tmp_path, kind):
    result = lab.run(**{**SETTINGS, **EXPERIMENTS[kind]}, curve=True, out=tmp_path / "out")
    from_files = plot.picture(tmp_path / "out")
    figure = result.plot()
    assert isinstance(figure, matplotlib.figure.Figure)
    assert drawn(figure) == drawn(from_files)
    assert plot.render(figure, "lab.png") == plot.render(from_files, "lab.png")


def test_writes_the_picture_whole_in_the_format_of_its_extension(tmp_path):
    result = lab.run(**SETTINGS, policies=["uniform", "ucb1"], curve=True, keep_runs=False, out=tmp_path / "out")
    expected = plot.render(plot.picture(tmp_path / "out"), "lab.svg")
    path = tmp_path / "lab.svg"
    assert isinstance(result.plot(path), matplotlib.figure.Figure)
    assert path.read_bytes() == expected
    assert sorted(os.listdir(tmp_path)) == ["lab.svg", "out"]
    assert stat.S_IMODE(path.stat().st_mode) == 0o666 & ~current_umask()


def test_leaves_the_backend_that_pyplot_or_a_notebook_chose(tmp_path):
    # In a process of its own, where no picture has been drawn before.
    program = ("import matplotlib\n"
               "matplotlib.use('svg')\n"
               "from minicasino import lab\n"
               "lab.run(runs=2, plays=5, curve=True).plot()\n"
               "print(matplotlib.get_backend())\n")
    found = subprocess.run([sys.executable, "-c", program], cwd=tmp_path, capture_output=True, text=True,
                           env={**os.environ, "MPLCONFIGDIR": str(tmp_path / "matplotlib")})
    assert (found.returncode, found.stdout, found.stderr) == (0, "svg\n", "")


def current_umask():
    umask = os.umask(0)
    os.umask(umask)
    return umask


@pytest.mark.parametrize("settings, path, error, message", [
    ({}, None, ValueError, "the picture of an experiment needs its curves, and there are none"),
    ({"curve": True}, "lab.gif", ValueError, "lab.gif: the picture's format comes from its extension"),
    ({"curve": True}, "no folder/lab.png", FileNotFoundError, "No such file or directory"),
])
def test_refuses_what_it_cannot_draw_or_write_and_leaves_no_file(tmp_path, settings, path, error, message):
    result = lab.run(**SETTINGS, **settings)
    with pytest.raises(error, match=message.replace("(", r"\(")):
        result.plot(None if path is None else tmp_path / path)
    assert os.listdir(tmp_path) == []
