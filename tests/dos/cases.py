"""The cases of every DOS test bed, in one model: the rows of the shared
scenario table as DOS cases, runs in blocks of 5 to 64 KiB, the FreeDOS
package on drive C, and the cases that only one bed can set up. A case says
what the run meets and what must come of it; a bed (runner.py for DOSBox and
DOSBox-X, kernels.py for the real kernels under qemu) turns it into batch
lines, reads the results back and hands them to `judge`, which writes what
is wrong into the case's `Result`: the case itself is never changed by a run.
"""
import re
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

import scenarios as sc
from blocks import block_sizes, room_arguments
from package_check import PROGRAM as PACKAGED_PROGRAM

VERSION_MESSAGE = b"\r\nrun-time error R6004\r\n- DOS 2.10 or later required"
CPU_REFUSAL = b"\r\nrun-time error R6009\r\n- 386 or later required"
USAGE = (b"QUELVAN n patches player n (0-3) in C:\\DOOMDATA\\DOOMSAV0.DSG; no copy is kept.\r\n"
         b"Any other text is a player number.\r\n")
REPORTED_SEGMENT = re.compile(rb" at address ([0-9A-F]{4}):")
TICKS_PER_SECOND = 18.2
SECTOR = 512
# Paragraphs EARLYKEY.COM leaves the program: room for the file, not for
# its memory, so that the stub refuses.
EARLY_KEY_BLOCK = "180"
PRINTER_SECONDS = 5.0  # a report to a printer that never comes ready must not wait longer
# Which of the save file's sectors fails for good: player 1's rows reach into it.
FAILING_SECTOR = 1


@dataclass
class Case:
    name: str
    tail: str
    # What the run meets.
    save: Optional[bytes] = field(default_factory=sc.random_save)  # None: no save file
    folder: bool = True              # C:\DOOMDATA exists
    drive: str = "folder"            # folder | read-only-file | cdrom | full-image | none
    console: bool = False            # standard output on the screen, not in a file
    input_console: bool = False      # standard input the console, not NUL
    key_pressed: bool = False        # a key answers the one key read
    version: Optional[Tuple[int, int]] = None   # `ver set`, put back to 5.0 after
    break_before: Optional[int] = None          # extended break setting set before the run
    cursor_column: Optional[int] = None         # screen cases: where the run starts
    raise_critical: Optional[str] = None  # CRITICAL.COM's arguments (critical.S): a raised INT 24h
    refuse: Optional[str] = None     # REFUSE.COM's argument (refuse.S): one request refused
    parent: str = "QUELVAN.COM"      # what the batch starts: the program, or a loader of it
    from_package: bool = False       # the package's program, unpacked onto drive C, run from its BIN
    room: Optional[str] = None       # ROOM.COM's arguments: the run in a block of that size
    early_key: Optional[str] = None  # EARLYKEY.COM's mode: a Ctrl-C at the first DOS call
    printer: bool = False            # standard output to PRN; the launch judges what was printed
    ctty: Optional[str] = None       # the console moved to this device (CTTY) for the run
    stdout_to: Optional[str] = None  # standard output sent to this device (> CON)
    # OUTLOG.COM counts the run's output requests: None, not watched; "" watched;
    # "S" watched with a Ctrl-S waiting in the keyboard buffer from its first request.
    output_log: Optional[str] = None
    # The 06h requests expected, and no 40h, 02h or 09h to the console; None: not judged.
    console_writes: Optional[int] = 0
    key_reads: int = 0               # the 0Ch requests expected
    late_break: bool = False         # LATEBRK.COM types a Ctrl-Break as the prompt is written
    within_seconds: Optional[float] = None   # timed by the BIOS clock; 8086-clean helpers only
    # Expectations.
    status: int = 0
    output: Optional[object] = b""   # bytes, a compiled pattern, or None: not redirected
    report_from_log: bool = False    # the report follows from the critical error CRITLOG.COM logged
    save_after: Optional[bytes] = None   # None: the file must be missing
    save_from_image: bool = False    # read back from the disk image after the launch
    screen: Optional[List[object]] = None    # rows from the top, right blanks dropped
    cursor_after: Optional[Tuple[int, int]] = None   # (column, row)
    break_at_key: Optional[int] = None       # the break setting while the key was read
    row: Optional[sc.Scenario] = None        # a row of the shared table, which judges it

    def program(self, store: str) -> str:
        """The command that starts the run, with the store's drive letter."""
        return PACKAGED_PROGRAM if self.from_package else f"{store}:\\{self.parent}"


