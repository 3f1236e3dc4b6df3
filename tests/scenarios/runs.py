"""What every runner needs besides the table: a tally of its cases, and a
way to run a command as an unprivileged user, for file permissions to hold
when the tests run as root."""
from typing import Iterable, List

NOBODY = 65534


def as_nobody(command: List[str]) -> List[str]:
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command]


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
