"""quelvan.exe on a console: the failure report, the key prompt, the range
message and a start in a console of its own, on a pseudo-terminal in tmux
under wine's console. Wine
rewrites console output with cursor codes, so the test reads the screen as
tmux shows it (capture-pane), not the bytes.

Left out, as wine cannot make them faithful:
- type-ahead before the prompt: wine's console reads the terminal on its own schedule, so "before" has no fixed moment;
- Ctrl-C read as a key at the prompt: wine's terminal console raises it as a control event even with processed input off;
- Ctrl-Break: a terminal has no such key, and wine has no other way to raise it;
- lone modifier keys: a terminal sends nothing for them.
"""
import itertools
import os
import re
import shlex
import shutil
import subprocess
import time
import unittest
from pathlib import Path
from typing import List, Optional

import scenarios as sc
import wine_support as ws

WIDTH = 80
RANDOM = sc.random_save(seed=32)
SERVERS = itertools.count()


class Screen:
    """One command in its own tmux server, on an 80-column pane."""

    def __init__(self, case: unittest.TestCase, command: List[str], env: dict, stdin: str = ""):
        if shutil.which("tmux") is None:
            case.skipTest("tmux is missing")
        self.socket = ["tmux", "-L", f"quelvan-{os.getpid()}-{next(SERVERS)}", "-f", "/dev/null"]
        exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items())
        script = (f"env {exports} {shlex.join(command)} {stdin}; "
                  f"echo \"[status $?]\"; sleep {ws.RUN_SECONDS}")
        subprocess.run(self.socket + ["new-session", "-d", "-x", str(WIDTH), "-y", "25", "-s", "t",
                                      script], check=True, stdin=subprocess.DEVNULL)
        case.addCleanup(subprocess.run, self.socket + ["kill-server"], capture_output=True)

    def lines(self) -> List[str]:
        shown = subprocess.run(self.socket + ["capture-pane", "-p", "-t", "t"],
                               capture_output=True, text=True).stdout
        return [line.rstrip() for line in shown.split("\n")]

    def wait_for(self, text: str, seconds: float = ws.RUN_SECONDS) -> bool:
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if any(text in line for line in self.lines()):
                return True
            time.sleep(0.05)
        return False

    def status(self) -> Optional[int]:
        for line in self.lines():
            if line.startswith("[status "):
                return int(line[len("[status "):-1])
        return None

    def send(self, *keys: str) -> None:
        """Keys for the pane; lost when the session has gone."""
        subprocess.run(self.socket + ["send-keys", "-t", "t", *keys], capture_output=True)


def missing_file(case):
    drive = ws.Drive(case)
    drive.set_state("missing-file", None)
    return {"QUELVAN_DRIVE_C": ws.windows_path(drive.path)}


def report_line(line: str, failure: str, step: int) -> bool:
    return re.fullmatch(sc.report_line(failure, step), line) is not None


class KeyPrompt(unittest.TestCase):
    def test_report_prompt_and_one_key(self):
        screen = Screen(self, ws.WINE + [ws.QUELVAN, "1"], missing_file(self))
        self.assertTrue(screen.wait_for(sc.KEY_PROMPT), screen.lines())
        time.sleep(0.5)
        self.assertIsNone(screen.status(), "the program ended without a key")
        screen.send("x")
        self.assertTrue(screen.wait_for("[status "), screen.lines())
        lines = screen.lines()
        # An empty line, the report, an empty line, the prompt; the key moves
        # the cursor to a new line, and nothing is echoed.
        self.assertEqual(lines[0], "")
        self.assertTrue(report_line(lines[1], "File not found", sc.STEP_PROBE), lines)
        self.assertEqual(lines[2:5], ["", sc.KEY_PROMPT, "[status 255]"])

    def test_ctrl_c_never_ends_the_run(self):
        # Whether Ctrl-C meets the idle wait or the key read, the run goes
        # on to its own end and status.
        screen = Screen(self, ws.WINE + [ws.QUELVAN, "1"], missing_file(self))
        self.assertTrue(screen.wait_for(sc.KEY_PROMPT), screen.lines())
        screen.send("C-c")
        time.sleep(0.5)
        screen.send("C-c")
        time.sleep(0.5)
        self.assertIsNone(screen.status(), "Ctrl-C ended the run")
        screen.send("x")
        self.assertTrue(screen.wait_for("[status "), screen.lines())
        self.assertEqual(screen.status(), 255)

    def test_no_prompt_with_input_redirected(self):
        screen = Screen(self, ws.WINE + [ws.QUELVAN, "1"], missing_file(self), stdin="</dev/null")
        self.assertTrue(screen.wait_for("[status "), screen.lines())
        lines = screen.lines()
        self.assertTrue(report_line(lines[1], "File not found", sc.STEP_PROBE), lines)
        self.assertEqual(lines[2], "[status 255]")
        self.assertNotIn(sc.KEY_PROMPT, "\n".join(lines))


