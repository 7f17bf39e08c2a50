"""Tests tools/check-policy-table on small pages against a stand-in lab whose --help lists three policies.

Each test writes the stand-in (a shell script that prints the help) and a page into a temporary folder
of this process. Run it with: /usr/bin/python3 -B tools/tests/test_check_policy_table.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-policy-table")

HELP = """\
Usage: lab [OPTIONS]

Policies, and their settings with the defaults (--param NAME.KEY=VALUE):
  always-a              machine A on every play
  ucb1                  the larger bound
    ucb1.c = 2: the weight of exploration, at least 0
  thompson              Thompson sampling
    thompson.prior = 1: the prior's count, above 0

Definitions:
  ucb1 thompson
"""

PAGE = """\
# The lab

## Policies

| policy | what it plays |
|---|---|
| `always-a` | machine A |
| `ucb1` | the bound, c `ucb1.c` [2] |
| `thompson` | a prior of `thompson.prior` [1, above 0] plays |

## Options

| `other` | not a policy |
"""


class CheckPolicyTable(unittest.TestCase):
    def check(self, page):
        scratch = tempfile.TemporaryDirectory(prefix="test-check-policy-table-")
        self.addCleanup(scratch.cleanup)
        lab = os.path.join(scratch.name, "lab")
        with open(lab, "w", encoding="utf-8") as file:
            file.write(f"#!/bin/sh\ncat <<'HELP'\n{HELP}HELP\n")
        os.chmod(lab, 0o755)
        path = os.path.join(scratch.name, "lab.md")
        with open(path, "w", encoding="utf-8") as file:
            file.write(page)
        return subprocess.run([sys.executable, "-B", TOOL, "--lab", lab, "lab.md"], capture_output=True,
                              text=True, check=False, cwd=scratch.name)

    def test_the_table_as_the_lab_prints_it_passes(self):
        result = self.check(PAGE)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_difference_fails_naming_the_row(self):
        cases = {
            "policy missing": (PAGE.replace("| `always-a` | machine A |\n", ""),
                               "lab.md: the policy table has ucb1, thompson, where the lab has always-a, ucb1, "
                               "thompson, in this order\n"),
            "out of order": ("\n".join(PAGE.splitlines()[i] for i in (0, 1, 2, 3, 4, 5, 6, 8, 7)) + "\n",
                             "lab.md: the policy table has always-a, thompson, ucb1, where the lab has always-a, "
                             "ucb1, thompson, in this order\n"),
            "other default": (PAGE.replace("[2]", "[2.5]"), "lab.md:8: ucb1's row does not give `ucb1.c` [2]\n"),
            "setting missing": (PAGE.replace("`thompson.prior` [1, above 0]", "a prior"),
                                "lab.md:9: thompson's row does not give `thompson.prior` [1]\n"),
            "undeclared setting": (PAGE.replace("c `ucb1.c` [2]", "c `ucb1.c` [2], `ucb1.k` [3]"),
                                   "lab.md:8: ucb1's row names `ucb1.k`, which ucb1 does not declare\n"),
        }
        for case, (page, fault) in cases.items():
            with self.subTest(case):
                result = self.check(page)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout, fault)

    def test_a_page_without_the_section_is_refused(self):
        result = self.check(PAGE.replace("## Policies", "## Agents"))
        self.assertEqual(result.returncode, 2)
        self.assertIn('has no section "## Policies"', result.stderr)


if __name__ == "__main__":
    unittest.main()
