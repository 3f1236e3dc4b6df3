"""Shared pieces of the host program's end-to-end tests: where the binary is,
a throw-away drive C per case, and one way to run the program on it.

Every case builds its own drive under a fresh temporary folder and never
touches anything outside it; the binary is named by --quelvan.
"""
import argparse
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from pathlib import Path
from typing import Dict, List, Optional

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scenarios"))
import scenarios as sc  # noqa: E402

QUELVAN: Optional[str] = None
RUN_SECONDS = 20  # far beyond any run, short enough that a hang is a failure
NOBODY = 65534


def save_offsets(player: int) -> Dict[int, int]:
    """File offset -> byte value of every byte the patch writes for `player`."""
    fields = {}
    for position, value in sc.PATCH_ROWS:
        start = sc.RECORD_STRIDE * player + position - 1
        for i, byte in enumerate(value.to_bytes(4, "little")):
            fields[start + i] = byte
    return fields


def tail_arguments(tail: str) -> List[str]:
    """The arguments whose blank-joined form is exactly `tail`."""
    return tail.split(" ") if tail else []


class Drive:
    """A drive C folder inside a temporary folder that goes with the case."""

    def __init__(self, case: unittest.TestCase):
        self.root = Path(tempfile.mkdtemp(prefix="quelvan-"))
        case.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.path = self.root / "drive_c"
        self.path.mkdir()

    @property
    def save_path(self) -> Path:
        return self.path / sc.SAVE_DIR / sc.SAVE_NAME

    def put_save(self, data: bytes, folder: str = sc.SAVE_DIR, name: str = sc.SAVE_NAME) -> Path:
        (self.path / folder).mkdir(exist_ok=True)
        path = self.path / folder / name
        path.write_bytes(data)
        return path

    def set_state(self, save: str, data: Optional[bytes]) -> None:
        """Lays out a save state of the scenario table."""
        if save == "no-drive":
            self.path.rmdir()
        elif save == "missing-folder":
            pass
        elif save == "missing-file":
            (self.path / sc.SAVE_DIR).mkdir()
        else:
            if data is None:
                raise ValueError(f"unknown save state {save!r}")
            self.put_save(data)

    def entries(self) -> List[str]:
        """Everything under the drive, relative, to see what a run created."""
        if not self.path.exists():
            return []
        return sorted(str(p.relative_to(self.path)) for p in self.path.rglob("*"))

    def env(self, **extra: str) -> Dict[str, str]:
        env = dict(os.environ)
        env["QUELVAN_DRIVE_C"] = str(self.path)
        env.update(extra)
        return env


def run(args: List[str], env: Dict[str, str], stdout=None, preexec_fn=None,
        command: Optional[List[str]] = None) -> subprocess.CompletedProcess:
    """Runs the program with stdin from /dev/null; stdout to a pipe unless
    told otherwise; stderr kept for the sanitizers' messages."""
    return subprocess.run(
        (command or [QUELVAN]) + args, env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE if stdout is None else stdout, stderr=subprocess.PIPE,
        preexec_fn=preexec_fn, timeout=RUN_SECONDS)


def run_to_file(case: unittest.TestCase, drive: Drive, args: List[str], **kwargs):
    """Runs with standard output redirected to a file; (output, status)."""
    out_path = drive.root / "stdout"
    with open(out_path, "wb") as out:
        result = run(args, kwargs.pop("env", None) or drive.env(), stdout=out, **kwargs)
    case.assertEqual(result.stderr, b"", "the program wrote to standard error")
    return out_path.read_bytes(), result.returncode


PROMPT = b"\r\nHit any key to return to system"


def console_pattern(failure: str, step: int, ended: bool) -> "re.Pattern[bytes]":
    """All a failure shows on the terminal, the key prompt included; `ended`:
    the key has been read."""
    return re.compile(b"\r\n" + re.escape(failure.encode())
                      + b" in module QUELVAN  at address [0-9A-F]{4}:" + b"%04X" % step
                      + b"\r\n" + re.escape(PROMPT) + (b"\r\n" if ended else b"") + b"\\Z")


def wait_until(condition, seconds: float = RUN_SECONDS) -> bool:
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.005)
    return True


