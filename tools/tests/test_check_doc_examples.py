"""Tests tools/check-doc-examples on small pages whose examples run a stand-in program of the build.

Each test writes its pages and a folder of programs (a shell script `greet` that prints its arguments)
into a temporary folder of this process. Run it with: /usr/bin/python3 -B tools/tests/test_check_doc_examples.py
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-doc-examples")


class CheckDocExamples(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="test-check-doc-examples-")
        self.addCleanup(scratch.cleanup)
        self.folder = scratch.name
        self.bin = os.path.join(self.folder, "bin")
        os.mkdir(self.bin)
        greet = os.path.join(self.bin, "greet")
        with open(greet, "w", encoding="utf-8") as file:
            file.write('#!/bin/sh\necho "hello $*"\n')
        os.chmod(greet, 0o755)
        # A launcher that drops its four options (-n N --hostfile FILE) and runs the rest, as mpirun
        # runs the program it is given.
        launch = os.path.join(self.folder, "launch")
        with open(launch, "w", encoding="utf-8") as file:
            file.write('#!/bin/sh\necho "root allowed: ${OMPI_ALLOW_RUN_AS_ROOT:-no}"\nshift 4\nexec "$@"\n')
        os.chmod(launch, 0o755)

    def check(self, page_text):
        page = os.path.join(self.folder, "page.md")
        with open(page, "w", encoding="utf-8") as file:
            file.write(textwrap.dedent(page_text))
        return subprocess.run([sys.executable, "-B", TOOL, "--bin", self.bin, page], capture_output=True,
                              text=True, check=False)

    def test_output_as_shown_passes_and_shell_operators_work(self):
        result = self.check("""\
            ```console
            $ build/default/bin/greet a 'b c'
            hello a b c
            $ build/default/bin/greet x > out && cat out && build/default/bin/greet y | tr h H
            hello x
            Hello y
            ```
            ```console
            $ cmake --build somewhere
            never run
            ```
            """)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("2 of 2 examples print what the pages show", result.stdout)

    def test_a_difference_or_a_failed_command_fails_with_a_diff(self):
        for case, block in (("other output", "$ build/default/bin/greet a\nhello b\n"),
                            ("failed command", "$ build/default/bin/greet a && false\nhello a\n")):
            with self.subTest(case):
                result = self.check("```console\n" + block + "```\n")
                self.assertEqual(result.returncode, 1)
                self.assertIn("FAILED:", result.stderr)
                if case == "other output":
                    self.assertIn("-hello b\n+hello a\n", result.stderr)

    def test_a_build_program_given_to_a_launcher_runs_and_one_not_built_is_skipped(self):
        allowed = "1" if os.geteuid() == 0 else "no"
        result = self.check(f"""\
            ```console
            $ printf 'x\\n' > hosts && {self.folder}/launch -n 2 --hostfile hosts build/default/bin/greet all
            root allowed: {allowed}
            hello all
            $ {self.folder}/launch -n 2 --hostfile hosts build/default/bin/missing
            never run
            ```
            """)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("(missing is not built)", result.stdout)
        self.assertIn("1 of 1 examples print what the pages show", result.stdout)

    def test_pages_without_examples_or_unreadable_are_refused(self):
        result = self.check("```sh\n$ build/default/bin/greet\n```\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("ERROR: no example", result.stderr)
        missing = subprocess.run([sys.executable, "-B", TOOL, "--bin", self.bin,
                                  os.path.join(self.folder, "none.md")], capture_output=True, text=True, check=False)
        self.assertEqual(missing.returncode, 2)
        self.assertIn("ERROR: cannot read", missing.stderr)


if __name__ == "__main__":
    unittest.main()
