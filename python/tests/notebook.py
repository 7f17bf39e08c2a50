"""Runs docs/lab.ipynb top to bottom in a kernel of this Python, in a scratch folder of its own.

Usage: notebook.py NOTEBOOK. Fails if the notebook is kept with outputs, if
a cell raises, or if a cell does not show what it is there for. Exits 77
(CTest's skip) with a line saying what is missing where nbclient or ipykernel
is not installed.
"""

import os
import shutil
import sys
import tempfile

try:
    import ipykernel  # noqa: F401  (the kernel that nbclient starts)
    import nbclient
    import nbformat
except ImportError as missing:
    print(f"skipped: running the notebook needs python3-nbclient and python3-ipykernel ({missing})")
    sys.exit(77)


def text(cell):
    """What a code cell showed, as text: its printed output and its results' text and HTML."""
    parts = []
    for output in cell.outputs:
        parts.append(output.get("text", ""))
        parts.append(output.get("data", {}).get("text/plain", ""))
        parts.append(output.get("data", {}).get("text/html", ""))
    return "".join(parts)


def main():
    path = sys.argv[1]
    notebook = nbformat.read(path, as_version=4)
    code = [cell for cell in notebook.cells if cell.cell_type == "code"]
    kept = [index for index, cell in enumerate(code) if cell.outputs or cell.execution_count is not None]
    if kept:
        sys.exit(f"{path}: code cells {kept} are kept with outputs or counts: clear them before committing")

    scratch = tempfile.mkdtemp(prefix="minicasino-notebook-")
    try:
        # The kernel's and matplotlib's own files stay in the scratch folder too.
        for name in ("JUPYTER_RUNTIME_DIR", "JUPYTER_DATA_DIR", "IPYTHONDIR", "MPLCONFIGDIR", "TMPDIR"):
            os.environ[name] = os.path.join(scratch, name.lower())
            os.makedirs(os.environ[name])
        os.environ["MPLBACKEND"] = "module://matplotlib_inline.backend_inline"
        # The kernel's debugger would warn of Python's frozen modules on stderr.
        os.environ["PYDEVD_DISABLE_FILE_VALIDATION"] = "1"
        client = nbclient.NotebookClient(notebook, timeout=600, kernel_name="python3",
                                         resources={"metadata": {"path": scratch}})
        client.execute()
        shown = [text(cell) for cell in code]
        expected = {
            "the environment's episode": "1036" in shown[1],
            "the vector environment's bankroll": "mean final bankroll over 1024 casinos" in shown[2],
            "the lab's table": "thompson" in shown[3] and "ucb1" in shown[3],
            "the files of out=": all(name in shown[4] for name in ("summary.json", "runs.csv", "curves.csv")),
            "the picture": any("image/png" in output.get("data", {}) for output in code[5].outputs),
            "the paired comparison": "regret - uniform" in shown[6] and "thompson: regret" in shown[7],
        }
        missing = [name for name, found in expected.items() if not found]
        if missing:
            sys.exit(f"{path}: the notebook did not show {', '.join(missing)}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