class RangeMessage(unittest.TestCase):
    """Started by a launcher that first writes `column` characters, so the
    program starts with the cursor there on the same console."""

    def message_lines(self, column: int) -> List[str]:
        env = {"QUELVAN_COMMAND_LINE": "quelvan.exe 4"}
        if column:
            env["QUELVAN_CONSOLE_TEXT"] = "x" * column
        screen = Screen(self, ws.WINE + [ws.LAUNCHER, ws.QUELVAN], env)
        self.assertTrue(screen.wait_for("[status "), screen.lines())
        lines = screen.lines()
        end = lines.index("[status 0]")
        return lines[:end]

    def test_message_starts_mid_line_only_with_room(self):
        message = "PLEASE ENTER A VALID PLAYER NUMBER..."
        cases = [  # column before the run, the lines it leaves
            (0, [message]),
            # Exactly room for it: the last column wraps, as on a DOS screen,
            # and the line end then leaves an empty line.
            (WIDTH - 37, ["x" * (WIDTH - 37) + message, ""]),
            (WIDTH - 36, ["x" * (WIDTH - 36), message]),    # one column short
            (WIDTH - 1, ["x" * (WIDTH - 1), message]),
        ]
        for column, expected in cases:
            with self.subTest(column=column):
                self.assertEqual(self.message_lines(column), expected)


class OwnConsole(unittest.TestCase):
    """Started by wine from a terminal, the program has a console of its own,
    as when Explorer starts it; started through cmd it shares cmd's."""

    def saved_drive(self):
        drive = ws.Drive(self)
        drive.put_save(RANDOM)
        return drive, {"QUELVAN_DRIVE_C": ws.windows_path(drive.path)}

    def test_no_argument_shows_how_to_run_it_and_waits_for_a_key(self):
        drive, env = self.saved_drive()
        screen = Screen(self, ws.WINE + [ws.QUELVAN], env)
        self.assertTrue(screen.wait_for("Command Prompt or PowerShell"), screen.lines())
        time.sleep(0.5)
        self.assertIsNone(screen.status(), "the program ended without a key")
        self.assertIn("Usage: quelvan [PLAYER]", screen.lines())
        screen.send("x")
        self.assertTrue(screen.wait_for("[status "), screen.lines())
        self.assertEqual(screen.status(), 0)
        self.assertEqual(drive.save_path.read_bytes(), RANDOM)

    def test_through_a_shell_or_with_an_argument_it_patches(self):
        program = ws.windows_path(Path(ws.QUELVAN))
        cases = [(["cmd", "/c", program], 0), ([ws.QUELVAN, "2"], 2)]
        for command, player in cases:
            with self.subTest(command=command[0]):
                drive, env = self.saved_drive()
                screen = Screen(self, ws.WINE + command, env)
                self.assertTrue(screen.wait_for("[status "), screen.lines())
                self.assertEqual(screen.status(), 0)
                self.assertNotIn("Command Prompt or PowerShell", "\n".join(screen.lines()))
                self.assertEqual(drive.save_path.read_bytes(), sc.patched(RANDOM, player))


if __name__ == "__main__":
    ws.main()
