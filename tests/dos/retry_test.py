"""The DOSBox-X bed's retry of a launch that broke down by itself: at most
`runner.DOSBOX_X_RETRIES` times, each retry printed, and never for a launch that ran to its end."""
import contextlib
import io
import subprocess
import unittest
import unittest.mock

import runner

RUNTIME_ERROR = "RuntimeError: null function or function signature mismatch"


def ends(*codes):
    """A launch that ends with each of `codes` in turn, and a record of the calls."""
    calls = []

    def launch():
        code = codes[len(calls)]
        calls.append(code)
        return subprocess.CompletedProcess([], code, "", RUNTIME_ERROR if code == 5 else "")
    return launch, calls


class Retry(unittest.TestCase):
    def run_launch(self, *codes):
        launch, calls = ends(*codes)
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed), unittest.mock.patch("time.sleep"):
            done = runner.run_with_retries(launch, "launch 1")
        return done.returncode, calls, printed.getvalue().splitlines()

    def test_cases(self):
        # ends of successive attempts, the end taken, attempts made, retries printed
        n = runner.DOSBOX_X_RETRIES
        table = [
            ((0,), 0, 1, 0),                        # ran to its end: never again, whatever the verdicts
            ((3,), 3, 1, 0),                        # the time-out is no breakdown of the emulator
            ((5, 0), 0, 2, 1),                      # a WebAssembly runtime error, then a good run
            ((5, 4, 0), 0, 3, 2),                   # broken twice, each way: within the retries
            ((5,) * n + (0,), 0, n + 1, n),         # broken on every retry but the last
            ((5,) * (n + 1) + (0,), 5, n + 1, n),   # once more: the retries are spent
        ]
        for codes, end, attempts, retries in table:
            with self.subTest(codes=codes):
                code, calls, lines = self.run_launch(*codes)
                self.assertEqual(code, end)
                self.assertEqual(len(calls), attempts)
                self.assertEqual(len(lines), retries)
                for number, line in enumerate(lines, 1):
                    self.assertIn(f"retry {number} of {n}", line)
                    self.assertIn("launch 1", line)
                if codes[0] == 5:
                    self.assertIn(RUNTIME_ERROR, lines[0])


if __name__ == "__main__":
    unittest.main()
