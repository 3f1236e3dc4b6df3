"""Shared pieces of the host program's end-to-end tests: where the binary is,
a throw-away drive C per case, and one way to run the program on it.

Every case builds its own drive under a fresh temporary folder and never
touches anything outside it; the binary is named by --quelvan.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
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


def main() -> None:
    global QUELVAN
    parser = argparse.ArgumentParser()
    parser.add_argument("--quelvan", required=True, help="the host binary under test")
    options, rest = parser.parse_known_args()
    QUELVAN = os.path.abspath(options.quelvan)
    if not os.access(QUELVAN, os.X_OK):
        sys.exit(f"not an executable: {QUELVAN}")
    unittest.main(argv=[sys.argv[0]] + rest)
