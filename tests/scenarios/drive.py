"""A drive C for one case of a runner that starts the program itself: a
folder under a temporary folder that goes with the case."""
import os
import shutil
import tempfile
import unittest
from pathlib import Path
from typing import Dict, List, Optional

from .save import SAVE_DIR, SAVE_NAME


class Drive:
    def __init__(self, case: unittest.TestCase, scratch: Optional[Path] = None):
        self.root = Path(tempfile.mkdtemp(prefix="quelvan-", dir=scratch))
        case.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.path = self.root / "drive_c"
        self.path.mkdir()

    @property
    def save_path(self) -> Path:
        return self.path / SAVE_DIR / SAVE_NAME

    def put_save(self, data: bytes, folder: str = SAVE_DIR, name: str = SAVE_NAME) -> Path:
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
            (self.path / SAVE_DIR).mkdir()
        else:
            if data is None:
                raise ValueError(f"unknown save state {save!r}")
            self.put_save(data)

    def entries(self) -> List[str]:
        """Everything under the drive, relative, to see what a run created."""
        if not self.path.exists():
            return []
        return sorted(str(p.relative_to(self.path)) for p in self.path.rglob("*"))

    def created_since(self, before: List[str]) -> bool:
        """Something is under the drive that was not in `before` (entries())."""
        return not set(self.entries()) <= set(before)

    def setting(self) -> str:
        """The drive as QUELVAN_DRIVE_C names it to the program."""
        return str(self.path)

    def env(self, **extra: str) -> Dict[str, str]:
        return {**os.environ, "QUELVAN_DRIVE_C": self.setting(), **extra}


def tail_arguments(tail: str) -> List[str]:
    """The arguments whose blank-joined form is exactly `tail`."""
    return tail.split(" ") if tail else []


def stamps(path: Path):
    """A file's modification, change and access times, to tell that a run left it alone."""
    st = path.stat()
    return st.st_mtime_ns, st.st_ctime_ns, st.st_atime_ns
