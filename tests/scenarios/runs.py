"""What every runner needs besides the table: a tally of its cases, and a
way to run a command as an unprivileged user, for file permissions to hold
when the tests run as root, with a folder that user can reach."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path
from typing import Iterable, List, Optional, Tuple

NOBODY = 65534


def as_nobody(command: List[str]) -> List[str]:
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command]


def folder_for_nobody(prefix: str) -> Tuple[Path, Optional[str]]:
    """A fresh folder of mode 0755 in the system's temporary folder, and why
    NOBODY still cannot enter it (None when it can). A run as NOBODY takes
    its program and drive there: the clone and its build folder may lie
    under a folder that only their owner can enter. Only root can ask."""
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    folder.chmod(0o755)
    probe = subprocess.run(as_nobody(["test", "-x", str(folder)]), capture_output=True)
    if probe.returncode == 0:
        return folder, None
    return folder, f"user {NOBODY} cannot enter {folder}: a folder above it is closed to others"


def scratch_for_nobody(case: unittest.TestCase) -> Optional[Path]:
    """For a test that must run as NOBODY when it runs as root, so that file
    permissions hold: a fresh folder that user can enter, removed after the
    test; None when the tests do not run as root. Skips the test, with the
    reason, where no such run can be had."""
    if os.geteuid() != 0:
        return None
    if shutil.which("setpriv") is None:
        case.skipTest("running as root and setpriv is missing: no way to drop privileges")
    folder, unreachable = folder_for_nobody("quelvan-nobody-")
    case.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    if unreachable:
        case.skipTest(unreachable)
    return folder


class Tally:
    """Prints a line for each case and, at the end, how many passed and failed."""

    def __init__(self) -> None:
        self.passed = self.failed = 0

    def case(self, name: str, problems: Iterable[str], notes: Iterable[str] = ()) -> None:
        problems = list(problems)
        if problems:
            self.failed += 1
            print(f"FAIL {name}: " + "; ".join(problems))
        else:
            self.passed += 1
            print(f"ok   {name}")
        for note in notes:
            print(f"       {note}")

    def end(self) -> int:
        """The last line; the exit status of the runner."""
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0