@dataclass
class Result:
    """What came of one case's run, kept apart from the case: what is wrong
    (nothing: it passed), what the log should show besides, and whether a
    bed got as far as checking it."""
    problems: List[str] = field(default_factory=list)
    notes: List[str] = field(default_factory=list)
    checked: bool = False

    def verdict(self) -> List[str]:
        """The problems for the tally; a case never checked fails."""
        return self.problems if self.checked else self.problems or ["not checked"]

    def broke(self, error: Exception) -> None:
        """A launch that broke fails the case, unless it was checked before."""
        if not self.checked:
            self.problems.append(f"launch broke: {error!r}")
            self.checked = True


def judge(case: Case, result: Result, status: Optional[int], output: Optional[bytes],
          after: Optional[bytes], expected: Optional[object] = None, created: bool = False,
          loose_gaps: bool = False) -> None:
    """Adds to `result.problems` what is wrong with the run's status, output
    and save file; `expected` stands for the case's output where the bed
    worked it out (a logged critical error)."""
    if case.row is not None:
        result.problems += case.row.problems(status, output, after, created,
                                             loose_gaps=loose_gaps)
        return
    result.problems += sc.outcome_problems(status, output, case.status,
                                           case.output if expected is None else expected)
    if not case.save_from_image:
        result.problems += sc.save_problems(after, case.save_after)
    if created:
        result.problems.append("a file was created on drive C")


def segment_problems(output: Optional[bytes], segment: Optional[bytes]) -> List[str]:
    """The report names the segment SEGMENT.COM found the program would run in."""
    reported = REPORTED_SEGMENT.search(output or b"")
    if reported and reported.group(1) + b"\r\n" != segment:
        return [f"report names segment {reported.group(1).decode()}, "
                f"the program ran in {segment!r}"]
    return []


def timer_problems(case: Case, start: Optional[bytes], end: Optional[bytes]) -> List[str]:
    """TICKS.COM's readings before and after the run, against `within_seconds`."""
    if start is None or end is None:
        return ["no timer readings"]
    seconds = (int(end, 16) - int(start, 16)) / TICKS_PER_SECOND
    if not 0 <= seconds <= case.within_seconds:
        return [f"took {seconds:.2f} s, more than {case.within_seconds} s"]
    return []


# The shared scenario table.

def from_scenario(row: sc.Scenario) -> Case:
    return Case(row.name, row.tail, save=row.initial_save(), folder=row.save != "missing-folder",
                drive="none" if row.save == "no-drive" else "folder", row=row)


def scenario_cases() -> List[Case]:
    return [from_scenario(row) for row in sc.SCENARIOS]


def on_screen(row: sc.Scenario) -> Case:
    """A row of the table with its output read from the screen: DOSBox-X
    breaks now and then while a program writes to a redirected handle, and
    the more such writes, the more often."""
    case = from_scenario(row)
    case.console = True
    if row.failure:
        case.screen = ["", re.compile(sc.report_line(row.failure, row.step)), ""]
        case.cursor_after = (0, 2)
    elif row.range_message:
        case.screen, case.cursor_after = [sc.RANGE_MESSAGE], (0, 1)
    else:
        case.screen, case.cursor_after = [], (0, 0)
    return case


