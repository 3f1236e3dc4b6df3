"""Runs QUELVAN.COM under DOSBox: every row of the shared scenario table, then
the cases only DOS can show (the screen, the key prompt, read-only files and
drives, a full disk, old DOS versions, the break setting), the answers to
critical errors that a resident helper raises, runs in blocks of 5 to 64 KiB
with the memory above watched (ROOM.COM), and, with --package, the FreeDOS
package unpacked onto drive C. With --bed dosbox-x it runs the
scenario table on a 386 without a math coprocessor and the CPU refusal on an
8086 and a 286, after the version test, under DOSBox-X (the npm package
"emulators", found through NODE_PATH as CTest sets it). The cases themselves
are in cases.py; here is how DOSBox runs them.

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
from pathlib import Path
from typing import Callable, List, Optional

import cases as dc
import scenarios as sc
from blocks import smallest_block
from cases import Case, Result
from package_check import unpack
from screen_dump import check_screen

LAUNCH_SECONDS = 60
DOSBOX_X = Path(__file__).resolve().parent / "dosbox-x.js"
DOSBOX_X_SECONDS = 30
# DOSBox-X itself breaks in a launch now and then, more often the more output
# its programs write to redirected handles (the helpers' results among it),
# and on a loaded machine it dies of a WebAssembly runtime error. Such a
# launch says nothing about the program: it is run again from the start, at
# most four times, and each retry is printed. (On a busy machine 10 to 35 %
# of launches broke, in bursts; with two retries the bed still failed by
# chance about once in ten runs.) A launch that ran to its end is never run
# again, whatever its cases' verdicts.
DOSBOX_X_RETRIES = 4
DOSBOX_X_BROKE = (4, 5)  # dosbox-x.js: broken otherwise, a WebAssembly runtime error
DOSBOX_X_CASES = 4
BATCH_UNSAFE = re.compile(r"[<>|%\r\n]")


def run_with_retries(launch: Callable[[], subprocess.CompletedProcess], name: str,
                     retries: int = DOSBOX_X_RETRIES) -> subprocess.CompletedProcess:
    """`launch()` once, and again while the emulator broke down by itself,
    at most `retries` times more; every other end is final."""
    done = launch()
    for retry in range(1, retries + 1):
        if done.returncode not in DOSBOX_X_BROKE:
            break
        reason = (done.stderr.strip().splitlines() or ["no message"])[0][:200]
        print(f"{name}: DOSBox-X broke down ({reason}); its cases again from the start, "
              f"retry {retry} of {retries}", flush=True)
        time.sleep(2 * retry)  # the breakdowns come in bursts, on a busy machine
        done = launch()
    return done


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


class Launch:
    """One DOSBox run over a list of cases. Under DOSBox-X (`cpu` given: the
    conf's [cpu] lines) the launch folder is the emulator's working folder
    and comes back as `out/` once the batch has ended. `package` is
    unpacked onto drive C for the cases run from it."""

    def __init__(self, name: str, cases: List[Case], root: Path, program: Path, helpers: Path,
                 cpu: Optional[List[str]] = None, package: Optional[Path] = None):
        self.name, self.cases, self.root, self.cpu = name, cases, root, cpu
        self.case_results = [Result() for _ in cases]
        self.package = package
        self.present = {}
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
            make_full_image(self.image(index), case.save, self.root)
            return [f"imgmount c {self.dos_path(self.image(index))} -t floppy"]
        c_root = self.c_root(index)
        c_root.mkdir()
        if case.from_package:
            unpack(self.package, c_root)
        self.present[index] = set(sc.read_tree(c_root))  # the package's files are no creation
        if case.folder:
            (c_root / sc.SAVE_DIR).mkdir()
        if case.save is not None:
            save_path(c_root).write_bytes(case.save)
        if case.drive == "cdrom":
            return [f"mount c {self.dos_path(c_root)} -t cdrom"]
        return [f"mount c {self.dos_path(c_root)}"]

    def batch(self) -> List[str]:
        lines = ["@echo off"]
        for index, case in enumerate(self.cases):
            if BATCH_UNSAFE.search(case.tail):
                self.case_results[index].problems.append(
                    f"tail {case.tail!r} cannot be put on a batch line")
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
            if case.key_pressed:
                lines.append("D:\\KEYFEED.COM")
            if case.raise_critical:
                lines.append(f"D:\\CRITICAL.COM {case.raise_critical}")
            if case.refuse:
                lines.append(f"D:\\REFUSE.COM {case.refuse}")
            if case.within_seconds is not None:
                lines.append(f"D:\\TICKS.COM > D:\\T\\A{key}")
            elif self.cpu is None:
                lines.append(f"D:\\SEGMENT.COM > D:\\S\\{key}")
            run = case.program("D") + (" " + case.tail if case.tail else "")
            if case.room is not None:
                run = f"D:\\ROOM.COM {case.room} {run}"
            if not case.input_console:
                run += " < NUL"
            if not case.console:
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
            for result in self.case_results:
                result.broke(error)

    def run_and_check(self) -> None:
        # The cases go into a batch file: the autoexec section holds only 4 KB.
        (self.d / "CASES.BAT").write_bytes("\r\n".join(self.batch() + [""]).encode())
        if self.cpu is not None:
            self.run_dosbox_x()
        else:
            self.run_dosbox()
        for index, (case, result) in enumerate(zip(self.cases, self.case_results)):
            if not result.problems:
                self.check(index, case, result)
            result.checked = True

    def run_dosbox_x(self) -> None:
        conf = self.root.parent / f"{self.root.name}.conf"
        conf.write_text("\n".join(["[cpu]", *self.cpu, "[autoexec]", "@echo off", "mount d d",
                                   "d:", "call CASES.BAT", "echo QUELVAN-LAUNCH-DONE", ""]))
        def launch() -> subprocess.CompletedProcess:
            shutil.rmtree(self.results, ignore_errors=True)
            return subprocess.run(["node", str(DOSBOX_X), str(self.root), str(conf),
                                   str(self.results), str(DOSBOX_X_SECONDS)],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)

        done = run_with_retries(launch, self.name)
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

    def check(self, index: int, case: Case, result: Result) -> None:
        key = f"C{index:02d}.TXT"
        def found(sub: str, name: str = key) -> Optional[bytes]:
            path = self.results / "d" / sub / name
            return path.read_bytes() if path.exists() else None

        recorded = found("R")
        if recorded is None:
            result.problems.append("no exit status recorded (the batch stopped before it)")
            return
        status = int(recorded) if re.fullmatch(rb"\d{3}\r\n", recorded) else None
        output = None if case.console else (found("O") or b"")
        if self.cpu is None:
            result.problems += dc.segment_problems(output, found("S"))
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
            created = bool(entries - self.present.get(index, set())
                           - {sc.SAVE_DIR, f"{sc.SAVE_DIR}/{sc.SAVE_NAME}"})
        dc.judge(case, result, status, output, after, created=created)
        if case.within_seconds is not None:
            result.problems += dc.timer_problems(case, found("T", "A" + key), found("T", "B" + key))
        if case.screen is not None:
            check_screen(found("V"), case, result)
        if case.break_before is not None:
            setting = found("B")
            if setting != b"%d\r\n" % case.break_before:
                result.problems.append(f"break setting after the run {setting!r}, "
                                     f"before it {case.break_before}")
        if case.break_at_key is not None:
            setting = found("K")
            if setting != b"%d\r\n" % case.break_at_key:
                result.problems.append(f"break setting during the key prompt {setting!r}")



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
    if args.bed == "dosbox":
        smallest = smallest_block(args.map)
        groups = [("scenario table", dc.scenario_cases(), None),
                  ("DOS cases", dc.dos_cases(), None),
                  ("critical-error answers", dc.raised_critical_cases(), None),
                  ("planted refusals and a loader", dc.planted_cases(), None),
                  ("the usage", dc.usage_cases() + dc.usage_cases(drive=False), None),
                  ("blocks of 5 to 64 KiB",
                   dc.memory_cases(smallest, int(args.block.read_text()), forgive_loader=True)
                   + dc.memory_version_cases(smallest), None)]
        if args.package:
            groups.append(("FreeDOS package on drive C", dc.package_cases(), None))
    else:
        table = [dc.on_screen(row) for row in sc.SCENARIOS]
        groups = [(f"386 without a math coprocessor: scenario table, part {1 + start // DOSBOX_X_CASES}",
                   table[start:start + DOSBOX_X_CASES], ["cputype=386", "fpu=false"])
                  for start in range(0, len(table), DOSBOX_X_CASES)]
        groups += [("8086: refused", dc.cpu_refusal_cases(), ["cputype=8086", "fpu=false"]),
                   ("286: refused", dc.cpu_refusal_cases(), ["cputype=286"])]
    launches = []
    for number, (name, cases, cpu) in enumerate(groups):
        root = scratch / f"launch{number}"
        root.mkdir()
        launches.append(Launch(name, cases, root, args.program, args.helpers, cpu,
                               args.package))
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
        for case, result in zip(launch.cases, launch.case_results):
            tally.case(case.name, result.verdict())
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())
