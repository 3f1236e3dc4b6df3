"""Runs QUELVAN.COM under DOSBox: every row of the shared scenario table, then
the cases only DOS can show (the screen, the key prompt, read-only files and
drives, a full disk, old DOS versions, the break setting), the answers to
critical errors that a resident helper raises, runs in blocks of 5 to 64 KiB
with the memory above watched (ROOM.COM), and, with --package, the FreeDOS
package unpacked onto drive C. With --bed dosbox-x it runs the
scenario table on a 386 without a math coprocessor and the CPU refusal on an
8086 and a 286, after the version test, under DOSBox-X (the npm package
"emulators", found through NODE_PATH as CTest sets it).

Each case gets its own drive C, attached right before it; the program, the
test helpers and the results live on drive D. A launch runs many cases in
one batch, and each case leaves its output, exit status, screen and break
setting in files on D that are compared here once DOSBox has ended.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from typing import List, Optional, Tuple

import scenarios as sc
from blocks import block_sizes, room_arguments, smallest_block
from package_check import PROGRAM as PACKAGED_PROGRAM, unpack
from screen_dump import check_screen

LAUNCH_SECONDS = 60

VERSION_MESSAGE = b"\r\nrun-time error R6004\r\n- DOS 2.10 or later required"
CPU_REFUSAL = b"\r\nrun-time error R6009\r\n- 386 or later required"
DOSBOX_X = Path(__file__).resolve().parent / "dosbox-x.js"
DOSBOX_X_SECONDS = 30
# DOSBox-X itself breaks in a launch now and then, more often the more output
# its programs write to redirected handles (the helpers' results among it):
# measured, about one launch of eight cases in three. A broken launch is run
# again; with small launches, ten attempts make a lost one very unlikely.
DOSBOX_X_ATTEMPTS = 10
DOSBOX_X_CASES = 4
TICKS_PER_SECOND = 18.2
BATCH_UNSAFE = re.compile(r"[<>|%\r\n]")
REPORTED_SEGMENT = re.compile(rb" at address ([0-9A-F]{4}):")


@dataclass
class Case:
    name: str
    tail: str
    save: str = "random"            # a save state of the scenario table
    save_bytes: Optional[bytes] = None   # overrides the save state's bytes
    drive: str = "folder"           # folder | read-only-file | cdrom | full-image | none
    stdout_to_file: bool = True
    stdin_from_nul: bool = True
    version: Optional[Tuple[int, int]] = None   # `ver set`, put back to 5.0 after
    break_before: Optional[int] = None          # extended break setting set before the run
    cursor_column: Optional[int] = None         # screen cases: where the run starts
    feed_key: bool = False                      # a resident helper answers one key read
    critical: Optional[str] = None   # CRITICAL.COM's arguments (critical.S): a raised INT 24h
    refuse: Optional[str] = None     # REFUSE.COM's argument (refuse.S): one request refused
    parent: str = "QUELVAN.COM"      # what the batch starts: the program, or a loader of it
    within_seconds: Optional[float] = None   # timed by the BIOS clock; 8086-clean helpers only
    room: Optional[str] = None       # ROOM.COM's arguments: the run in a block of that size
    package: Optional[Path] = None   # unpacked onto drive C, the program run from its BIN
    # Expectations.
    status: int = 0
    output: Optional[object] = b""   # bytes, a compiled pattern, or None: not redirected
    save_after: Optional[bytes] = None
    screen: Optional[List[str]] = None      # rows from the top, right blanks dropped
    cursor_after: Optional[Tuple[int, int]] = None   # (column, row)
    break_at_key: Optional[int] = None      # the break setting while the key was read
    row: Optional[sc.Scenario] = None       # a row of the shared table, which judges it
    problems: List[str] = field(default_factory=list)
    checked: bool = False

    def initial_save(self) -> Optional[bytes]:
        if self.save_bytes is not None:
            return self.save_bytes
        return sc.Scenario("", "", save=self.save).initial_save()


def from_scenario(row: sc.Scenario) -> Case:
    return Case(name=row.name, tail=row.tail, save=row.save,
                drive="none" if row.save == "no-drive" else "folder", row=row)


def dos_cases() -> List[Case]:
    random_save = sc.random_save()
    # Two whole 512-byte clusters: DOSBox's FAT driver moves the pointer no
    # further than the end of a file, so the first row beyond 1024 is the one
    # that needs a cluster, as on DOS, where the gap would need it too.
    full_disk_save = sc.random_save(size=1024)
    range_row = sc.RANGE_MESSAGE
    not_found = re.compile(sc.report_line("File not found", sc.STEP_PROBE))
    access_error = sc.report_pattern("Path/File access error", sc.step_row(0))
    cases = [
        # The range message drawn on the screen; with fewer than 37 columns
        # left it starts on a new line.
        Case("range message on the screen, column 0", "4", stdout_to_file=False, output=None,
             save_after=random_save, screen=[range_row], cursor_after=(0, 1)),
        Case("range message on the screen, 37 columns left", "4", stdout_to_file=False,
             output=None, save_after=random_save, cursor_column=43,
             screen=[" " * 43 + range_row, ""], cursor_after=(0, 2)),
        Case("range message on the screen, 36 columns left", "-1", stdout_to_file=False,
             output=None, save_after=random_save, cursor_column=44,
             screen=["", range_row], cursor_after=(0, 2)),
        # The report on the console; the key prompt only when both ends are the console.
        Case("report on the screen, input from NUL: no prompt", "1", save="missing-file",
             stdout_to_file=False, output=None, status=255, screen=["", not_found, ""],
             cursor_after=(0, 2)),
        Case("report on the screen with the key prompt", "1", save="missing-file",
             stdout_to_file=False, stdin_from_nul=False, feed_key=True, output=None, status=255,
             break_before=1, break_at_key=0, screen=["", not_found, "", sc.KEY_PROMPT, ""],
             cursor_after=(0, 4)),
        # Refused writes and a full disk.
        Case("read-only save file", "1", drive="read-only-file", status=255,
             output=access_error, save_after=random_save),
        Case("read-only drive", "2", drive="cdrom", status=255, output=access_error,
             save_after=random_save),
        Case("full disk: the rows before the refused one stay", "3", drive="full-image",
             save_bytes=full_disk_save, status=255,
             output=sc.report_pattern("Disk full", sc.step_row(2)),
             save_after=sc.patched(full_disk_save, 3, rows=2)),
        # DOS versions.
        Case("DOS 2.00 refused", "1", version=(2, 0), break_before=1, status=255,
             output=VERSION_MESSAGE, save_after=random_save),
        Case("DOS 2.09 refused", "1", version=(2, 9), status=255, output=VERSION_MESSAGE,
             save_after=random_save),
        Case("DOS 1.00 ends without a word", "1", version=(1, 0), status=0, output=b"",
             save_after=random_save),
        Case("DOS 2.10 patches", "1", version=(2, 10), save_after=sc.patched(random_save, 1)),
        Case("DOS 2.10, read-only save file: no extended error asked", "1", version=(2, 10),
             drive="read-only-file", status=255, output=access_error, save_after=random_save),
        # The extended break setting is put back on every road.
        Case("break setting on after a patch", "2", break_before=1,
             save_after=sc.patched(random_save, 2)),
        Case("break setting off after a patch", "2", break_before=0,
             save_after=sc.patched(random_save, 2)),
        Case("break setting on after the range message", "4", break_before=1,
             output=sc.RANGE_OUTPUT, save_after=random_save),
        Case("break setting on after a failure", "1", save="missing-folder", break_before=1,
             status=255, output=sc.report_pattern("Path not found", sc.STEP_PROBE)),
        # Last: a prompt shown by mistake would wait here for a key that never comes.
        Case("report to a file, input from the console: no prompt", "1", save="missing-file",
             stdin_from_nul=False, status=255,
             output=sc.report_pattern("File not found", sc.STEP_PROBE)),
    ]
    return cases


def critical_error_cases() -> List[Case]:
    """DOSBox never calls INT 24h itself: CRITICAL.COM raises it on the first
    write as DOS would (code, AH flags, device attributes, 59h's answer). The
    real kernels (kernels.py) raise only write errors and write-protect, and
    none during the disk reset, so every case here shows what they cannot."""
    random_save = sc.random_save()

    def case(name, critical, failure, version=None):
        return Case(name, "1", critical=critical, version=version, status=255,
                    output=sc.report_pattern(failure, sc.step_row(0)), save_after=random_save)

    return [
        case("not ready on a disk, answered Fail", "02 3F 0000 15", "Disk not ready"),
        case("sharing violation told by 59h during the call", "02 3F 0000 20",
             "Permission denied"),
        case("DOS 2.10: unwound by hand, 59h not asked", "02 3F 0000 20", "Disk not ready",
             version=(2, 10)),
        case("write-protected: the disk reset is answered Ignore", "00 3F 0000 13",
             "Permission denied"),
        case("Fail not allowed on a device: unwound by hand", "02 B1 8000 00", "Device timeout"),
        case("the device header marks a disk", "02 BF 0080 00", "Disk not ready"),
    ]


def planted_cases() -> List[Case]:
    """What DOSBox never does by itself: REFUSE.COM refuses one request of
    the program, TAIL127.COM starts it with a tail DOS's shell never gives."""
    random_save = sc.random_save()
    refused_close = from_scenario(sc.REFUSED_CLOSE)
    refused_close.refuse = "C"
    return [
        # The file is back when the create runs: it must be opened whole.
        Case("the update open refused as not found: the create keeps the file whole", "2",
             refuse="O", save_after=sc.patched(random_save, 2)),
        refused_close,
        Case("a 127-byte tail without a carriage return: only 126 count", "",
             parent="TAIL127.COM", save_after=sc.patched(random_save, 0)),
    ]


def package_cases(package: Path) -> List[Case]:
    random_save = sc.random_save()
    return [
        Case(f"{PACKAGED_PROGRAM} from the package patches", "2", package=package,
             save_after=sc.patched(random_save, 2)),
        Case(f"{PACKAGED_PROGRAM} from the package: range message", "4", package=package,
             output=sc.RANGE_OUTPUT, save_after=random_save),
    ]


def save_path(c_root: Path) -> Path:
    return c_root / sc.SAVE_DIR / sc.SAVE_NAME


def make_full_image(image: Path, save: bytes, scratch: Path) -> None:
    """A 1.44 MB FAT12 floppy with the save file and not one free cluster."""
    run = lambda *args: subprocess.run(args, check=True, capture_output=True, text=True)
    image.unlink(missing_ok=True)
    run(shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat", "-C", str(image), "1440")
    run("mmd", "-i", str(image), "::" + sc.SAVE_DIR)
    save_file = scratch / "save.bin"
    save_file.write_bytes(save)
    run("mcopy", "-i", str(image), str(save_file), f"::{sc.SAVE_DIR}/{sc.SAVE_NAME}")
    listing = run("mdir", "-i", str(image), "::").stdout
    free = int(re.search(r"([\d ]+) bytes free", listing).group(1).replace(" ", ""))
    filler = scratch / "filler.bin"
    filler.write_bytes(bytes(free))
    run("mcopy", "-i", str(image), str(filler), "::FILLER")
    listing = run("mdir", "-i", str(image), "::").stdout
    if not re.search(r"\s0 bytes free", listing):
        raise RuntimeError("the image still has free space:\n" + listing)


def read_image_save(image: Path, scratch: Path) -> Optional[bytes]:
    out = scratch / "from-image.bin"
    out.unlink(missing_ok=True)
    done = subprocess.run(["mcopy", "-n", "-i", str(image), f"::{sc.SAVE_DIR}/{sc.SAVE_NAME}",
                           str(out)], capture_output=True)
    return out.read_bytes() if done.returncode == 0 else None


def on_screen(row: sc.Scenario) -> Case:
    """A row of the scenario table with its output read from the screen:
    DOSBox-X breaks now and then while a program writes to a redirected
    handle, and the more such writes, the more often."""
    case = from_scenario(row)
    case.stdout_to_file = False
    if row.failure:
        case.screen = ["", re.compile(sc.report_line(row.failure, row.step)), ""]
        case.cursor_after = (0, 2)
    elif row.range_message:
        case.screen, case.cursor_after = [sc.RANGE_MESSAGE], (0, 1)
    else:
        case.screen, case.cursor_after = [], (0, 0)
    return case


def memory_cases(smallest: int, packer_block: int) -> List[Case]:
    """QUELVAN.COM in blocks of the sizes in blocks.py, with a pattern in all
    the memory above. DOSBox's loader itself writes three words at the
    program's FFFAh whatever the block's size; ROOM.COM forgives just those."""
    save = sc.random_save()
    cases = [Case(f"a block of {size} bytes: " + ("refused" if size < smallest else "patched"),
                  "2", save_bytes=save, room=room_arguments(size, forgive_loader=True),
                  status=255 if size < smallest else 0,
                  output=sc.MEMORY_REFUSAL if size < smallest else b"",
                  save_after=save if size < smallest else sc.patched(save, 2))
             for size in block_sizes(smallest, packer_block)]
    # The memory test comes before the version test; DOS 1.x still gets not a word.
    too_small = room_arguments(smallest - 16, forgive_loader=True)
    return cases + [
        Case("DOS 1.00, a block too small: not a word", "2", save_bytes=save, room=too_small,
             version=(1, 0), output=b"", save_after=save),
        Case("DOS 2.00, a block too small: the memory refusal", "2", save_bytes=save,
             room=too_small, version=(2, 0), status=255, output=sc.MEMORY_REFUSAL,
             save_after=save)]


def cpu_refusal_cases() -> List[Case]:
    """The version test comes before the CPU test, in 8086 code too: an old
    DOS gets what it would get on a 386."""
    save = sc.random_save()
    return [Case("CPU older than a 386 refused at once", "2", status=255, output=CPU_REFUSAL,
                 save_after=save, within_seconds=1.0),
            Case("DOS 2.00 on it: the version message", "2", version=(2, 0), status=255,
                 output=VERSION_MESSAGE, save_after=save),
            Case("DOS 1.00 on it: not a word", "2", version=(1, 0), output=b"", save_after=save)]


class Launch:
    """One DOSBox run over a list of cases. Under DOSBox-X (`cpu` given: the
    conf's [cpu] lines) the launch folder is the emulator's working folder
    and comes back as `out/` once the batch has ended."""

    def __init__(self, name: str, cases: List[Case], root: Path, program: Path, helpers: Path,
                 cpu: Optional[List[str]] = None):
        self.name, self.cases, self.root, self.cpu = name, cases, root, cpu
        self.d = root / "d"
        self.results = root / "out" if cpu is not None else root
        for sub in ("O", "R", "V", "B", "K", "S", "T"):
            (self.d / sub).mkdir(parents=True)
        shutil.copy(program, self.d / "QUELVAN.COM")
        for helper in helpers.glob("*.COM"):
            shutil.copy(helper, self.d / helper.name)
        (root / "home").mkdir()

    def c_root(self, index: int) -> Path:
        return self.root / f"c{index:02d}"

    def image(self, index: int) -> Path:
        return self.root / f"c{index:02d}.img"

    def dos_path(self, path: Path) -> Path:
        """The host folder as the emulator's MOUNT wants it."""
        return path.relative_to(self.root) if self.cpu is not None else path

    def prepare(self, index: int, case: Case) -> List[str]:
        """Sets up the case's drive C; returns the batch lines that attach it."""
        if case.drive == "none":
            return []
        if case.drive == "full-image":
            make_full_image(self.image(index), case.initial_save(), self.root)
            return [f"imgmount c {self.dos_path(self.image(index))} -t floppy"]
        c_root = self.c_root(index)
        c_root.mkdir()
        if case.package:
            unpack(case.package, c_root)
        if case.save != "missing-folder":
            (c_root / sc.SAVE_DIR).mkdir()
        before = case.initial_save()
        if before is not None:
            save_path(c_root).write_bytes(before)
        if case.drive == "cdrom":
            return [f"mount c {self.dos_path(c_root)} -t cdrom"]
        return [f"mount c {self.dos_path(c_root)}"]

    def batch(self) -> List[str]:
        lines = ["@echo off"]
        for index, case in enumerate(self.cases):
            if BATCH_UNSAFE.search(case.tail):
                case.problems.append(f"tail {case.tail!r} cannot be put on a batch line")
                continue
            key = f"C{index:02d}.TXT"
            # DOSBox-X has no images here, and an imgmount -u on a drive without
            # one now and then breaks it.
            lines += ["mount -u c"] + (["imgmount -u c"] if self.cpu is None else [])
            lines += self.prepare(index, case)
            if case.version:
                lines.append("ver set %d %d" % case.version)
            if case.break_before is not None:
                lines.append(f"D:\\BREAK.COM {case.break_before}")
            if case.screen is not None:
                lines.append("cls")
            if case.cursor_column is not None:
                lines.append(f"D:\\CURSOR.COM {case.cursor_column}")
            if case.feed_key:
                lines.append("D:\\KEYFEED.COM")
            if case.critical:
                lines.append(f"D:\\CRITICAL.COM {case.critical}")
            if case.refuse:
                lines.append(f"D:\\REFUSE.COM {case.refuse}")
            if case.within_seconds is not None:
                lines.append(f"D:\\TICKS.COM > D:\\T\\A{key}")
            elif self.cpu is None:
                lines.append(f"D:\\SEGMENT.COM > D:\\S\\{key}")
            program = PACKAGED_PROGRAM if case.package else f"D:\\{case.parent}"
            run = program + (" " + case.tail if case.tail else "")
            if case.room is not None:
                run = f"D:\\ROOM.COM {case.room} {run}"
            if case.stdin_from_nul:
                run += " < NUL"
            if case.stdout_to_file:
                run += f" > D:\\O\\{key}"
            lines += [run, *self.record_status(f"D:\\R\\{key}")]
            if case.within_seconds is not None:
                lines.append(f"D:\\TICKS.COM > D:\\T\\B{key}")
            if case.screen is not None:
                lines.append(f"D:\\SCREEN.COM > D:\\V\\{key}")
            if case.break_before is not None:
                lines.append(f"D:\\BREAK.COM > D:\\B\\{key}")
            if case.break_at_key is not None:
                lines.append(f"D:\\KEYBREAK.COM > D:\\K\\{key}")
            if case.version:
                lines.append("ver set 5 0")
        return lines

    def record_status(self, file: str) -> List[str]:
        """Batch lines that put the exit status into `file` as STATUS.COM
        writes it. DOSBox-X breaks now and then after a program whose output
        went to a file, so there the shell's own ERRORLEVEL tests do it."""
        if self.cpu is None:
            return [f"D:\\STATUS.COM > {file}"]
        return [f"IF ERRORLEVEL 255 ECHO 255>> {file}",
                f"IF NOT ERRORLEVEL 1 ECHO 000>> {file}",
                f"IF ERRORLEVEL 1 IF NOT ERRORLEVEL 255 ECHO neither 0 nor 255>> {file}"]

    def run(self) -> None:
        try:
            self.run_and_check()
        except Exception as error:  # every case left unchecked fails with it
            for case in self.cases:
                if not case.checked:
                    case.problems.append(f"launch broke: {error!r}")

    def run_and_check(self) -> None:
        # The cases go into a batch file: the autoexec section holds only 4 KB.
        (self.d / "CASES.BAT").write_bytes("\r\n".join(self.batch() + [""]).encode())
        if self.cpu is not None:
            self.run_dosbox_x()
        else:
            self.run_dosbox()
        for index, case in enumerate(self.cases):
            if not case.problems:
                self.check(index, case)
            case.checked = True

    def run_dosbox_x(self) -> None:
        conf = self.root.parent / f"{self.root.name}.conf"
        conf.write_text("\n".join(["[cpu]", *self.cpu, "[autoexec]", "@echo off", "mount d d",
                                   "d:", "call CASES.BAT", "echo QUELVAN-LAUNCH-DONE", ""]))
        for attempt in range(DOSBOX_X_ATTEMPTS):
            shutil.rmtree(self.results, ignore_errors=True)
            done = subprocess.run(["node", str(DOSBOX_X), str(self.root), str(conf),
                                   str(self.results), str(DOSBOX_X_SECONDS)],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)
            if done.returncode != 4:  # 4: the emulator broke, which happens now and then
                break
            time.sleep(1)
        if done.returncode != 0:
            raise RuntimeError(f"DOSBox-X ended with {done.returncode}: "
                               + done.stderr.strip()[:300])

    def run_dosbox(self) -> None:
        conf = self.root / "dosbox.conf"
        conf.write_text("\n".join([
            "[sdl]", "usescancodes=false", "[cpu]", "cycles=max", "[mixer]", "nosound=true",
            "[speaker]", "pcspeaker=false", "[dos]", "keyboardlayout=none", "[autoexec]",
            "@echo off", f"mount d {self.d}", "d:", "call D:\\CASES.BAT", "exit", ""]))
        for index, case in enumerate(self.cases):
            if case.drive == "read-only-file":
                save_path(self.c_root(index)).chmod(0o444)
        command = ["timeout", "-k", "3", str(LAUNCH_SECONDS), "dosbox", "-conf", str(conf),
                   "-noconsole"]
        if os.geteuid() == 0:
            # As root every host permission is bypassed: run as nobody.
            subprocess.run(["chown", "-R", f"{sc.NOBODY}:{sc.NOBODY}", str(self.root)], check=True)
            command = sc.as_nobody(command)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=str(self.root / "home"))
        done = subprocess.run(command, env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode == 124:
            print(f"{self.name}: DOSBox did not finish within {LAUNCH_SECONDS} s", flush=True)

    def check(self, index: int, case: Case) -> None:
        key = f"C{index:02d}.TXT"
        def found(sub: str, name: str = key) -> Optional[bytes]:
            path = self.results / "d" / sub / name
            return path.read_bytes() if path.exists() else None

        recorded = found("R")
        if recorded is None:
            case.problems.append("no exit status recorded (the batch stopped before it)")
            return
        status = int(recorded) if re.fullmatch(rb"\d{3}\r\n", recorded) else None
        output = (found("O") or b"") if case.stdout_to_file else None
        if output is not None:
            reported = REPORTED_SEGMENT.search(output)
            if self.cpu is None and reported and reported.group(1) + b"\r\n" != found("S"):
                case.problems.append(f"report names segment {reported.group(1).decode()}, "
                                     f"the program ran in {found('S')!r}")
        created = False
        if case.drive == "full-image":
            after = read_image_save(self.image(index), self.root)
        elif case.drive == "none":
            after = None
        else:
            c_root = self.results / self.c_root(index).name
            after = save_path(c_root).read_bytes() if save_path(c_root).exists() else None
            entries = set(sc.read_tree(c_root))
            if self.cpu is not None:  # DOSBox-X hands an empty folder over as a file EMPTY in it
                entries = {entry for entry in entries if Path(entry).name != "EMPTY"}
            created = bool(entries - {sc.SAVE_DIR, f"{sc.SAVE_DIR}/{sc.SAVE_NAME}"})
        if case.row is not None:
            case.problems += case.row.problems(status, output, after, created)
        else:
            case.problems += sc.outcome_problems(status, output, case.status, case.output)
            case.problems += sc.save_problems(after, case.save_after)
        if case.within_seconds is not None:
            start, end = found("T", "A" + key), found("T", "B" + key)
            if start is None or end is None:
                case.problems.append("no timer readings")
            else:
                seconds = (int(end, 16) - int(start, 16)) / TICKS_PER_SECOND
                if not 0 <= seconds <= case.within_seconds:
                    case.problems.append(f"took {seconds:.2f} s")
        if case.screen is not None:
            check_screen(found("V"), case)
        if case.break_before is not None:
            setting = found("B")
            if setting != b"%d\r\n" % case.break_before:
                case.problems.append(f"break setting after the run {setting!r}, "
                                     f"before it {case.break_before}")
        if case.break_at_key is not None:
            setting = found("K")
            if setting != b"%d\r\n" % case.break_at_key:
                case.problems.append(f"break setting during the key prompt {setting!r}")



def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--helpers", type=Path, required=True)
    parser.add_argument("--block", type=Path, required=True,
                        help="the file that holds the packer's smallest block for the program")
    parser.add_argument("--map", type=Path, required=True,
                        help="the program's link map, for the smallest block worked out here")
    parser.add_argument("--bed", choices=("dosbox", "dosbox-x"), default="dosbox")
    parser.add_argument("--package", type=Path, help="the FreeDOS package, to run from drive C")
    parser.add_argument("--keep", action="store_true", help="keep the launches' folders")
    args = parser.parse_args()

    # The unprivileged DOSBox must reach its launch folders.
    scratch, unreachable = sc.folder_for_nobody("quelvan-dos-")
    if unreachable and os.geteuid() == 0 and args.bed == "dosbox":
        shutil.rmtree(scratch)
        print(f"cannot run DOSBox as an unprivileged user: {unreachable}")
        return 1
    scenarios = lambda: [from_scenario(row) for row in sc.SCENARIOS]
    if args.bed == "dosbox":
        groups = [("scenario table", scenarios(), None),
                  ("DOS cases", dos_cases(), None),
                  ("critical-error answers", critical_error_cases(), None),
                  ("planted refusals and a loader", planted_cases(), None),
                  ("blocks of 5 to 64 KiB",
                   memory_cases(smallest_block(args.map), int(args.block.read_text())), None)]
        if args.package:
            groups.append(("FreeDOS package on drive C", package_cases(args.package), None))
    else:
        table = [on_screen(row) for row in sc.SCENARIOS]
        groups = [(f"386 without a math coprocessor: scenario table, part {1 + start // DOSBOX_X_CASES}",
                   table[start:start + DOSBOX_X_CASES], ["cputype=386", "fpu=false"])
                  for start in range(0, len(table), DOSBOX_X_CASES)]
        groups += [("8086: refused", cpu_refusal_cases(), ["cputype=8086", "fpu=false"]),
                  ("286: refused", cpu_refusal_cases(), ["cputype=286"])]
    launches = []
    for number, (name, cases, cpu) in enumerate(groups):
        root = scratch / f"launch{number}"
        root.mkdir()
        launches.append(Launch(name, cases, root, args.program, args.helpers, cpu))
    # DOSBox-X breaks more often the busier the machine: its launches get a
    # core each at the most.
    side_by_side = len(launches) if args.bed == "dosbox" else max(1, len(os.sched_getaffinity(0)) // 2)
    with ThreadPoolExecutor(side_by_side) as pool:
        list(pool.map(Launch.run, launches))
    if args.keep:
        print(f"launch folders kept under {scratch}")
    else:
        shutil.rmtree(scratch)

    tally = sc.Tally()
    for launch in launches:
        print(f"--- {launch.name}")
        for case in launch.cases:
            tally.case(case.name, case.problems if case.checked else case.problems or ["not checked"])
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