# Every bed.

def memory_cases(smallest: int, packer_block: int, forgive_loader: bool = False) -> List[Case]:
    """QUELVAN.COM in blocks of the sizes in blocks.py, each with a pattern
    in all the memory above (ROOM.COM checks it and the chain of block
    headers). Too small a block is refused before any file is touched.
    DOSBox's loader itself writes three words at the program's FFFAh
    whatever the block's size; `forgive_loader` has ROOM.COM forgive just
    those."""
    save = sc.random_save()
    cases = []
    for size in block_sizes(smallest, packer_block):
        refused = size < smallest
        cases.append(Case(f"a block of {size} bytes: " + ("refused" if refused else "patched"),
                          "2", save=save, room=room_arguments(size, forgive_loader),
                          status=255 if refused else 0,
                          output=sc.MEMORY_REFUSAL if refused else b"",
                          save_after=save if refused else sc.patched(save, 2)))
    return cases


def package_cases() -> List[Case]:
    save = sc.random_save()
    return [Case(f"{PACKAGED_PROGRAM} from the package patches", "2", save=save,
                 from_package=True, save_after=sc.patched(save, 2)),
            Case(f"{PACKAGED_PROGRAM} from the package: range message", "4", save=save,
                 from_package=True, output=sc.RANGE_OUTPUT, save_after=save)]


def usage_cases(drive: bool = True) -> List[Case]:
    """A tail of exactly /?, blanks around it aside, gets the usage and
    status 0, and nothing is touched: the save file present or missing, or
    no drive C at all. Look-alikes stay player numbers."""
    save = sc.random_save()
    if not drive:
        return [Case("/? without a drive C: the usage", "/?", save=None, drive="none",
                     output=USAGE)]
    cases = [Case("/?: the usage, the save file unchanged", "/?", save=save, output=USAGE,
                  save_after=save),
             Case("/? with blanks around it: the usage", "   /?   ", save=save, output=USAGE,
                  save_after=save),
             Case("/? with no save file: the usage, no file made", "/?", save=None,
                  output=USAGE),
             Case("/? with no folder: the usage", "/?", save=None, folder=False, output=USAGE)]
    for tail, player in (("/?2", 2), ("/H", 0), ("-?", 0), ("/ ?", 0), ("/??", 0)):
        cases.append(Case(f"{tail} is a player number: player {player} patched", tail,
                          save=save, save_after=sc.patched(save, player)))
    return cases


# DOSBox: the DOS version is set, the screen and the break setting read back.

