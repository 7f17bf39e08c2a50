"""What every test file of the module's tests shares."""

import pytest


def pytest_sessionfinish(session, exitstatus):
    """Says so in one line when a file gave no test to run: a failure, not a pass."""
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        print(f"\nminicasino python tests: no test collected from {session.config.args}")
