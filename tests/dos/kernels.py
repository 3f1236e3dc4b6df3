"""Runs QUELVAN.COM on real DOS kernels, MS-DOS 4.00, FreeDOS and EDR-DOS,
booted from their floppies under qemu: the shared scenario table, the range
message on the screen, the key prompt answered through qemu's monitor,
critical errors that the kernel itself raises (every write to drive C
failing, one sector of the save file failing for good, a write-protected
floppy standing as drive C), runs in blocks of 5 to 64 KiB with the memory
above watched (ROOM.COM), standard output on a printer that is not there and
on one that takes everything, a Ctrl-C at the program's first DOS call with
the break checking on (EARLYKEY.COM), and, with --package, the FreeDOS
package unpacked onto drive C.

A launch boots one kernel with a batch of cases on drive A, which also takes
every result; drive C is a FAT16 hard disk. CRITLOG.COM logs each critical
error the kernel passes to the program, and the expected report is derived
from that log, so a kernel that passes other codes than today is still held
to the program's table. The images come from $QUELVAN_DOS_KERNELS (default
<repo>/../shared/dos-kernels); --kernel picks some of them. A kernel whose
image is absent is skipped, with the reason; with none left the exit status
is 77. The cases themselves are in cases.py; here is how qemu runs them.
"""
import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path
from typing import List, NamedTuple, Optional

import cases as dc
import scenarios as sc
from blocks import smallest_block
from cases import Case, Result
from package_check import unpack
from screen_dump import check_screen

REPO = Path(__file__).resolve().parents[2]
SKIPPED = 77
LAUNCH_SECONDS = 30
ATTEMPTS = 2  # FreeDOS now and then hangs at boot; such a launch, and only such, is run again
TABLE_PART = 14  # cases a launch: FreeDOS takes about 0.3 s a case


class Kernel(NamedTuple):
    name: str
    folder: str         # under the kernels' folder, holding boot-1440k.img
    qemu: List[str]     # extra qemu arguments


# Every group of cases runs on each of them. FreeDOS boots reliably on a busy
# machine only with a counted instruction clock.
KERNELS = [Kernel("MS-DOS 4.00", "msdos-4.00", []),
           Kernel("FreeDOS", "freedos", ["-icount", "shift=6,sleep=off"]),
           Kernel("EDR-DOS", "edrdos", [])]

# The hard disk every kernel here reads right: 32 cylinders, 16 heads, 63
# sectors, one FAT16 partition from sector 63; DOS before 5 trusts only a BPB
# whose OEM name it knows.
CYLINDERS, HEADS, SECTORS = 32, 16, 63
PARTITION_START = 63
PARTITION_SECTORS = CYLINDERS * HEADS * SECTORS - PARTITION_START
MTOOLS_C = f"@@{PARTITION_START * 512}"

OLD_DIR = "OLD"  # where APPEND finds an old copy of the save file
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
# The shell's question after a program it ran ended by Ctrl-C, in the words of
# each kernel's shell; answered No, so that the batch goes on.
BATCH_QUESTION = re.compile(rb"(?i)terminate batch job|halt batch process")

# The critical-error table of the program, for the code a kernel really passed.
SHARING = (0x20, 0x21)
CRITICAL_RULES = [  # code, on a disk only, report
    (0x01, False, "Device unavailable"), (0x09, False, "Out of paper"),
    (0x0A, False, "Device fault"), (0x02, True, "Disk not ready"),
    (0x07, True, "Disk-media error"), (0x02, False, "Device timeout"),
]


@dataclass
class Critical:
    """One line of CRITLOG.COM's log."""
    request: int
    writes: int
    closes: int
    flags: int          # AH of the call
    di: int
    attributes: int
    extended: int
    returned: int       # AX the request returned after the answer; FFFFh: never
    carry: int

    @classmethod
    def parse(cls, line: str) -> "Critical":
        return cls(*(int(part, 16) for part in line.split()))

    def failure(self) -> str:
        code = self.di & 0xFF
        if self.extended in SHARING or code == 0x00:
            return "Permission denied"
        on_disk = not (self.flags & 0x80) or bool(self.attributes & 0x80)
        for rule_code, disk_only, failure in CRITICAL_RULES:
            if rule_code == code and (on_disk or not disk_only):
                return failure
        return "Device I/O error"

    def step(self) -> Optional[int]:
        if self.request == 0x40:
            return sc.step_row(self.writes - 1)
        if self.request == 0x42:
            return sc.step_row(self.writes)
        if self.request == 0x3E:
            return sc.STEP_PROBE if self.closes == 1 else sc.STEP_CLOSE
        if self.request == 0x36:  # the drive test: the probe's, or the update's after its close
            return sc.STEP_PROBE if self.closes == 0 else sc.STEP_UPDATE_OPEN
        return None

    def __str__(self) -> str:
        returned = ("raised again before the request returned" if self.carry == 0xFF else
                    f"returned AX {self.returned:04X}h, carry {self.carry}")
        return (f"INT 24h in request {self.request:02X}h: AH {self.flags:02X}h, "
                f"DI {self.di:04X}h, attributes {self.attributes:04X}h, "
                f"extended error {self.extended:04X}h; {returned}")


