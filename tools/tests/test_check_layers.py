"""Tests tools/check-layers on small source trees and pages of its own, each with a fault or without.

Each test writes a tree (lab/ with a few layer folders, python/, src/) into a temporary folder of this
process and runs the checker on it with --root, and with --known naming a list of its own. Run it with:
/usr/bin/python3 -B tools/tests/test_check_layers.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers")

# A tree that follows the layers: same-folder, lower-layer, public, casino and standard includes, a
# quoted include beside the file in mpi/, and the Python module using the output.
GOOD = {
    "src/MiniCasino.h": "",
    "lab/include/minicasino/lab.h": "#include <minicasino/MiniCasino.h>\n#include <vector>\n",
    "lab/core/Chance.h": "#include <minicasino/lab.h>\n",
    "lab/core/Chance.cpp": '#include "core/Chance.h"\n#include "PlatformRandom.h"\n',
    "lab/run/Experiment.h": '#include "core/Chance.h"\n',
    "lab/output/Report.h": '#include <nlohmann/json.hpp>\n#include "run/Experiment.h"\n',
    "lab/app/Main.cpp": '#include <CLI/CLI.hpp>\n#  include "output/Report.h"\n',
    "lab/mpi/Gather.h": "",
    "lab/mpi/LabMpi.cpp": '#include "Gather.h"\n#include "app/Main.cpp"\n#include <minicasino/lab_mpi.h>\n',
    "lab/mpi/include/minicasino/lab_mpi.h": "#include <minicasino/lab.h>\n",
    "python/Lab.cpp": '#include "Lab.h"\n#include "output/Report.h"\n',
    "python/Lab.h": "",
}
GOOD.update({f"{folder}/README.md": f"What {folder} holds; may use the folders below.\n"
             for folder in ("lab/include", "lab/core", "lab/run", "lab/output", "lab/app", "lab/mpi", "python")})

# A page whose module section names only what GOOD has, its picture showing the folders in order.
PAGE = """\
# Development

## The lab's modules

```text
lab/mpi/       the MPI program
lab/app/       the command line, over lab/output
lab/output/    the report
lab/run/       the runs
lab/core/      the policies
lab/include/   <minicasino/lab.h>
```

| `run/Experiment.h`, `lab/core/Chance.cpp` | the runs; `Lab.h` |

## Later

`not/checked.h`
"""


class CheckLayers(unittest.TestCase):
    def run_on(self, extra=None, known="", page=None):
        scratch = tempfile.TemporaryDirectory(prefix="test-check-layers-")
        self.addCleanup(scratch.cleanup)
        for path, text in {**GOOD, **(extra or {})}.items():
            full = os.path.join(scratch.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as file:
                file.write(text)
        known_file = os.path.join(scratch.name, "known")
        with open(known_file, "w", encoding="utf-8") as file:
            file.write(known)
        doc = []
        if page is not None:
            doc = ["--doc", os.path.join(scratch.name, "development.md")]
            with open(doc[1], "w", encoding="utf-8") as file:
                file.write(page)
        return subprocess.run([sys.executable, "-B", TOOL, "--root", scratch.name, "--known", known_file, *doc],
                              capture_output=True, text=True, check=False)

    def test_a_tree_that_follows_the_layers_passes(self):
        result = self.run_on()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("follow the layers", result.stdout)

    def test_each_fault_fails_naming_file_and_line(self):
        cases = {
            "upward": ({"lab/run/Experiment.cpp": '#include <map>\n#include "output/Report.h"\n'},
                       "lab/run/Experiment.cpp:2: includes output/Report.h from output, which run may not use"),
            "public header": ({"lab/include/minicasino/lab.h": '#include "core/Chance.h"\n'},
                              "lab/include/minicasino/lab.h:1: includes core/Chance.h from core"),
            "library in core": ({"lab/core/Chance.h": "#include <CLI/CLI.hpp>\n"},
                                "lab/core/Chance.h:1: includes CLI/CLI.hpp (CLI11), which core builds without"),
            "mpi's header": ({"lab/app/Main.cpp": "#include <minicasino/lab_mpi.h>\n"},
                             "lab/app/Main.cpp:1: includes minicasino/lab_mpi.h from mpi"),
            "python uses app": ({"python/Lab.cpp": '#include "app/Main.cpp"\n'},
                                "python/Lab.cpp:1: includes app/Main.cpp from app, which python may not use"),
            "no layer": ({"lab/sched/Queue.h": ""}, "lab/sched/Queue.h: lies in no layer folder"),
        }
        for case, (files, fault) in cases.items():
            with self.subTest(case):
                result = self.run_on(files)
                self.assertEqual(result.returncode, 1, result.stdout)
                lines = result.stdout.splitlines()
                self.assertEqual(len(lines), 1, result.stdout)
                self.assertTrue(lines[0].startswith(fault), lines[0])

    def test_a_known_upward_include_passes_while_it_occurs_and_fails_once_gone(self):
        known = "# until the plan moves\nlab/run/Experiment.cpp -> output/Report.h\n"
        upward = {"lab/run/Experiment.cpp": '#include "output/Report.h"\n'}
        self.assertEqual(self.run_on(upward, known).returncode, 0)
        result = self.run_on({"lab/run/Experiment.cpp": '#include "run/Experiment.h"\n'}, known)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "lab/run/Experiment.cpp no longer includes output/Report.h from above: "
                                        "take it off the known upward includes\n")

    def test_a_bad_known_list_is_refused(self):
        result = self.run_on(known="lab/run/Experiment.cpp output/Report.h\n")
        self.assertEqual(result.returncode, 2)
        self.assertIn("known:1: not FILE -> INCLUDE", result.stderr)

    def test_the_module_section_names_only_what_the_tree_has(self):
        result = self.run_on(page=PAGE)
        self.assertEqual(result.returncode, 0, result.stdout)
        cases = {
            "missing file": (PAGE.replace("run/Experiment.h", "run/Experiment.hpp"), {},
                             "development.md:14: names run/Experiment.hpp, which the tree does not have"),
            "folder not shown": (PAGE, {"lab/plan/Sweep.h": "", "lab/plan/README.md": "Sweeps.\n"},
                                 "development.md: the picture shows the folders mpi, app, output, run, core, "
                                 "include, top to bottom, where lab/ has mpi, app, output, run, plan, core, include"),
            "no statement": (PAGE, {"lab/run/README.md": "# run\n"},
                             "lab/run/README.md: its first line must state what the folder holds and may use"),
            "no section": (PAGE.replace("## The lab's modules", "## Modules"), {},
                           "development.md: has no section \"## The lab's modules\""),
        }
        for case, (page, files, fault) in cases.items():
            with self.subTest(case):
                result = self.run_on(files, page=page)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout, fault + "\n")


if __name__ == "__main__":
    unittest.main()