class Terminal:
    """The program run on a pseudo-terminal that is its controlling terminal.

    Output post-processing is off, so the master reads exactly the bytes the
    program wrote; input keeps the usual line mode, echo and signal keys, so
    that a program that forgot to change or restore them shows it.
    """

    def __init__(self, case: unittest.TestCase, drive: Drive, args: List[str],
                 stdin_tty: bool = True, stdout_tty: bool = True, typed_ahead: bytes = b""):
        self.case = case
        self.drive = drive
        self.master, self.slave = os.openpty()
        case.addCleanup(os.close, self.master)
        case.addCleanup(os.close, self.slave)
        mode = termios.tcgetattr(self.slave)
        mode[1] &= ~termios.OPOST
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        self.mode_before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.lock = threading.Lock()
        if typed_ahead:
            os.write(self.master, typed_ahead)
            if not wait_until(lambda: self.read_some(), 5):  # the echo of the type-ahead
                case.fail("no echo of the type-ahead")
            self.output.clear()
        self.file_output = drive.root / "stdout"
        self.stderr = drive.root / "stderr"
        tty_fd = 0 if stdin_tty else 1

        def start():
            signal.signal(signal.SIGINT, signal.SIG_DFL)  # whatever the test runner ignores
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.setsid()
            fcntl.ioctl(tty_fd, termios.TIOCSCTTY, 0)

        self.started = time.monotonic()  # no later than the program's own start
        self.went_raw: Optional[float] = None
        with open(self.file_output, "wb") as out, open(self.stderr, "wb") as err:
            self.process = subprocess.Popen(
                [QUELVAN] + args, env=drive.env(), cwd=drive.root,
                stdin=self.slave if stdin_tty else subprocess.DEVNULL,
                stdout=self.slave if stdout_tty else out, stderr=err, preexec_fn=start)
        # Started after the fork, so that no thread of ours is caught in it.
        self.reading = True
        self.reader = threading.Thread(target=self.read_all, daemon=True)
        self.reader.start()
        case.addCleanup(self.stop)

    def read_some(self) -> bool:
        ready, _, _ = select.select([self.master], [], [], 0.05)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:
            return False
        with self.lock:
            self.output += data
        return bool(data)

    def read_all(self) -> None:
        while self.reading:
            self.read_some()

    def screen(self) -> bytes:
        with self.lock:
            return bytes(self.output)

    def wait_for_output(self, text: bytes, seconds: float = RUN_SECONDS) -> bool:
        return wait_until(lambda: text in self.screen(), seconds)

    def line_mode(self) -> bool:
        return bool(termios.tcgetattr(self.slave)[3] & termios.ICANON)

    def wait_for_key_read(self) -> bool:
        """True once the program has put the terminal in raw mode, plus a
        moment for it to discard type-ahead and start the read."""
        if not wait_until(lambda: not self.line_mode() or not self.alive()):
            return False
        self.went_raw = time.monotonic()
        time.sleep(0.2)
        return self.alive() and not self.line_mode()

    def alive(self) -> bool:
        return self.process.poll() is None

    def send(self, keys: bytes) -> None:
        os.write(self.master, keys)

    def finish(self, seconds: float = RUN_SECONDS) -> Optional[int]:
        """Exit status (negative: the signal) or None if it did not end."""
        try:
            status = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None
        self.stop_reading()
        while self.read_some():  # what the program wrote before it ended
            pass
        self.case.assertEqual(self.stderr.read_bytes(), b"", "the program wrote to standard error")
        return status

    def mode(self):
        return termios.tcgetattr(self.slave)

    def stop_reading(self) -> None:
        self.reading = False
        self.reader.join()

    def stop(self) -> None:
        if self.alive():
            self.process.kill()
            self.process.wait()
        self.stop_reading()


def main() -> None:
    global QUELVAN
    parser = argparse.ArgumentParser()
    parser.add_argument("--quelvan", required=True, help="the host binary under test")
    options, rest = parser.parse_known_args()
    QUELVAN = os.path.abspath(options.quelvan)
    if not os.access(QUELVAN, os.X_OK):
        sys.exit(f"not an executable: {QUELVAN}")
    unittest.main(argv=[sys.argv[0]] + rest)