def run(*args, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(args, check=True, capture_output=True, **kwargs)


def make_hard_disk(image: Path, save: Optional[bytes], scratch: Path,
                   save_folder: bool = True) -> None:
    with open(image, "wb") as f:
        f.truncate(CYLINDERS * HEADS * SECTORS * 512)

    def chs(lba):
        c, h, s = lba // (HEADS * SECTORS), (lba // SECTORS) % HEADS, lba % SECTORS + 1
        return bytes([h, ((c >> 2) & 0xC0) | s, c & 0xFF])

    last = CYLINDERS * HEADS * SECTORS - 1
    entry = (b"\x80" + chs(PARTITION_START) + b"\x04" + chs(last)
             + struct.pack("<II", PARTITION_START, PARTITION_SECTORS))
    with open(image, "r+b") as f:
        f.seek(446)
        f.write(entry)
        f.seek(510)
        f.write(b"\x55\xaa")
    run(shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat", "-F", "16", "-a", "-R", "1", "-g",
        f"{HEADS}/{SECTORS}", "-h", str(PARTITION_START), "--offset", str(PARTITION_START),
        str(image), str(PARTITION_SECTORS // 2))
    with open(image, "r+b") as f:
        f.seek(PARTITION_START * 512 + 3)
        f.write(b"MSDOS4.0")
    if not save_folder:
        return
    run("mmd", "-i", f"{image}{MTOOLS_C}", "::" + sc.SAVE_DIR)
    if save is not None:
        source = scratch / "save.bin"
        source.write_bytes(save)
        run("mcopy", "-i", f"{image}{MTOOLS_C}", str(source), f"::{sc.SAVE_DIR}/{sc.SAVE_NAME}")


def make_floppy(image: Path, save: bytes, scratch: Path) -> None:
    run(shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat", "-C", str(image), "1440")
    run("mmd", "-i", str(image), "::" + sc.SAVE_DIR)
    source = scratch / "save.bin"
    source.write_bytes(save)
    run("mcopy", "-i", str(image), str(source), f"::{sc.SAVE_DIR}/{sc.SAVE_NAME}")


def last_fat_sectors(image: Path) -> List[int]:
    """Image sectors of the last sector of each FAT copy."""
    with open(image, "rb") as f:
        f.seek(PARTITION_START * 512)
        boot = f.read(512)
    reserved, fats = struct.unpack_from("<HB", boot, 14)
    fat_sectors = struct.unpack_from("<H", boot, 22)[0]
    first = PARTITION_START + reserved
    return [first + (copy + 1) * fat_sectors - 1 for copy in range(fats)]


def read_save(image: List[str], scratch: Path) -> Optional[bytes]:
    """The save file from a disk image, `image` as mtools' -i names it."""
    out = scratch / "from-image.bin"
    out.unlink(missing_ok=True)
    done = subprocess.run(["mcopy", "-n", *image, f"::{sc.SAVE_DIR}/{sc.SAVE_NAME}", str(out)],
                          capture_output=True)
    return out.read_bytes() if done.returncode == 0 else None


def save_file_sectors(image: Path) -> List[int]:
    """Image sectors (512 bytes, from the disk's start) of the save file, in order."""
    with open(image, "rb") as f:
        f.seek(PARTITION_START * 512)
        boot = f.read(512)
        bytes_per_sector, per_cluster, reserved, fats, root_entries = struct.unpack_from(
            "<HBHBH", boot, 11)
        fat_sectors = struct.unpack_from("<H", boot, 22)[0]
        assert bytes_per_sector == 512
        listing = run("mshowfat", "-i", f"{image}{MTOOLS_C}",
                      f"::{sc.SAVE_DIR}/{sc.SAVE_NAME}", text=True).stdout
    clusters = []
    for first, last in re.findall(r"<(\d+)(?:-(\d+))?>", listing):
        clusters += range(int(first), int(last or first) + 1)
    data = PARTITION_START + reserved + fats * fat_sectors + root_entries * 32 // 512
    return [data + (cluster - 2) * per_cluster + i for cluster in clusters
            for i in range(per_cluster)]


class Launch:
    """One boot of one kernel over a list of cases. The programs and the
    results live on a second hard disk, D (floppy I/O is slow), or on the
    boot floppy when the machine has no drive C."""

    def __init__(self, kernel: str, folder: Path, extra: List[str], name: str,
                 cases: List[Case], root: Path, program: Path, helpers: Path,
                 hard_disk: bool = True, disk_save: Optional[bytes] = None,
                 fail_writes: Optional[str] = None, failing_sector: Optional[int] = None,
                 unreadable: Optional[List[int]] = None,
                 write_protected: bool = False, package: Optional[Path] = None,
                 printer: Optional[str] = None, printed: Optional[object] = None,
                 terminal: bool = False, append: Optional[Path] = None,
                 old_copy: Optional[bytes] = None):
        self.kernel, self.extra, self.name, self.cases, self.root = kernel, extra, name, cases, root
        self.case_results = [Result() for _ in cases]
        self.floppy_source = folder / "boot-1440k.img"
        self.program, self.helpers = program, helpers
        self.hard_disk, self.disk_save = hard_disk, disk_save
        self.fail_writes, self.failing_sector = fail_writes, failing_sector
        self.unreadable = unreadable or []  # drive C's sectors whose reads fail for good
        self.write_protected, self.package = write_protected, package
        # "none": no parallel port at all; "file": a printer that takes
        # everything, whose bytes must match `printed`.
        self.printer, self.printed = printer, printed
        # A terminal on COM2, which answers the key prompt when it shows there.
        self.terminal, self.terminal_bytes = terminal, b""
        # APPEND.EXE, installed with a path to C:\OLD, which holds an old copy of the save file.
        self.append, self.old_copy = append, old_copy
        self.floppy, self.disk = root / "A.IMG", root / "HD.IMG"
        # Where the save file lies: drive C's partition, or the floppy in B.
        self.save_image = (["-i", str(root / "B.IMG")] if write_protected else
                           ["-i", f"{self.disk}{MTOOLS_C}"])
        if hard_disk:
            self.letter, self.store = "D", ["-i", f"{root / 'D.IMG'}{MTOOLS_C}"]
        else:
            self.letter, self.store = "A", ["-i", str(self.floppy)]
        self.seconds = 0.0
        self.serial = b""
        self.keys_sent = 0

    def batch(self) -> List[str]:
        d = self.letter
        lines = ["@ECHO OFF", f"ECHO booted> {d}:\\BOOTED.TXT", f"{d}:\\CRITLOG.COM"]
        if self.write_protected:
            lines.append(f"{d}:\\CTOB.COM")
        if self.append:
            lines += [f"MD C:\\{OLD_DIR}",
                      f"COPY /B {d}:\\IN\\OLD.DSG C:\\{OLD_DIR}\\{sc.SAVE_NAME} > NUL",
                      f"{d}:\\APPEND.EXE C:\\{OLD_DIR}", f"{d}:\\APPSTATE.COM > {d}:\\A\\BEFORE.TXT"]
        if any(case.late_break for case in self.cases):
            lines.append(f"{d}:\\LATEBRK.COM")
        if any(case.output_log is not None for case in self.cases):
            lines.append(f"{d}:\\OUTLOG.COM")
        if self.unreadable:  # a write that reads no FAT sector, so that the reads fail from then on
            lines.append(f"{d}:\\EMPTY.COM C:\\ARMED")
        has_folder, has_file = True, self.disk_save is not None
        for index, case in enumerate(self.cases):
            key = f"C{index:02d}"
            if case.report_from_log or not self.hard_disk:
                pass  # the disk stays as made
            elif not case.folder:
                if has_file:
                    lines.append(f"DEL C:\\{sc.SAVE_DIR}\\{sc.SAVE_NAME}")
                if has_folder:
                    lines.append(f"RD C:\\{sc.SAVE_DIR}")
                has_folder = has_file = False
            else:
                if not has_folder:
                    lines.append(f"MD C:\\{sc.SAVE_DIR}")
                if case.save is None and has_file:
                    lines.append(f"DEL C:\\{sc.SAVE_DIR}\\{sc.SAVE_NAME}")
                elif case.save == b"":
                    lines.append(f"{d}:\\EMPTY.COM C:\\{sc.SAVE_DIR}\\{sc.SAVE_NAME}")
                elif case.save is not None:
                    (self.root / "in").mkdir(exist_ok=True)
                    (self.root / "in" / f"{key}.DSG").write_bytes(case.save)
                    lines.append(f"COPY /B {d}:\\IN\\{key}.DSG C:\\{sc.SAVE_DIR}\\{sc.SAVE_NAME} > NUL")
                has_folder, has_file = True, case.save is not None
            if case.screen is not None:
                lines.append("CLS")
            else:
                lines.append(f"{d}:\\SEGMENT.COM > {d}:\\G\\{key}.TXT")
            run_line = case.program(d) + (" " + case.tail if case.tail else "")
            if case.room is not None:
                run_line = f"{d}:\\ROOM.COM {case.room} {run_line}"
            if case.early_key is not None:
                run_line = f"{d}:\\EARLYKEY.COM {case.early_key} {d}:\\K\\{key}.TXT {run_line}"
            if not case.input_console:
                run_line += " < NUL"
            if case.printer:
                run_line += " > PRN"
            elif case.stdout_to:
                run_line += f" > {case.stdout_to}"
            elif not case.console:
                run_line += f" > {d}:\\O\\{key}.TXT"
            result = f"{d}:\\R\\{key}.TXT"
            if case.within_seconds is not None:
                lines.append(f"{d}:\\TICKS.COM > {d}:\\T\\A{key}.TXT")
            if case.output_log:
                lines.append(f"{d}:\\OUTLOG.COM {case.output_log}")
            if case.late_break:
                lines.append(f"{d}:\\LATEBRK.COM A")
            if case.ctty:
                lines.append(f"CTTY {case.ctty}")
            lines += [run_line,
                      f"IF ERRORLEVEL 255 ECHO 255>> {result}",
                      f"IF NOT ERRORLEVEL 1 ECHO 000>> {result}",
                      f"IF ERRORLEVEL 1 IF NOT ERRORLEVEL 255 ECHO neither 0 nor 255>> {result}"]
            if case.ctty:
                lines.append("CTTY CON")
            if case.output_log is not None:  # before any other program ends
                lines.append(f"{d}:\\OUTLOG.COM D > {d}:\\U\\{key}.TXT")
            if case.late_break:
                lines.append(f"{d}:\\LATEBRK.COM D > {d}:\\W\\{key}.TXT")
            if case.within_seconds is not None:
                lines.append(f"{d}:\\TICKS.COM > {d}:\\T\\B{key}.TXT")
            if case.screen is not None:
                lines.append(f"{d}:\\SCREEN.COM > {d}:\\V\\{key}.TXT")
            lines.append(f"{d}:\\CRITLOG.COM D > {d}:\\L\\{key}.TXT")
            if self.append:
                lines.append(f"{d}:\\APPSTATE.COM > {d}:\\A\\{key}.TXT")
            if (self.hard_disk and not case.report_from_log and case.folder
                    and not case.save_from_image):
                lines += [f"IF EXIST C:\\{sc.SAVE_DIR}\\{sc.SAVE_NAME} ECHO yes>> {d}:\\S\\{key}.EX",
                          f"COPY /B C:\\{sc.SAVE_DIR}\\{sc.SAVE_NAME} {d}:\\S\\{key}.DSG > NUL"]
        return lines + [f"{d}:\\OFF.COM"]

    def prepare(self) -> None:
        self.root.mkdir(parents=True)
        shutil.copy(self.floppy_source, self.floppy)
        self.floppy.chmod(0o644)
        # The floppy only boots: the batch, and the shell that a kernel may
        # reload after each program, are read from the faster store.
        batch = self.batch()
        (self.root / "CASES.BAT").write_bytes("\r\n".join(batch + [""]).encode())
        d = self.letter
        autoexec = ["@ECHO OFF", f"SET COMSPEC={d}:\\COMMAND.COM", f"{d}:\\CASES.BAT", ""]
        (self.root / "AUTOEXEC.BAT").write_bytes("\r\n".join(autoexec).encode())
        run("mcopy", "-o", "-i", str(self.floppy), str(self.root / "AUTOEXEC.BAT"), "::")
        shell = self.root / "COMMAND.COM"
        run("mcopy", "-o", "-i", str(self.floppy), "::COMMAND.COM", str(shell))
        if self.hard_disk:
            make_hard_disk(self.disk, self.disk_save, self.root)
            make_hard_disk(self.root / "D.IMG", None, self.root, save_folder=False)
        if self.package:
            unpacked = self.root / "package"
            unpack(self.package, unpacked)
            run("mcopy", "-s", "-i", f"{self.disk}{MTOOLS_C}",
                *[str(p) for p in sorted(unpacked.iterdir())], "::")
        if self.write_protected:
            make_floppy(self.root / "B.IMG", self.disk_save, self.root)
        run("mcopy", "-o", *self.store, str(self.program), str(self.root / "CASES.BAT"),
            str(shell),
            *[str(p) for p in sorted(self.helpers.glob("*.COM"))], "::")
        if self.append:
            (self.root / "in").mkdir(exist_ok=True)
            (self.root / "in" / "OLD.DSG").write_bytes(self.old_copy)
            run("mcopy", "-o", *self.store, str(self.append), "::")
        for sub in ("O", "R", "G", "V", "L", "S", "K", "T", "A", "U", "W"):
            run("mmd", *self.store, "::" + sub)
        if (self.root / "in").exists():
            run("mcopy", "-s", *self.store, str(self.root / "in"), "::IN")

    def command(self, monitor: Optional[Path]) -> List[str]:
        drive = f"file={self.disk},if=none,id=hd,format=raw"
        # blkdebug has no event before a read: a rule comes into force at the
        # first write to the disk (the batch makes one) and stays so.
        rules = [["[inject-error]", 'event = "pwritev"', 'iotype = "read"', 'errno = "5"',
                  f'sector = "{sector}"'] for sector in self.unreadable]
        if self.fail_writes is not None or self.failing_sector is not None:
            rule = ["[inject-error]", 'event = "pwritev"', 'iotype = "write"', 'errno = "5"']
            if self.failing_sector is not None:
                rule.append(f'sector = "{self.failing_sector}"')
            rules.append(rule)
        if rules:
            config = self.root / "blkdebug.cfg"
            config.write_text("".join("\n".join(rule) + "\n" for rule in rules))
            drive = f"file=blkdebug:{config}:{self.disk},if=none,id=hd,format=raw"
        command = ["qemu-system-i386", "-nographic", "-device", "sga", "-boot", "a",
                   "-drive", f"file={self.floppy},if=floppy,format=raw",
                   "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", *self.extra]
        if self.hard_disk:
            geometry = f"cyls={CYLINDERS},heads={HEADS},secs={SECTORS},bios-chs-trans=none"
            command += ["-drive", drive, "-device", f"ide-hd,drive=hd,{geometry}",
                        "-drive", f"file={self.root / 'D.IMG'},if=none,id=store,format=raw",
                        "-device", f"ide-hd,drive=store,{geometry}"]
        if self.write_protected:
            command += ["-drive",
                        f"file={self.root / 'B.IMG'},if=floppy,index=1,format=raw,readonly=on"]
        if self.printer == "none":
            command += ["-parallel", "none"]
        elif self.printer == "file":
            command += ["-parallel", f"file:{self.root / 'printer.out'}"]
        if self.terminal:
            command += ["-serial", "stdio",
                        "-serial", f"unix:{self.root / 'com2.sock'},server=on,wait=off"]
        if monitor is not None:
            command += ["-chardev", f"socket,id=mon0,path={monitor},server=on,wait=off",
                        "-mon", "chardev=mon0,mode=readline"]
        else:
            command += ["-monitor", "none"]
        return command

    def boot(self) -> bool:
        """One boot; True when the batch powered the machine off."""
        wants_key = any(case.key_pressed for case in self.cases)
        early_keys = any(case.early_key is not None for case in self.cases)
        monitor = self.root / "monitor.sock" if wants_key or early_keys else None
        answered = 0
        start = time.monotonic()
        process = subprocess.Popen(self.command(monitor), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        chunks: List[bytes] = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(
            lambda: process.stdout.read1(4096), b"")))
        reader.start()
        self.keys_sent = 0
        if self.terminal:
            terminal = threading.Thread(target=self.answer_terminal, args=(process,))
            terminal.start()
        try:
            while process.poll() is None and time.monotonic() - start < LAUNCH_SECONDS:
                time.sleep(0.05)
                if wants_key and sc.KEY_PROMPT.encode() in ANSI.sub(b"", b"".join(chunks)):
                    # A key that comes before the prompt's flush is thrown away,
                    # as it should be: press again until the batch moves on.
                    self.keys_sent += self.send_key(monitor)
                    time.sleep(0.25)
                if early_keys:
                    asked = len(BATCH_QUESTION.findall(ANSI.sub(b"", b"".join(chunks))))
                    while answered < asked:
                        answered += self.send_key(monitor, "n")
        finally:
            if process.poll() is None:
                process.kill()
            process.wait()
            reader.join()
            if self.terminal:
                terminal.join()
        self.seconds = time.monotonic() - start
        self.serial = b"".join(chunks)
        # OFF.COM writes 0 to port F4h: qemu's status is then 1.
        return process.returncode == 1

    def answer_terminal(self, process: subprocess.Popen) -> None:
        """The terminal on COM2: what it receives is kept; once the key
        prompt shows there, it presses a key until the batch moves on."""
        received = bytearray()
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            while process.poll() is None:
                try:
                    s.connect(str(self.root / "com2.sock"))
                    break
                except OSError:
                    time.sleep(0.02)
            s.settimeout(0.25)
            while process.poll() is None:
                try:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    received += chunk
                except socket.timeout:
                    pass
                except OSError:
                    break
                if sc.KEY_PROMPT.encode() in received:
                    try:
                        s.sendall(b"x")
                        self.keys_sent += 1
                    except OSError:
                        break
        self.terminal_bytes = bytes(received)

    @staticmethod
    def send_key(monitor: Path, key: str = "ret") -> int:
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.connect(str(monitor))
                s.sendall(f"sendkey {key}\n".encode())
                time.sleep(0.05)
            return 1
        except OSError:
            return 0

    def run(self) -> None:
        try:
            self.prepare()
            for attempt in range(ATTEMPTS):
                if self.boot():
                    break
                # Once the batch ran, what hung is a case: its verdict stands.
                booted = self.found("", "BOOTED.TXT") is not None
                if booted or attempt + 1 == ATTEMPTS:
                    tail = ANSI.sub(b"", self.serial)[-300:].decode("cp437")
                    raise RuntimeError(f"the batch did not end within {LAUNCH_SECONDS} s: "
                                       f"{tail!r}")
                print(f"{self.kernel}: {self.name}: the boot hung before the batch; booted "
                      f"again, retry {attempt + 1} of {ATTEMPTS - 1}", flush=True)
                shutil.rmtree(self.root)
                self.prepare()
            for index, (case, result) in enumerate(zip(self.cases, self.case_results)):
                self.check(index, case, result)
                result.checked = True
            if self.printer == "file":
                self.check_printer()
        except Exception as error:  # every case left unchecked fails with it
            for result in self.case_results:
                result.broke(error)

    def found(self, sub: str, name: str) -> Optional[bytes]:
        out = self.root / "out.bin"
        out.unlink(missing_ok=True)
        done = subprocess.run(["mcopy", "-n", *self.store, f"::{sub}/{name}", str(out)],
                              capture_output=True)
        return out.read_bytes() if done.returncode == 0 else None

    def check(self, index: int, case: Case, result: Result) -> None:
        key = f"C{index:02d}"
        recorded = self.found("R", key + ".TXT")
        status = int(recorded) if recorded and re.fullmatch(rb"\d{3}\r\n", recorded) else None
        log = [Critical.parse(line) for line in
               (self.found("L", key + ".TXT") or b"").decode().splitlines() if line.strip()]
        result.notes += [str(entry) for entry in log]
        expected = None  # the case's own output
        if case.report_from_log:
            if not log:
                result.problems.append("the kernel raised no critical error")
                return
            step = log[0].step()
            if step is None:
                result.problems.append(f"no step known for request {log[0].request:02X}h")
                return
            expected = sc.report_pattern(log[0].failure(), step)
            result.notes.append(f"expected: {log[0].failure()} at step {step:04X}")
        elif log:
            result.problems.append("unexpected critical errors: " + "; ".join(result.notes))
        output = None
        if not case.console and not case.printer:
            output = self.found("O", key + ".TXT") or b""
            if case.early_key is not None and b"^C\r\n" in output:
                output = output.replace(b"^C\r\n", b"", 1)  # DOS's echo of the key
                result.notes.append("DOS echoed the Ctrl-C")
            segment = self.found("G", key + ".TXT")
            if segment:
                result.problems += dc.segment_problems(output, segment)
        # The batch copies the save file out only where a folder holds it; the
        # rows without one expect no file.
        after = None
        if (self.hard_disk and case.folder and not case.save_from_image
                and not case.report_from_log):
            exists = self.found("S", key + ".EX") == b"yes\r\n"
            after = (self.found("S", key + ".DSG") or b"") if exists else None
        dc.judge(case, result, status, output, after, expected, loose_gaps=True)
        if case.screen is not None:
            check_screen(self.found("V", key + ".TXT"), case, result)
        if case.early_key is not None:
            self.check_early_key(key, case, result)
        if case.within_seconds is not None:
            result.problems += dc.timer_problems(case, self.found("T", f"A{key}.TXT"),
                                               self.found("T", f"B{key}.TXT"))
        if self.append:
            self.check_append(key, result)
        if case.late_break:
            read = self.found("W", key + ".TXT")
            if read != b"0D\r\n":
                result.problems.append(f"the prompt read {read!r} after the Ctrl-Break, not the "
                                     "Enter pressed after it")
        if case.output_log is not None:
            want = (f"06 {case.console_writes:04X} 40 0000 02 0000 09 0000 "
                    if case.console_writes is not None else ".*") + f"0C {case.key_reads:04X}\r\n"
            counted = self.found("U", key + ".TXT")
            if counted is None or re.fullmatch(want.encode(), counted) is None:
                result.problems.append(f"output requests {counted!r}, expected {want!r}")
        if case.ctty == "COM2":
            prompt = b"" if self.kernel == "FreeDOS" else re.escape(sc.PROMPT_OUTPUT) + b"\r\n"
            # The shell's own line ends come before the run's.
            want = (b"[\r\n]*\r\n" + sc.report_line("File not found", sc.STEP_PROBE).encode()
                    + b"\r\n" + prompt)
            if re.fullmatch(want, self.terminal_bytes) is None:
                result.problems.append(f"the terminal on COM2 got {self.terminal_bytes!r}")
        if case.key_pressed:
            if self.keys_sent == 0:
                result.problems.append("no key sent: the prompt never showed on the serial screen")
            result.notes.append(f"keys sent through the monitor until the batch went on: "
                              f"{self.keys_sent}")

    def check_append(self, key: str, result: Result) -> None:
        """APPEND's state as before the run, and the old copy untouched."""
        before, after = self.found("A", "BEFORE.TXT"), self.found("A", key + ".TXT")
        if before is None or before.startswith(b"none"):
            result.problems.append(f"APPEND was not installed: {before!r}")
        elif after != before:
            result.problems.append(f"APPEND's state {after!r} after the run, {before!r} before")
        out = self.root / "old.bin"
        out.unlink(missing_ok=True)
        subprocess.run(["mcopy", "-n", "-i", f"{self.disk}{MTOOLS_C}",
                        f"::{OLD_DIR}/{sc.SAVE_NAME}", str(out)], capture_output=True)
        old = out.read_bytes() if out.exists() else None
        if old != self.old_copy:
            result.problems += [f"the old copy: {p}" for p in sc.save_problems(old, self.old_copy)]

    def check_early_key(self, key: str, case: Case, result: Result) -> None:
        """EARLYKEY.COM's record: an end by the program's own 4Ch, with the
        case's status, the version test as its first call, and the break
        checking on again after it."""
        recorded = self.found("K", key + ".TXT")
        want = f"00 {case.status:02X} 30 1\r\n".encode()
        if recorded is None:
            result.problems.append("EARLYKEY.COM left no record")
        elif recorded != want:
            result.problems.append(f"EARLYKEY.COM recorded {recorded!r} (type, status, first "
                                 f"call, break setting), not {want!r}: type 01 is an end by "
                                 "Ctrl-C")

    def check_printer(self) -> None:
        """What the printer got, all the launch's cases together; a mismatch
        fails every case that printed."""
        path = self.root / "printer.out"
        printed = path.read_bytes() if path.exists() else b""
        if self.printed.fullmatch(printed) is None:
            for case, result in zip(self.cases, self.case_results):
                if case.printer:
                    result.problems.append(f"the printer got {printed!r}")

    def check_image(self, case: Case, result: Result) -> None:
        after = read_save(self.save_image, self.root)
        if after != case.save_after:
            result.problems += [f"on the disk: {p}" for p in sc.save_problems(after, case.save_after)]


def table_cases(drive: bool) -> List[Case]:
    """The shared table: the rows with a drive C, or those without one."""
    return [case for case in dc.scenario_cases() if (case.drive != "none") == drive]


def critical_launches(kernel, folder, extra, root: Path, program: Path,
                      helpers: Path) -> List[Launch]:
    save = sc.random_save()
    launches = [Launch(kernel, folder, extra, "every write to C failing",
                       dc.every_write_failing_cases(), root / "writes", program, helpers,
                       disk_save=save, fail_writes="all")]
    # Where the save file's sectors lie on a disk made as the launch makes it.
    probe = root / "sector-probe"
    probe.mkdir(parents=True)
    make_hard_disk(probe / "HD.IMG", save, probe)
    sectors = save_file_sectors(probe / "HD.IMG")
    launches.append(Launch(kernel, folder, extra, "one sector failing", dc.failing_sector_cases(),
                           root / "sector", program, helpers, disk_save=save,
                           failing_sector=sectors[dc.FAILING_SECTOR]))
    # The free-space count of the drive test reads the whole FAT.
    launches.append(Launch(kernel, folder, extra, "the FAT's last sector unreadable",
                           dc.unreadable_fat_cases(), root / "fat", program, helpers,
                           disk_save=save, unreadable=last_fat_sectors(probe / "HD.IMG")))
    # qemu has no read-only hard disk: a write-protected floppy in B stands as
    # drive C, through CTOB.COM. The disk reset after it is answered Ignore.
    launches.append(Launch(kernel, folder, extra, "write-protected floppy as drive C",
                           dc.write_protected_cases(), root / "protected", program, helpers,
                           hard_disk=False, disk_save=save, write_protected=True))
    return launches


def printer_launches(kernel, folder, extra, root: Path, program: Path,
                     helpers: Path) -> List[Launch]:
    """Standard output to PRN. On a PC without a parallel port the printer
    never becomes ready: a failing run still ends, at once, with its status,
    on drive C and without one. A printer that takes everything gets the
    report's bytes exactly; the range message and a patch print as ever."""
    save = sc.random_save()
    return [
        Launch(kernel, folder, extra, "no printer port: PRN never ready",
               dc.printer_cases("File not found"), root / "no-printer", program, helpers,
               disk_save=save, printer="none"),
        Launch(kernel, folder, extra, "no printer port and no drive C",
               dc.printer_cases("Device unavailable", drive=False), root / "no-printer-no-c",
               program, helpers, hard_disk=False, printer="none"),
        Launch(kernel, folder, extra, "a printer that takes everything",
               dc.printer_cases("File not found"), root / "printer", program, helpers,
               disk_save=save, printer="file", printed=dc.printed("File not found")),
    ]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--helpers", type=Path, required=True)
    parser.add_argument("--kernel", action="append", choices=[k.folder for k in KERNELS],
                        help="run on this kernel only (repeatable; default: all)")
    parser.add_argument("--block", type=Path, required=True,
                        help="the file that holds the packer's smallest block for the program")
    parser.add_argument("--map", type=Path, required=True,
                        help="the program's link map, for the smallest block worked out here")
    parser.add_argument("--keep", action="store_true", help="keep the launches' folders")
    parser.add_argument("--only", metavar="TEXT",
                        help="run only the launches whose name holds TEXT")
    parser.add_argument("--package", type=Path, help="the FreeDOS package, to run from drive C")
    args = parser.parse_args()

    kernels = Path(os.environ.get("QUELVAN_DOS_KERNELS") or REPO.parent / "shared" / "dos-kernels")
    chosen = [k for k in KERNELS if not args.kernel or k.folder in args.kernel]
    present = [k for k in chosen if (kernels / k.folder / "boot-1440k.img").is_file()]
    missing = [k.name for k in chosen if k not in present]
    if missing:
        print(f"skipped: no image of {', '.join(missing)} under {kernels} "
              "(set QUELVAN_DOS_KERNELS to the folder of the DOS kernel images)")
    if not present:
        return SKIPPED
    if shutil.which("qemu-system-i386") is None:
        print("skipped: qemu-system-i386 is not installed (Debian package qemu-system-x86)")
        return SKIPPED

    scratch = Path(tempfile.mkdtemp(prefix="quelvan-kernels-"))
    launches: List[Launch] = []
    for kernel, folder, extra in present:
        base = scratch / folder
        table = table_cases(True)
        launches += [
            Launch(kernel, kernels / folder, extra,
                   f"scenario table, part {1 + start // TABLE_PART}",
                   table[start:start + TABLE_PART], base / f"table{start}", args.program,
                   args.helpers, disk_save=sc.random_save())
            for start in range(0, len(table), TABLE_PART)]
        launches += [
            Launch(kernel, kernels / folder, extra, "no drive C: table rows and the console",
                   table_cases(False) + dc.console_cases(), base / "console", args.program,
                   args.helpers, hard_disk=False),
            *critical_launches(kernel, kernels / folder, extra, base, args.program,
                               args.helpers),
            *printer_launches(kernel, kernels / folder, extra, base, args.program,
                              args.helpers),
            Launch(kernel, kernels / folder, extra, "the usage", dc.usage_cases(),
                   base / "usage", args.program, args.helpers, disk_save=sc.random_save()),
            Launch(kernel, kernels / folder, extra, "the usage without a drive C",
                   dc.usage_cases(drive=False), base / "usage-no-c", args.program,
                   args.helpers, hard_disk=False),
            Launch(kernel, kernels / folder, extra, "output requests on the console",
                   dc.console_output_cases(ctrl_s=kernel != "FreeDOS"), base / "console-output",
                   args.program,
                   args.helpers, disk_save=sc.random_save()),
            Launch(kernel, kernels / folder, extra, "a Ctrl-Break typed at the prompt",
                   dc.late_break_cases(), base / "late-break", args.program, args.helpers,
                   disk_save=sc.random_save()),
            Launch(kernel, kernels / folder, extra, "the console moved to NUL",
                   dc.ctty_cases(), base / "ctty-nul", args.program, args.helpers),
            Launch(kernel, kernels / folder, extra, "the console moved to a terminal on COM2",
                   dc.serial_console_cases(), base / "ctty-com2", args.program, args.helpers,
                   terminal=True),
            Launch(kernel, kernels / folder, extra, "a Ctrl-C at the first DOS call",
                   dc.early_key_cases(), base / "early-key", args.program, args.helpers,
                   disk_save=sc.random_save()),
            Launch(kernel, kernels / folder, extra, "blocks of 5 to 64 KiB",
                   dc.memory_cases(smallest_block(args.map), int(args.block.read_text())),
                   base / "memory", args.program,
                   args.helpers, disk_save=sc.random_save()),
        ]
        append = kernels / folder / "tools" / "APPEND.EXE"
        if append.is_file():
            launches.append(Launch(kernel, kernels / folder, extra,
                                   "APPEND with an old copy of the save file on its path",
                                   dc.append_cases(), base / "append", args.program,
                                   args.helpers, disk_save=sc.random_save(), append=append,
                                   old_copy=sc.random_save()))
        if args.package:
            launches.append(Launch(kernel, kernels / folder, extra, "FreeDOS package on drive C",
                                   dc.package_cases(), base / "package", args.program,
                                   args.helpers, disk_save=sc.random_save(),
                                   package=args.package))
    if args.only:
        launches = [launch for launch in launches if args.only in launch.name]
    # One launch a core: qemu keeps its core busy, and a starved FreeDOS boot
    # hangs.
    with ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        list(pool.map(Launch.run, launches))
    for launch in launches:
        for case, result in zip(launch.cases, launch.case_results):
            if case.save_from_image and not any("launch broke" in p for p in result.problems):
                launch.check_image(case, result)

    tally = sc.Tally()
    for launch in launches:
        print(f"--- {launch.kernel}: {launch.name} ({launch.seconds:.1f} s)")
        for case, result in zip(launch.cases, launch.case_results):
            tally.case(case.name, result.verdict(), result.notes)
    if args.keep:
        print(f"launch folders kept under {scratch}")
    else:
        shutil.rmtree(scratch)
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