def dos_cases() -> List[Case]:
    random_save = sc.random_save()
    # Two whole 512-byte clusters: DOSBox's FAT driver moves the pointer no
    # further than the end of a file, so the first row beyond 1024 is the one
    # that needs a cluster, as on DOS, where the gap would need it too.
    full_disk_save = sc.random_save(size=1024)
    range_row = sc.RANGE_MESSAGE
    not_found = re.compile(sc.report_line("File not found", sc.STEP_PROBE))
    access_error = sc.report_pattern("Path/File access error", sc.step_row(0))
    return [
        # The range message drawn on the screen; with fewer than 37 columns
        # left it starts on a new line.
        Case("range message on the screen, column 0", "4", console=True, output=None,
             save_after=random_save, screen=[range_row], cursor_after=(0, 1)),
        Case("range message on the screen, 37 columns left", "4", console=True,
             output=None, save_after=random_save, cursor_column=43,
             screen=[" " * 43 + range_row, ""], cursor_after=(0, 2)),
        Case("range message on the screen, 36 columns left", "-1", console=True,
             output=None, save_after=random_save, cursor_column=44,
             screen=["", range_row], cursor_after=(0, 2)),
        # The report on the console; the key prompt only when both ends are the console.
        Case("report on the screen, input from NUL: no prompt", "1", save=None,
             console=True, output=None, status=255, screen=["", not_found, ""],
             cursor_after=(0, 2)),
        Case("report on the screen with the key prompt", "1", save=None,
             console=True, input_console=True, key_pressed=True, output=None, status=255,
             break_before=1, break_at_key=0, screen=["", not_found, "", sc.KEY_PROMPT, ""],
             cursor_after=(0, 4)),
        # Refused writes and a full disk.
        Case("read-only save file", "1", drive="read-only-file", status=255,
             output=access_error, save_after=random_save),
        Case("read-only drive", "2", drive="cdrom", status=255, output=access_error,
             save_after=random_save),
        Case("full disk: the rows before the refused one stay", "3", drive="full-image",
             save=full_disk_save, status=255,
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
        Case("break setting on after a failure", "1", save=None, folder=False, break_before=1,
             status=255, output=sc.report_pattern("Path not found", sc.STEP_PROBE)),
        # Last: a prompt shown by mistake would wait here for a key that never comes.
        Case("report to a file, input from the console: no prompt", "1", save=None,
             input_console=True, status=255,
             output=sc.report_pattern("File not found", sc.STEP_PROBE)),
    ]


def memory_version_cases(smallest: int) -> List[Case]:
    """The memory test comes before the version test; DOS 1.x still gets not a word."""
    save = sc.random_save()
    too_small = room_arguments(smallest - 16, forgive_loader=True)
    return [Case("DOS 1.00, a block too small: not a word", "2", save=save, room=too_small,
                 version=(1, 0), output=b"", save_after=save),
            Case("DOS 2.00, a block too small: the memory refusal", "2", save=save,
                 room=too_small, version=(2, 0), status=255, output=sc.MEMORY_REFUSAL,
                 save_after=save)]


def raised_critical_cases() -> List[Case]:
    """DOSBox never calls INT 24h itself: CRITICAL.COM raises it on the first
    write as DOS would (code, AH flags, device attributes, 59h's answer). The
    real kernels raise only write errors and write-protect, and none during
    the disk reset, so every case here shows what they cannot."""
    random_save = sc.random_save()

    def case(name, critical, failure, version=None):
        return Case(name, "1", raise_critical=critical, version=version, status=255,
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


def cpu_refusal_cases() -> List[Case]:
    """The version test comes before the CPU test, in 8086 code too: an old
    DOS gets what it would get on a 386."""
    save = sc.random_save()
    return [Case("CPU older than a 386 refused at once", "2", status=255, output=CPU_REFUSAL,
                 save_after=save, within_seconds=1.0),
            Case("DOS 2.00 on it: the version message", "2", version=(2, 0), status=255,
                 output=VERSION_MESSAGE, save_after=save),
            Case("DOS 1.00 on it: not a word", "2", version=(1, 0), output=b"", save_after=save)]


# The real kernels: their own critical errors, a key through qemu's monitor,
# the printer port, a Ctrl-C at the first DOS call.

def console_cases() -> List[Case]:
    """On a machine without drive C: the range message drawn on the screen,
    and the report with the key prompt, answered with a key from the monitor."""
    report = re.compile(sc.report_line("Device unavailable", sc.STEP_PROBE))
    return [
        Case("range message on the screen", "4", drive="none", console=True, output=None,
             screen=[sc.RANGE_MESSAGE], cursor_after=(0, 1)),
        # Last: the keys pressed until the prompt takes one stay behind.
        Case("report on the screen, key prompt answered by a key", "1", drive="none",
             console=True, input_console=True, key_pressed=True, status=255, output=None,
             screen=["", report, "", sc.KEY_PROMPT, ""], cursor_after=(0, 4)),
    ]


def every_write_failing_cases() -> List[Case]:
    save = sc.random_save()
    return [Case(f"every write failing, player {k}", str(k), report_from_log=True, status=255,
                 save_after=save, save_from_image=True) for k in range(4)]


def failing_sector_cases() -> List[Case]:
    """The save file's sector FAILING_SECTOR failing for good: the rows that
    DOS keeps in the other sectors stay."""
    save = sc.random_save()
    patched = sc.patched(save, 1)
    start, end = FAILING_SECTOR * SECTOR, (FAILING_SECTOR + 1) * SECTOR
    after = patched[:start] + save[start:end] + patched[end:]
    return [Case("the save file's second sector failing for good, player 1", "1",
                 report_from_log=True, status=255, save_after=after, save_from_image=True)]


def unreadable_fat_cases() -> List[Case]:
    """The last sector of both FAT copies unreadable: the drive test's
    free-space count meets it, and its report is the critical error's, not
    that of a missing drive. One run: after it a kernel may know the count."""
    save = sc.random_save()
    return [Case("FAT unreadable at the drive test", "2", report_from_log=True,
                 status=255, save_after=save, save_from_image=True)]


def write_protected_cases() -> List[Case]:
    save = sc.random_save()
    return [Case(f"write-protected drive, player {k}", str(k), report_from_log=True, status=255,
                 save_after=save, save_from_image=True) for k in (1, 3)]


def printer_cases(failure: str, drive: bool = True) -> List[Case]:
    """Standard output to PRN, each run timed: a report (no save file), and
    with a drive C the range message and a patch."""
    save = sc.random_save()
    missing = Case(f"report to PRN: {failure}", "1", save=None, drive="folder" if drive else "none",
                   status=255, printer=True, output=None, within_seconds=PRINTER_SECONDS)
    if not drive:
        return [missing]
    return [missing,
            Case("range message to PRN", "9", save=save, printer=True, output=None,
                 save_after=save, within_seconds=PRINTER_SECONDS),
            Case("patch with standard output on PRN", "2", save=save, printer=True,
                 output=None, save_after=sc.patched(save, 2), within_seconds=PRINTER_SECONDS)]


def printed(failure: str) -> "re.Pattern[bytes]":
    """All that a printer which takes everything gets from printer_cases(failure)."""
    report = sc.report_line(failure, sc.STEP_PROBE).encode()
    return re.compile(b"\r\n" + report + b"\r\n" + re.escape(sc.RANGE_OUTPUT))


def early_key_cases() -> List[Case]:
    """A Ctrl-C waiting at the program's first DOS call, or typed right
    after it, with the break checking on: the run ends as it would without
    the key, by its own 4Ch. Too small a block too: the memory refusal asks
    for the version as well."""
    save = sc.random_save()
    cases = []
    for mode, when in (("S", "waiting at the start"), ("A", "typed after the version test")):
        cases += [Case(f"Ctrl-C {when}: patched", "2", save=save, early_key=mode,
                       save_after=sc.patched(save, 2)),
                  Case(f"Ctrl-C {when}: the range message", "4", save=save, early_key=mode,
                       output=sc.RANGE_OUTPUT, save_after=save),
                  Case(f"Ctrl-C {when}: a block too small refused", "2", save=save,
                       early_key=mode + EARLY_KEY_BLOCK, status=255, output=sc.MEMORY_REFUSAL,
                       save_after=save)]
    return cases


def ctty_cases() -> List[Case]:
    """The console moved with CTTY, as batch files silence a program: with
    NUL, which some kernels mark with the console bits, a failing run must
    not wait for a key NUL never gives; its report to CON shows no prompt.
    The cursor is not judged: FreeCOM's CTTY CON moves it."""
    report = re.compile(sc.report_line("File not found", sc.STEP_PROBE))
    report_chars = len("\r\n" + "File not found in module QUELVAN  at address 0000:0040" + "\r\n")
    return [
        Case("CTTY NUL: a failing run ends at once, reading no key", "1", save=None,
             console=True, input_console=True, ctty="NUL", status=255, output=None,
             within_seconds=PRINTER_SECONDS, output_log="", console_writes=None),
        Case("CTTY NUL, report to CON: no prompt", "1", save=None, console=True,
             input_console=True, ctty="NUL", stdout_to="CON", status=255, output=None,
             screen=["", report, ""], within_seconds=PRINTER_SECONDS, output_log="",
             console_writes=report_chars),
    ]


def serial_console_cases() -> List[Case]:
    """CTTY COM2 with a terminal there: the report and the prompt go to it,
    and one key from it ends the run. FreeDOS marks COM2 with no console
    bits, so there it counts as redirected: the report, and no prompt."""
    return [Case("CTTY COM2: report and prompt on the terminal, its key ends the run", "1",
                 save=None, console=True, input_console=True, ctty="COM2", status=255,
                 output=None)]


def append_cases() -> List[Case]:
    """APPEND on, with an old copy of the save file on its path: the program
    opens only its own path, and APPEND's state is the same afterwards (the
    launch checks both)."""
    save = sc.random_save()
    return [Case("APPEND: the save file missing, File not found", "1", save=None, status=255,
                 output=sc.report_pattern("File not found", sc.STEP_PROBE)),
            Case("APPEND: the save file itself patched", "2", save=save,
                 save_after=sc.patched(save, 2)),
            Case("APPEND: the folder missing, Path not found", "1", save=None, folder=False,
                 status=255, output=sc.report_pattern("Path not found", sc.STEP_PROBE))]


def console_output_cases(ctrl_s: bool = True) -> List[Case]:
    """Standard output the console: every character through 06h, which
    checks neither Ctrl-C nor Ctrl-S, never 40h, 02h or 09h, which do;
    the range message through the BIOS. A Ctrl-S waiting must not hold the
    report back, where 06h itself does not wait on it (`ctrl_s`; FreeDOS's
    does, for any program). Last: the keys pressed until the prompt takes
    one stay."""
    line = re.compile(sc.report_line("File not found", sc.STEP_PROBE))
    report_chars = len("\r\n" + "File not found in module QUELVAN  at address 0000:0040" + "\r\n")
    prompt_chars = len(sc.PROMPT_OUTPUT) + 2
    save = sc.random_save()
    return [
        Case("range message on the console: no DOS output request", "4", save=save,
             console=True, output=None, save_after=save, screen=[sc.RANGE_MESSAGE],
             cursor_after=(0, 1), output_log=""),
        Case("report on the console: 06h only", "1", save=None, console=True, status=255,
             output=None, screen=["", line, ""], cursor_after=(0, 2), output_log="",
             console_writes=report_chars),
    ] + ([
        Case("report on the console with a Ctrl-S waiting: not held back", "1", save=None,
             console=True, status=255, output=None, screen=["", line, ""], cursor_after=(0, 2),
             output_log="S", console_writes=report_chars, within_seconds=PRINTER_SECONDS),
    ] if ctrl_s else []) + [
        Case("report and key prompt on the console: 06h only", "1", save=None, console=True,
             input_console=True, key_pressed=True, status=255, output=None,
             screen=["", line, "", sc.KEY_PROMPT, ""], cursor_after=(0, 4), output_log="",
             console_writes=report_chars + prompt_chars, key_reads=2),
    ]


def late_break_cases() -> List[Case]:
    """A Ctrl-Break typed while the prompt is written: it is no key, and the
    prompt waits for a fresh one (the monitor's Enter, 0Dh). DOS echoes the
    break as ^C when the program meets it before the wait; the cursor is not
    judged."""
    line = re.compile(sc.report_line("File not found", sc.STEP_PROBE))
    return [Case("Ctrl-Break typed at the prompt's text: the prompt waits for a key", "1",
                 save=None, console=True, input_console=True, key_pressed=True, status=255,
                 output=None, late_break=True,
                 screen=["", line, "", re.compile(re.escape(sc.KEY_PROMPT) + r"(\^C)?"), ""])]
